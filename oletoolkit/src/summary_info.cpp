// Summary information: the summary's values, their setters and getters, and the writer of the
// fixed layout (values at fixed offsets, then the thumbnail, then the strings).
#include "oletoolkit/summary_info.h"

#include <cstring>
#include <vector>

#include "platform/automation.h"
#include "platform/code_page.h"
#include "platform/file_time.h"
#include "platform/global_memory.h"
#include "platform/metafile.h"
#include "platform/system_info.h"
#include "platform/task_memory.h"
#include "property_value_format.h"

using omx_property::putWord;

namespace {

constexpr DWORD kFirstString = 2, kLastString = 9, kApplicationName = 18;
constexpr DWORD kEditingTime = 10, kLastSaved = 13;
// The section follows a 28-byte header and one 20-byte entry: a 16-byte format id and this offset.
constexpr uint32_t kSectionOffset = 48;
constexpr uint32_t kThumbnailOffset = 232;  // from the section's start; the fixed values end there
constexpr int kStringSlots = 9;

// A plain record without a destructor: copying it shares data and name, and freeThumbnail is what
// gives them back.
struct Thumbnail {
    bool held = false;
    LONG kind = 0;
    DWORD value = 0;
    DWORD size = 0;
    void* data = nullptr;
    char* name = nullptr;  // a 16-bit length, then the ANSI bytes and a terminator
};

}  // namespace

// Zeroed memory is a valid empty summary, which is how it is created and cleared. The held flags
// tell an unset value from a stored one, and the strings are blocks of task memory that the
// summary owns.
struct OleStdSummary {
    WORD byteOrder;
    WORD format;
    DWORD osVersion;
    bool timeHeld[4];
    FILETIME times[4];  // ids 10-13
    bool countsHeld;
    DWORD counts[3];  // pages, words, characters
    bool securityHeld;
    DWORD security;
    char* strings[kStringSlots];  // ids 2-9, then 18: a 16-bit length, the ANSI text and a terminator
    Thumbnail thumbnail;
};

