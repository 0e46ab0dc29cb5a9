// What every standard dialog runs on: the check of the caller's head, the modal run with the
// owner's entry and exit notices, the per-dialog block and font, the hook, Help and the relay of
// a nested dialog's notices.
#include "dialog_framework.h"

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/module_resources.h"
#include "platform/pointer_probes.h"
#include "platform/user_prompts.h"
#include "resource_library.h"

namespace {

// Window properties tie the block's memory handle and the font to the dialog. InitDialogBlock sets
// them and FreeDialogBlock removes them.
const char kBlockProperty[] = "Structure";
const char kFontProperty[] = "Font";

LPARAM textParam(const char* text) { return LPARAM(reinterpret_cast<uintptr_t>(text)); }

HGLOBAL blockHandle(HWND dialog) { return static_cast<HGLOBAL>(GetPropA(dialog, kBlockProperty)); }

// A caller's template by name in its own module: 108, 110 or 111 when it cannot be had.
UINT loadCallerTemplate(const OleUIDialogHeader* header, HGLOBAL* loaded) {
    if (!header->lpszTemplate || IsBadStringPtrW(header->lpszTemplate, UINT_PTR(-1)))
        return OLEUI_ERR_LPSZTEMPLATEINVALID;
    char name[MAX_PATH];
    // The resource is looked up by an ANSI name, so a name that does not fit into MAX_PATH bytes
    // with its terminator counts as invalid.
    if (!WideCharToMultiByte(CP_ACP, 0, header->lpszTemplate, -1, name, sizeof name, nullptr, nullptr))
        return OLEUI_ERR_LPSZTEMPLATEINVALID;
    HRSRC found = FindResourceA(header->hInstance, name, MAKEINTRESOURCEA(RT_DIALOG));
    if (!found) return OLEUI_ERR_FINDTEMPLATEFAILURE;
    *loaded = LoadResource(header->hInstance, found);
    return *loaded ? OLEUI_SUCCESS : OLEUI_ERR_LOADTEMPLATEFAILURE;
}

}  // namespace

// The dialog procedure has handled the end by the time this returns, and BusyDialogProc frees its
// block while doing so; callers must not touch the block afterwards.
void endDialogWith(HWND dialog, UINT result) { SendMessageA(dialog, oleuiMessages().endDialog, result, 0); }

// Only queues the end, so the handler that is running can finish with the dialog and its block
// intact.
void postDialogEnd(HWND dialog, UINT result) { PostMessageA(dialog, oleuiMessages().endDialog, result, 0); }

bool isEndDialogMessage(UINT message) {
    UINT end = oleuiMessages().endDialog;
    // An end message of 0 would otherwise make every WM_NULL close the dialog.
    return end != 0 && message == end;
}

void notifyOwner(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    if (owner && message) SendMessageA(owner, message, wParam, lParam);
}

extern "C" UINT ValidateDialogStructure(OleUIDialogHeader* header, UINT expectedSize, HGLOBAL* callerTemplate) {
    if (callerTemplate) *callerTemplate = nullptr;
    if (!header) return OLEUI_ERR_STRUCTURENULL;
    // Must come before any field is read, since even the size check reads through the pointer.
    if (IsBadReadPtr(header, expectedSize) || IsBadWritePtr(header, expectedSize)) return OLEUI_ERR_STRUCTUREINVALID;
    // The size must match exactly; a larger structure is refused as well as a smaller one.
    if (header->cbStruct != expectedSize) return OLEUI_ERR_CBSTRUCTINCORRECT;
    if (header->hWndOwner && !IsWindow(header->hWndOwner)) return OLEUI_ERR_HWNDOWNERINVALID;
    if (header->lpszCaption && IsBadStringPtrW(header->lpszCaption, UINT_PTR(-1))) return OLEUI_ERR_LPSZCAPTIONINVALID;
    if (header->lpfnHook && IsBadCodePtr(reinterpret_cast<FARPROC>(header->lpfnHook))) return OLEUI_ERR_LPFNHOOKINVALID;
    HGLOBAL loaded = nullptr;
    // A module handle makes the template name mandatory; without one the name is not looked at.
    if (header->hInstance) {
        UINT result = loadCallerTemplate(header, &loaded);
        if (result != OLEUI_SUCCESS) return result;
    }
    // The lock only proves that the handle leads to a resource. On failure the template loaded
    // above is released, as the caller gets no handle to it.
    if (header->hResource && !LockResource(reinterpret_cast<HGLOBAL>(header->hResource))) {
        if (loaded) FreeResource(loaded);
        return OLEUI_ERR_HRESOURCEINVALID;
    }
    // On success the loaded template belongs to whoever passed callerTemplate; a call without it
    // only checks.
    if (callerTemplate)
        *callerTemplate = loaded;
    else if (loaded)
        FreeResource(loaded);
    return OLEUI_SUCCESS;
}

