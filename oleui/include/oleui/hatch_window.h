// The hatch window around an object active in place (shaded border, eight handles, moving and
// resizing by dragging) and three drawing helpers for containers and servers: handles, shading
// and an outline.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/windows.h"

inline constexpr char OLEUI_HATCH_CLASS[] = "Ombrix Hatch Window";

// Called with the rectangle in the parent's client coordinates: while dragging (it may change
// the rectangle) and at the end of a drag.
using LPFNHATCHCALLBACK = void (*)(HWND hatch, LPVOID userData, RECT* rect);

// OleUIDrawHandles flags.
inline constexpr DWORD OLEUI_HANDLES_USEINVERSE = 1;
inline constexpr DWORD OLEUI_HANDLES_NOBORDER = 2;
inline constexpr DWORD OLEUI_HANDLES_INSIDE = 4;
inline constexpr DWORD OLEUI_HANDLES_OUTSIDE = 8;
// OleUIDrawShading modes.
inline constexpr DWORD OLEUI_SHADE_FULLRECT = 1;
inline constexpr DWORD OLEUI_SHADE_BORDERIN = 2;
inline constexpr DWORD OLEUI_SHADE_BORDEROUT = 3;

extern "C" {
OMX_API BOOL RegisterHatchWindowClass(HINSTANCE instance);
// A hidden child of `parent`; null when an argument is null or the window cannot be made.
OMX_API HWND CreateHatchWindow(HWND parent, HINSTANCE instance);
OMX_API UINT GetHatchWidth(HWND hatch);
OMX_API void GetHatchRect(HWND hatch, RECT* rect);
OMX_API void SetHatchRect(HWND hatch, const RECT* rect);
// Places the window around the object (in the parent's client coordinates), clipped; the offset
// receives minus the window's top-left corner.
OMX_API void SetHatchWindowPos(HWND hatch, const RECT* object, const RECT* clip, POINT* offset);
OMX_API void EnableHatchHandles(HWND hatch, BOOL enable);
OMX_API void SetHatchLimitRect(HWND hatch, const RECT* limit);
OMX_API void SetHatchDragCallback(HWND hatch, LPFNHATCHCALLBACK callback, LPVOID userData);
OMX_API void SetResizeEndCallback(HWND hatch, LPFNHATCHCALLBACK callback, LPVOID userData);
OMX_API LRESULT HatchWindowProc(HWND hatch, UINT message, WPARAM wParam, LPARAM lParam);

OMX_API void OleUIDrawHandles(const RECT* rect, HDC dc, DWORD flags, UINT size, BOOL black);
OMX_API void OleUIDrawShading(const RECT* rect, HDC dc, DWORD mode, UINT width);
OMX_API void OleUIOutlineObject(const RECT* rect, HDC dc, BOOL dotted);
}
