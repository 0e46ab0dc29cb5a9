// Metafiles: blocks of standard metafile records (size in 16-bit words at byte 0, function at 4,
// parameters from 6), recorded by a metafile context and played back onto any context.
#pragma once
#include "platform/export.h"
#include "platform/gdi.h"

// Records lie at 2-byte boundaries inside the bits, so the record and header layouts are packed to 2.
inline constexpr size_t METAHEADER_BYTES = 18;
#pragma pack(push, 2)
struct METARECORD {
    DWORD rdSize;  // in 16-bit words, this head included
    WORD rdFunction;
    WORD rdParm[1];
};
struct HANDLETABLE {
    HGDIOBJ objectHandle[1];
};
struct METAHEADER {
    WORD mtType, mtHeaderSize, mtVersion;
    DWORD mtSize;  // in words; unaligned in the file
    WORD mtNoObjects;
    DWORD mtMaxRecord;
    WORD mtNoParameters;
};
#pragma pack(pop)
static_assert(sizeof(METAHEADER) == METAHEADER_BYTES && alignof(METARECORD) == 2);
// A metafile picture: mapping mode, extents and the metafile.
struct METAFILEPICT {
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
};
static_assert(sizeof(METAFILEPICT) == 16);

using MFENUMPROC = int (*)(HDC, HANDLETABLE*, METARECORD*, int, LPARAM);

// Record functions.
inline constexpr WORD META_EOF = 0x0000, META_SAVEDC = 0x001E, META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103,
                      META_SETROP2 = 0x0104, META_RESTOREDC = 0x0127, META_SELECTOBJECT = 0x012D,
                      META_SETTEXTALIGN = 0x012E, META_DIBCREATEPATTERNBRUSH = 0x0142, META_DELETEOBJECT = 0x01F0,
                      META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209, META_SETWINDOWORG = 0x020B,
                      META_SETWINDOWEXT = 0x020C, META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E,
                      META_OFFSETVIEWPORTORG = 0x0211, META_LINETO = 0x0213, META_MOVETO = 0x0214,
                      META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB,
                      META_CREATEBRUSHINDIRECT = 0x02FC, META_RECTANGLE = 0x041B, META_INTERSECTCLIPRECT = 0x0416,
                      META_ELLIPSE = 0x0418, META_SETPIXEL = 0x041F, META_TEXTOUT = 0x0521, META_PATBLT = 0x061D,
                      META_ESCAPE = 0x0626, META_EXTTEXTOUT = 0x0A32, META_DIBBITBLT = 0x0940,
                      META_DIBSTRETCHBLT = 0x0B41;

extern "C" {
// A null file name records into memory (the only form offered).
VKPLATFORM_API HDC CreateMetaFileA(LPCSTR fileName);
VKPLATFORM_API HMETAFILE CloseMetaFile(HDC dc);
VKPLATFORM_API BOOL DeleteMetaFile(HMETAFILE metafile);
VKPLATFORM_API HMETAFILE CopyMetaFileA(HMETAFILE metafile, LPCSTR fileName);
// Plays every record through the context's own mapping, so a caller's mapping mode and extents scale it.
VKPLATFORM_API BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
// Calls `proc` for each record with the player's object table; 0 from it stops (FALSE returned).
VKPLATFORM_API BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM param);
VKPLATFORM_API BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, METARECORD* record, UINT objects);
// The bits are checked whole: a record of fewer than 3 words, one running past the end, a wrong
// header or a missing end record refuses them (null, error 11).
VKPLATFORM_API HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits);
VKPLATFORM_API UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, void* bits);
}
