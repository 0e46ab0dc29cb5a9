// Playing metafiles: the checked store, and each record applied through the target context's
// own calls (so its mapping mode and extents scale the picture), with the player's object table.
#include <cstring>
#include "gdi_internal.h"
#include "metafile_store.h"
#include "platform/little_endian.h"
#include "platform/result_codes.h"
#include "../token_kinds.h"
#include "../token_table.h"

namespace vkgdi {
namespace {

using littleEndian::get16;
using littleEndian::get32;

// Stores metafiles as read-only byte blocks and plays them back by turning each record into
// ordinary drawing calls on the target context. Bytes from outside pass through
// checkedMetafileLength before addMetafile stores them. Playing goes through walk, which copies
// the bytes, saves the context, steps from record to record and restores the context; PlayMetaFile
// hands each record to playRecord, EnumMetaFile to the caller's callback. Objects created by
// records live in a handle table, and later records name them by index.
struct Metafile {
    std::shared_ptr<const std::vector<uint8_t>> bits;
};

TokenTable<Metafile>& metafiles() {
    static TokenTable<Metafile> table(TOKEN_METAFILE);
    return table;
}

}  // namespace

// Takes the bytes unchecked. walk reads the header's object count without a size test, so whatever
// is stored must hold at least a full header.
HMETAFILE addMetafile(std::vector<uint8_t> bits) {
    auto m = std::make_shared<Metafile>();
    m->bits = std::make_shared<const std::vector<uint8_t>>(std::move(bits));
    std::lock_guard<std::mutex> hold(gdiLock());
    return handleOf<HMETAFILE>(metafiles().add(std::move(m)));
}

// The result shares ownership of the bytes, so a reader can finish even if the metafile is deleted
// meanwhile.
std::shared_ptr<const std::vector<uint8_t>> metafileBits(HMETAFILE metafile) {
    std::lock_guard<std::mutex> hold(gdiLock());
    std::shared_ptr<Metafile> m = metafiles().find(tokenOf(metafile));
    return m ? m->bits : nullptr;
}

size_t liveMetafiles() {
    std::lock_guard<std::mutex> hold(gdiLock());
    return metafiles().live();
}

// Returns the length up to and including the end record, or 0 if the header is wrong or no end
// record is reached. Bytes after the end record are not counted.
size_t checkedMetafileLength(const uint8_t* bits, size_t size) {
    if (!bits || size < METAHEADER_BYTES) return 0;
    WORD type = get16(bits), headerWords = get16(bits + 2), version = get16(bits + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x100 && version != 0x300)) return 0;
    size_t at = METAHEADER_BYTES;
    while (at + 6 <= size) {
        uint32_t words = get32(bits + at);
        WORD function = get16(bits + at + 4);
        // A record is at least 3 words, its own size and function; a size of 0 would keep the loop
        // in place. Dividing the remaining bytes, instead of doubling words, avoids overflow with
        // a huge size.
        if (words < 3 || words > (size - at) / 2) return 0;
        at += size_t(words) * 2;
        if (function == META_EOF) return at;
    }
    return 0;
}

