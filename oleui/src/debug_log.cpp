// The trace: a level that filters what is printed and an indent that deepens with nesting.
#include "oleui/debug_log.h"

#include <string>

#include "platform/user_prompts.h"

namespace {
// Process-wide; the trace is written from the user-interface thread.
int traceLevel = 0;
// Nesting levels, each printed as four dashes in front of the prefix.
int indentDepth = 0;
}  // namespace

extern "C" void OleLogSetLevel(int level) { traceLevel = level; }
extern "C" int OleLogGetLevel() { return traceLevel; }

extern "C" void OleLogIndent(int change) {
    if (change == OLELOG_INDENT_DEEPER)
        ++indentDepth;
    else if (change == OLELOG_INDENT_LESS)
        --indentDepth;
    else if (change == OLELOG_INDENT_RESET)
        indentDepth = 0;
}

// A line filtered out by its level also leaves the indent alone, so the lines that open and close
// a nesting should use the same level.
extern "C" void OleLogPrint(int level, LPCSTR prefix, LPCSTR text, int indentChange) {
    if (level <= traceLevel) OleLogPrintAlways(prefix, text, indentChange);
}

extern "C" void OleLogPrintAlways(LPCSTR prefix, LPCSTR text, int indentChange) {
    // A negative change counts before this line is printed, a positive one only from the next line
    // on, so an opening line and its closing line stand at the same depth.
    if (indentChange < 0) OleLogIndent(indentChange);
    if (prefix && *prefix) {
        // At depth 2 the prefix "Load" comes out as "| --------Load: ".
        std::string head = "| ";
        for (int i = 0; i < indentDepth; ++i) head += "----";
        head += prefix;
        head += ": ";
        OutputDebugStringA(head.c_str());
    }
    // No line break is added; the text has to bring its own.
    if (text) OutputDebugStringA(text);
    if (indentChange > 0) OleLogIndent(indentChange);
}

extern "C" void OleLogPrintRect(int level, LPCSTR prefix, LPCSTR text, const RECT* rect) {
    if (level <= traceLevel) OleLogPrintRectAlways(prefix, text, rect, 0);
}

extern "C" void OleLogPrintCount(int level, LPCSTR prefix, ULONG count) {
    if (level <= traceLevel) OleLogPrintCountAlways(prefix, "", count);
}

extern "C" void OleLogPrintRectAlways(LPCSTR, LPCSTR, const RECT*, int) {}
extern "C" void OleLogPrintCountAlways(LPCSTR, LPCSTR, ULONG) {}
extern "C" void OleLogPrintResultAlways(LPCSTR, LPCSTR, HRESULT) {}
