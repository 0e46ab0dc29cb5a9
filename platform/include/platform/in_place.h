// In-place activation: the object's window, the frame and document windows of the container and
// the site between them, with the frame's menu and accelerator information.
#pragma once
#include "platform/geometry.h"
#include "platform/unknown.h"

// Declares the contract for editing an embedded object inside its container's window. The site's
// GetWindowContext hands the object the frame and document windows, its rectangles and the
// accelerator data. The object then passes its active-object interface to those windows through
// SetActiveObject, while menus are merged by InsertMenus, SetMenu and RemoveMenus. MSG is only
// named here because the methods take it by pointer.
struct MSG;
using LPMSG = MSG*;
using HOLEMENU = HGLOBAL;

inline constexpr IID IID_IOleInPlaceObject = makeOleGuid(0x00000113);
inline constexpr IID IID_IOleWindow = makeOleGuid(0x00000114);
inline constexpr IID IID_IOleInPlaceUIWindow = makeOleGuid(0x00000115);
inline constexpr IID IID_IOleInPlaceFrame = makeOleGuid(0x00000116);
inline constexpr IID IID_IOleInPlaceActiveObject = makeOleGuid(0x00000117);
inline constexpr IID IID_IOleInPlaceSite = makeOleGuid(0x00000119);

using BORDERWIDTHS = RECT;
using LPBORDERWIDTHS = RECT*;
using LPCBORDERWIDTHS = const RECT*;

// Menu groups: File, Edit, Container, Object, Window, Help; even ones are the container's.
struct OLEMENUGROUPWIDTHS {
    // Counts menu items, not pixels: {1, 1, 0, 2, 1, 1} puts the Object group at positions 2 and
    // 3, after 1 + 1 + 0 items.
    LONG width[6];
};
using LPOLEMENUGROUPWIDTHS = OLEMENUGROUPWIDTHS*;
static_assert(sizeof(OLEMENUGROUPWIDTHS) == 24);

struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
};
using LPOLEINPLACEFRAMEINFO = OLEINPLACEFRAMEINFO*;
// Offset 12 for haccel and 20 bytes in total hold only while handles are 4 bytes wide.
static_assert(sizeof(OLEINPLACEFRAMEINFO) == 20 && offsetof(OLEINPLACEFRAMEINFO, haccel) == 12);

// Method order sets the virtual table slots, so reordering or inserting one breaks separately
// built modules.
struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;
};

struct IOleInPlaceObject : IOleWindow {
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    virtual HRESULT SetObjectRects(LPCRECT posRect, LPCRECT clipRect) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
};

// Named early because SetActiveObject takes this type while its ResizeBorder takes the window type
// back.
struct IOleInPlaceActiveObject;

struct IOleInPlaceUIWindow : IOleWindow {
    virtual HRESULT GetBorder(LPRECT border) = 0;
    virtual HRESULT RequestBorderSpace(LPCBORDERWIDTHS widths) = 0;
    // Widths are thicknesses taken from each side, not corner coordinates, although the type is
    // RECT.
    virtual HRESULT SetBorderSpace(LPCBORDERWIDTHS widths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* activeObject, LPCOLESTR objectName) = 0;
};

struct IOleInPlaceActiveObject : IOleWindow {
    virtual HRESULT TranslateAccelerator(LPMSG msg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
    virtual HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    virtual HRESULT InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) = 0;
    virtual HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) = 0;
    virtual HRESULT RemoveMenus(HMENU shared) = 0;
    virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT TranslateAccelerator(LPMSG msg, WORD id) = 0;
};

struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    // Returned interfaces carry a reference the caller releases; document is null when the
    // document window is the frame itself.
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT posRect,
                                     LPRECT clipRect, LPOLEINPLACEFRAMEINFO frameInfo) = 0;
    virtual HRESULT Scroll(SIZE scrollExtent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    // The site answers by calling the object's SetObjectRects, so the object should not resize
    // itself first.
    virtual HRESULT OnPosRectChange(LPCRECT posRect) = 0;
};
