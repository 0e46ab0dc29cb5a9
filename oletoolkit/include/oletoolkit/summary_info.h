// Summary information: the one property set every compound document carries (titles, counts,
// times, thumbnail, security), kept in an OleStdSummary and written in the fixed layout other
// readers expect. A summary and what it holds live in task memory.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/storage.h"

struct OleStdSummary;

// Thumbnail format kinds.
inline constexpr LONG OLESTD_THUMB_CLIPBOARD = -1;  // data: HGLOBAL of a METAFILEPICT
inline constexpr LONG OLESTD_THUMB_MAC = -2;
inline constexpr LONG OLESTD_THUMB_FMTID = -3;  // the 16-byte identifier: the name slot's first bytes
inline constexpr LONG OLESTD_THUMB_NAMED = -4;
inline constexpr LONG OLESTD_THUMB_NONE = 0;
inline constexpr LONG OLESTD_THUMB_REMOVE = -5;  // setter: remove; getter: none held
inline constexpr LONG OLESTD_THUMB_NOMEMORY = -6;

OMX_API OleStdSummary* OleStdInitEmptySummary();
OMX_API void OleStdFreeSummary(OleStdSummary** summary);
OMX_API void OleStdClearSummary(OleStdSummary* summary);

// Ids 2-9 and 18; the text is kept in the ANSI code page.
OMX_API BOOL OleStdSetStringValue(OleStdSummary* summary, DWORD id, const char16_t* text);
OMX_API char* OleStdGetStringText(OleStdSummary* summary, DWORD id);
// A 16-bit length followed by the characters.
OMX_API char* OleStdGetStringValue(OleStdSummary* summary, DWORD id);

OMX_API BOOL OleStdSetDocCounts(OleStdSummary* summary, DWORD pages, DWORD words, DWORD characters);
OMX_API void OleStdGetDocCounts(OleStdSummary* summary, DWORD* pages, DWORD* words, DWORD* characters);
OMX_API BOOL OleStdSetSecurity(OleStdSummary* summary, DWORD value);
OMX_API DWORD OleStdGetSecurity(OleStdSummary* summary);

// Id 10 (editing time) takes a duration, ids 11-13 a date and time.
OMX_API BOOL OleStdSetDateTime(OleStdSummary* summary, DWORD id, DWORD year, DWORD month, DWORD day, DWORD hours,
                               DWORD minutes, DWORD seconds);
// FALSE (all outputs 0) when the time is not held or does not convert.
OMX_API BOOL OleStdGetDateTime(OleStdSummary* summary, DWORD id, DWORD* year, DWORD* month, DWORD* day, DWORD* seconds);

// Takes over `data` (task memory; an HGLOBAL for OLESTD_THUMB_CLIPBOARD).
OMX_API BOOL OleStdSetThumbnail(OleStdSummary* summary, LONG kind, DWORD value, const char16_t* name, void* data,
                                DWORD size);
// The kind, or OLESTD_THUMB_REMOVE when none is held; with `takeData` the caller owns the data
// and the summary holds no thumbnail any more.
OMX_API LONG OleStdGetThumbnail(IStream* stream, OleStdSummary* summary, DWORD* value, char** name, void** data,
                                DWORD* size, BOOL takeData);

OMX_API BOOL OleStdWriteSummary(IStream* stream, OleStdSummary* summary);