// Picks the first template there is: the loaded callerTemplate, then the header's hResource, then
// the library's own under templateId.
extern "C" UINT RunDialogFromTemplate(OleUIDialogProc proc, OleUIDialogHeader* header, HGLOBAL callerTemplate,
                                      UINT templateId) {
    HINSTANCE library = nullptr;
    UINT loaded = useResourceLibrary(&library);
    if (loaded != OLEUI_SUCCESS) return loaded;
    HINSTANCE module = resourceModuleFor(library);
    HGLOBAL dialogTemplate = callerTemplate;
    HGLOBAL given = header && header->hResource ? reinterpret_cast<HGLOBAL>(header->hResource) : nullptr;
    if (!dialogTemplate) dialogTemplate = given;
    if (!dialogTemplate) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(WORD(templateId)), MAKEINTRESOURCEA(RT_DIALOG));
        if (!found) return OLEUI_ERR_FINDTEMPLATEFAILURE;
        if (!(dialogTemplate = LoadResource(module, found))) return OLEUI_ERR_LOADTEMPLATEFAILURE;
    }
    const DLGTEMPLATE* layout = static_cast<const DLGTEMPLATE*>(LockResource(dialogTemplate));
    HWND owner = header ? header->hWndOwner : nullptr;
    const OleUIRegisteredMessages& m = oleuiMessages();
    // Stays -1 when the template cannot be locked, the same value DialogBoxIndirectParamA gives on
    // failure, so one test at the end covers both.
    int result = -1;
    if (layout) {
        // The entry and exit notices come as a pair: the owner gets the exit notice even if the
        // dialog could not be created.
        notifyOwner(owner, m.dialogEntry, templateId, textParam(helpFileName()));
        result = DialogBoxIndirectParamA(module, layout, owner, proc, LPARAM(reinterpret_cast<uintptr_t>(header)));
        notifyOwner(owner, m.dialogExit, templateId, 0);
    }
    // The hResource template remains the caller's; one loaded here or by ValidateDialogStructure
    // is released.
    if (dialogTemplate != given) FreeResource(dialogTemplate);
    return result == -1 ? OLEUI_ERR_DIALOGFAILURE : UINT(result);
}

