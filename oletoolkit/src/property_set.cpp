// Property set objects: sections by FMTID, typed values and the name-to-id dictionaries.
#include "oletoolkit/property_set.h"

#include <cstring>
#include <new>

#include "platform/automation.h"
#include "platform/system_info.h"
#include "property_value_format.h"

using namespace omx_property;

namespace {

// Puts the failure category on a code, so that callers can test failed() and still read which
// error it was.
OMXRESULT toolkitFailure(HRESULT code) { return OMXRESULT::of(code, OmxCategory::failure); }

// Copies the four words in memory order, so on a little-endian machine the second word holds Data2
// in its low half and Data3 in its high half: 0x00010002 gives Data2 = 2 and Data3 = 1.
GUID guidOf(DWORD w1, DWORD w2, DWORD w3, DWORD w4) {
    GUID g;
    DWORD words[4] = {w1, w2, w3, w4};
    std::memcpy(&g, words, sizeof g);
    return g;
}

}  // namespace

// ---- names -------------------------------------------------------------------------------

bool COmxByteName::Assign(const void* bytes, uint32_t count) {
    // An empty name holds no block at all, which is why readers of the name test length before
    // they touch the text.
    if (count == 0) {
        text.Free();
        length = 0;
        return true;
    }
    void* block = text.Allocate(count);
    if (!block) return false;
    std::memcpy(block, bytes, count);
    // Names are counted bytes without an added terminator, and the block may be larger than the
    // name, so length is the sole measure. If the allocation fails, the old name and length stay.
    length = count;
    return true;
}

// Compares raw bytes, so names that differ in case or encoding are different names.
bool COmxByteName::Equals(const void* bytes, uint32_t count) const {
    if (count != length) return false;
    return count == 0 || std::memcmp(text.Ansi(), bytes, count) == 0;
}

// ---- dictionary --------------------------------------------------------------------------

OMXRESULT COmxDictionary::Setup() {
    if (isSetUp) return toolkitFailure(OMX_E_ALREADYSETUP);
    isSetUp = true;
    return OMX_S_OK;
}

// Clears the flag as well as the entries, so Setup can succeed again; DeleteNames relies on this.
OMXRESULT COmxDictionary::Shutdown(BOOL) {
    DeleteMembers();
    isSetUp = false;
    return OMX_S_OK;
}

COmxDictionaryEntry* COmxDictionary::find(const void* name, DWORD length) {
    // The cursor belongs to the list itself, so a loop over the entries must not call a method
    // that searches them.
    entries.Rewind();
    while (COmxDictionaryEntry* entry = entries.Next())
        if (entry->name.Equals(name, length)) return entry;
    return nullptr;
}

BOOL COmxDictionary::Set(DWORD id, const void* name, DWORD length) {
    // A null name is accepted only with length 0, which stands for the empty name.
    if (!name && length) return FALSE;
    COmxDictionaryEntry* entry = find(name, length);
    if (entry) {
        // A known name is given the new id instead of a second entry, so names stay unique while
        // several names may share an id. The entry is unlinked here because the common path below
        // inserts it again, and count stays unchanged.
        COmxListOf<COmxDictionaryEntry, &COmxDictionaryEntry::link>::Remove(entry);
    } else {
        entry = new (std::nothrow) COmxDictionaryEntry(control, this);
        // The name is assigned before the entry is linked or counted, so a failure here needs no
        // more than the delete.
        if (!entry || !entry->name.Assign(name, length)) {
            delete entry;
            return FALSE;
        }
        ++count;
    }
    entry->id = id;
    entries.Insert(entry);
    return TRUE;
}

OMXRESULT COmxDictionary::Get(DWORD* id, const void* name, DWORD length) {
    COmxDictionaryEntry* entry = name ? find(name, length) : nullptr;
    if (!entry) return toolkitFailure(OMX_E_NOMATCH);
    // The id pointer is optional; without it the call merely tells whether the name exists.
    if (id) *id = entry->id;
    return OMX_S_OK;
}

void COmxDictionary::DeleteEntry(const void* name, DWORD length) {
    if (COmxDictionaryEntry* entry = name ? find(name, length) : nullptr) {
        COmxListOf<COmxDictionaryEntry, &COmxDictionaryEntry::link>::Remove(entry);
        delete entry;
        --count;
    }
}

