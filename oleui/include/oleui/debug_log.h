// The library's trace: indented lines to the debugger output, shown up to a trace level.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/geometry.h"
#include "platform/types.h"

// Indent changes of OleLogIndent.
inline constexpr int OLELOG_INDENT_DEEPER = 1, OLELOG_INDENT_LESS = -1, OLELOG_INDENT_RESET = -2;

extern "C" {
OMX_API void OleLogSetLevel(int level);
OMX_API int OleLogGetLevel();
OMX_API void OleLogIndent(int change);
OMX_API void OleLogPrint(int level, LPCSTR prefix, LPCSTR text, int indentChange);
// A negative change first; "| ", "----" per level, the prefix and ": " when there is a prefix;
// the text; a positive change last.
OMX_API void OleLogPrintAlways(LPCSTR prefix, LPCSTR text, int indentChange);
OMX_API void OleLogPrintRect(int level, LPCSTR prefix, LPCSTR text, const RECT* rect);
OMX_API void OleLogPrintCount(int level, LPCSTR prefix, ULONG count);
// These three print nothing.
OMX_API void OleLogPrintRectAlways(LPCSTR prefix, LPCSTR text, const RECT* rect, int indentChange);
OMX_API void OleLogPrintCountAlways(LPCSTR prefix, LPCSTR text, ULONG count);
OMX_API void OleLogPrintResultAlways(LPCSTR prefix, LPCSTR text, HRESULT result);
}