extern "C" void* InitDialogBlock(HWND dialog, UINT size, BOOL wantFont, HFONT* font, HWND placeOver) {
    if (font) *font = nullptr;
    // The block must at least hold the caller pointer at its head, and a wanted font needs
    // somewhere to go. GHND zeroes the memory, which is how an unfilled block is recognised.
    HGLOBAL memory = size >= sizeof(void*) && (!wantFont || font) ? GlobalAlloc(GHND, size) : nullptr;
    void* block = memory ? GlobalLock(memory) : nullptr;
    if (!block) {
        if (memory) GlobalFree(memory);
        // Posted because the dialog is still being initialised; the end is handled once its
        // message loop runs.
        postDialogEnd(dialog, OLEUI_ERR_GLOBALMEMALLOC);
        return nullptr;
    }
    SetPropA(dialog, kBlockProperty, memory);
    if (wantFont) {
        LOGFONTA described{};
        HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
        // GetObjectA returns the number of bytes it stored, so anything but the full size means
        // the description cannot be used.
        if (dialogFont && GetObjectA(dialogFont, sizeof described, &described) == int(sizeof described)) {
            // The copy keeps the dialog font's face and size but has normal weight, 400. If it
            // cannot be made, *font stays null and the dialog does without.
            described.lfWeight = 400;
            if ((*font = CreateFontIndirectA(&described))) SetPropA(dialog, kFontProperty, *font);
        }
    }
    PlaceDialogOnOwner(dialog, placeOver);
    return block;
}

extern "C" void* GetDialogBlock(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT* hookResult) {
    if (hookResult) *hookResult = 0;
    HGLOBAL memory = blockHandle(dialog);
    if (!memory) return nullptr;
    // The block stays locked from its making to its release: this lock only finds it.
    void* block = GlobalLock(memory);
    GlobalUnlock(memory);
    // During WM_INITDIALOG the block has no caller yet, so the dialog's own initialisation calls
    // the hook when it is ready.
    if (block && message != WM_INITDIALOG) {
        UINT answer = CallDialogHook(block, dialog, message, wParam, lParam);
        if (hookResult) *hookResult = answer;
    }
    return block;
}

extern "C" UINT CallDialogHook(void* block, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const OleUIDialogBlock* head = static_cast<const OleUIDialogBlock*>(block);
    // A block not yet filled in has a null caller and counts as having no hook.
    if (!head || !head->caller || !head->caller->lpfnHook) return 0;
    return head->caller->lpfnHook(dialog, message, wParam, lParam);
}

extern "C" void FreeDialogBlock(HWND dialog) {
    // RemovePropA returns the handle and forgets it at once, so a second call finds nothing and
    // frees nothing twice.
    if (HGDIOBJ font = RemovePropA(dialog, kFontProperty)) DeleteObject(font);
    if (HGLOBAL memory = static_cast<HGLOBAL>(RemovePropA(dialog, kBlockProperty))) {
        // Undoes the lock InitDialogBlock has held since the block was made.
        GlobalUnlock(memory);
        GlobalFree(memory);
    }
}

extern "C" void ShowDialogItem(HWND dialog, int id, BOOL show) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return;
    ShowWindow(item, show ? SW_SHOW : SW_HIDE);
    // A hidden control that stayed enabled could still be reached through its mnemonic key.
    EnableWindow(item, show);
}

// Help is offered to the hook, then to the owner, and the first nonzero answer ends the search;
// only then does WinHelp open the library's help file.
extern "C" void ShowDialogHelp(void* block, HWND dialog, HWND owner, UINT helpId) {
    UINT help = oleuiMessages().help;
    if (help && CallDialogHook(block, dialog, help, helpId, textParam(helpFileName()))) return;
    if (help && owner && SendMessageA(owner, help, helpId, textParam(helpFileName()))) return;
    WinHelpA(dialog, helpPath(), HELP_CONTEXT, helpId);
}

extern "C" BOOL RelayDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                                   HWND outerOwner) {
    const OleUIRegisteredMessages& m = oleuiMessages();
    // Messages that failed to register have the id 0, so WM_NULL is ruled out before the
    // comparisons.
    if (message == 0 || (message != m.help && message != m.dialogEntry && message != m.dialogExit)) return FALSE;
    LRESULT answer = outerOwner ? SendMessageA(outerOwner, message, wParam, lParam) : 0;
    if (result) *result = answer;
    // A dialog procedure's TRUE only says that the message was handled; the sender of the notice
    // receives the value stored here.
    SetWindowLongA(dialog, DWL_MSGRESULT, LONG(answer));
    return TRUE;
}
