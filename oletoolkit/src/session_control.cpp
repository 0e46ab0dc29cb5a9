// COmxControl's set-up and shut-down, OLE and the message filter, cursors, message boxes with
// their fallbacks, the pending-message list, the standard verbs, and the library's entry.
#include <cstdio>
#include <cstring>
#include <string>
#include "oleui/hatch_window.h"
#include "oleui/language.h"
#include "oleui/msg_filter.h"
#include "oleui/ole_std.h"
#include "oletoolkit/component_folders.h"
#include "oletoolkit/control.h"
#include "oletoolkit/omx_malloc.h"
#include "oletoolkit/storage_library.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/module_resources.h"
#include "platform/pointer_probes.h"
#include "platform/user_prompts.h"

namespace {

// Runs a toolkit session from set-up to shut-down. Setup must come first, because InitOle checks
// the OLE build number it stores; InitApplication then starts OLE and registers a message filter,
// which UninitApplication undoes apart from Shutdown. The filter calls back into the control to
// dispatch messages on its pending list. Message boxes and verb names take their text from string
// resources, with fallbacks for message text that cannot be loaded.
constexpr WORD kOleInitialised = 0x10;
constexpr WORD kShareAvailable = 0x20;
constexpr WORD kOleMajorBuild = 23;
constexpr DWORD kBuildNumber = 23316;
// The pending-message list grows by this many entries.
constexpr UINT kPendingGrowth = 5;
// The host's string module: the format of a missing string and the text of a missing record.
constexpr UINT kMissingStringFormat = 8194;
constexpr UINT kMissingRecordText = 8195;
constexpr int kMessageBytes = 256;
constexpr int kVerbNameBytes = 256;

// The words of the language library's answers.
OMXRESULT languageAnswerWord(UINT answer) {
    // An answer not listed here becomes one general failure word.
    switch (answer) {
        case 0:
            return OMX_S_OK;
        case 101:
            return OMXRESULT::of(OMX_E_STRUCTURENULL, OmxCategory::session);
        case 102:
            return OMXRESULT::of(OMX_E_STRUCTUREINVALID, OmxCategory::session);
        case 118:
            return OMXRESULT::of(OMX_E_NOLANGUAGERESOURCE, OmxCategory::session);
        case 120:
            return omxFailure(OMX_E_LANGUAGEALREADYSET);
        default:
            return OMXRESULT(0x80604005);
    }
}

struct StandardVerb {
    LONG number;
    DWORD attributes;
    WORD action;
    UINT nameString;
};
// The row index matters: row i takes its text from verbNames[i] and fills standardVerbs[i], and
// row 0 also carries the mark that the table is built.
constexpr StandardVerb kStandardVerbs[7] = {
    {0, 2, 3, 17408},  {1, 2, 2, 17409},  {-1, 0, 3, 17410}, {-4, 0, 4, 17411},
    {-5, 0, 4, 17412}, {-2, 0, 2, 17413}, {-3, 0, 5, 17414},
};

// A host's format filled with the string's id and the module's name: the first "%u" (or "%d")
// takes the id and the first "%s" the name; nothing else of the format is interpreted.
std::string fillMissingStringFormat(std::string format, UINT id, const std::string& module) {
    // "%d" is looked for only when "%u" is absent. With id 12 and module APP.EXE, "ID %u from %s"
    // becomes "ID 12 from APP.EXE". Plain replacement means that a stray "%" in a host's format
    // cannot ask for an argument that was not passed.
    for (const char* number : {"%u", "%d"})
        if (size_t at = format.find(number); at != std::string::npos) {
            format.replace(at, 2, std::to_string(id));
            break;
        }
    if (size_t at = format.find("%s"); at != std::string::npos) format.replace(at, 2, module);
    return format;
}

std::string moduleNameOf(HINSTANCE module) {
    char name[MAX_PATH];
    // Zero means the module has no readable name; the text then shows the handle and the system
    // error instead.
    if (GetModuleFileNameA(module, name, sizeof name) > 0) return name;
    char unknown[64];
    std::snprintf(unknown, sizeof unknown, "[Unknown module handle %d, error %#08lx]",
                  static_cast<int>(reinterpret_cast<uintptr_t>(module)), static_cast<unsigned long>(GetLastError()));
    return unknown;
}

// The filter hands the control back as its user data.
BOOL dispatchPending(MSG* msg, DWORD control) {
    // Reverses the cast InitApplication makes when it hands `this` to the filter as user data.
    return OmxPendingMessageDispatch(msg, reinterpret_cast<COmxControl*>(static_cast<uintptr_t>(control)));
}

}  // namespace

COmxControl::COmxControl(HINSTANCE instance, DWORD secondWord)
    : COmxBase(this), instance(instance), secondWord(secondWord), guard(this, this), asyncWindow(this) {}