void COmxDictionary::DeleteMembers() {
    // Takes the first entry afresh each time, because the one just handled has been unlinked and
    // deleted.
    while (COmxDictionaryEntry* entry = entries.First()) {
        COmxListOf<COmxDictionaryEntry, &COmxDictionaryEntry::link>::Remove(entry);
        delete entry;
    }
    count = 0;
}

// ---- section -----------------------------------------------------------------------------

COmxPropertySection::COmxPropertySection(COmxControl* control, COmxPropertySet* owner)
    : control(control), owner(owner), dictionary(control) {
    // Without an allocator the section still works for properties that have no data, while Store
    // refuses the others.
    if (CoGetMalloc(MEMCTX_TASK, &allocator) < 0) allocator = nullptr;
}

COmxPropertySection::~COmxPropertySection() {
    // Property data is freed through the allocator, so this must precede its release.
    DeleteProperties();
    dictionary.Shutdown(TRUE);
    if (allocator) allocator->Release();
}

COmxProperty* COmxPropertySection::Find(DWORD id) {
    properties.Rewind();
    while (COmxProperty* property = properties.Next())
        if (property->id == id) return property;
    return nullptr;
}

// Adds the property or replaces the one with the same id, so an id occurs once per section. The
// value is copied before the old one is touched; a failed call therefore keeps the old value, and
// the source may even point into it.
BOOL COmxPropertySection::Store(DWORD id, DWORD type, const void* dataForm, uint32_t size) {
    void* block = nullptr;
    if (dataForm && size) {
        if (!allocator || !(block = allocator->Alloc(size))) return FALSE;
        std::memcpy(block, dataForm, size);
    }
    COmxProperty* property = Find(id);
    if (property) {
        COmxListOf<COmxProperty, &COmxProperty::link>::Remove(property);
        // A property with data implies an allocator, since Store makes such blocks through it
        // alone.
        if (property->data) allocator->Free(property->data);
    } else {
        property = new (std::nothrow) COmxProperty(control, this);
        if (!property) {
            if (block) allocator->Free(block);
            return FALSE;
        }
        ++propertyCount;
    }
    property->id = id;
    property->type = type;
    property->data = block;
    // Data and dataSize are set together: either a block with its size, or null and 0. The writer
    // treats null as an empty value.
    property->dataSize = block ? size : 0;
    properties.Insert(property);
    return TRUE;
}

void COmxPropertySection::Delete(DWORD id) {
    if (COmxProperty* property = Find(id)) {
        COmxListOf<COmxProperty, &COmxProperty::link>::Remove(property);
        if (property->data) allocator->Free(property->data);
        delete property;
        --propertyCount;
    }
}

void COmxPropertySection::DeleteProperties() {
    // Removal frees the data before the property that points to it, then restarts from the head of
    // the list.
    while (COmxProperty* property = properties.First()) {
        COmxListOf<COmxProperty, &COmxProperty::link>::Remove(property);
        if (property->data) allocator->Free(property->data);
        delete property;
    }
    propertyCount = 0;
}

// ---- set ---------------------------------------------------------------------------------

OMXRESULT COmxPropertySet::Setup(DWORD clsid1, DWORD clsid2, DWORD clsid3, DWORD clsid4) {
    if (isSetUp) return toolkitFailure(OMX_E_ALREADYSETUP);
    // Write stores the low byte first, so this value appears in the stream as FE FF.
    byteOrder = 0xFFFE;
    format = 0;
    // Keeps the low word of the system version and puts 2 in the high word: a low word of 0x0106
    // gives 0x00020106.
    osVersion = (GetVersion() & 0xFFFF) + 0x20000;
    // This is the count in the stream header. The number of live sections is sectionListCount,
    // which Write copies here.
    sectionCount = 0;
    clsid = guidOf(clsid1, clsid2, clsid3, clsid4);
    isSetUp = true;
    return OMX_S_OK;
}

OMXRESULT COmxPropertySet::Shutdown(BOOL) {
    // Sections come from Read and Set without set-up too; they always go.
    DeleteMembers();
    isSetUp = false;
    return OMX_S_OK;
}

