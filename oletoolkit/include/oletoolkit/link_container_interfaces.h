// The link-container interfaces the Links dialogs talk to, and the toolkit's identifiers for them.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/unknown.h"

// Both identifiers are of the toolkit's own family: they share their last three fields.
OMX_API extern const IID IID_IOleUILinkContainer;
OMX_API extern const IID IID_IOleUIVskLinkContainer;

struct IOleUILinkContainer : IUnknown {
    virtual DWORD GetNextLink(DWORD link) = 0;
    virtual HRESULT SetLinkUpdateOptions(DWORD link, DWORD updateOption) = 0;
    virtual HRESULT GetLinkUpdateOptions(DWORD link, DWORD* updateOption) = 0;
    virtual HRESULT SetLinkSource(DWORD link, LPOLESTR displayName, ULONG fileNameLength, ULONG* eaten,
                                  BOOL validate) = 0;
    virtual HRESULT GetLinkSource(DWORD link, LPOLESTR* displayName, ULONG* fileNameLength, LPOLESTR* fullLinkType,
                                  LPOLESTR* shortLinkType, BOOL* sourceAvailable, BOOL* selected) = 0;
    virtual HRESULT OpenLinkSource(DWORD link) = 0;
    virtual HRESULT UpdateLink(DWORD link, BOOL errorMessage, BOOL reserved) = 0;
    virtual HRESULT CancelLink(DWORD link) = 0;
};

// The extension: entry names, per-row button masks, and entries that stand for child collections.
struct IOleUIVskLinkContainer : IUnknown {
    virtual HRESULT GetLinkSource(DWORD link, LPOLESTR* entryName, LPOLESTR* displayName, ULONG* fileNameLength,
                                  LPOLESTR* fullLinkType, LPOLESTR* shortLinkType, BOOL* sourceAvailable,
                                  BOOL* selected, BOOL* hasChildren, DWORD* actionMask) = 0;
    virtual HRESULT GetChildInfo(DWORD link, LPOLESTR* caption, DWORD* kind) = 0;
    virtual HRESULT SetCollection(DWORD value) = 0;
    virtual HRESULT GetCollection(DWORD* value) = 0;
};
