// MultiByteToWideChar and WideCharToMultiByte with the Win32 argument, flag and buffer rules.
#include <cstring>
#include "code_page_internal.h"
#include "platform/code_page.h"
#include "platform/wide_text.h"

namespace {

// Sets the last error and gives the 0 that both conversions return on failure, so callers can
// write `return fail(...)`.
int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Measures with a size of 0; a result that does not fit writes nothing.
template <class Char>
int copyResult(const std::basic_string<Char>& text, Char* destination, int destinationLength) {
    // The result is an int, so a longer text could not be reported.
    if (text.size() > 0x7FFFFFFFu) return fail(ERROR_NOT_ENOUGH_MEMORY);
    int size = static_cast<int>(text.size());
    // Sizes count units of Char, not bytes, and include a terminator only if the source range had
    // one.
    if (destinationLength == 0) return size;
    if (size > destinationLength) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(destination, text.data(), text.size() * sizeof(Char));
    return size;
}

bool argumentsBad(const void* source, int sourceLength, const void* destination, int destinationLength) {
    // -1 is the one negative length allowed and means a terminated source. A null destination
    // passes only with size 0, for measuring, and converting in place is refused.
    return !source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
           (destinationLength > 0 && !destination) || source == destination;
}

// The default character as a string of the page: its first character, or "?".
std::string defaultCharacter(LPCSTR given) {
    if (!given || !*given) return "?";
    // The character can take two bytes on the double-byte page; cutting it to one would put a lone
    // lead byte into the output.
    return std::string(given, vkcodepage::characterBytes(reinterpret_cast<const unsigned char*>(given)));
}

}  // namespace

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                                   int destinationLength) {
    if (argumentsBad(source, sourceLength, destination, destinationLength)) return fail(ERROR_INVALID_PARAMETER);
    if (codePage != CP_ACP && codePage != CP_UTF8) return fail(ERROR_INVALID_PARAMETER);
    // MB_PRECOMPOSED is accepted for CP_ACP but changes nothing in the result.
    DWORD allowed = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
    if (flags & ~allowed) return fail(ERROR_INVALID_FLAGS);
    // With -1 the terminator is converted along with the text, so "ab" gives 3. With an explicit
    // length no terminator is added.
    size_t length = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
    std::string_view text(source, length);
    bool malformed = false;
    std::u16string wide =
        codePage == CP_UTF8 ? utf8ToUtf16(text, &malformed) : vkcodepage::decodeAnsi(text, &malformed);
    // Checked before copying, so a strict call that fails leaves the destination untouched.
    // Without the flag the replacement characters stay in the result.
    if (malformed && (flags & MB_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
    return copyResult(wide, destination, destinationLength);
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                                   int destinationLength, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    if (argumentsBad(source, sourceLength, destination, destinationLength)) return fail(ERROR_INVALID_PARAMETER);
    if (codePage != CP_ACP && codePage != CP_UTF8) return fail(ERROR_INVALID_PARAMETER);
    // UTF-8 can hold every character, so a default character or a request to report its use is an
    // error there.
    if (codePage == CP_UTF8 && (defaultChar || usedDefaultChar)) return fail(ERROR_INVALID_PARAMETER);
    DWORD allowed = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    if (flags & ~allowed) return fail(ERROR_INVALID_FLAGS);
    size_t length = sourceLength == -1 ? wcslen(source) + 1 : static_cast<size_t>(sourceLength);
    std::u16string_view text(source, length);
    std::string bytes;
    if (codePage == CP_UTF8) {
        bool malformed = false;
        bytes = utf16ToUtf8(text, &malformed);
        if (malformed && (flags & WC_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
    } else {
        bool used = false;
        bytes = vkcodepage::encodeAnsi(text, defaultCharacter(defaultChar), &used);
        // Set before the size check, so the answer is also there when the call only measures or
        // the buffer is too small.
        if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    }
    return copyResult(bytes, destination, destinationLength);
}

// Both helpers convert exactly the given range and do not report replacements.
std::u16string ansiToWide(std::string_view ansi) { return vkcodepage::decodeAnsi(ansi, nullptr); }
std::string wideToAnsi(std::u16string_view wide) { return vkcodepage::encodeAnsi(wide, "?", nullptr); }