// Each section's destructor releases its own properties, names and allocator, so unlinking and
// deleting it is enough.
void COmxPropertySet::DeleteMembers() {
    while (COmxPropertySection* section = sections.First()) {
        COmxListOf<COmxPropertySection, &COmxPropertySection::link>::Remove(section);
        delete section;
    }
    sectionListCount = 0;
}

COmxPropertySection* COmxPropertySet::FindSection(const FMTID& fmtid) {
    sections.Rewind();
    while (COmxPropertySection* section = sections.Next())
        if (std::memcmp(&section->fmtid, &fmtid, sizeof fmtid) == 0) return section;
    return nullptr;
}

COmxPropertySection* COmxPropertySet::sectionOf(DWORD f1, DWORD f2, DWORD f3, DWORD f4) {
    return FindSection(guidOf(f1, f2, f3, f4));
}

// Adds without looking for an existing section of that FMTID; Set calls FindSection first for this
// reason. The dictionary is set up at once, so names can be stored right away.
COmxPropertySection* COmxPropertySet::addSection(const FMTID& fmtid) {
    COmxPropertySection* section = new (std::nothrow) COmxPropertySection(control, this);
    if (!section) return nullptr;
    section->fmtid = fmtid;
    section->dictionary.Setup();
    sections.Insert(section);
    ++sectionListCount;
    return section;
}

BOOL COmxPropertySet::Set(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id, const void* data, DWORD type,
                          DWORD length) {
    // Id 0 is the dictionary, which the writer makes itself.
    if (id == 0 || !isKnownType(type)) return FALSE;
    const uint8_t* form = nullptr;
    uint64_t size = 0;
    uint8_t* built = nullptr;
    // With null data or VT_EMPTY the property is stored with its type and no data.
    if (data && type != VT_EMPTY) {
        DWORD base = type & ~DWORD(VT_VECTOR);
        bool single = !(type & VT_VECTOR);
        bool byteString = base == VT_BSTR || base == VT_LPSTR || base == VT_STREAM || base == VT_STORAGE ||
                          base == VT_STREAMED_OBJECT || base == VT_STORED_OBJECT;
        // For these types the caller passes bare contents plus a length, and the stored form with
        // its leading count is built here. VT_LPWSTR counts characters: a length of 5 means 10
        // bytes of text and a size of 14. The 64-bit arithmetic keeps the doubling from wrapping
        // before the limit is tested.
        if (single && (byteString || base == VT_LPWSTR)) {
            uint64_t bytes = base == VT_LPWSTR ? 2 * uint64_t(length) : length;
            size = 4 + bytes;
            if (size > maximumDataSize) return FALSE;
            built = new (std::nothrow) uint8_t[size];
            if (!built) return FALSE;
            putWord(built, length);
            std::memcpy(built + 4, data, bytes);
            form = built;
        } else {
            // Other types, vectors and blobs included, must arrive already in stored form. Their
            // size is worked out from the type and the data, and the length argument is not used.
            form = static_cast<const uint8_t*>(data);
            if (!dataSize(type, form, maximumDataSize, &size)) return FALSE;
        }
    }
    GUID fmtid = guidOf(f1, f2, f3, f4);
    // The section is created only now, after the value has passed its checks, so a refused value
    // does not leave a new empty section behind.
    COmxPropertySection* section = FindSection(fmtid);
    if (!section) section = addSection(fmtid);
    BOOL stored = section && section->Store(id, type, form, static_cast<uint32_t>(size));
    // Store has made its own copy, so the temporary form can go whether or not it succeeded.
    delete[] built;
    return stored;
}

