// Recording metafiles: a metafile context turns each drawing call into a standard record, keeps
// the object table the player will build, and closes into a metafile handle with its header.
#include <algorithm>
#include <cstring>
#include "gdi_internal.h"
#include "metafile_store.h"
#include "platform/little_endian.h"
#include "platform/result_codes.h"

namespace vkgdi {
namespace {

// Turns calls on a metafile context into a growing run of little-endian records. CreateMetaFileA
// attaches a recorder to a new context; recordWords and recordBytes then pack parameters and pass
// them to append, which adds the record's size and function. Selecting an object writes its
// creation record the first time and just its slot number afterwards. The list of live recorders
// lets a deletion reach each metafile still being recorded. CloseMetaFile adds the end record,
// puts the header in front and hands the bytes to the metafile table.
std::vector<MetaRecorder*>& recorders() {
    static std::vector<MetaRecorder*> list;
    return list;
}

// Writes the low byte first on any host and keeps only 16 bits: 0x1234 becomes 34 12, and -1
// becomes FF FF.
void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(unsigned(v) >> 8));
}
void put32(std::vector<uint8_t>& out, DWORD v) {
    put16(out, int(v & 0xFFFF));
    put16(out, int(v >> 16));
}

// The size is counted in 16-bit words and includes the record's own head, two words of size and
// one of function. Five parameter bytes give 3 + 6 / 2 = 6 words, so the odd byte has to be padded
// below or the next record would start off its place.
void append(MetaRecorder& m, WORD function, const std::vector<uint8_t>& params) {
    size_t words = 3 + (params.size() + 1) / 2;
    put32(m.bits, DWORD(words));
    put16(m.bits, function);
    m.bits.insert(m.bits.end(), params.begin(), params.end());
    if (params.size() % 2) m.bits.push_back(0);
    // CloseMetaFile puts this maximum in the header, so records have to be added through here to
    // be counted.
    m.maxRecordWords = std::max(m.maxRecordWords, words);
}

// The record that makes `o` in the player's table.
bool createRecord(MetaRecorder& m, const Object& o) {
    std::vector<uint8_t> p;
    switch (o.kind) {
        case Kind::pen:
            put16(p, o.style);
            put16(p, o.width);
            // The record holds the pen width as a point; this is its y.
            put16(p, 0);
            put32(p, o.colour);
            append(m, META_CREATEPENINDIRECT, p);
            return true;
        case Kind::brush:
            if (o.style == BS_PATTERN && o.pattern) {
                put16(p, 5);  // a DIB pattern
                put16(p, DIB_RGB_COLORS);
                std::vector<uint8_t> dib = dibFromSurface(*o.pattern);
                p.insert(p.end(), dib.begin(), dib.end());
                append(m, META_DIBCREATEPATTERNBRUSH, p);
                return true;
            }
            put16(p, o.style);
            put32(p, o.colour);
            put16(p, 0);
            append(m, META_CREATEBRUSHINDIRECT, p);
            return true;
        case Kind::font: {
            const LOGFONTA& f = o.font;
            // The LONG fields shrink to 16 bits here, and their order is the layout of the record.
            for (LONG v : {f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight}) put16(p, int(v));
            for (BYTE b : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                           f.lfQuality, f.lfPitchAndFamily})
                p.push_back(b);
            // The search stops one short of the array, so a name without a terminator is not read
            // past its end; the zero is added separately.
            size_t n = strnlen(f.lfFaceName, LF_FACESIZE - 1);
            p.insert(p.end(), f.lfFaceName, f.lfFaceName + n);
            p.push_back(0);
            append(m, META_CREATEFONTINDIRECT, p);
            return true;
        }
        // Other kinds, regions among them, have no creation record here, and recordSelect then
        // writes nothing at all.
        default:
            return false;
    }
}

}  // namespace

