// File names, paths and link display names shortened with "..." to the width of a control,
// measured in the control's own font; steps are whole (double-byte aware) characters.
#include <string>
#include <string_view>
#include <vector>
#include "oleui/dialog_utilities.h"
#include "platform/code_page.h"
#include "platform/windows.h"

namespace {

constexpr std::string_view kEllipsis = "...";

bool isFolderSeparator(char c) { return c == '\\' || c == '/'; }

// A context of the window with its font selected, for the length of a scope.
class Measure {
public:
    explicit Measure(HWND window) : window_(window), dc_(GetDC(window)) {
        if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); font && dc_)
            previous_ = SelectObject(dc_, font);
    }
    ~Measure() {
        if (!dc_) return;
        if (previous_) SelectObject(dc_, previous_);
        ReleaseDC(window_, dc_);
    }
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;

    int width(std::string_view text) const {
        SIZE size{};
        if (!dc_ || !GetTextExtentPoint32A(dc_, text.data(), int(text.size()), &size)) return 0;
        return size.cx;
    }
    // The room to fit into: the given width, else the window's client width.
    int room(int given) const {
        if (given != 0) return given;
        RECT client{};
        GetClientRect(window_, &client);
        return client.right - client.left;
    }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

// Byte lengths of the text's beginnings that end on whole characters, shortest first.
std::vector<size_t> characterEnds(const std::string& text) {
    std::vector<size_t> ends;
    const char* start = text.c_str();
    for (const char* p = start; *p;) {
        p = CharNextA(p);
        ends.push_back(size_t(p - start));
    }
    return ends;
}

// The longest beginning of the text (at least one character) whose width is within `limit`.
std::string longestFittingBeginning(const Measure& measure, const std::string& text, int limit) {
    std::vector<size_t> ends = characterEnds(text);
    if (ends.empty()) return std::string();
    size_t keep = ends.front();
    for (size_t end : ends) {
        if (measure.width(std::string_view(text).substr(0, end)) > limit) break;
        keep = end;
    }
    return text.substr(0, keep);
}

std::string chopName(const Measure& measure, int room, const std::string& name) {
    if (name.empty()) return std::string(kEllipsis);
    if (measure.width(name) <= room) return name;
    return longestFittingBeginning(measure, name, room - measure.width(kEllipsis)) + std::string(kEllipsis);
}

std::string fileNamePart(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// What the last call of each function handed out.
std::string choppedFile, choppedPath, choppedDisplay;

}  // namespace

extern "C" LPCSTR ChopFileName(HWND window, int width, LPCSTR path) {
    Measure measure(window);
    choppedFile = chopName(measure, measure.room(width), fileNamePart(path ? path : ""));
    return choppedFile.c_str();
}

extern "C" LPCSTR ChopPathName(HWND window, int width, LPCSTR path) {
    std::string full = path ? path : "";
    Measure measure(window);
    int room = measure.room(width);
    if (measure.width(full) <= room) {
        choppedPath = full;
        return choppedPath.c_str();
    }
    // The first three characters (a drive and its separator), then the longest tail that begins
    // after a separator: folders are dropped whole, never cut.
    std::vector<size_t> ends = characterEnds(full);
    std::string lead = full.substr(0, ends.size() >= 3 ? ends[2] : full.size());
    std::string prefix = lead + std::string(kEllipsis) + "\\";
    int limit = room - measure.width(prefix);
    for (size_t at = lead.size(); at < full.size(); ++at) {
        if (!isFolderSeparator(full[at])) continue;
        std::string tail = full.substr(at + 1);
        if (!tail.empty() && measure.width(tail) <= limit) {
            choppedPath = prefix + tail;
            return choppedPath.c_str();
        }
    }
    choppedPath = lead + std::string(kEllipsis);
    return choppedPath.c_str();
}

extern "C" LPCSTR ChopDisplayName(HWND window, int width, LPCSTR displayName, UINT itemPosition, BOOL keepFolders) {
    std::string name = displayName ? displayName : "";
    if (itemPosition == 0 || itemPosition > name.size()) {
        choppedDisplay = ChopFileName(window, width, displayName);
        return choppedDisplay.c_str();
    }
    std::string item = name.substr(itemPosition), namePart = name.substr(0, itemPosition);
    if (!keepFolders) namePart = fileNamePart(namePart);
    Measure measure(window);
    int room = measure.room(width);
    if (namePart.empty()) {
        choppedDisplay = std::string(kEllipsis);
    } else if (measure.width(namePart + item) <= room) {
        choppedDisplay = namePart + item;
    } else if (measure.width(std::string(kEllipsis) + item) > room) {
        choppedDisplay = chopName(measure, room, std::string(kEllipsis) + item);
    } else {
        int limit = room - measure.width(kEllipsis) - measure.width(item);
        choppedDisplay = longestFittingBeginning(measure, namePart, limit) + std::string(kEllipsis) + item;
    }
    return choppedDisplay.c_str();
}

extern "C" int GetTextWidth(HDC dc, LPCSTR text) {
    SIZE size{};
    if (!text || !GetTextExtentPoint32A(dc, text, lstrlenA(text), &size)) return 0;
    return size.cx;
}

extern "C" int SplitAtChar(LPSTR text, char c) {
    if (!text) return -1;
    int replaced = 0;
    for (char* p = text; *p;) {
        char* next = CharNextA(p);
        // Only a whole one-byte character matches: a trail byte is never taken for it.
        if (next == p + 1 && *p == c) {
            *p = '\0';
            ++replaced;
        }
        p = next;
    }
    return replaced;
}