COmxControl::~COmxControl() {
    // Forced, so the idle test is skipped and the walk over documents and factories is made even
    // while locks remain.
    Shutdown(TRUE);
    if (stringModule) FreeLibrary(stringModule);
    caption.Free();
    // The binding is shared by the whole process, so other controls lose it too; their next Bento
    // call loads the library again through the tripwires.
    OmxFreeStorageLibrary();
}

OMXRESULT COmxControl::Setup(const char* language, BOOL shareAvailable) {
    // A nonzero oleBuild doubles as the mark of a control that is set up; Shutdown puts it back to
    // 0.
    if (oleBuild != 0) return omxFailure(OMX_E_ALREADYSETUP);
    OMXRESULT result = COmxBase::Setup();
    result = asyncWindow.Create(instance);
    // Returned before oleBuild is stored, so Setup may be tried again after a window failure.
    if (result.failed()) return result;
    guard.Setup();
    resetFailureRecord();
    oleBuild = OleBuildVersion();
    standardVerbs[0].verb.lpszVerbName = nullptr;

    UINT answer = OleUIInitLanguage(language);
    choseLanguage_ = answer == 0;
    result = languageAnswerWord(answer);
    if (result.succeeded()) {
        RegisterHatchWindowClass(instance);
        // The caller's word is enough: CheckShare is asked only when shareAvailable is false.
        if (shareAvailable || CheckShare()) {
            flags |= kShareAvailable;
        } else {
            flags &= ~kShareAvailable;
            result = omxFailure(OMX_E_SHARENOTLOADED);
        }
        frameWindow = nullptr;
        uiActiveObject = nullptr;
    }
    // Undoes the steps above and zeroes oleBuild, so a failed Setup does not leave the control
    // marked as set up.
    if (result.failed()) Shutdown(TRUE);
    return result;
}

OMXRESULT COmxControl::Shutdown(BOOL force) {
    // Raised before the idle test so that the guard refuses new locks while the shutdown is being
    // decided. A refusal lowers it again, and the control goes on working.
    guard.shuttingDown = true;
    if (!force && !IsIdle()) {
        guard.shuttingDown = false;
        return omxFailure(OMX_E_SHUTDOWNNOTOK);
    }
    // Each member leaves the chain in its own Shutdown; one that stays ends the walk.
    for (COmxSessionMember** chain : {&documents, &factories})
        while (COmxSessionMember* first = *chain) {
            // The member may be gone after this call, so below its address is compared but not
            // followed.
            first->Shutdown(force);
            if (*chain == first) break;
        }
    oleBuild = 0;
    // Marks the verb table as unbuilt before the names it points to are freed; the next
    // GetStandardVerbs loads them again.
    standardVerbs[0].verb.lpszVerbName = nullptr;
    for (COmxString& name : verbNames) name.Free();
    guard.Shutdown(force);
    asyncWindow.Destroy();
    // The language library is the process's: only the control that chose it lets it go.
    if (choseLanguage_) {
        OleUIUnloadResources();
        choseLanguage_ = false;
    }
    OMXRESULT result = COmxBase::Shutdown(force);
    guard.shuttingDown = false;
    return result;
}

BOOL COmxControl::CheckOleVersion(WORD* major) {
    WORD high = HIWORD(oleBuild);
    if (major) *major = high;
    // The major version is the high word: a build of 0x00170000 gives 23 and passes. Before Setup
    // oleBuild is 0, so the check fails.
    return high == kOleMajorBuild;
}

void COmxControl::GetOleVersion(WORD* major, WORD* minor) const {
    if (major) *major = HIWORD(oleBuild);
    if (minor) *minor = LOWORD(oleBuild);
}

OMXRESULT COmxControl::InitOle() {
    WORD major = 0;
    if (!CheckOleVersion(&major)) return omxFailure(OLE_E_WRONGCOMPOBJ);
    HRESULT hr = OleInitialize(appAllocator ? appAllocator->AsMalloc() : nullptr);
    return OMXRESULT::fromCall(hr, OmxCategory::session);
}

void COmxControl::UninitOle() { OleUninitialize(); }