namespace {

// One record's parameters, read only within the record.
struct Params {
    // Points just past the size and function fields; indexes count 16-bit words from here.
    const uint8_t* p;
    size_t words;
    // Once false it stays false, so a caller can read several parameters and test once before
    // using them.
    bool ok = true;
    // Values are signed: 0xFFFE reads as -2. A read past the end gives 0 and clears ok.
    int s(size_t i) {
        if (i >= words) {
            ok = false;
            return 0;
        }
        return int16_t(get16(p + 2 * i));
    }
    // Low word first: 0x5678 then 0x1234 gives 0x12345678. The WORD casts strip the sign extension
    // from s, which would otherwise spill into the high half.
    DWORD d(size_t i) { return DWORD(WORD(s(i))) | DWORD(WORD(s(i + 1))) << 16; }
    const uint8_t* bytes(size_t i, size_t n) {
        // The first test keeps words - i from wrapping below zero in the second.
        if (i > words || n > (words - i) * 2) {
            ok = false;
            return nullptr;
        }
        return p + 2 * i;
    }
};

// Takes over the object in either case: it goes into the first empty slot, or is deleted when the
// table is full. Records refer to objects by slot number, so the lowest free slot must be the one
// chosen.
bool putInTable(HANDLETABLE* table, UINT count, HGDIOBJ object) {
    for (UINT i = 0; i < count; ++i)
        if (!table->objectHandle[i]) {
            table->objectHandle[i] = object;
            return true;
        }
    DeleteObject(object);
    return false;
}

HGDIOBJ tableAt(HANDLETABLE* table, UINT count, int index) {
    return index >= 0 && UINT(index) < count ? table->objectHandle[index] : nullptr;
}

BOOL playBlit(HDC dc, Params& a, bool stretch) {
    DWORD rop = a.d(0);
    size_t k = 2;
    // The source size is present in stretch records only. Each read has its own declarator, so the
    // k++ steps run in the order the words are stored; the bitmap starts at word 8, or at word 10
    // when stretching.
    int srcH = stretch ? a.s(k++) : 0, srcW = stretch ? a.s(k++) : 0;
    int ySrc = a.s(k++), xSrc = a.s(k++);
    int h = a.s(k++), w = a.s(k++), y = a.s(k++), x = a.s(k++);
    if (!a.ok) return FALSE;
    // Without stretching, the source rectangle has the size of the target.
    if (!stretch) srcH = h, srcW = w;
    if (k >= a.words) return PatBlt(dc, x, y, w, h, rop);  // no bitmap carried
    // The bytes left in the record, passed on as the limit for reading the bitmap.
    size_t available = (a.words - k) * 2;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(a.p + 2 * k);
    std::shared_ptr<Surface> s = surfaceFromDib(info, nullptr, available);
    if (!s) return FALSE;
    return stretchFromSurface(dc, RECT{x, y, x + w, y + h}, s, RECT{xSrc, ySrc, xSrc + srcW, ySrc + srcH}, rop);
}

BOOL playText(HDC dc, Params& a, bool extended) {
    if (!extended) {
        int n = a.s(0);
        // Must come before the cast to size_t, which would turn a negative count into a huge one.
        if (n < 0) return FALSE;
        const uint8_t* text = a.bytes(1, size_t(n));
        // Text is padded to whole words and the position follows it: 5 characters take 3 words, so
        // y is word 4 and x is word 5.
        size_t after = 1 + (size_t(n) + 1) / 2;
        int y = a.s(after), x = a.s(after + 1);
        if (!a.ok) return FALSE;
        return TextOutA(dc, x, y, reinterpret_cast<const char*>(text), n);
    }
    int y = a.s(0), x = a.s(1), n = a.s(2);
    UINT options = UINT(WORD(a.s(3)));
    size_t k = 4;
    RECT r{};
    // The rectangle is stored only when one of these options is set; without it the text starts at
    // word 4.
    bool withRect = options & (ETO_OPAQUE | ETO_CLIPPED);
    if (withRect) {
        r = RECT{a.s(4), a.s(5), a.s(6), a.s(7)};
        k = 8;
    }
    if (n < 0 || !a.ok) return FALSE;
    const uint8_t* text = a.bytes(k, size_t(n));
    if (!a.ok) return FALSE;
    std::vector<INT> dx;
    // Spacing is optional and is used only if there is a value for each character. With 3
    // characters from word 4 it starts at word 6, so the record needs 9 words; otherwise a null
    // array is passed.
    size_t dxAt = k + (size_t(n) + 1) / 2;
    if (dxAt + size_t(n) <= a.words)
        for (int i = 0; i < n; ++i) dx.push_back(a.s(dxAt + size_t(i)));
    return ExtTextOutA(dc, x, y, options, withRect ? &r : nullptr, reinterpret_cast<const char*>(text), UINT(n),
                       dx.empty() ? nullptr : dx.data());
}

HGDIOBJ createFont(Params& a) {
    LOGFONTA f{};
    f.lfHeight = a.s(0), f.lfWidth = a.s(1), f.lfEscapement = a.s(2), f.lfOrientation = a.s(3), f.lfWeight = a.s(4);
    if (!a.ok) return nullptr;
    // What remains after the five numbers: 8 single-byte fields, then the face name. Fields beyond
    // the end of the record keep their zero.
    size_t room = (a.words - 5) * 2;
    const uint8_t* rest = a.p + 10;
    BYTE* fields[] = {&f.lfItalic,       &f.lfUnderline,     &f.lfStrikeOut, &f.lfCharSet,
                      &f.lfOutPrecision, &f.lfClipPrecision, &f.lfQuality,   &f.lfPitchAndFamily};
    for (size_t i = 0; i < 8 && i < room; ++i) *fields[i] = rest[i];
    // Stops at a zero byte, at the end of the record or one short of the array, so the zeroed last
    // byte still ends the name.
    for (size_t i = 8; i < room && i - 8 < LF_FACESIZE - 1 && rest[i]; ++i) f.lfFaceName[i - 8] = char(rest[i]);
    return CreateFontIndirectA(&f);
}

}  // namespace

