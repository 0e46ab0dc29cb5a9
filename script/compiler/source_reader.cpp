// Source reader: pulls 16-bit units into the source buffer, makes every line end one LF, closes
// the text with its end marker, and refills the buffer keeping only the unread text.
#include <cstring>

#include "compiler/compile_context.h"

namespace vkscript {

namespace {

constexpr char16_t LF = 10;
constexpr char16_t CR = 13;
constexpr std::uint16_t IllegalCharacter = 0xD0BD;

struct UnitReader {
    ReaderState& reader;
    char16_t pushedBack = 0;
    bool hasPushedBack = false;

    char16_t next() {
        if (hasPushedBack) {
            hasPushedBack = false;
            return pushedBack;
        }
        char16_t u = reader.stream ? reader.stream->nextUnit() : 0;
        return reader.byteSwapped ? static_cast<char16_t>((u >> 8) | (u << 8)) : u;
    }
    // A 0 that the stream says is a NUL of its text, not its end.
    bool endsText(char16_t u) { return u == 0 && (!reader.stream || reader.stream->ended()); }
};

// Reads up to count units at `at`; CR LF and a lone CR become one LF each (so CR CR LF is two
// line ends). Returns the number stored; the stream's end ends the text, and a NUL inside it
// is stored as any other character (the lexer then reads it in a literal or refuses it).
int readUnits(ReaderState& reader, char16_t* at, int count, bool& ended) {
    UnitReader units{reader};
    int n = 0;
    ended = false;
    while (n < count) {
        char16_t u = units.next();
        if (units.endsText(u)) {
            ended = true;
            break;
        }
        if (u == CR) {
            at[n++] = LF;
            char16_t after = units.next();
            if (units.endsText(after)) {
                ended = true;
                break;
            }
            if (after != LF) {
                units.pushedBack = after;
                units.hasPushedBack = true;
            }
            continue;
        }
        at[n++] = u;
    }
    // A unit read ahead after the last CR goes back into the stream's place: keep it for the next
    // fill by storing it when there is room, else drop nothing by reading one unit less.
    if (units.hasPushedBack) {
        if (n < count) {
            at[n++] = units.pushedBack;
        } else {
            reader.pendingUnit = units.pushedBack;
            reader.hasPendingUnit = true;
        }
    }
    return n;
}

void closeText(CompileContext& context, char16_t* end) {
    ReaderState& r = context.reader;
    if (end == r.sourceBufferStart || end[-1] != LF) {
        *end++ = LF;
        r.newlineAppended = true;
    }
    if (!r.mainSource) {
        *end++ = u'%';
        for (int i = 0; i < 6; ++i) *end++ = CompileContext::EndOfIncludeWord[i];
        *end++ = LF;
    }
    *end = EndMarker;
    r.dataEnd = end;
    r.refillLimit = end;
    r.textEnded = true;
}

void fillSourceBuffer(CompileContext& context, int at, int count) {
    ReaderState& r = context.reader;
    char16_t* start = r.sourceBufferStart + at;
    int n = 0;
    if (r.hasPendingUnit && count > 0) {
        *start = r.pendingUnit;
        r.hasPendingUnit = false;
        n = 1;
    }
    bool ended = false;
    n += readUnits(r, start + n, count - n, ended);
    char16_t* end = start + n;
    if (!ended && n == count) {
        r.dataEnd = end;
        r.refillLimit = end - RefillMargin;
        return;
    }
    closeText(context, end);
}

void movePointer(char16_t*& p, char16_t* keep, std::ptrdiff_t shift, char16_t* floor) {
    if (!p) return;
    p = p < keep ? floor : p - shift;
}

}  // namespace

void openSourceBuffer(CompileContext& context, SourceStream* stream) {
    ReaderState& r = context.reader;
    r.stream = stream;
    // Left uncleared: only what is read into it is read back (a short script touches one page).
    r.buffer = std::make_unique_for_overwrite<char16_t[]>(SourceBufferUnits);
    r.buffer[0] = LF;
    r.sourceBufferStart = r.buffer.get() + 1;
    fillSourceBuffer(context, 0, SourceReadUnits);
    r.tokenEnd = r.lineStart = r.sourceBufferStart;
    r.tokenStart = r.sourceBufferStart;
    r.currentLine = r.logicalLineMark = 1;
    r.previousBeganWithLineEnd = false;
    // Text that is not in the source's encoding is refused before any of it is read.
    if (std::uint16_t line = stream ? stream->malformedLine() : 0) {
        r.currentLine = line;
        reportCompileError(context, IllegalCharacter, nullptr, DiagnosticKind::Fatal);
    }
}

int refillSourceBuffer(CompileContext& context, char16_t*& cursor) {
    ReaderState& r = context.reader;
    if (r.textEnded) return 0;
    char16_t* keep = r.shiftedTokenStart ? r.shiftedTokenStart : r.tokenStart;
    if (keep > r.tokenStart) keep = r.tokenStart;
    if (keep <= r.sourceBufferStart) return -8;  // the kept text fills the whole buffer
    std::ptrdiff_t shift = keep - r.sourceBufferStart;
    std::ptrdiff_t kept = r.dataEnd - keep;
    std::memmove(r.sourceBufferStart, keep, static_cast<size_t>(kept) * sizeof(char16_t));
    char16_t* floor = r.sourceBufferStart;
    movePointer(r.tokenStart, keep, shift, floor);
    movePointer(r.tokenEnd, keep, shift, floor);
    movePointer(r.shiftedTokenStart, keep, shift, floor);
    movePointer(r.shiftedTokenEnd, keep, shift, floor);
    movePointer(r.lookaheadMark, keep, shift, floor);
    // A line that began before the kept text begins nowhere in it: the leading line end stands in.
    movePointer(r.lineStart, keep, shift, r.buffer.get());
    movePointer(cursor, keep, shift, floor);
    fillSourceBuffer(context, static_cast<int>(kept), SourceReadUnits - static_cast<int>(kept));
    return 0;
}

int ensureText(CompileContext& context, char16_t*& cursor) {
    if (cursor >= context.reader.refillLimit && !context.reader.textEnded) return refillSourceBuffer(context, cursor);
    return 0;
}

int reinjectText(CompileContext& context, std::u16string_view text) {
    ReaderState& r = context.reader;
    auto length = static_cast<std::ptrdiff_t>(text.size());
    char16_t* keepFrom = r.shiftedTokenStart && r.shiftedTokenStart < r.tokenStart ? r.shiftedTokenEnd : nullptr;
    char16_t* floor = keepFrom ? keepFrom : r.sourceBufferStart;
    if (r.tokenStart - floor < length) {
        // Too little room before the token: move the unread text up, within the buffer's end.
        std::ptrdiff_t shift = length - (r.tokenStart - floor);
        char16_t* bufferEnd = r.buffer.get() + SourceBufferUnits;
        if (r.dataEnd + 1 + shift > bufferEnd) return -8;
        std::memmove(r.tokenStart + shift, r.tokenStart,
                     static_cast<size_t>(r.dataEnd + 1 - r.tokenStart) * sizeof(char16_t));
        r.tokenStart += shift;
        r.tokenEnd += shift;
        r.dataEnd += shift;
        r.refillLimit += shift;
        if (r.lineStart > floor) r.lineStart += shift;
    }
    r.tokenStart -= length;
    std::memcpy(r.tokenStart, text.data(), text.size() * sizeof(char16_t));
    r.tokenEnd = r.tokenStart;
    return 0;
}

int countNewLine(CompileContext& context) {
    ReaderState& r = context.reader;
    if (r.currentLine == 0xFFFF || (r.mainSource && context.mainLine == 0xFFFF)) return -9;
    ++r.currentLine;
    if (r.mainSource) ++context.mainLine;
    return 0;
}

}  // namespace vkscript