OMXRESULT COmxControl::InitApplication(const char16_t* name, COmxMalloc* allocator) {
    if (!name) return OMXRESULT::of(E_INVALIDARG, OmxCategory::failure);
    // Stored before InitOle, which passes this allocator to OleInitialize.
    appAllocator = allocator;
    OMXRESULT result = InitOle();
    if (result.failed()) {
        // If this call's InitOle failed on a fresh control, kOleInitialised is still clear and
        // this returns at once, without an OleUninitialize that has no matching start.
        UninitApplication();
        return result;
    }
    // Set as soon as OLE runs, so that a failure in a later step makes UninitApplication close it
    // again.
    flags |= kOleInitialised;
    appName.AttachTaskAllocator();
    if (!appName.Copy(name)) {
        result = OMXRESULT::of(E_OUTOFMEMORY, OmxCategory::session);
    } else if (!(messageFilter =
                     OleStdMsgFilter_CreateWithData(nullptr, appName.Wide(), dispatchPending, nullptr,
                                                    static_cast<DWORD>(reinterpret_cast<uintptr_t>(this))))) {
        result = OMXRESULT::of(E_OUTOFMEMORY, OmxCategory::session);
    } else {
        HRESULT hr = CoRegisterMessageFilter(messageFilter, nullptr);
        RecordError(hr, "CoRegisterMessageFilter");
        result = OMXRESULT::fromCall(hr, OmxCategory::session);
        // WM_PAINT starts the list so that windows can still repaint while an outgoing OLE call
        // waits.
        if (SUCCEEDED(hr) && !AddPendingMessage(WM_PAINT)) result = OMXRESULT::of(E_OUTOFMEMORY, OmxCategory::session);
        if (result.failed()) {
            // Only a filter that was registered is taken out again. Clearing messageFilter below
            // keeps UninitApplication from releasing it a second time.
            if (SUCCEEDED(hr)) CoRegisterMessageFilter(nullptr, nullptr);
            FreePendingMessages();
            messageFilter->Release();
            messageFilter = nullptr;
        }
    }
    if (result.failed()) UninitApplication();
    return result;
}

OMXRESULT COmxControl::UninitApplication() {
    // Makes a repeated call harmless: the flag is cleared at the end, so OLE is closed once for
    // each successful start.
    if (!(flags & kOleInitialised)) return OMX_S_OK;
    if (messageFilter) {
        RecordError(CoRegisterMessageFilter(nullptr, nullptr), "CoRegisterMessageFilter");
        messageFilter->Release();
        messageFilter = nullptr;
    }
    FreePendingMessages();
    // Freed after the filter, which was created with a pointer to this text.
    appName.Free();
    // Comes last because the filter has to be unregistered while OLE is still initialised.
    UninitOle();
    flags &= ~kOleInitialised;
    return OMX_S_OK;
}

