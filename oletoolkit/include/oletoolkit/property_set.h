// Property sets: typed values grouped in sections by format identifier, with the name-to-id
// dictionary of each section, exchanged with a stream in the serialized property-set layout.
// An FMTID or CLSID is passed as its four 32-bit words.
#pragma once
#include <cstdint>

#include "oletoolkit/control.h"
#include "oletoolkit/list.h"
#include "oletoolkit/omx_result.h"
#include "oletoolkit/omx_string.h"
#include "platform/com.h"
#include "platform/storage.h"

class COmxStream;
class COmxDictionary;
class COmxPropertySection;
class COmxPropertySet;

// A name held as exact bytes with their count (no terminator logic).
struct COmxByteName {
    COmxString text;
    uint32_t length = 0;
    bool Assign(const void* bytes, uint32_t count);
    bool Equals(const void* bytes, uint32_t count) const;
};

class OMX_API COmxDictionaryEntry {
public:
    COmxDictionaryEntry(COmxControl* control, COmxDictionary* owner) : control(control), owner(owner) {}

    COmxControl* const control;
    COmxListNode link;
    COmxByteName name;
    DWORD id = 0;
    COmxDictionary* const owner;
};

class OMX_API COmxDictionary {
public:
    explicit COmxDictionary(COmxControl* control) : control(control) {}
    ~COmxDictionary() { Shutdown(TRUE); }
    COmxDictionary(const COmxDictionary&) = delete;
    COmxDictionary& operator=(const COmxDictionary&) = delete;

    OMXRESULT Setup();
    OMXRESULT Shutdown(BOOL force);
    // The entry of the same name moves to the front with the new id; FALSE when memory runs out.
    BOOL Set(DWORD id, const void* name, DWORD length);
    OMXRESULT Get(DWORD* id, const void* name, DWORD length);
    void DeleteEntry(const void* name, DWORD length);
    void DeleteMembers();

    // Newest first.
    COmxListOf<COmxDictionaryEntry, &COmxDictionaryEntry::link>& Entries() { return entries; }
    uint32_t Count() const { return count; }

    COmxControl* const control;

private:
    COmxDictionaryEntry* find(const void* name, DWORD length);
    COmxListOf<COmxDictionaryEntry, &COmxDictionaryEntry::link> entries;
    uint32_t count = 0;
    bool isSetUp = false;
};

class OMX_API COmxProperty {
public:
    COmxProperty(COmxControl* control, COmxPropertySection* owner) : control(control), owner(owner) {}

    COmxControl* const control;
    COmxListNode link;
    COmxPropertySection* const owner;
    DWORD id = 0;
    DWORD type = 0;
    // The value in its stream data form, from the section's allocator, or null.
    void* data = nullptr;
    uint32_t dataSize = 0;
};

class OMX_API COmxPropertySection {
public:
    COmxPropertySection(COmxControl* control, COmxPropertySet* owner);
    ~COmxPropertySection();
    COmxPropertySection(const COmxPropertySection&) = delete;
    COmxPropertySection& operator=(const COmxPropertySection&) = delete;

    COmxProperty* Find(DWORD id);
    // Takes the data form (`size` bytes) into a property of that id at the front of the list.
    BOOL Store(DWORD id, DWORD type, const void* dataForm, uint32_t size);
    void Delete(DWORD id);
    void DeleteProperties();
    IMalloc* Allocator() const { return allocator; }

    COmxControl* const control;
    COmxListNode link;
    COmxPropertySet* const owner;
    COmxListOf<COmxProperty, &COmxProperty::link> properties;  // newest first
    uint16_t propertyCount = 0;
    uint32_t size = 0;   // as last written or read
    uint32_t count = 0;  // as last written or read
    FMTID fmtid{};
    COmxDictionary dictionary;
    COmxByteName name;

private:
    IMalloc* allocator = nullptr;
};

class OMX_API COmxPropertySet {
public:
    explicit COmxPropertySet(COmxControl* control) : control(control) {}
    ~COmxPropertySet() { Shutdown(TRUE); }
    COmxPropertySet(const COmxPropertySet&) = delete;
    COmxPropertySet& operator=(const COmxPropertySet&) = delete;

    OMXRESULT Setup(DWORD clsid1, DWORD clsid2, DWORD clsid3, DWORD clsid4);
    OMXRESULT Shutdown(BOOL force);

    BOOL Read(IStream* stream);
    BOOL Read(COmxStream* stream);
    BOOL Write(IStream* stream);
    BOOL Write(COmxStream* stream);
    void DeleteMembers();

    // Single strings come as bytes and a byte count (VT_LPWSTR: characters and their count);
    // every other value in its stream data form. Types outside the stream format are refused.
    BOOL Set(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id, const void* data, DWORD type, DWORD length);
    OMXRESULT Get(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id, void* buffer, DWORD* type, DWORD bufferSize,
                  DWORD* size);
    void DeleteId(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id);

    BOOL SetSectionName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, const void* name, DWORD length);
    BOOL GetSectionName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, void* buffer, DWORD bufferSize, DWORD* size);
    BOOL SetPropertyName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD id, const void* name, DWORD length);
    BOOL GetPropertyId(DWORD f1, DWORD f2, DWORD f3, DWORD f4, DWORD* id, const void* name, DWORD length);
    void DeletePropertyName(DWORD f1, DWORD f2, DWORD f3, DWORD f4, const void* name, DWORD length);
    void DeleteNames(DWORD f1, DWORD f2, DWORD f3, DWORD f4);

    WORD GetByteOrder() const { return byteOrder; }
    WORD GetFormat() const { return format; }
    void SetFormat(WORD value) { format = value; }
    DWORD GetOSVersion() const { return osVersion; }
    void SetOSVersion(DWORD value) { osVersion = value; }
    const CLSID& GetClassId() const { return clsid; }

    COmxPropertySection* FindSection(const FMTID& fmtid);
    // Newest first.
    COmxListOf<COmxPropertySection, &COmxPropertySection::link>& Sections() { return sections; }
    uint16_t SectionCount() const { return sectionListCount; }

    COmxControl* const control;

private:
    COmxPropertySection* sectionOf(DWORD f1, DWORD f2, DWORD f3, DWORD f4);
    COmxPropertySection* addSection(const FMTID& fmtid);

    bool isSetUp = false;
    WORD byteOrder = 0;
    WORD format = 0;
    DWORD osVersion = 0;
    CLSID clsid{};
    DWORD sectionCount = 0;  // the header's count, kept up to date when writing
    COmxListOf<COmxPropertySection, &COmxPropertySection::link> sections;
    uint16_t sectionListCount = 0;
};
