// COmxControl: the toolkit's session object. The host makes one first, hands it to every toolkit
// object and sets it up once: OLE with the host's allocator, the message filter, the language
// resources, the hatch window class, the file-locking check, the first-failure record, the
// standard verbs, message boxes, the wait cursor, and the notification window through which
// advise notices arriving during outgoing calls are handled later from the host's message loop.
#pragma once
#include "oletoolkit/object_model.h"
#include "oletoolkit/omx_string.h"
#include "oletoolkit/shutdown_guard.h"
#include "oletoolkit/list.h"
#include "platform/data_transfer.h"
#include "platform/monikers.h"
#include "platform/ole_objects.h"
#include "platform/windows.h"

class COmxMalloc;
class COmxAsyncWindow;

// A string of a module: the toolkit's own (module null) or the host's.
struct OMXSTRINGINFO {
    UINT id;
    HINSTANCE module;
};
using POMXSTRINGINFO = OMXSTRINGINFO*;

// A verb as the server object offers it: the OLE verb and what DoVerb does with it.
struct OMXVERB {
    OLEVERB verb;
    WORD action;
    WORD unused;
};
static_assert(sizeof(OMXVERB) == 20 && offsetof(OMXVERB, action) == 16);

// What receives deferred advise notices: an item's data cache.
class OMX_API COmxNoticeTarget {
public:
    virtual void HandleViewChange(DWORD aspect, LONG index) = 0;
    virtual void HandleDataChange(const FORMATETC* format, DWORD word) = 0;
    virtual void HandleRename(IMoniker* moniker) = 0;
    virtual void HandleSave() = 0;

protected:
    ~COmxNoticeTarget() = default;
};

// A document or class factory registered with the control: shut down with it, each leaving the
// chain in its own Shutdown.
class OMX_API COmxSessionMember {
public:
    virtual OMXRESULT Shutdown(BOOL force) = 0;
    virtual COmxSessionMember* NextMember() = 0;

protected:
    ~COmxSessionMember() = default;
};

// One deferred notice in the notification window's list.
class OMX_API COmxPendingNotice {
public:
    COmxPendingNotice() = default;
    virtual ~COmxPendingNotice();
    COmxPendingNotice(const COmxPendingNotice&) = delete;
    COmxPendingNotice& operator=(const COmxPendingNotice&) = delete;
    // Null when the hooks refuse, so every new is checked.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    OMXRESULT Setup(COmxAsyncWindow* window, UINT message, COmxNoticeTarget* target, DWORD aspect, LONG index);
    // Leaves the list and forgets what it was about.
    void Shutdown();

    COmxListNode link;
    COmxNoticeTarget* target = nullptr;
    COmxAsyncWindow* window = nullptr;
    UINT message = 0;
    DWORD aspect = 0;
    LONG index = -1;
    // A data-change notice's format (its device copied) and trailing word; a rename's moniker.
    FORMATETC format{};
    DWORD word = 0;
    IMoniker* moniker = nullptr;
};

// The private messages of the notification window.
inline constexpr UINT OMX_NOTICE_VIEWCHANGE = 2025, OMX_NOTICE_DATACHANGE = 2026, OMX_NOTICE_RENAME = 2027,
                      OMX_NOTICE_SAVE = 2028;

// The hidden window and its pending notices.
class OMX_API COmxAsyncWindow {
public:
    explicit COmxAsyncWindow(COmxControl* owner) : owner(owner) {}
    ~COmxAsyncWindow();
    COmxAsyncWindow(const COmxAsyncWindow&) = delete;
    COmxAsyncWindow& operator=(const COmxAsyncWindow&) = delete;

    OMXRESULT Create(HINSTANCE instance);
    OMXRESULT Destroy();

    // A view change or save like one still pending is not posted again; data changes always are.
    BOOL PostViewChange(COmxNoticeTarget* target, DWORD aspect, LONG index);
    BOOL PostDataChange(COmxNoticeTarget* target, const FORMATETC* format);
    BOOL PostRename(COmxNoticeTarget* target, IMoniker* moniker);
    BOOL PostSave(COmxNoticeTarget* target);
    // Deletes every pending notice of the target.
    void CancelNotices(COmxNoticeTarget* target);