OMXRESULT COmxPropertySet::Get(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id, void* buffer, DWORD* type,
                               DWORD bufferSize, DWORD* size) {
    COmxPropertySection* section = sectionOf(f1, f2, f3, f4);
    COmxProperty* property = section ? section->Find(id) : nullptr;
    if (!property) return toolkitFailure(OMX_E_NOMATCH);
    // A null buffer turns the call into a test for existence; neither type nor size is written.
    if (!buffer) return OMX_S_OK;

    const uint8_t* data = static_cast<const uint8_t*>(property->data);
    uint32_t length = 0;
    const uint8_t* start = data;
    // Lengths come from the type or from the leading count, which was checked or built before the
    // value was stored. A property without data and a vector type both end up in the default
    // branch with length 0.
    switch (data ? property->type : DWORD(VT_EMPTY)) {
        case VT_I2:
        case VT_BOOL:
            length = 2;
            break;
        case VT_I4:
        case VT_R4:
            length = 4;
            break;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_FILETIME:
            length = 8;
            break;
        case VT_CLSID:
            length = 16;
            break;
        case VT_BSTR:
        case VT_LPSTR:
        case VT_STREAM:
        case VT_STORAGE:
        case VT_STREAMED_OBJECT:
        case VT_STORED_OBJECT:
        case VT_CF:
        case VT_BLOB:
        case VT_BLOB_OBJECT:
            // The count is skipped, so the caller gets the contents alone. A 6-byte blob goes into
            // Set as 10 bytes and comes back as 6.
            length = readWord(data);
            start = data + 4;
            break;
        case VT_LPWSTR:
            // The count is in characters here: 5 gives 10 bytes, the reverse of what Set built.
            length = 2 * readWord(data);
            start = data + 4;
            break;
        default:
            length = 0;
            break;
    }
    OMXRESULT result = OMX_S_OK;
    if (size) {
        *size = length;
        // The needed length has been reported by now, so after OMX_E_NOSPACE the caller can come
        // back with a buffer of that size.
        if (length > bufferSize) {
            result = toolkitFailure(OMX_E_NOSPACE);
        } else if (length) {
            std::memcpy(buffer, start, length);
        }
    }
    // Reports the type as stored, even when there is no data or the buffer was too small.
    if (type) *type = property->type;
    return result;
}

void COmxPropertySet::DeleteId(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id) {
    if (COmxPropertySection* section = sectionOf(f1, f2, f3, f4)) section->Delete(id);
}

BOOL COmxPropertySet::SetSectionName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, const void* name, DWORD length) {
    COmxPropertySection* section = sectionOf(f1, f2, f3, f4);
    // Names go only to a section that already exists; neither this method nor SetPropertyName
    // creates one.
    if (!section || (!name && length)) return FALSE;
    return section->name.Assign(name, length);
}

BOOL COmxPropertySet::GetSectionName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, void* buffer, DWORD bufferSize,
                                     DWORD* size) {
    if (!buffer) return FALSE;
    if (size) *size = 0;
    COmxPropertySection* section = sectionOf(f1, f2, f3, f4);
    if (!section) return FALSE;
    if (size) *size = section->name.length;
    // The size is reported before this test, so a caller can learn how much room is needed. No
    // terminator is added to the copied bytes.
    if (bufferSize < section->name.length) return FALSE;
    if (section->name.length) std::memcpy(buffer, section->name.text.Ansi(), section->name.length);
    return TRUE;
}

BOOL COmxPropertySet::SetPropertyName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id, const void* name,
                                      DWORD length) {
    // A null name skips the section lookup and ends in FALSE. The id is not checked against the
    // section's properties.
    COmxPropertySection* section = name ? sectionOf(f1, f2, f3, f4) : nullptr;
    return section && section->dictionary.Set(id, name, length);
}

BOOL COmxPropertySet::GetPropertyId(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD* id, const void* name, DWORD length) {
    COmxPropertySection* section = name ? sectionOf(f1, f2, f3, f4) : nullptr;
    return section && section->dictionary.Get(id, name, length).succeeded();
}

void COmxPropertySet::DeletePropertyName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, const void* name, DWORD length) {
    COmxPropertySection* section = name ? sectionOf(f1, f2, f3, f4) : nullptr;
    if (section) section->dictionary.DeleteEntry(name, length);
}

void COmxPropertySet::DeleteNames(DWORD f1, DWORD f2, DWORD f3, DWORD f4) {
    if (COmxPropertySection* section = sectionOf(f1, f2, f3, f4)) {
        // Shutdown drops the entries and Setup makes the dictionary usable again. The section's
        // own name is kept, since it is not part of the dictionary.
        section->dictionary.Shutdown(TRUE);
        section->dictionary.Setup();
    }
}
