// Drag and drop: the source and target interfaces and drop effects.
#pragma once
#include "platform/data_transfer.h"
#include <vector>
#include "platform/export.h"
#include "platform/windows.h"  // the key states (MK_*)

inline constexpr IID IID_IDropSource = makeOleGuid(0x00000121);
inline constexpr IID IID_IDropTarget = makeOleGuid(0x00000122);

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;
inline constexpr DWORD DROPEFFECT_SCROLL = 0x80000000;

struct IDropSource : IUnknown {
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
};

extern "C" {
// One target per window, held with a reference while registered: DRAGDROP_E_INVALIDHWND for
// what is not a window, DRAGDROP_E_ALREADYREGISTERED for a second target.
VKPLATFORM_API HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
// DRAGDROP_E_NOTREGISTERED when the window has no target.
VKPLATFORM_API HRESULT RevokeDragDrop(HWND window);
// A modal drag fed by the scripted pointer events: for each, QueryContinueDrag, then the target
// of the deepest window under the point that has one (walking up to its parents) gets
// DragEnter, DragOver or DragLeave, then GiveFeedback with the effect. It ends with Drop
// (DRAGDROP_S_DROP and the effect) or with DragLeave (DRAGDROP_S_CANCEL, no effect); a script
// that runs out cancels. A Drop may start another drag, which takes the events that follow.
VKPLATFORM_API HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect);
}

// Tests: the pointer events DoDragDrop reads, in screen coordinates; registrations held.
struct DragEvent {
    POINT point;
    DWORD keys;  // MK_* while the event happens
    bool escape = false;
};
VKPLATFORM_API void scriptDragEvents(const std::vector<DragEvent>& events);
VKPLATFORM_API long dragDropRegistrations();