namespace {

// Ids 2 to 9 give slots 0 to 7, and 18 gives slot 8. Other ids give -1, which callers must test
// before indexing.
int slotOf(DWORD id) {
    if (id >= kFirstString && id <= kLastString) return int(id - kFirstString);
    if (id == kApplicationName) return kStringSlots - 1;
    return -1;
}

WORD lengthOf(const char* counted) {
    WORD length;
    std::memcpy(&length, counted, 2);
    return length;
}

void setHeader(OleStdSummary* s) {
    // Written low byte first, this mark appears in the stream as FE FF.
    s->byteOrder = 0xFFFE;
    s->format = 0;
    s->osVersion = GetVersion() & 0xFFFF;
}

// A wide text as a counted ANSI block (length, bytes, terminator); null without memory.
char* countedAnsi(const char16_t* text) {
    // The first call measures, terminator included. For three plain letters it gives 4: the block
    // takes 6 bytes and the length word says 3.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length word has 16 bits, so longer texts are refused instead of being cut.
    if (bytes <= 0 || bytes > 0xFFFF) return nullptr;
    char* block = static_cast<char*>(CoTaskMemAlloc(2 + bytes));
    if (!block) return nullptr;
    WideCharToMultiByte(CP_ACP, 0, text, -1, block + 2, bytes, nullptr, nullptr);
    WORD length = WORD(bytes - 1);
    std::memcpy(block, &length, 2);
    return block;
}

void freeThumbnailData(Thumbnail& t) {
    // Freed by the kind it was kept with.
    if (t.data && t.kind == OLESTD_THUMB_CLIPBOARD) {
        HGLOBAL handle = static_cast<HGLOBAL>(t.data);
        // The metafile is a separate object named inside the block, so it must be deleted while
        // the block is still there and locked.
        if (auto* picture = static_cast<METAFILEPICT*>(GlobalLock(handle))) {
            if (picture->hMF) DeleteMetaFile(picture->hMF);
            GlobalUnlock(handle);
        }
        GlobalFree(handle);
    } else if (t.data) {
        CoTaskMemFree(t.data);
    }
    t.data = nullptr;
}

void freeThumbnail(Thumbnail& t) {
    freeThumbnailData(t);
    CoTaskMemFree(t.name);
    t = Thumbnail{};
}

// Times, counts and security are untouched; the callers free or zero the whole record afterwards.
void freeValues(OleStdSummary* s) {
    for (char*& text : s->strings) {
        CoTaskMemFree(text);
        text = nullptr;
    }
    freeThumbnail(s->thumbnail);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

// What the thumbnail takes in the stream, type word included.
uint32_t thumbnailLength(const Thumbnail& t) {
    if (!t.held) return 4;
    // The 12 bytes shared by the kinds are the type word, the size and the format tag. A named one
    // with the name "ab" and 10 data bytes takes 12 + 4 + 10 = 26. These sums must match the
    // positions OleStdWriteSummary writes to.
    switch (t.kind) {
        case OLESTD_THUMB_NONE:
            return 12 + round4(t.size);
        case OLESTD_THUMB_FMTID:
            return 28 + t.size;
        case OLESTD_THUMB_NAMED:
            return 12 + round4(lengthOf(t.name) + 1u) + t.size;
        default:
            return 16 + t.size;
    }
}

// The thumbnail's data bytes as written; false when they cannot be had.
bool thumbnailBytes(const Thumbnail& t, uint8_t* out) {
    if (t.kind != OLESTD_THUMB_CLIPBOARD) {
        std::memcpy(out, t.data, t.size);
        return true;
    }
    HGLOBAL handle = static_cast<HGLOBAL>(t.data);
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(handle));
    if (!picture) return false;
    std::memcpy(out, picture, 16);
    // The size counts the 16 header bytes too. OleStdSetThumbnail refuses a smaller one, so this
    // cannot wrap below zero.
    UINT bits = t.size - 16;
    // The first call asks how many bytes the metafile has; the second must deliver exactly the
    // number wanted. With a size of 16 nothing is left to fetch.
    bool ok = GetMetaFileBitsEx(picture->hMF, 0, nullptr) >= bits &&
              (bits == 0 || GetMetaFileBitsEx(picture->hMF, bits, out + 16) == bits);
    GlobalUnlock(handle);
    return ok;
}

// An unset time still fills its 12 bytes, with an empty type and zeros, so the values after it
// keep their fixed offsets.
void putFileTimeValue(uint8_t* at, bool held, const FILETIME& t) {
    putWord(at, held ? VT_FILETIME : VT_EMPTY);
    putWord(at + 4, held ? t.dwLowDateTime : 0);
    putWord(at + 8, held ? t.dwHighDateTime : 0);
}

void putI4Value(uint8_t* at, bool held, DWORD v) {
    putWord(at, held ? VT_I4 : VT_EMPTY);
    putWord(at + 4, held ? v : 0);
}

}  // namespace

OleStdSummary* OleStdInitEmptySummary() {
    auto* s = static_cast<OleStdSummary*>(CoTaskMemAlloc(sizeof(OleStdSummary)));
    if (!s) return nullptr;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    setHeader(s);
    return s;
}

void OleStdFreeSummary(OleStdSummary** summary) {
    if (!summary || !*summary) return;
    freeValues(*summary);
    CoTaskMemFree(*summary);
    *summary = nullptr;
}

// The record itself stays where it is, so the caller's pointer remains good. The values must be
// freed before the zeroing, which wipes the pointers to them.
void OleStdClearSummary(OleStdSummary* s) {
    if (!s) return;
    freeValues(s);
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    setHeader(s);
}

// The old text goes first. A null or empty text just removes it and succeeds; if the conversion
// fails, the slot is left empty.
BOOL OleStdSetStringValue(OleStdSummary* s, DWORD id, const char16_t* text) {
    int slot = slotOf(id);
    if (!s || slot < 0) return FALSE;
    CoTaskMemFree(s->strings[slot]);
    s->strings[slot] = nullptr;
    if (!text || !*text) return TRUE;
    s->strings[slot] = countedAnsi(text);
    return s->strings[slot] != nullptr;
}

char* OleStdGetStringText(OleStdSummary* s, DWORD id) {
    char* counted = OleStdGetStringValue(s, id);
    return counted ? counted + 2 : nullptr;
}

