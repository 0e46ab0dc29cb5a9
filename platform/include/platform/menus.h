// Menus and accelerator tables of the headless window system.
#pragma once
#include "platform/export.h"
#include "platform/windows.h"

inline constexpr UINT MF_BYCOMMAND = 0, MF_BYPOSITION = 0x400, MF_STRING = 0, MF_SEPARATOR = 0x800, MF_ENABLED = 0,
                      MF_GRAYED = 1, MF_DISABLED = 2, MF_UNCHECKED = 0, MF_CHECKED = 8, MF_POPUP = 0x10,
                      MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40, MF_OWNERDRAW = 0x100, MF_HELP = 0x4000;

extern "C" {
VKPLATFORM_API HMENU CreateMenu();
VKPLATFORM_API HMENU CreatePopupMenu();
// Destroys the menu and, recursively, every popup still attached to it.
VKPLATFORM_API BOOL DestroyMenu(HMENU menu);
VKPLATFORM_API BOOL IsMenu(HMENU menu);
// Removes an item; a popup it held is destroyed.
VKPLATFORM_API BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
// Removes an item; a popup it held is only detached.
VKPLATFORM_API BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
VKPLATFORM_API BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT idOrPopup, LPCSTR text);
VKPLATFORM_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT idOrPopup, LPCSTR text);
VKPLATFORM_API BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT idOrPopup, LPCSTR text);
VKPLATFORM_API int GetMenuItemCount(HMENU menu);              // -1 for a bad handle
VKPLATFORM_API UINT GetMenuItemID(HMENU menu, int position);  // -1 for a popup or a bad position
VKPLATFORM_API HMENU GetSubMenu(HMENU menu, int position);
VKPLATFORM_API int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
VKPLATFORM_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);
VKPLATFORM_API UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
VKPLATFORM_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
VKPLATFORM_API BOOL SetMenu(HWND window, HMENU menu);
VKPLATFORM_API HMENU GetMenu(HWND window);
VKPLATFORM_API BOOL DrawMenuBar(HWND window);
}

// Accelerators.
inline constexpr BYTE FVIRTKEY = 1, FNOINVERT = 2, FSHIFT = 4, FCONTROL = 8, FALT = 0x10;
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
extern "C" {
VKPLATFORM_API HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
VKPLATFORM_API BOOL DestroyAcceleratorTable(HACCEL table);
// TRUE when the key message matched an entry and a WM_COMMAND (high word 1) was sent to `window`.
VKPLATFORM_API int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg);
// Control+F4 and Control+F6 of an MDI client, as WM_SYSCOMMAND to the active child.
VKPLATFORM_API BOOL TranslateMDISysAccel(HWND client, MSG* msg);
}

// MDI client creation data.
struct CLIENTCREATESTRUCT {
    HMENU hWindowMenu;
    UINT idFirstChild;
};

// Tests: how many menus a DestroyMenu call destroyed last (the menu and its popups).
VKPLATFORM_API int lastDestroyedMenuCount();
