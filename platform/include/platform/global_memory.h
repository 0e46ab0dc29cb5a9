// Global memory handles: blocks reached through a lock, never through the handle itself.
#pragma once
#include "platform/export.h"
#include "platform/types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_NOCOMPACT = 0x0010;
inline constexpr UINT GMEM_NODISCARD = 0x0020;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

extern "C" {
// Null with ERROR_NOT_ENOUGH_MEMORY on failure; a size of 0 gives a valid empty block.
VKPLATFORM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address and one more lock; null for a stale or foreign handle (error 6).
VKPLATFORM_API LPVOID GlobalLock(HGLOBAL mem);
// TRUE while locks remain; FALSE when the last one went (error 0) or none was held
// (ERROR_NOT_LOCKED, 158).
VKPLATFORM_API BOOL GlobalUnlock(HGLOBAL mem);
// The exact size asked for; 0 for a stale handle (error 6).
VKPLATFORM_API SIZE_T GlobalSize(HGLOBAL mem);
// Same handle on success; a locked block moves only when flags hold GMEM_MOVEABLE.
VKPLATFORM_API HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// Null on success; the handle itself when it is stale (double frees are counted).
VKPLATFORM_API HGLOBAL GlobalFree(HGLOBAL mem);
// Lock count in the low byte, GMEM_INVALID_HANDLE for a stale handle.
VKPLATFORM_API UINT GlobalFlags(HGLOBAL mem);
// The handle of a block from its locked address; null when none.
VKPLATFORM_API HGLOBAL GlobalHandle(LPCVOID address);
}

// Tests make the n-th allocation or growth from now fail (0 turns it off) and read the counters.
VKPLATFORM_API void globalMemoryFailAfter(unsigned n);
VKPLATFORM_API long globalMemoryLiveBlocks();
VKPLATFORM_API long globalMemoryBadFrees();