// The block still belongs to the summary and begins with its length word. It is good until that
// string is set again or the summary is cleared or freed.
char* OleStdGetStringValue(OleStdSummary* s, DWORD id) {
    int slot = slotOf(id);
    return s && slot >= 0 ? s->strings[slot] : nullptr;
}

BOOL OleStdSetDocCounts(OleStdSummary* s, DWORD pages, DWORD words, DWORD characters) {
    if (!s) return FALSE;
    // One flag serves the three counts: 0, 0 and 5 are all held, zeros included, while three zeros
    // mean unset.
    s->countsHeld = pages || words || characters;
    s->counts[0] = pages;
    s->counts[1] = words;
    s->counts[2] = characters;
    return TRUE;
}

void OleStdGetDocCounts(OleStdSummary* s, DWORD* pages, DWORD* words, DWORD* characters) {
    bool held = s && s->countsHeld;
    if (pages) *pages = held ? s->counts[0] : 0;
    if (words) *words = held ? s->counts[1] : 0;
    if (characters) *characters = held ? s->counts[2] : 0;
}

BOOL OleStdSetSecurity(OleStdSummary* s, DWORD value) {
    if (!s) return FALSE;
    s->securityHeld = value != 0;
    s->security = value;
    return TRUE;
}

DWORD OleStdGetSecurity(OleStdSummary* s) { return s && s->securityHeld ? s->security : 0; }

// Id 10 is a length of time; 11 to 13 are dates. The old value is dropped before the new one is
// converted, so a date that is refused leaves it unset, and six zeros unset it on purpose.
BOOL OleStdSetDateTime(OleStdSummary* s, DWORD id, DWORD year, DWORD month, DWORD day, DWORD hours, DWORD minutes,
                       DWORD seconds) {
    if (!s || id < kEditingTime || id > kLastSaved) return FALSE;
    int slot = int(id - kEditingTime);
    s->timeHeld[slot] = false;
    if (!year && !month && !day && !hours && !minutes && !seconds) return TRUE;
    if (id == kEditingTime) {
        // A year counts as 365 days and a month as 30. 1 hour, 2 minutes and 3 seconds give 3723
        // seconds, stored as 37,230,000,000 ticks of 100 ns; the product needs 64 bits.
        uint32_t total = ((hours + (year * 365 + month * 30 + day) * 24) * 60 + minutes) * 60 + seconds;
        s->times[slot] = fileTimeFromTicks(ULONGLONG(total) * 10000 * 1000);
        s->timeHeld[slot] = true;
        return TRUE;
    }
    // DOS packing: years since 1980 from bit 9, the month from bit 5, then the day. 5 March 2000
    // gives 10240 + 96 + 5 = 10341. Years up to 1980 are stored as 1980.
    WORD dosDate = WORD(((year > 1980 ? (year - 1980) & 0x7F : 0) << 9) | ((month & 15) << 5) | (day & 31));
    // Seconds are kept in pairs, so an odd one is lost: 13:45:31 is packed as 28079 and reads back
    // as 13:45:30.
    WORD dosTime = WORD(((hours & 31) << 11) | ((minutes & 63) << 5) | ((seconds / 2) & 31));
    if (!CoDosDateTimeToFileTime(dosDate, dosTime, &s->times[slot])) return FALSE;
    s->timeHeld[slot] = true;
    return TRUE;
}

// There are no outputs for hours and minutes; they are part of the seconds. When nothing is held
// or the conversion fails, the outputs are zero.
BOOL OleStdGetDateTime(OleStdSummary* s, DWORD id, DWORD* year, DWORD* month, DWORD* day, DWORD* seconds) {
    DWORD y = 0, mo = 0, d = 0, sec = 0;
    BOOL ok = FALSE;
    if (s && id >= kEditingTime && id <= kLastSaved && s->timeHeld[id - kEditingTime]) {
        const FILETIME& t = s->times[id - kEditingTime];
        if (id == kEditingTime) {
            uint32_t total = uint32_t(fileTimeTicks(t) / 10000 / 1000);
            sec = total % 86400;
            d = (total / 86400) % 30;
            mo = (total / 2592000) % 12;
            y = total / 31104000;
            ok = TRUE;
        } else {
            WORD dosDate = 0, dosTime = 0;
            if (CoFileTimeToDosDateTime(&t, &dosDate, &dosTime)) {
                y = 1980 + (dosDate >> 9);
                mo = (dosDate >> 5) & 15;
                d = dosDate & 31;
                // Seconds since midnight: 28079 unpacks to 13, 45 and 15 pairs, which makes 49530.
                sec = ((dosTime >> 11) * 60 + ((dosTime >> 5) & 63)) * 60 + 2 * (dosTime & 31);
                ok = TRUE;
            }
        }
    }
    if (year) *year = y;
    if (month) *month = mo;
    if (day) *day = d;
    if (seconds) *seconds = sec;
    return ok;
}

