// The COM base: the task allocator's interface, the class table, initialisation, external locks
// and the message filter. Everything runs in one process: there are no proxies, so a pointer
// handed out is always the object itself.
#pragma once
#include "platform/export.h"
#include "platform/unknown.h"

inline constexpr IID IID_IMalloc = makeOleGuid(0x00000002);
inline constexpr IID IID_IMessageFilter = makeOleGuid(0x00000016);
inline constexpr IID IID_IExternalConnection = makeOleGuid(0x00000019);
inline constexpr IID IID_IEnumUnknown = makeOleGuid(0x00000100);

struct IMalloc : IUnknown {
    virtual void* Alloc(SIZE_T cb) = 0;
    virtual void* Realloc(void* pv, SIZE_T cb) = 0;
    virtual void Free(void* pv) = 0;
    virtual SIZE_T GetSize(void* pv) = 0;
    virtual int DidAlloc(void* pv) = 0;
    virtual void HeapMinimize() = 0;
};
using LPMALLOC = IMalloc*;

enum EXTCONN : DWORD { EXTCONN_STRONG = 1, EXTCONN_WEAK = 2, EXTCONN_CALLABLE = 4 };

struct IExternalConnection : IUnknown {
    virtual DWORD AddConnection(DWORD extconn, DWORD reserved) = 0;
    virtual DWORD ReleaseConnection(DWORD extconn, DWORD reserved, BOOL lastReleaseCloses) = 0;
};

struct IEnumUnknown : IUnknown {
    virtual HRESULT Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumUnknown** ppenum) = 0;
};

struct INTERFACEINFO {
    IUnknown* pUnk;
    IID iid;
    WORD wMethod;
};
using LPINTERFACEINFO = INTERFACEINFO*;
static_assert(sizeof(INTERFACEINFO) == 24 && offsetof(INTERFACEINFO, iid) == 4 &&
              offsetof(INTERFACEINFO, wMethod) == 20);

enum SERVERCALL : DWORD { SERVERCALL_ISHANDLED = 0, SERVERCALL_REJECTED = 1, SERVERCALL_RETRYLATER = 2 };
enum CALLTYPE : DWORD {
    CALLTYPE_TOPLEVEL = 1,
    CALLTYPE_NESTED = 2,
    CALLTYPE_ASYNC = 3,
    CALLTYPE_TOPLEVEL_CALLPENDING = 4,
    CALLTYPE_ASYNC_CALLPENDING = 5,
};
enum PENDINGTYPE : DWORD { PENDINGTYPE_TOPLEVEL = 1, PENDINGTYPE_NESTED = 2 };
enum PENDINGMSG : DWORD { PENDINGMSG_CANCELCALL = 0, PENDINGMSG_WAITNOPROCESS = 1, PENDINGMSG_WAITDEFPROCESS = 2 };

struct IMessageFilter : IUnknown {
    virtual DWORD HandleInComingCall(DWORD callType, HTASK caller, DWORD tickCount, LPINTERFACEINFO info) = 0;
    virtual DWORD RetryRejectedCall(HTASK callee, DWORD tickCount, DWORD rejectType) = 0;
    virtual DWORD MessagePending(HTASK callee, DWORD tickCount, DWORD pendingType) = 0;
};

inline constexpr DWORD MEMCTX_TASK = 1;

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
};
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1, REGCLS_MULTI_SEPARATE = 2 };

// The build number OleBuildVersion reports in its high word.
inline constexpr DWORD OLE_BUILD_MAJOR = 23;

extern "C" {
// The one task allocator (MEMCTX_TASK only), with a reference for the caller.
VKPLATFORM_API HRESULT CoGetMalloc(DWORD memContext, IMalloc** out);

// The class table. Registration holds a reference to the factory until it is revoked; cookies
// are never 0 and never reused. Factories registered here are found before the registry for
// every context. A local-server-only request reaches a factory registered for CLSCTX_LOCAL_SERVER
// or a class the registry serves locally (LocalServer32); CLSID\{..}\TreatAs is followed.
VKPLATFORM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                                             DWORD* cookie);
VKPLATFORM_API HRESULT CoRevokeClassObject(DWORD cookie);
VKPLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** out);
VKPLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out);

// Counted per thread: S_OK the first time, S_FALSE after. No call of this layer requires it.
VKPLATFORM_API HRESULT OleInitialize(IMalloc* reserved);
VKPLATFORM_API void OleUninitialize();
VKPLATFORM_API DWORD OleBuildVersion();

// One filter per thread: the new one gets a reference and the old one is handed back (or released
// when old is null). Calls never wait in one process, so the filter is never called.
VKPLATFORM_API HRESULT CoRegisterMessageFilter(IMessageFilter* filter, IMessageFilter** old);

// A strong-lock count per object identity: the first lock adds a reference, the last unlock
// releases it when lastUnlockReleases is set. Each lock and unlock is reported to the object's
// IExternalConnection.
VKPLATFORM_API HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases);
// Drops the external locks of the identity; direct pointers stay valid.
VKPLATFORM_API HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved);

// Loads a library by file name (Windows module names mapped as LoadLibraryA does); null when it
// cannot be loaded. Automatic freeing is accepted and recorded only: nothing sweeps unused
// libraries in one process, so a library stays until it is freed.
VKPLATFORM_API HINSTANCE CoLoadLibrary(LPOLESTR fileName, BOOL autoFree);
}

// Test hooks: make CoGetMalloc fail; what the class table and external locks hold; how often
// CoDisconnectObject was called; forget every registration and lock (references released).
VKPLATFORM_API void comFailGetMalloc(bool fail);
VKPLATFORM_API long comRegisteredFactories();
VKPLATFORM_API long comExternalLockCount(IUnknown* object);
VKPLATFORM_API long comLockedIdentities();
VKPLATFORM_API long comDisconnectCalls();
VKPLATFORM_API void comReset();
// COM objects the platform made that are still alive.
VKPLATFORM_API long platformLiveObjects();