// Returns the previous cursor, which the caller can hand to DisplayNormalCursor to restore it.
HCURSOR COmxControl::DisplayWaitCursor() { return SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

HCURSOR COmxControl::DisplayNormalCursor(HCURSOR cursor) { return SetCursor(cursor); }

int COmxControl::LoadString(UINT id, char* buffer, int size) {
    // The language library is asked first and the host's string module second. Failure is reported
    // as 0, never as a negative length.
    int length = OleUILoadString(id, buffer, size);
    if (length <= 0 && stringModule) length = LoadStringA(stringModule, id, buffer, size);
    return length > 0 ? length : 0;
}

int COmxControl::OmxMessageBox(const char* text, UINT style, HWND owner) {
    // A box without an owner goes to the window with the focus, or to the desktop when this thread
    // has none.
    if (!owner) owner = GetFocus();
    if (!owner) owner = GetDesktopWindow();
    const char* title = caption.Ansi() && caption.Ansi()[0] ? caption.Ansi() : nullptr;
    // A null title makes the system use its default one. The mask drops the high word of the
    // style: 0x00200010 becomes 0x10.
    return MessageBoxA(owner, text, title, style & 0xFFFF);
}

int COmxControl::OmxMessageBox(POMXSTRINGINFO info, UINT style, HWND owner) {
    char text[kMessageBytes] = "";
    // A null or unreadable record still brings up a box, with the host's text for this case or a
    // built-in one.
    if (IsBadReadPtr(info, sizeof *info)) {
        if (!stringModule || LoadStringA(stringModule, kMissingRecordText, text, sizeof text) <= 0)
            std::strcpy(text, "COmxControl::OmxMessageBox(): NULL POMXSTRINGINFO");
        return OmxMessageBox(static_cast<const char*>(text), style, owner);
    }
    int length =
        info->module ? LoadStringA(info->module, info->id, text, sizeof text) : LoadString(info->id, text, sizeof text);
    if (length <= 0) {
        char format[kMessageBytes] = "";
        // The host's format is used only when the record names a module; otherwise, or when that
        // format cannot be loaded, the built-in English one is used.
        if (!info->module || !stringModule ||
            LoadStringA(stringModule, kMissingStringFormat, format, sizeof format) <= 0)
            std::strcpy(format, "COmxControl::OmxMessageBox(): can't load string ID %u from %s.");
        std::string filled = fillMissingStringFormat(format, info->id, moduleNameOf(info->module));
        // Cuts the text to 255 characters and a terminator, since a module path can make it longer
        // than the buffer.
        lstrcpynA(text, filled.c_str(), sizeof text);
    }
    return OmxMessageBox(static_cast<const char*>(text), style, owner);
}

BOOL COmxControl::IsPendingMessage(UINT message) const {
    for (UINT i = 0; i < pendingCount; ++i)
        if (pendingMessages[i] == message) return TRUE;
    return FALSE;
}

BOOL COmxControl::AddPendingMessage(UINT message) {
    // A message already listed counts as added, so one RemovePendingMessage is enough to take it
    // out.
    if (IsPendingMessage(message)) return TRUE;
    if (pendingCount == pendingCapacity) {
        // Capacity goes 0, 5, 10 and so on. The old block is freed only after the copy, so a
        // failed allocation leaves the list intact.
        UINT capacity = pendingCapacity + kPendingGrowth;
        auto* block = static_cast<UINT*>(OleStdMallocBlock(capacity * sizeof(UINT)));
        if (!block) return FALSE;
        if (pendingCount) std::memcpy(block, pendingMessages, pendingCount * sizeof(UINT));
        OleStdFreeBlock(pendingMessages);
        pendingMessages = block;
        pendingCapacity = capacity;
    }
    pendingMessages[pendingCount++] = message;
    return TRUE;
}

BOOL COmxControl::RemovePendingMessage(UINT message) {
    for (UINT i = 0; i < pendingCount; ++i)
        if (pendingMessages[i] == message) {
            // Closes the gap and keeps the order: removing index 1 of 4 moves 4 - 1 - 1 = 2
            // entries. The capacity stays.
            std::memmove(pendingMessages + i, pendingMessages + i + 1, (pendingCount - i - 1) * sizeof(UINT));
            --pendingCount;
            return TRUE;
        }
    return FALSE;
}

void COmxControl::FreePendingMessages() {
    OleStdFreeBlock(pendingMessages);
    pendingMessages = nullptr;
    // Both counts return to 0 with the pointer, so the next AddPendingMessage allocates a new
    // block.
    pendingCount = pendingCapacity = 0;
}

OMXRESULT COmxControl::GetStandardVerbs(OMXVERB** verbs, WORD* count) {
    if (IsBadWritePtr(verbs, sizeof *verbs) || IsBadWritePtr(count, sizeof *count))
        return OMXRESULT::of(E_INVALIDARG, OmxCategory::failure);
    // Built on the first call and reused afterwards. The caller receives the control's own array,
    // so it must not free it or use its names after Shutdown.
    if (!standardVerbs[0].verb.lpszVerbName) {
        *verbs = nullptr;
        *count = 0;
        for (int i = 0; i < 7; ++i) {
            const StandardVerb& standard = kStandardVerbs[i];
            char name[kVerbNameBytes];
            if (OleUILoadString(standard.nameString, name, sizeof name) <= 0) {
                // The empty first name keeps the table unbuilt, so the next call starts over; the
                // caller is left with null and 0.
                standardVerbs[0].verb.lpszVerbName = nullptr;
                return OMX_E_FAILED;
            }
            char16_t* wide = verbNames[i].TakeAnsi(name);
            if (!wide) {
                standardVerbs[0].verb.lpszVerbName = nullptr;
                return OMXRESULT::of(E_OUTOFMEMORY, OmxCategory::failure);
            }
            // The first name is set last: it marks the table as built.
            standardVerbs[i] =
                OMXVERB{{standard.number, i == 0 ? nullptr : wide, 0, standard.attributes}, standard.action, 0};
        }
        standardVerbs[0].verb.lpszVerbName = verbNames[0].Wide();
    }
    *verbs = standardVerbs;
    *count = 7;
    return OMX_S_OK;
}

extern "C" BOOL OmxPendingMessageDispatch(MSG* msg, COmxControl* control) {
    // FALSE leaves the message to the filter; only messages on the pending list are dispatched
    // here.
    if (!msg || !control || !control->IsPendingMessage(msg->message)) return FALSE;
    DispatchMessageA(msg);
    return TRUE;
}

extern "C" DWORD GetBuildNumber() { return kBuildNumber; }

extern "C" int OmxSetMessageQueue(int size) {
    // The request is held between 96 and 120, then lowered by 8 until the system accepts it. From
    // 100 it tries 100, 92 and so on down to 12. A result below 8 means that no size was accepted.
    if (size < 96) size = 96;
    if (size > 120) size = 120;
    for (; size >= 8; size -= 8)
        if (SetMessageQueue(size)) return size;
    return size;
}

// The library's entry: keeps nothing of its own at load but resets the storage-library bindings;
// at unload frees the storage library and the language resources.
namespace {
__attribute__((constructor)) void omxcoreAttach() { OmxResetStorageBinding(); }
__attribute__((destructor)) void omxcoreDetach() {
    OmxFreeStorageLibrary();
    OleUIUnloadResources();
}
}  // namespace