// On success the summary takes over the data pointer itself, without copying; after FALSE it still
// belongs to the caller. Clipboard data must be a global handle to a metafile picture and other
// kinds task memory, since that is how they are freed.
BOOL OleStdSetThumbnail(OleStdSummary* s, LONG kind, DWORD value, const char16_t* name, void* data, DWORD size) {
    if (!s || kind < OLESTD_THUMB_REMOVE || kind > OLESTD_THUMB_NONE) return FALSE;
    if (kind == OLESTD_THUMB_NAMED && (!name || !*name)) return FALSE;
    if (kind != OLESTD_THUMB_REMOVE && (!data || !size)) return FALSE;
    // The metafile picture's header alone is 16 bytes.
    if (kind == OLESTD_THUMB_CLIPBOARD && size < 16) return FALSE;
    // The checks above leave the old thumbnail in place. From here on it is gone, so the new data
    // must not be the block already held.
    freeThumbnail(s->thumbnail);
    if (kind == OLESTD_THUMB_REMOVE) return TRUE;
    Thumbnail t;
    t.kind = kind;
    t.value = value;
    t.size = size;
    if (kind == OLESTD_THUMB_FMTID || kind == OLESTD_THUMB_NAMED) {
        t.name = name && *name ? countedAnsi(name) : nullptr;
        if (!t.name && kind == OLESTD_THUMB_NAMED) return FALSE;
    }
    t.data = data;
    t.held = true;
    s->thumbnail = t;
    return TRUE;
}

// The data are always held in memory: taking them removes the thumbnail, so nothing is ever
// left to be read back from `stream`.
LONG OleStdGetThumbnail(IStream*, OleStdSummary* s, DWORD* value, char** name, void** data, DWORD* size,
                        BOOL takeData) {
    if (size) *size = 0;
    if (!s || !s->thumbnail.held || !s->thumbnail.size) return OLESTD_THUMB_REMOVE;
    Thumbnail& t = s->thumbnail;
    // Read before the reset below, which would otherwise change the answer.
    LONG kind = t.kind;
    if (value) *value = t.value;
    if (size) *size = t.size;
    if (name) *name = t.name ? t.name + 2 : nullptr;
    if (data) *data = t.data;
    if (takeData) {
        // The caller owns the data now; the name stays until the next thumbnail or clear.
        t.data = nullptr;
        t.held = false;
        t.kind = OLESTD_THUMB_NONE;
        t.size = 0;
    }
    return kind;
}

