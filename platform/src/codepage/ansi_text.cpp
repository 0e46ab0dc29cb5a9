// 8-bit text calls that step through CP_ACP by whole characters.
#include <cstdint>
#include <cstring>
#include "code_page_internal.h"
#include "platform/code_page.h"

namespace {

using vkcodepage::characterBytes;

// The page functions take unsigned bytes; a plain char may be signed, which would turn bytes from
// 0x80 up negative.
const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

int sign(int difference) { return (difference > 0) - (difference < 0); }

// Byte count of the part of `text` (whole characters) that fits in `room` bytes.
size_t wholeCharactersWithin(const char* text, size_t length, size_t room) {
    // Stops before a character that would cross either limit. With two double-byte characters and
    // room for 3 bytes the result is 2, so a lead byte is never left without its trail byte.
    size_t used = 0;
    while (used < length) {
        size_t step = characterBytes(bytes(text + used));
        if (used + step > room || used + step > length) break;
        used += step;
    }
    return used;
}

void copyPart(char* destination, size_t capacity, const char* part, size_t length) {
    if (!destination) return;
    // One byte of the capacity is kept for the terminator, so `capacity` must be at least 1.
    size_t kept = wholeCharactersWithin(part, length, capacity - 1);
    std::memcpy(destination, part, kept);
    destination[kept] = 0;
}

}  // namespace

extern "C" {

LPSTR CharNextA(LPCSTR current) {
    // At the terminator the pointer stays put, so a loop cannot step past the end of the text.
    if (!current || !*current) return const_cast<LPSTR>(current);
    return const_cast<LPSTR>(current + characterBytes(bytes(current)));
}

LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
    if (!start || !current || current <= start) return const_cast<LPSTR>(start);
    // Lead bytes can also be trail bytes, so the boundaries are only known walking from the start.
    const char* at = start;
    for (;;) {
        bool pair = vkcodepage::isLeadByte(static_cast<unsigned char>(*at)) && at + 1 < current;
        const char* next = at + (pair ? 2 : 1);
        // The first character that reaches or passes `current` is the one before it. If `current`
        // points at a trail byte, the result is that character's lead byte.
        if (next >= current) return const_cast<LPSTR>(at);
        at = next;
    }
}

LPSTR CharUpperA(LPSTR text) {
    auto address = reinterpret_cast<uintptr_t>(text);
    // A value below 0x10000 is a single character passed in place of a pointer; its low byte is
    // folded and the rest kept. Null also ends here and comes back as null.
    if (address < 0x10000) {
        auto upper = vkcodepage::upperAnsiByte(static_cast<unsigned char>(address & 0xFF));
        return reinterpret_cast<LPSTR>((address & ~uintptr_t(0xFF)) | upper);
    }
    for (char* at = text; *at;) {
        size_t step = characterBytes(bytes(at));
        // Double-byte characters are stepped over whole, because a trail byte can have the value
        // of a small letter.
        if (step == 1) *at = static_cast<char>(vkcodepage::upperAnsiByte(static_cast<unsigned char>(*at)));
        at += step;
    }
    return text;
}

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

LPSTR lstrcpyA(LPSTR destination, LPCSTR source) {
    if (!destination || !source) return nullptr;
    return std::strcpy(destination, source);
}

LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int n) {
    if (!destination || n <= 0) return destination;
    // Cuts at a character boundary within n - 1 bytes; a null source gives an empty string. With n
    // = 4 and two double-byte characters, 2 bytes and the terminator are written.
    size_t kept = source ? wholeCharactersWithin(source, std::strlen(source), size_t(n) - 1) : 0;
    std::memmove(destination, source ? source : "", kept);
    destination[kept] = 0;
    return destination;
}

LPSTR lstrcatA(LPSTR destination, LPCSTR source) {
    if (!destination || !source) return nullptr;
    return std::strcat(destination, source);
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
    // Null sorts before any text, even an empty one, and two nulls are equal.
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return sign(std::strcmp(a, b));
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    // While the folded texts agree, their characters start at the same offsets: lead bytes have no
    // case, so one flag tracks whether the next byte is a trail byte in both.
    bool trail = false;
    for (size_t i = 0;; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!trail) {
            x = vkcodepage::upperAnsiByte(x);
            y = vkcodepage::upperAnsiByte(y);
        }
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
        // Here x equals y, so one lead-byte test serves both texts. A lead byte right before the
        // terminator of `b` starts no pair, which matches characterBytes.
        trail = !trail && vkcodepage::isLeadByte(x) && b[i + 1];
    }
}

// Folds only A to Z, whatever the page, and to lower case, which decides how the signs between the
// cases sort: 'A' becomes 0x61 and comes after '_' (0x5F). The result is the byte difference, not
// just its sign.
int _stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 0x20;
        if (y >= 'A' && y <= 'Z') y += 0x20;
        if (x != y || !x) return int(x) - int(y);
    }
}

void _splitpath(const char* path, char* drive, char* folder, char* name, char* extension) {
    if (!path) path = "";
    size_t length = std::strlen(path);
    size_t folderStart = length >= 2 && path[1] == ':' ? 2 : 0;
    size_t nameStart = folderStart, dot = length;
    // Steps by characters, so a trail byte equal to a backslash or a dot is not taken for one.
    for (size_t i = folderStart; i < length; i += characterBytes(bytes(path + i))) {
        if (path[i] == '/' || path[i] == '\\') {
            nameStart = i + 1;
            // A dot before a separator belongs to a folder name. In "C:\dir.x\file.txt" the dot at
            // 6 is dropped at the separator at 8 and the one at 13 stays, giving "C:", "\dir.x\",
            // "file" and ".txt". Without a dot the extension is empty.
            dot = length;
        } else if (path[i] == '.')
            dot = i;
    }
    copyPart(drive, _MAX_DRIVE, path, folderStart);
    copyPart(folder, _MAX_DIR, path + folderStart, nameStart - folderStart);
    copyPart(name, _MAX_FNAME, path + nameStart, dot - nameStart);
    copyPart(extension, _MAX_EXT, path + dot, length - dot);
}

}  // extern "C"