    // The notice, when it is in the list.
    COmxPendingNotice* FindNotice(const void* notice);
    int PendingCount();

    COmxControl* const owner;
    HWND window = nullptr;
    COmxListOf<COmxPendingNotice, &COmxPendingNotice::link> notices;

private:
    COmxPendingNotice* findLike(COmxNoticeTarget* target, UINT message, DWORD aspect, LONG index);
    BOOL post(COmxPendingNotice* notice);
};

class OMX_API COmxControl : public COmxBase {
public:
    COmxControl() : COmxControl(nullptr, 0) {}
    COmxControl(HINSTANCE instance, DWORD secondWord);
    ~COmxControl() override;

    OMXRESULT Setup(const char* language, BOOL shareAvailable);
    OMXRESULT Shutdown(BOOL force) override;
    COmxShutdownGuard* GetGuard() override { return &guard; }

    virtual OMXRESULT InitApplication(const char16_t* appName, COmxMalloc* allocator);
    virtual OMXRESULT UninitApplication();
    virtual OMXRESULT InitOle();
    virtual void UninitOle();
    virtual BOOL CheckOleVersion(WORD* major);
    virtual HCURSOR DisplayWaitCursor();
    virtual HCURSOR DisplayNormalCursor(HCURSOR cursor);
    virtual int OmxMessageBox(POMXSTRINGINFO info, UINT style, HWND owner);
    virtual int OmxMessageBox(const char* text, UINT style, HWND owner);

    void GetOleVersion(WORD* major, WORD* minor) const;
    // From the language library, else from the string module; the length.
    int LoadString(UINT id, char* buffer, int size);
    const char16_t* GetAppName() const { return appName.Wide(); }
    BOOL AddPendingMessage(UINT message);
    BOOL RemovePendingMessage(UINT message);
    void FreePendingMessages();
    BOOL IsPendingMessage(UINT message) const;
    OMXRESULT GetStandardVerbs(OMXVERB** verbs, WORD* count);
    COmxAsyncWindow* GetAsyncWindow() { return &asyncWindow; }

    // Keep the first failure since set-up: a later failure or any success leaves the record.
    void RecordError(HRESULT hr, const char* functionName);
    void RecordError(HRESULT hr, const char* methodName, const IID* iid);

    // Bit 0x10: OLE was initialised by InitApplication; bit 0x20: file sharing is available.
    WORD flags = 0;
    // The first-failure record; the names are the toolkit's constant strings, kept as pointers.
    const char* failedFunction = nullptr;
    HRESULT failedCode = 0;
    const IID* failedInterface = nullptr;
    const char* failedMethod = nullptr;
    HINSTANCE instance;
    DWORD secondWord;
    // OleBuildVersion() as set-up found it; 0 while not set up.
    DWORD oleBuild = 0;
    COmxMalloc* appAllocator = nullptr;
    void* dragSource = nullptr;
    COmxString appName;
    IMessageFilter* messageFilter = nullptr;
    UINT* pendingMessages = nullptr;
    UINT pendingCount = 0, pendingCapacity = 0;
    HWND frameWindow = nullptr;
    COmxBase* uiActiveObject = nullptr;
    OMXVERB standardVerbs[7] = {};
    COmxString verbNames[7];
    COmxShutdownGuard guard;
    COmxAsyncWindow asyncWindow;
    COmxSessionMember* documents = nullptr;
    COmxSessionMember* factories = nullptr;
    // The host's module of message strings 8194 and 8195, freed with the control.
    HMODULE stringModule = nullptr;
    COmxString caption;

protected:
    // What set-up empties: the code and both names (the interface stays, as callers may expect).
    void resetFailureRecord();

private:
    // Whether this control chose the language library, and so releases it.
    bool choseLanguage_ = false;
};

extern "C" {
// The message filter's pending-message callback: dispatches the messages the control lists.
OMX_API BOOL OmxPendingMessageDispatch(MSG* msg, COmxControl* control);
OMX_API DWORD GetBuildNumber();
// Asks for a queue of 96 to 120 entries, 8 fewer on each refusal; the size obtained.
OMX_API int OmxSetMessageQueue(int size);
OMX_API LRESULT OmxAsyncWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}
