// The prompt-user dialogs: a template of the language library whose control 901 holds a format
// that the caller's arguments fill, ended by whichever button is pressed.
#include <cstdarg>
#include <string>

#include "dialog_framework.h"
#include "platform/code_page.h"
#include "platform/module_resources.h"
#include "platform/user_prompts.h"
#include "resource_library.h"

namespace {

// Lives on the stack of OleUIPromptUser, which lasts as long as the modal dialog. The argument
// list is held by pointer so that each reader continues where the previous one stopped.
struct PromptParameters {
    va_list* arguments;
    WORD templateId;
    HWND owner;
};

// The parameters reach the dialog only at WM_INITDIALOG, so what later messages need is kept as
// window properties under these two names.
const char kIdProperty[] = "PROMPUSERDIALOGID";
const char kOwnerProperty[] = "PROMPTUSERHWNDOWNER";
const size_t kTextLimit = 255;

// The format filled from the arguments: "%s" a wide text, "%d" and "%u" numbers, "%%" a percent.
std::u16string formatWide(const std::u16string& format, va_list* arguments) {
    std::u16string text;
    for (size_t i = 0; i < format.size() && text.size() < kTextLimit; ++i) {
        char16_t c = format[i];
        // A percent sign at the very end has no kind after it and is copied as it stands.
        if (c != u'%' || i + 1 >= format.size()) {
            text += c;
            continue;
        }
        char16_t kind = format[++i];
        if (kind == u's') {
            // A null text adds nothing but still uses up its argument, so the ones after it stay
            // in step.
            LPCOLESTR argument = va_arg(*arguments, LPCOLESTR);
            if (argument) text += argument;
        } else if (kind == u'd' || kind == u'u') {
            // The two kinds are read with their own types, so an unsigned 4000000000 prints as
            // that number and not as a negative one.
            long long number =
                kind == u'd' ? (long long)va_arg(*arguments, int) : (long long)va_arg(*arguments, unsigned);
            for (char digit : std::to_string(number)) text += char16_t(digit);
        } else {
            // An unknown kind stays visible, "%x" as "%x", and takes no argument.
            text += kind == u'%' ? u"%" : std::u16string(u"%") + kind;
        }
    }
    // The loop checks the length only between steps, so one long "%s" can overshoot the limit and
    // is cut here.
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    return text;
}

BOOL promptUserInit(HWND dialog, PromptParameters* parameters) {
    if (!parameters || !parameters->arguments) {
        // OleUIPromptUser turns -1 into OLEUI_ERR_DIALOGFAILURE.
        EndDialog(dialog, -1);
        return TRUE;
    }
    // The caption is the first of the variable arguments. It must be taken before formatWide runs,
    // or the format would consume it as its own first value.
    LPCOLESTR caption = va_arg(*parameters->arguments, LPCOLESTR);
    std::string title = caption ? wideToAnsi(caption) : std::string();
    if (title.size() > kTextLimit) title.resize(kTextLimit);
    SetWindowTextA(dialog, title.c_str());
    char16_t format[kTextLimit + 1] = u"";
    // The control is both input and output: its template text is the format, and the filled text
    // replaces it. The buffer holds 255 characters and a terminator.
    GetDlgItemTextW(dialog, IDC_PU_TEXT, format, int(kTextLimit + 1));
    SetDlgItemTextW(dialog, IDC_PU_TEXT, formatWide(format, parameters->arguments).c_str());
    SetPropA(dialog, kIdProperty, reinterpret_cast<HANDLE>(uintptr_t(parameters->templateId)));
    SetPropA(dialog, kOwnerProperty, parameters->owner);
    PlaceDialogOnOwner(dialog, parameters->owner);
    return TRUE;
}

}  // namespace

// Returns the identifier of the control that ended the dialog, or an OLEUI error code. The
// variable arguments are the wide caption, then the values in the order the format names them; a
// mismatch in type or number cannot be detected here.
extern "C" UINT OleUIPromptUser(WORD templateId, HWND owner, ...) {
    HINSTANCE library = nullptr;
    UINT loaded = useResourceLibrary(&library);
    if (loaded != OLEUI_SUCCESS) return loaded;
    HINSTANCE module = resourceModuleFor(library);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(RT_DIALOG));
    HGLOBAL resource = found ? LoadResource(module, found) : nullptr;
    const DLGTEMPLATE* layout = resource ? static_cast<const DLGTEMPLATE*>(LockResource(resource)) : nullptr;
    // Leaves before the owner has been told of a dialog, so entry and exit notices stay paired.
    if (!layout) return OLEUI_ERR_DIALOGFAILURE;
    va_list arguments;
    va_start(arguments, owner);
    PromptParameters parameters{&arguments, templateId, owner};
    const OleUIRegisteredMessages& m = oleuiMessages();
    notifyOwner(owner, m.dialogEntry, templateId, LPARAM(reinterpret_cast<uintptr_t>(helpFileName())));
    // Returns only when the dialog has ended, which keeps the parameters and the argument list
    // valid while it uses them.
    int result = DialogBoxIndirectParamA(module, layout, owner, PromptUserDialogProc,
                                         LPARAM(reinterpret_cast<uintptr_t>(&parameters)));
    notifyOwner(owner, m.dialogExit, templateId, 0);
    va_end(arguments);
    FreeResource(resource);
    return result == -1 ? OLEUI_ERR_DIALOGFAILURE : UINT(result);
}

extern "C" BOOL PromptUserDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return promptUserInit(dialog, reinterpret_cast<PromptParameters*>(lParam));
        case WM_COMMAND: {
            UINT id = LOWORD(wParam);
            UINT templateId = UINT(reinterpret_cast<uintptr_t>(GetPropA(dialog, kIdProperty)));
            HWND owner = static_cast<HWND>(GetPropA(dialog, kOwnerProperty));
            // Help leaves the dialog open. The owner is asked first, and WinHelp opens the topic
            // only when there is no owner, no registered message, or the owner answers zero.
            if (id == UINT(IDC_OLEUIHELP)) {
                UINT help = oleuiMessages().help;
                if (!help || !owner ||
                    !SendMessageA(owner, help, templateId, LPARAM(reinterpret_cast<uintptr_t>(helpFileName()))))
                    WinHelpA(dialog, helpPath(), HELP_CONTEXT, templateId);
                return TRUE;
            }
            // Properties have to be removed before their window is destroyed. Any command other
            // than help ends the dialog with its own identifier as the result.
            RemovePropA(dialog, kIdProperty);
            RemovePropA(dialog, kOwnerProperty);
            EndDialog(dialog, int(id));
            return TRUE;
        }
        default:
            return FALSE;
    }
}