BOOL playRecord(HDC dc, HANDLETABLE* table, const METARECORD* record, size_t recordBytes, UINT objects) {
    // rdSize counts words and includes the 3-word header, so a smaller value would make the
    // parameter count below wrap around.
    if (!record || record->rdSize < 3 || record->rdSize > recordBytes / 2) return FALSE;
    Params a{reinterpret_cast<const uint8_t*>(record) + 6, record->rdSize - 3};
    switch (record->rdFunction) {
        case META_EOF:
            return TRUE;
        case META_SETMAPMODE:
            return SetMapMode(dc, a.s(0)) != 0 && a.ok;
        case META_SETWINDOWORG:
            return a.ok && SetWindowOrgEx(dc, a.s(1), a.s(0), nullptr);
        case META_SETWINDOWEXT: {
            // Records store parameters in reverse of the call's order, so y comes first. Reading
            // into locals lets the a.ok test cover both values before the context is touched.
            int y = a.s(0), x = a.s(1);
            return a.ok && SetWindowExtEx(dc, x, y, nullptr);
        }
        case META_SETVIEWPORTORG: {
            int y = a.s(0), x = a.s(1);
            return a.ok && SetViewportOrgEx(dc, x, y, nullptr);
        }
        case META_SETVIEWPORTEXT: {
            int y = a.s(0), x = a.s(1);
            return a.ok && SetViewportExtEx(dc, x, y, nullptr);
        }
        case META_OFFSETVIEWPORTORG: {
            int y = a.s(0), x = a.s(1);
            return a.ok && OffsetViewportOrgEx(dc, x, y, nullptr);
        }
        case META_SETBKCOLOR: {
            DWORD c = a.d(0);
            return a.ok && SetBkColor(dc, c) != CLR_INVALID;
        }
        case META_SETTEXTCOLOR: {
            DWORD c = a.d(0);
            return a.ok && SetTextColor(dc, c) != CLR_INVALID;
        }
        case META_SETBKMODE: {
            int m = a.s(0);
            return a.ok && SetBkMode(dc, m) != 0;
        }
        case META_SETROP2: {
            int m = a.s(0);
            return a.ok && SetROP2(dc, m) != 0;
        }
        case META_SAVEDC:
            return SaveDC(dc) != 0;
        case META_RESTOREDC: {
            int n = a.s(0);
            return a.ok && RestoreDC(dc, n);
        }
        case META_MOVETO: {
            int y = a.s(0), x = a.s(1);
            return a.ok && MoveToEx(dc, x, y, nullptr);
        }
        case META_LINETO: {
            int y = a.s(0), x = a.s(1);
            return a.ok && LineTo(dc, x, y);
        }
        case META_RECTANGLE: {
            // Again reversed: bottom, right, top, left.
            int b = a.s(0), r = a.s(1), t = a.s(2), l = a.s(3);
            return a.ok && Rectangle(dc, l, t, r, b);
        }
        case META_ELLIPSE: {
            int b = a.s(0), r = a.s(1), t = a.s(2), l = a.s(3);
            return a.ok && Ellipse(dc, l, t, r, b);
        }
        case META_INTERSECTCLIPRECT: {
            int b = a.s(0), r = a.s(1), t = a.s(2), l = a.s(3);
            return a.ok && IntersectClipRect(dc, l, t, r, b) != ERROR;
        }
        case META_SETPIXEL: {
            DWORD c = a.d(0);
            int y = a.s(2), x = a.s(3);
            // The result is ignored, since SetPixel also reports failure for a point outside the
            // clip region.
            if (a.ok) SetPixel(dc, x, y, c);
            return a.ok;
        }
        case META_PATBLT: {
            DWORD rop = a.d(0);
            int h = a.s(2), w = a.s(3), y = a.s(4), x = a.s(5);
            return a.ok && PatBlt(dc, x, y, w, h, rop);
        }
        case META_TEXTOUT:
            return playText(dc, a, false);
        case META_EXTTEXTOUT:
            return playText(dc, a, true);
        case META_DIBBITBLT:
            return playBlit(dc, a, false);
        case META_DIBSTRETCHBLT:
            return playBlit(dc, a, true);
        case META_ESCAPE:
            return a.ok;  // comments and escapes draw nothing
        case META_SELECTOBJECT: {
            HGDIOBJ o = tableAt(table, objects, a.s(0));
            return a.ok && o && SelectObject(dc, o) != nullptr;
        }
        case META_DELETEOBJECT: {
            int i = a.s(0);
            HGDIOBJ o = tableAt(table, objects, i);
            if (!a.ok || !o) return FALSE;
            // An object still selected goes when the context lets go of it: select the stock ones first.
            if (GetCurrentObject(dc, OBJ_PEN) == o) SelectObject(dc, GetStockObject(BLACK_PEN));
            // DeleteObject refuses an object that is still selected; without the swap it would
            // stay alive after its slot is cleared.
            if (GetCurrentObject(dc, OBJ_BRUSH) == o) SelectObject(dc, GetStockObject(WHITE_BRUSH));
            if (GetCurrentObject(dc, OBJ_FONT) == o) SelectObject(dc, GetStockObject(SYSTEM_FONT));
            DeleteObject(o);
            // Frees the slot for the next created object and keeps the table's final clean-up from
            // deleting the handle again.
            table->objectHandle[i] = nullptr;
            return TRUE;
        }
        case META_CREATEPENINDIRECT: {
            int style = a.s(0), width = a.s(1);
            // Word 2 is the unused y part of the pen width, so the colour starts at word 3.
            DWORD colour = a.d(3);
            if (!a.ok) return FALSE;
            HPEN pen = CreatePen(style, width, colour);
            return pen && putInTable(table, objects, pen);
        }
        case META_CREATEBRUSHINDIRECT: {
            LOGBRUSH b{UINT(WORD(a.s(0))), a.d(1), 0};
            if (!a.ok) return FALSE;
            HBRUSH brush = CreateBrushIndirect(&b);
            return brush && putInTable(table, objects, brush);
        }
        case META_DIBCREATEPATTERNBRUSH: {
            // Two words come before the bitmap; the test also keeps words - 2 from wrapping.
            if (a.words < 2) return FALSE;
            std::shared_ptr<Surface> s =
                surfaceFromDib(reinterpret_cast<const BITMAPINFO*>(a.p + 4), nullptr, (a.words - 2) * 2);
            if (!s) return FALSE;
            auto o = std::make_shared<Object>();
            o->kind = Kind::brush;
            o->style = BS_PATTERN;
            // The surface was just decoded for this brush, so it is shared without a copy, unlike
            // in CreatePatternBrush.
            o->pattern = s;
            HGDIOBJ brush = addObject(o);
            return brush && putInTable(table, objects, brush);
        }
        case META_CREATEFONTINDIRECT: {
            HGDIOBJ font = createFont(a);
            return font && putInTable(table, objects, font);
        }
        default:
            return FALSE;  // not a record we draw
    }
}

}  // namespace vkgdi

