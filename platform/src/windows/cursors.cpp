// System icons and cursors, the current cursor, and the check-box bitmap.
#include <map>
#include "module_images.h"
#include "window_internal.h"
#include "../gdi/icon_table.h"
#include "platform/result_codes.h"

namespace vkwin {
namespace {

// Hands out stock icons and cursors for calls without a module, and passes calls with one on to
// the module image loaders. Stock images are built on first request by systemImage and then
// shared, while the check-box bitmap is drawn anew for each call. Setting and showing the cursor
// only updates the two variables here, which the getters and return values report.
HCURSOR current = nullptr;
int shown = 0;

bool isSystemId(uintptr_t id) { return id >= 32512 && id <= 32660; }

// One shared handle per system image: a plain 32 x 32 picture that says nothing but its id.
HICON systemImage(uintptr_t id, bool cursor) {
    // The kind is part of the key because icon and cursor ids overlap: IDI_APPLICATION and
    // IDC_ARROW are both 32512.
    static std::map<std::pair<uintptr_t, bool>, HICON> loaded;
    auto key = std::make_pair(id, cursor);
    auto at = loaded.find(key);
    if (at != loaded.end()) return at->second;
    auto icon = std::make_shared<vkgdi::Icon>();
    // By the usual mask rule a white mask with black colour leaves the screen as it is, so only
    // the 16 x 16 square in the middle, where the mask is cleared, shows up.
    icon->mask = std::make_shared<vkgdi::Surface>(32, 32, false, RGB(255, 255, 255));
    icon->colour = std::make_shared<vkgdi::Surface>(32, 32, false, RGB(0, 0, 0));
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) {
            icon->mask->at(x, y) = 0;
            // The id picks the icon's colour: 32512 is 0x7F00, which gives red 0x00 and green
            // 0xF0, and 32513 differs only in red, 0x01.
            icon->colour->at(x, y) = cursor ? RGB(0, 0, 0) : RGB(BYTE(id), BYTE(id >> 4), 0xC0);
        }
    icon->resourceId = DWORD(id);
    icon->cursor = cursor;
    icon->shared = true;
    icon->hotspot = POINT{16, 16};
    HICON handle = vkgdi::addIcon(std::move(icon));
    loaded[key] = handle;
    return handle;
}

}  // namespace
}  // namespace vkwin

using namespace vkwin;

extern "C" HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    auto id = reinterpret_cast<uintptr_t>(name);
    if (!instance) {
        if (!isSystemId(id)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        return systemImage(id, true);
    }
    return loadModuleImage(instance, name, true);
}

extern "C" HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    auto id = reinterpret_cast<uintptr_t>(name);
    if (!instance) {
        if (!isSystemId(id)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        return systemImage(id, false);
    }
    return loadModuleImage(instance, name, false);
}

extern "C" HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    auto id = reinterpret_cast<uintptr_t>(name);
    if (!instance) {
        if (id != OBM_CHECKBOXES) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // Four columns (unchecked, checked, pushed, pushed checked) by three rows (check box, radio, 3-state).
        HBITMAP grid = CreateBitmap(4 * 13, 3 * 13, 1, 32, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        // The previous bitmap must go back before the context is deleted, so that the caller, who
        // owns the grid, gets it selected into no context.
        HGDIOBJ old = SelectObject(dc, grid);
        RECT all{0, 0, 52, 39};
        FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) {
                RECT cell{col * 13, row * 13, col * 13 + 13, row * 13 + 13};
                FillRect(dc, &cell, GetSysColorBrush(col >= 2 ? COLOR_BTNFACE : COLOR_WINDOW));
                FrameRect(dc, &cell, GetSysColorBrush(COLOR_WINDOWFRAME));
                // Odd columns are the checked ones; an inset of 3 leaves a 7-pixel mark in the
                // 13-pixel cell.
                if (col % 2) {
                    RECT mark = cell;
                    InflateRect(&mark, -3, -3);
                    FillRect(dc, &mark, GetSysColorBrush(COLOR_WINDOWTEXT));
                }
            }
        SelectObject(dc, old);
        DeleteDC(dc);
        return grid;
    }
    return loadModuleBitmap(instance, name);
}

extern "C" HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = current;
    current = cursor;
    return previous;
}

extern "C" HCURSOR GetCursor() { return current; }

// Returns the new count, not the old one: the first call with TRUE gives 1.
extern "C" int ShowCursor(BOOL show) { return show ? ++shown : --shown; }

HCURSOR currentCursor() { return current; }