MetaRecorder::MetaRecorder() { recorders().push_back(this); }
// The list holds plain addresses, so a recorder must leave it before it dies, or the next
// recordDelete would follow a dangling pointer.
MetaRecorder::~MetaRecorder() {
    auto& list = recorders();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void recordBytes(DeviceContext& dc, WORD function, const std::vector<uint8_t>& params) {
    if (dc.recorder) append(*dc.recorder, function, params);
}

// Values go out in the order given, and callers list them as the record wants them, mostly the
// last argument first. Each is cut to 16 bits, so a 32-bit value has to be passed as two, low word
// first.
void recordWords(DeviceContext& dc, WORD function, std::initializer_list<int> params) {
    std::vector<uint8_t> p;
    for (int v : params) put16(p, v);
    recordBytes(dc, function, p);
}

// The context must have a recorder, since it is used without a test. An object already in the
// table is found by its handle and not created again.
void recordSelect(DeviceContext& dc, HGDIOBJ object) {
    MetaRecorder& m = *dc.recorder;
    std::shared_ptr<Object> o = objectOf(object);
    if (!o) return;
    auto at = std::find(m.slots.begin(), m.slots.end(), object);
    if (at == m.slots.end()) {
        if (!createRecord(m, *o)) return;
        // The player puts a new object in its first free slot.
        at = std::find(m.slots.begin(), m.slots.end(), nullptr);
        // The insertion may move the vector's storage, so the iterator is taken afresh from its
        // result. With slots {A, empty, C} a new object takes slot 1; with no gap it would take
        // slot 3.
        if (at == m.slots.end())
            at = m.slots.insert(m.slots.end(), object);
        else
            *at = object;
    }
    recordWords(dc, META_SELECTOBJECT, {int(at - m.slots.begin())});
}

// The slot is emptied but not removed, so the numbers of later slots stay as already recorded.
// Were the handle left in place, a new object that got the same handle value would be taken for
// the old one and never created in the player's table.
void recordDelete(HGDIOBJ object) {
    for (MetaRecorder* m : recorders()) {
        auto at = std::find(m->slots.begin(), m->slots.end(), object);
        if (at == m->slots.end()) continue;
        std::vector<uint8_t> p;
        put16(p, int(at - m->slots.begin()));
        append(*m, META_DELETEOBJECT, p);
        *at = nullptr;
    }
}

}  // namespace vkgdi

using namespace vkgdi;

extern "C" HDC CreateMetaFileA(LPCSTR fileName) {
    if (fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }  // memory metafiles only
    auto c = std::make_shared<DeviceContext>();
    c->kind = DcKind::metafile;
    c->recorder = std::make_unique<MetaRecorder>();
    c->state.pen = stockObject(BLACK_PEN);
    c->state.brush = stockObject(WHITE_BRUSH);
    c->state.font = stockObject(SYSTEM_FONT);
    c->state.palette = stockObject(DEFAULT_PALETTE);
    return addContext(std::move(c));
}

// Uses up the context: the handle is deleted once the bytes are copied out, and the local shared
// pointer keeps the recorder alive until then.
extern "C" HMETAFILE CloseMetaFile(HDC dc) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || !c->recorder) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    MetaRecorder& m = *c->recorder;
    append(m, META_EOF, {});
    std::vector<uint8_t> bits(METAHEADER_BYTES, 0);
    littleEndian::put16(&bits[0], 1);  // in memory
    littleEndian::put16(&bits[2], 9);  // header words
    littleEndian::put16(&bits[4], 0x300);
    // Counted in words with the header included: 9 header words and a lone end record of 3 words
    // give 12.
    littleEndian::put32(&bits[6], DWORD((METAHEADER_BYTES + m.bits.size()) / 2));
    // Slots are reused but never removed, so the size is the largest number of objects held at one
    // time.
    littleEndian::put16(&bits[10], WORD(m.slots.size()));
    littleEndian::put32(&bits[12], DWORD(m.maxRecordWords));
    bits.insert(bits.end(), m.bits.begin(), m.bits.end());
    DeleteDC(dc);
    return addMetafile(std::move(bits));
}