using namespace vkgdi;

namespace {

// The player's run over a metafile: a table of its objects, freed after the run.
struct PlayerTable {
    std::vector<HGDIOBJ> slots;
    // At least one slot, so the table handed to callbacks has a first element even when the header
    // counts no objects.
    explicit PlayerTable(UINT count) : slots(count ? count : 1, nullptr) {}
    ~PlayerTable() {
        for (HGDIOBJ o : slots)
            if (o) DeleteObject(o);
    }
    HANDLETABLE* table() { return reinterpret_cast<HANDLETABLE*>(slots.data()); }
    UINT count() const { return UINT(slots.size()); }
};

// Calls each for every record before the end record and stops with FALSE when it returns false.
// The context's state is restored on either path.
template <typename F>
BOOL walk(HDC dc, HMETAFILE metafile, F&& each) {
    std::shared_ptr<const std::vector<uint8_t>> bits = metafileBits(metafile);
    if (!bits || !contextOf(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<uint8_t> copy(*bits);  // records handed out may be changed by the caller
    // Offset 10 in the header holds the number of object slots the metafile needs.
    PlayerTable objects(get16(copy.data() + 10));
    int saved = SaveDC(dc);
    BOOL result = TRUE;
    size_t at = METAHEADER_BYTES;
    while (at + 6 <= copy.size()) {
        auto* record = reinterpret_cast<METARECORD*>(copy.data() + at);
        // Taken before the call, because a callback may change the record it is given.
        size_t bytes = size_t(record->rdSize) * 2;
        if (record->rdFunction == META_EOF) break;
        if (!each(objects, record, copy.size() - at)) {
            result = FALSE;
            break;
        }
        at += bytes;
    }
    // Must come before the object table is destroyed at return: restoring deselects the picture's
    // objects, and DeleteObject refuses those still selected.
    RestoreDC(dc, saved);
    return result;
}

}  // namespace

extern "C" BOOL PlayMetaFile(HDC dc, HMETAFILE metafile) {
    return walk(dc, metafile, [&](PlayerTable& t, METARECORD* r, size_t left) {
        playRecord(dc, t.table(), r, left, t.count());  // a record that fails does not stop the picture
        return true;
    });
}

extern "C" BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM param) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callback receives the live table, so it can pass records on to PlayMetaFileRecord.
    // Returning 0 ends the run.
    return walk(dc, metafile, [&](PlayerTable& t, METARECORD* r, size_t) {
        return proc(dc, t.table(), r, int(t.count()), param) != 0;
    });
}

