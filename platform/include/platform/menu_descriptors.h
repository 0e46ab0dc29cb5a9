// Menu descriptors of in-place activation: which groups of a shared menu belong to the object,
// so that the frame's commands from those groups reach the object's window.
#pragma once
#include "platform/export.h"
#include "platform/in_place.h"
#include "platform/windows.h"

extern "C" {
// A descriptor of the shared menu and its group widths (File, Edit, Container, Object, Window,
// Help: the odd ones are the object's); null for a menu that is not one or no widths.
VKPLATFORM_API HOLEMENU OleCreateMenuDescriptor(HMENU shared, LPOLEMENUGROUPWIDTHS widths);
VKPLATFORM_API HRESULT OleDestroyMenuDescriptor(HOLEMENU descriptor);
// Hooks the frame window: WM_COMMAND and WM_INITMENUPOPUP of the object's groups are sent to the
// object's window, the rest go to the frame as before. A null descriptor removes the hook.
VKPLATFORM_API HRESULT OleSetMenuDescriptor(HOLEMENU descriptor, HWND frame, HWND activeObject,
                                            IOleInPlaceFrame* frameInterface,
                                            IOleInPlaceActiveObject* activeObjectInterface);
}

// Tests: frames hooked now.
VKPLATFORM_API long menuDescriptorHooks();