// The whole image is built in memory first, so a failure before the Seek leaves the stream as it
// was. Sizes are added up beforehand and must agree with the steps of the loops below.
BOOL OleStdWriteSummary(IStream* stream, OleStdSummary* s) {
    if (!stream || !s) return FALSE;
    const Thumbnail& t = s->thumbnail;
    uint32_t thumbnail = thumbnailLength(t);
    uint32_t stringsLength = 0;
    // A set string takes a type word, a count and its padded text: "abc" needs 8 + 4 = 12 bytes.
    // An unset one takes its type word.
    for (char* text : s->strings) stringsLength += text ? 8 + round4(lengthOf(text) + 1u) : 4;
    uint32_t sectionSize = kThumbnailOffset + thumbnail + stringsLength;
    // The zero fill also supplies the padding and the type words of unset values.
    std::vector<uint8_t> out(kSectionOffset + size_t(sectionSize), 0);
    uint8_t* b = out.data();

    b[0] = uint8_t(s->byteOrder);
    b[1] = uint8_t(s->byteOrder >> 8);
    b[2] = uint8_t(s->format);
    b[3] = uint8_t(s->format >> 8);
    putWord(b + 4, s->osVersion);
    std::memcpy(b + 8, &FMTID_SummaryInformation, 16);
    putWord(b + 24, 1);
    std::memcpy(b + 28, &FMTID_SummaryInformation, 16);
    putWord(b + 44, kSectionOffset);

    uint8_t* section = b + kSectionOffset;
    putWord(section, sectionSize);
    // The directory lists ids 2 to 19 whether set or not, hence the constant count.
    putWord(section + 4, 18);
    // The 8 bytes of size and count and 18 entries of 8 end at 152. Four times of 12 bytes reach
    // 200, three counts of 8 reach 224, and security ends at 232, where the thumbnail starts.
    uint32_t offsets[20] = {};
    for (DWORD id = kEditingTime; id <= kLastSaved; ++id) offsets[id] = 152 + 12 * (id - kEditingTime);
    offsets[14] = 200;
    offsets[15] = 208;
    offsets[16] = 216;
    offsets[19] = 224;
    offsets[17] = kThumbnailOffset;
    uint32_t at = kThumbnailOffset + thumbnail;
    for (int slot = 0; slot < kStringSlots; ++slot) {
        DWORD id = slot == kStringSlots - 1 ? kApplicationName : kFirstString + DWORD(slot);
        offsets[id] = at;
        char* text = s->strings[slot];
        if (text) {
            // The stream's count includes the terminator, while the block's length word does not.
            uint32_t count = lengthOf(text) + 1u;
            putWord(section + at, VT_LPSTR);
            putWord(section + at + 4, count);
            std::memcpy(section + at + 8, text + 2, count);
            at += 8 + round4(count);
        } else {
            at += 4;  // a type word 0
        }
    }
    for (DWORD id = 2; id <= 19; ++id) {
        putWord(section + 8 + 8 * (id - 2), id);
        putWord(section + 12 + 8 * (id - 2), offsets[id]);
    }
    for (int i = 0; i < 4; ++i) putFileTimeValue(section + 152 + 12 * i, s->timeHeld[i], s->times[i]);
    for (int i = 0; i < 3; ++i) putI4Value(section + 200 + 8 * i, s->countsHeld, s->counts[i]);
    putI4Value(section + 224, s->securityHeld, s->security);

    if (t.held) {
        uint8_t* p = section + kThumbnailOffset;
        putWord(p, VT_CF);
        putWord(p + 4, thumbnail - 8);  // the format tag and what follows it
        uint32_t nameBytes = t.name ? lengthOf(t.name) + 1u : 0;
        // For a named format the tag is the name's length with its terminator; for the others the
        // kind constant itself is written, so its value is part of the layout.
        putWord(p + 8, t.kind == OLESTD_THUMB_NAMED ? nameBytes : DWORD(t.kind));
        uint8_t* data = p + 12;
        if (t.kind == OLESTD_THUMB_CLIPBOARD || t.kind == OLESTD_THUMB_MAC) {
            putWord(p + 12, t.value);
            data = p + 16;
        } else if (t.kind == OLESTD_THUMB_FMTID) {
            // This field has a fixed 16 bytes: a longer name is cut, and a shorter or absent one
            // leaves zeros.
            if (t.name) std::memcpy(p + 12, t.name + 2, nameBytes < 16 ? nameBytes : 16);
            data = p + 28;
        } else if (t.kind == OLESTD_THUMB_NAMED) {
            std::memcpy(p + 12, t.name + 2, nameBytes);
            data = p + 12 + round4(nameBytes);
        }
        if (!thumbnailBytes(t, data)) return FALSE;
    }

    LARGE_INTEGER start{};
    ULONG done = 0;
    if (stream->Seek(start, STREAM_SEEK_SET, nullptr) < 0) return FALSE;
    // A short write counts as failure too; by then the stream may already be partly overwritten.
    if (stream->Write(b, ULONG(out.size()), &done) < 0 || done != out.size()) return FALSE;
    // A shorter summary over a longer one keeps no old tail.
    ULARGE_INTEGER end;
    end.QuadPart = out.size();
    return stream->SetSize(end) >= 0;
}