extern "C" BOOL PlayMetaFileRecord(HDC dc, HANDLETABLE* table, METARECORD* record, UINT objects) {
    if (!record || !table) return FALSE;
    // The record's own size field serves as the limit, so the caller must make sure that the
    // memory really is that long.
    return playRecord(dc, table, record, size_t(record->rdSize) * 2, objects);
}

extern "C" HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits) {
    size_t length = checkedMetafileLength(bits, size);
    if (!length) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    // Keeps only the checked part, which ends with the end record.
    return addMetafile(std::vector<uint8_t>(bits, bits + length));
}

extern "C" UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, void* bits) {
    std::shared_ptr<const std::vector<uint8_t>> b = metafileBits(metafile);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer asks for the size needed; a buffer that is too small gets nothing copied.
    if (!bits) return UINT(b->size());
    if (size < b->size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(bits, b->data(), b->size());
    return UINT(b->size());
}

extern "C" BOOL DeleteMetaFile(HMETAFILE metafile) {
    // Only the table entry goes: a run in progress works on its own copy of the bytes.
    std::lock_guard<std::mutex> hold(gdiLock());
    if (!metafiles().remove(tokenOf(metafile))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" HMETAFILE CopyMetaFileA(HMETAFILE metafile, LPCSTR fileName) {
    std::shared_ptr<const std::vector<uint8_t>> b = metafileBits(metafile);
    // Copies are made in memory only, so a file name is refused; a bad handle takes precedence in
    // the error code.
    if (!b || fileName) {
        SetLastError(b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return addMetafile(*b);
}
