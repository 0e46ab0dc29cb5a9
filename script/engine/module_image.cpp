// Module images: a loaded module written as records (header, name table, data area, code,
// auxiliary area, end) and read back, from either byte order, checked whole before any of its
// code runs. An image holds no addresses: run-time links are written as 0 and breakpoint
// markers as plain statement markers, so saving twice gives the same bytes.
#include "engine/module_image.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/breakpoint.h"
#include "engine/debugger.h"
#include "engine/image_records.h"
#include "engine/module_entries.h"
#include "engine/module_manager.h"
#include "engine/linker.h"
#include "engine/not_built.h"
#include "module/host_definition_records.h"
#include "module/member_bytes.h"
#include "module/module_records.h"
#include "runtime/exec_context.h"
#include "runtime/instruction_length.h"
#include "runtime/opcodes.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

constexpr uint16_t MaxPayload = 4092;
constexpr uint16_t MaxPiece = MaxPayload - 4;
constexpr uint16_t HeaderBytes = 300;
constexpr uint16_t MaxRecordType = 31;
constexpr uint16_t MaxPathChars = 260;
constexpr uint8_t FormatVersion = 3;
constexpr uint8_t FormatByte6 = 20;
constexpr uint8_t HeaderPublished = 0x02;
constexpr uint8_t Magic[4] = {'V', 'K', 'M', 'D'};
constexpr int32_t ImageCreateMode = file_open::write | file_open::create | file_open::shareExclusive;  // 21
constexpr int32_t ImageOpenMode = file_open::read | file_open::shareDenyWrite;                         // 32

enum RecordType : uint16_t {
    RecordHeader = 1,
    RecordEnd = 2,
    RecordNames = 3,
    RecordCode = 4,
    RecordData = 5,
    RecordAuxiliary = 7,
};

// Header fields by offset.
enum HeaderField : uint16_t {
    HeaderVersion = 4,
    HeaderZero = 5,
    HeaderTwenty = 6,
    HeaderFlags = 7,
    HeaderLanguage = 8,
    HeaderOwnName = 12,
    HeaderRecordCount = 14,
    HeaderCodeSize = 16,
    HeaderVariableSize = 18,
    HeaderAuxSize = 20,
    HeaderDataSize = 22,
    HeaderNameLength = 24,
    HeaderInitializer = 26,
    HeaderTerminator = 28,
    HeaderUseList = 30,
    HeaderLibraryList = 32,
    HeaderHostClassList = 34,
    HeaderConstantChain = 36,  // written for information
    HeaderBuckets = 40,
    HeaderCompareOption = 56,
    HeaderSymbolTables = 60,
};

// The record buffer of one save or load.
struct ImageBuffer {
    void* callbackRecord;
    uint16_t type;
    uint16_t length;
    uint8_t foreign;
    uint8_t payload[MaxPayload];
};

uint16_t swapped(uint16_t value) { return uint16_t(value >> 8 | value << 8); }

void swapWordAt(uint8_t* at) { std::swap(at[0], at[1]); }
void reverse4(uint8_t* at) {
    std::swap(at[0], at[3]);
    std::swap(at[1], at[2]);
}

// Freed when the entry's frame ends; no memory for it is 27.
ImageBuffer* allocateImageBuffer(Engine* engine, void* callbackRecord) {
    void* block =
        errorService(engine)->allocate(generalHeap, sizeof(ImageBuffer), alloc::frameOwned | alloc::nullOnFailure);
    if (!block) raiseError(engine, status::fileNotOpened);
    auto* buffer = static_cast<ImageBuffer*>(block);
    buffer->callbackRecord = callbackRecord;
    buffer->type = buffer->length = 0;
    buffer->foreign = 0;
    return buffer;
}

// ---- Writing --------------------------------------------------------------------------------

struct ImageWriter {
    Engine* engine;
    ImageWriteCallback write;
    ImageBuffer* buffer;

    void bytes(const void* data, uint32_t count) {
        if (write(buffer->callbackRecord, count, data) != count) raiseError(engine, status::imageShort);
    }
    void record(uint16_t type, const uint8_t* payload, uint16_t length) {
        uint8_t head[4] = {uint8_t(type), uint8_t(type >> 8), uint8_t(length), uint8_t(length >> 8)};
        bytes(head, 4);
        if (length) bytes(payload, length);
    }
    void area(uint16_t type, const uint8_t* area, uint32_t size) {
        for (uint32_t offset = 0; offset < size; offset += MaxPiece) {
            uint16_t piece = uint16_t(size - offset < MaxPiece ? size - offset : MaxPiece);
            writeWord(buffer->payload, uint16_t(offset));
            writeWord(buffer->payload + 2, 0);
            std::memcpy(buffer->payload + 4, area + offset, piece);
            record(type, buffer->payload, uint16_t(piece + 4));
        }
    }
};

void putTable(uint8_t* at, const SymbolTable& table) { std::memcpy(at, &table, sizeof table); }

void buildImageHeader(Engine* engine, const Module* m, uint8_t* h) {
    std::memset(h, 0, HeaderBytes);
    std::memcpy(h, Magic, 4);
    h[HeaderVersion] = FormatVersion;
    h[HeaderTwenty] = FormatByte6;
    h[HeaderFlags] = isPublishedModule(engine, m) ? HeaderPublished : 0;
    std::memcpy(h + HeaderLanguage, &m->languageStamp, 4);
    writeWord(h + HeaderOwnName, m->ownNameOffset);
    writeWord(h + HeaderRecordCount, m->recordCount);
    writeWord(h + HeaderCodeSize, m->codeSize);
    writeWord(h + HeaderVariableSize, m->variableSize);
    writeWord(h + HeaderAuxSize, m->auxSize);
    writeWord(h + HeaderDataSize, m->dataSize);
    writeWord(h + HeaderNameLength, m->nameTable.used);
    writeWord(h + HeaderInitializer, m->initProcedure);
    writeWord(h + HeaderTerminator, m->termProcedure);
    writeWord(h + HeaderUseList, m->useList);
    writeWord(h + HeaderLibraryList, m->libraryList);
    writeWord(h + HeaderHostClassList, m->hostClassList);
    writeWord(h + HeaderConstantChain, m->constantChain);
    for (int i = 0; i < NameTableBuckets; ++i) writeWord(h + HeaderBuckets + 2 * i, m->nameTable.buckets[i]);
    writeDword(h + HeaderCompareOption, m->compareOption);
    putTable(h + HeaderSymbolTables, m->procedureTable);
    putTable(h + HeaderSymbolTables + 60, m->importTable);
    putTable(h + HeaderSymbolTables + 120, m->typeTable);
    putTable(h + HeaderSymbolTables + 180, m->typeImportTable);
}

// A block that lives as long as the innermost frame (the entry's).
uint8_t* frameBlock(Engine* engine, uint32_t size) {
    return static_cast<uint8_t*>(errorService(engine)->allocate(generalHeap, size ? size : 1, alloc::frameOwned));
}

void saveModuleImage(Engine* engine, Module* module, ImageWriter& writer) {
    uint8_t header[HeaderBytes];
    buildImageHeader(engine, module, header);
    writer.record(RecordHeader, header, HeaderBytes);
    writer.area(RecordNames, module->nameTable.buffer, module->nameTable.used);

    // The data area without its run-time links.
    uint8_t* data = frameBlock(engine, module->dataSize);
    std::memcpy(data, module->dataArea, module->dataSize);
    for (uint32_t at = DataAreaStart; at < module->dataSize;) {
        uint16_t size = imageRecordSize(data + at, module->dataSize - at, false);
        if (!size || !passImageRecord(data + at, size, RecordPass::clearLinks))
            raiseError(engine, status::imageDamaged);
        at += size;
    }
    writer.area(RecordData, data, module->dataSize);

    // The code with its breakpoint markers as plain statement markers.
    uint8_t* code = frameBlock(engine, module->codeSize);
    if (module->codeSize) std::memcpy(code, module->codeArea, module->codeSize);
    for (uint32_t at = 0; at < module->codeSize;) {
        if (code[at] == opStatementBreakpoint) code[at] = opStatement;
        uint32_t length = instructionLengthWithin(code, at, module->codeSize);
        if (!length) break;
        at += length;
    }
    writer.area(RecordCode, code, module->codeSize);
    if (module->auxSize) writer.area(RecordAuxiliary, module->auxArea, module->auxSize);
    writer.record(RecordEnd, nullptr, 0);
}

// ---- Reading --------------------------------------------------------------------------------

struct ImageReader {
    Engine* engine;
    ImageReadCallback read;
    ImageBuffer* buffer;

    void bytes(void* data, uint32_t count) {
        if (read(buffer->callbackRecord, count, data) != count) raiseError(engine, status::imageShort);
    }
    void next() {
        uint8_t head[4];
        bytes(head, 4);
        buffer->type = readWord(head);
        buffer->length = readWord(head + 2);
        if (buffer->type > MaxRecordType || buffer->length > MaxPayload) raiseError(engine, status::imageDamaged);
        if (buffer->length) bytes(buffer->payload, buffer->length);
    }
};

// The header in the other byte order, converted in place.
void swapImageHeader(uint8_t* h) {
    reverse4(h);
    for (uint16_t at = HeaderOwnName; at <= HeaderConstantChain; at += 2) swapWordAt(h + at);
    for (int i = 0; i < NameTableBuckets; ++i) swapWordAt(h + HeaderBuckets + 2 * i);
    reverse4(h + HeaderCompareOption);
    for (int t = 0; t < 4; ++t) {
        uint8_t* table = h + HeaderSymbolTables + 60 * t;
        swapWordAt(table);
        for (int i = 0; i < 28; ++i) swapWordAt(table + 4 + 2 * i);
    }
}

constexpr uint16_t LoopStateBytes = 48;  // a For loop's hidden state
// Import entries: a variable whose type word has a second word (a member of an imported class),
// and another module's user type and script class, each a copy of the type or class record.
constexpr uint16_t RecordImportedTypedVariable = RecordFirstImport + 2;
constexpr uint16_t RecordImportedType = RecordLastImport - 1;
constexpr uint16_t RecordImportedClass = RecordLastImport;

// Bytes a scalar of that value type takes in a variable's cell (at most the cell).
uint16_t scalarBytes(uint8_t type) {
    switch (type) {
        case 2:   // Integer
        case 11:  // Boolean
            return 2;
        case 3:  // Long
        case 4:  // Single
            return 4;
        default:
            return 8;
    }
}

// Bitmaps of where records, names and instructions start.
struct Starts {
    std::vector<bool> at;
    explicit Starts(uint32_t size) : at(size + 1, false) {}
    bool has(uint32_t offset) const { return offset < at.size() && at[offset]; }
};

class ImageChecker {
public:
    ImageChecker(Engine* engine, Module* module)
        : engine_(engine),
          m_(module),
          records_(module->dataSize),
          copies_(module->dataSize),
          names_(module->nameTable.used),
          instructions_(module->codeSize) {}

    void damaged() const { raiseError(engine_, status::imageDamaged); }
    void require(bool condition) const {
        if (!condition) damaged();
    }

    // Entries from offset 0, one after the other, each ending with a zero unit; bucket chains
    // lead only to entries.
    void walkNames() {
        const NameTable& t = m_->nameTable;
        for (uint32_t at = 0; at < t.used;) {
            require(at + 8 <= t.used);
            uint32_t length = readWord(t.buffer + at + 2);
            uint32_t size = 4 * (length / 2) + 8;
            require(at + size <= t.used && readWord(t.buffer + at + 4 + 2 * length) == 0);
            names_.at[at + 4] = true;
            at += size;
        }
        for (uint32_t at = 0; at < t.used;) {
            uint16_t next = readWord(t.buffer + at);
            require(next == NoName || names_.has(next + 4u));
            at += 4 * (readWord(t.buffer + at + 2) / 2) + 8;
        }
        for (uint16_t head : t.buckets) require(head == NoName || names_.has(head + 4u));
    }

    // Every record from offset 4 to the used size, converted or with its links cleared.
    void walkData(bool foreign) {
        uint8_t* data = m_->dataArea;
        uint32_t size = m_->dataSize;
        for (uint32_t at = DataAreaStart; at < size;) {
            uint16_t length = imageRecordSize(data + at, size - at, foreign);
            require(length != 0);
            require(passImageRecord(data + at, length, foreign ? RecordPass::convertOrder : RecordPass::clearLinks));
            records_.at[at] = true;
            uint16_t kind = readWord(data + at);
            // Code and tables name an import entry by the copy of the definition's record behind its head.
            if (kind >= RecordFirstImport && kind <= RecordLastImport && length > ImportHeadSize)
                copies_.at[at + ImportHeadSize] = true;
            // An imported property's write half is called by its own offset.
            if (kind == RecordImportedProperty && length == ImportHeadSize + PropertyRecordSize)
                copies_.at[at + ImportHeadSize + ProcedureRecordSize] = true;
            // So is the write half of a property of the module (an assignment's frame names it).
            if (kind == RecordProperty && length >= PropertyRecordSize) copies_.at[at + ProcedureRecordSize] = true;
            if (kind == RecordConstantValue) constantChain_ = uint16_t(at);
            if (kind == RecordFunction || kind == RecordSub || kind == RecordProperty)
                noteLocalArea(readWord(data + at + ProcedureLocalSize));
            if (kind == RecordProperty) noteLocalArea(readWord(data + at + ProcedureRecordSize + ProcedureLocalSize));
            at += length;
        }
    }

    void walkCode() {
        uint8_t* code = m_->codeArea;
        uint32_t size = m_->codeSize;
        for (uint32_t at = 0; at < size;) {
            uint8_t op = code[at];
            require(op < OpcodeCount && opcodeTable[op].layout[0] != 'X');
            uint32_t length = instructionLengthWithin(code, at, size);
            require(length != 0);
            if (op == opStatementBreakpoint) code[at] = opStatement;
            instructions_.at[at] = true;
            at += length;
        }
        for (uint32_t at = 0; at < size; at += instructionLength(code + at)) checkOperands(code, at);
    }

    void checkLinks() {
        const uint8_t* data = m_->dataArea;
        for (uint32_t at = DataAreaStart; at < m_->dataSize; ++at) {
            if (!records_.at[at]) continue;
            RecordLinks links;
            imageRecordLinks(data + at, links);
            for (uint8_t i = 0; i < links.recordCount; ++i) requireRecord(links.records[i]);
            for (uint8_t i = 0; i < links.nameCount; ++i) requireName(links.names[i]);
            if (links.nameList) requireNameList(links.nameList);
            for (uint8_t i = 0; i < links.tableCount; ++i) {
                SymbolTable table;
                std::memcpy(&table, data + at + links.tables[i], sizeof table);
                requireTable(table);
            }
            if (links.blobLength) require(uint32_t(links.blobOffset) + links.blobLength <= m_->auxSize);
            for (uint8_t i = 0; i < links.codeCount; ++i)
                require(instructions_.has(links.codePositions[i]) || m_->codeSize == 0);
            checkVariables(uint16_t(at));
            checkTypeWords(uint16_t(at));
            checkLayout(uint16_t(at));
        }
    }

    // The members of a user type or class lie inside its storage size, a derived class's after
    // its base's: the run time lays out and copies records by these sizes. The module's own
    // types and classes and the copies behind its import entries alike.
    void checkLayout(uint16_t at) const {
        uint16_t kind = recordKind(m_, at);
        if (kind == RecordImportedType || kind == RecordImportedClass) {
            if (!copies_.has(uint16_t(at + ImportHeadSize))) return;
            at = uint16_t(at + ImportHeadSize);
            kind = recordKind(m_, at);
        }
        if (kind != RecordUserType && kind != RecordScriptClass) return;
        uint32_t size = recordWord(m_, at, TypeStorageSize);
        uint32_t start = 0;
        if (kind == RecordScriptClass) {
            uint16_t base = recordWord(m_, at, ClassBase);
            if (base) {
                require(isRecordOrCopy(base, RecordScriptClass, RecordImportedClass));
                start = recordWord(m_, base, TypeStorageSize);
            }
        }
        SymbolTable members;
        std::memcpy(&members, m_->dataArea + at + TypeMembers, sizeof members);
        uint16_t member = members.first;
        for (uint32_t steps = m_->dataSize / 2; member != 0 && steps; --steps) {
            requireRecord(member);
            uint16_t variable = memberVariable(member);
            if (variable) {
                uint32_t offset = recordWord(m_, variable, VariableStorage);
                require(offset >= start && offset + memberBytes(variable) <= size);
            }
            member = recordWord(m_, member, HeadNextInList);
        }
    }

    // The variable record of a member: itself, or the copy behind its import entry; 0 for a
    // member without storage.
    uint16_t memberVariable(uint16_t member) const {
        uint16_t kind = recordKind(m_, member);
        if (kind >= RecordFirstImport && kind <= RecordLastImport && records_.has(member)) {
            uint16_t copy = uint16_t(member + ImportHeadSize);
            return copies_.has(copy) && recordKind(m_, copy) == RecordVariable ? copy : 0;
        }
        return kind == RecordVariable ? member : 0;
    }

    // Bytes a member takes in its layout: a fixed array its elements, any other its cell.
    uint32_t memberBytes(uint16_t variable) const {
        uint16_t type = recordWord(m_, variable, HeadType);
        uint16_t flags = recordWord(m_, variable, HeadFlags);
        uint16_t second = recordWord(m_, variable, VariableTypeRecord);
        if ((type & DeclaredArray) && !(flags & SymbolDynamicArray)) {
            uint16_t shape = recordWord(m_, variable, VariableArrayShape);
            require(records_.has(shape) && recordKind(m_, shape) == RecordArrayShape);
            return shapeElements(shape) * recordWord(m_, shape, ShapeElementSize);
        }
        if (memberSizeFromTypeRecord(type, second)) require(isUserType(second));
        return memberCellBytes(m_, type, second);
    }

    uint32_t shapeElements(uint16_t shape) const {
        uint32_t elements = 1;
        for (uint16_t i = 0, n = recordWord(m_, shape, ShapeDimensions); i < n; ++i) {
            elements *= recordWord(m_, shape, uint16_t(ShapeBounds + 4 * i + 2));
            require(elements <= MaxAreaBytes);
        }
        return elements;
    }

    // What the run time reads through a variable's second words: a record's type, a class,
    // a fixed array's shape; a shape's element type. Variables of this module, members of its
    // types and classes, and the copies of other modules' members it imports alike.
    void checkTypeWords(uint16_t at) const {
        uint16_t kind = recordKind(m_, at);
        if (kind == RecordArrayShape) {
            uint16_t type = recordWord(m_, at, ShapeElementType);
            uint16_t extra = recordWord(m_, at, ShapeElementExtra);
            if ((type & DeclaredUserType) && !(type & DeclaredFixedText)) require(isUserType(extra));
            require(recordWord(m_, at, ShapeElementSize) == arrayElementBytes(m_, type, extra));
            return;
        }
        if (kind == RecordImportedTypedVariable)
            at = uint16_t(at + ImportHeadSize);
        else if (kind != RecordVariable)
            return;
        uint16_t type = recordWord(m_, at, HeadType);
        uint16_t flags = recordWord(m_, at, HeadFlags);
        uint16_t extra = recordWord(m_, at, VariableTypeRecord);
        if ((type & DeclaredUserType) && !(type & DeclaredFixedText))
            require(isUserType(extra) || (extra == 0 && (type & (DeclaredArray | DeclaredList))));
        if ((type & DeclaredScriptClass) && extra)
            require(isRecordOrCopy(extra, RecordScriptClass, RecordImportedClass));
        // Dynamic arrays and array parameters keep a dimension count there instead.
        if ((type & DeclaredArray) && !(flags & SymbolDynamicArray) && (flags & StorageClassMask) != StorageParameter) {
            uint16_t shape = recordWord(m_, at, VariableArrayShape);
            require(records_.has(shape) && recordKind(m_, shape) == RecordArrayShape);
        }
    }

    // A record of that kind: the module's own, or the copy behind the head of an import entry
    // of `entryKind` (another module's type or class as this module imports it).
    bool isRecordOrCopy(uint16_t at, uint16_t kind, uint16_t entryKind) const {
        if (records_.has(at)) return recordKind(m_, at) == kind;
        if (!copies_.has(at) || at < DataAreaStart + ImportHeadSize) return false;
        uint16_t head = uint16_t(at - ImportHeadSize);
        return records_.has(head) && recordKind(m_, head) == entryKind && recordKind(m_, at) == kind;
    }
    bool isUserType(uint16_t at) const { return isRecordOrCopy(at, RecordUserType, RecordImportedType); }

    // A variable lies inside its storage: a module-level one inside the variable area, a local
    // inside its procedure's local area; each with its cell, its fixed text, its record's storage
    // or its fixed array's elements.
    void checkVariables(uint16_t at) const {
        if (isVariable(at, StorageModule))
            require(recordWord(m_, at, VariableStorage) + variableBytes(at) <= m_->variableSize);
        uint16_t kind = recordKind(m_, at);
        if (kind == RecordFunction || kind == RecordSub) checkLocals(at);
        if (kind == RecordFunction) checkHandOver(at);
        if (kind == RecordProperty) {
            checkLocals(at);
            checkLocals(uint16_t(at + ProcedureRecordSize));
        }
    }

    // A record result is handed over in a module-level record of the result's type: callers
    // read it there by that type's size.
    void checkHandOver(uint16_t function) const {
        uint16_t handOver = recordWord(m_, function, ProcedureResultHandOver);
        if (!handOver) return;
        uint16_t result = recordWord(m_, function, ProcedureFirstLocal);
        require(records_.has(handOver) && isVariable(handOver, StorageModule) && records_.has(result) &&
                (recordWord(m_, handOver, HeadType) & DeclaredUserType) &&
                recordWord(m_, handOver, HeadType) == recordWord(m_, result, HeadType) &&
                recordWord(m_, handOver, VariableTypeRecord) == recordWord(m_, result, VariableTypeRecord));
    }

    void checkLocals(uint16_t procedure) const {
        uint32_t localSize = (recordWord(m_, procedure, ProcedureLocalSize) + 15u) & ~15u;
        uint16_t at = recordWord(m_, procedure, ProcedureFirstLocal);
        // Links lead only to records, but may go round: no list is longer than the records are many.
        for (uint32_t steps = m_->dataSize / 2; at != 0 && steps; --steps, at = recordWord(m_, at, HeadNextInList)) {
            require(records_.has(at));
            if (isVariable(at, StorageLocal))
                require(recordWord(m_, at, VariableStorage) + variableBytes(at) <= localSize);
        }
    }

    bool isVariable(uint16_t at, uint16_t storageClass) const {
        uint16_t kind = recordKind(m_, at);
        if (kind != RecordVariable && kind != RecordAliasVariable && kind != RecordLoopState) return false;
        uint16_t flags = recordWord(m_, at, HeadFlags);
        return (flags & StorageClassMask) == storageClass && !(flags & SymbolDefinedElsewhere);
    }

    uint32_t variableBytes(uint16_t at) const {
        uint16_t kind = recordKind(m_, at);
        uint16_t type = recordWord(m_, at, HeadType);
        uint32_t bytes = kind == RecordLoopState ? LoopStateBytes : CellBytes;
        if (type & DeclaredFixedText) bytes = (2u * recordWord(m_, at, VariableTypeRecord) + 15u) & ~15u;
        if ((type & DeclaredUserType) && !(type & (DeclaredArray | DeclaredList))) {
            uint16_t record = recordWord(m_, at, VariableTypeRecord);
            require(isUserType(record));
            bytes = (recordWord(m_, record, TypeStorageSize) + 15u) & ~15u;
        }
        if (kind == RecordVariable && (type & DeclaredArray)) {
            uint16_t shape = recordWord(m_, at, VariableArrayShape);
            require(shape == 0 || records_.has(shape));
            if (shape && recordKind(m_, shape) == RecordArrayShape)
                bytes = (shapeElements(shape) * recordWord(m_, shape, ShapeElementSize) + 15u) & ~15u;
        }
        return bytes;
    }

    void checkHeaderOffsets() {
        require(names_.has(m_->ownNameOffset));
        requireProcedure(m_->initProcedure);
        requireProcedure(m_->termProcedure);
        requireKind(m_->useList, RecordUseEntry);
        requireKind(m_->libraryList, RecordLibrary);
        requireKind(m_->hostClassList, RecordHostClass);
        for (const SymbolTable* table : {&m_->procedureTable, &m_->importTable, &m_->typeTable, &m_->typeImportTable})
            requireTable(*table);
    }

    uint16_t constantChain() const { return constantChain_; }

private:
    void requireRecord(uint16_t offset) const { require(offset == 0 || records_.has(offset) || copies_.has(offset)); }
    void requireName(uint16_t offset) const { require(offset == NoName || offset == 0 || names_.has(offset)); }
    // A list record of names: each of its names in the name table.
    void requireNameList(uint16_t offset) const {
        requireKind(offset, RecordDefinition);
        uint16_t count = recordWord(m_, offset, NameListCount);
        require(uint32_t(offset) + nameListSize(count) <= m_->dataSize);
        for (uint16_t i = 0; i < count; ++i) requireName(recordWord(m_, offset, uint16_t(NameListFirst + 2 * i)));
    }
    void requireKind(uint16_t offset, uint16_t kind) const {
        require(offset == 0 || (records_.has(offset) && recordKind(m_, offset) == kind));
    }
    void requireProcedure(uint16_t offset) const {
        require(offset == 0 || (records_.has(offset) &&
                                (recordKind(m_, offset) == RecordFunction || recordKind(m_, offset) == RecordSub)));
    }
    void requireTable(const SymbolTable& table) const {
        requireRecord(table.first);
        requireRecord(table.last);
        requireChainEnds(table.first, HeadNextInList);
        for (const SymbolBucket& bucket : table.buckets) {
            requireRecord(bucket.first);
            requireRecord(bucket.last);
            requireChainEnds(bucket.first, HeadNextInBucket);
        }
    }
    // Walks of a table follow its chains to their end: a chain that goes round is refused.
    void requireChainEnds(uint16_t at, uint16_t link) const {
        uint32_t steps = m_->dataSize / 2;
        for (; at != 0 && steps; --steps) {
            requireRecord(at);
            at = recordWord(m_, at, link);
        }
        require(at == 0);
    }
    void requireTarget(const uint8_t* code, uint32_t operandAt) const {
        int32_t target = int32_t(operandAt) + 2 + int16_t(readWord(code + operandAt));
        require(target >= 0 && instructions_.has(uint32_t(target)) && uint32_t(target) < m_->codeSize);
    }
    // Jump targets are instructions; record and name operands are records and names; a stored
    // Value lies inside the data area.
    void checkOperands(const uint8_t* code, uint32_t at) const {
        uint8_t op = code[at];
        if (op == opPushModuleScalar || op == opRefModuleScalar)
            require(readWord(code + at + 2) + uint32_t(scalarBytes(code[at + 1])) <= m_->variableSize);
        // The procedure an instruction belongs to is not recorded: no local area is larger.
        if (op == opPushLocalScalar || op == opRefLocalScalar)
            require(readWord(code + at + 2) + uint32_t(scalarBytes(code[at + 1])) <= largestLocalArea_);
        if (op == opPushStoredValue) {
            uint32_t value = readWord(code + at + 1);
            require(value >= DataAreaStart && value + sizeof(Value) <= m_->dataSize);
        }
        uint32_t operand = at + 1;
        for (const char* letter = opcodeTable[op].layout; *letter; ++letter) {
            switch (*letter) {
                case 'j':
                    requireTarget(code, operand);
                    break;
                case 'r':
                    requireRecord(readWord(code + operand));
                    break;
                case 'n':
                    requireName(readWord(code + operand));
                    break;
                case 'T':
                    for (uint32_t i = 0, n = code[operand]; i < n; ++i) requireTarget(code, operand + 1 + 2 * i);
                    break;
                default:
                    break;
            }
            operand += uint32_t(operandLetterBytes(*letter));
        }
    }

    Engine* engine_;
    Module* m_;
    Starts records_;
    Starts copies_;  // the records behind import entries' heads, and the write halves of properties
    Starts names_;
    Starts instructions_;
    void noteLocalArea(uint16_t bytes) {
        uint32_t rounded = (bytes + 15u) & ~15u;
        if (rounded > largestLocalArea_) largestLocalArea_ = rounded;
    }

    uint16_t constantChain_ = 0;
    uint32_t largestLocalArea_ = 0;
};

uint16_t headerWord(const uint8_t* h, uint16_t at) { return readWord(h + at); }

void takeTable(SymbolTable& table, const uint8_t* at) { std::memcpy(&table, at, sizeof table); }

// A module with the header's areas, on no list; every size checked first.
Module* createImageModule(Engine* engine, const uint8_t* h) {
    uint16_t code = headerWord(h, HeaderCodeSize);
    uint16_t variables = headerWord(h, HeaderVariableSize);
    uint16_t aux = headerWord(h, HeaderAuxSize);
    uint16_t data = headerWord(h, HeaderDataSize);
    uint16_t names = headerWord(h, HeaderNameLength);
    for (uint16_t size : {code, variables, aux, data, names})
        if (size > MaxAreaBytes) raiseError(engine, status::imageDamaged);
    if (data < DataAreaStart || names == 0) raiseError(engine, status::imageDamaged);
    Module* module = createModuleWithAreas(engine, ModuleAreas{code, variables, data, names, aux}, nullptr);
    // Parts of the names the image does not carry read as zeros, as the other areas do.
    std::memset(module->nameTable.buffer, 0, names);
    return module;
}

// Copies the header's fields into the module and reads the area records up to the end record.
void readImageBody(ImageReader& reader, Module* m, const uint8_t* h) {
    bool foreign = reader.buffer->foreign;
    m->ownNameOffset = headerWord(h, HeaderOwnName);
    m->recordCount = headerWord(h, HeaderRecordCount);
    std::memcpy(&m->languageStamp, h + HeaderLanguage, 4);
    m->codeSize = headerWord(h, HeaderCodeSize);
    m->variableSize = headerWord(h, HeaderVariableSize);
    m->dataSize = headerWord(h, HeaderDataSize);
    m->initProcedure = headerWord(h, HeaderInitializer);
    m->termProcedure = headerWord(h, HeaderTerminator);
    m->useList = headerWord(h, HeaderUseList);
    m->libraryList = headerWord(h, HeaderLibraryList);
    m->hostClassList = headerWord(h, HeaderHostClassList);
    for (int i = 0; i < NameTableBuckets; ++i) m->nameTable.buckets[i] = headerWord(h, uint16_t(HeaderBuckets + 2 * i));
    takeTable(m->procedureTable, h + HeaderSymbolTables);
    takeTable(m->importTable, h + HeaderSymbolTables + 60);
    takeTable(m->typeTable, h + HeaderSymbolTables + 120);
    takeTable(m->typeImportTable, h + HeaderSymbolTables + 180);
    m->compareOption = h[HeaderCompareOption];

    for (;;) {
        reader.next();
        ImageBuffer& b = *reader.buffer;
        if (b.type == RecordEnd) break;
        uint8_t* area;
        uint32_t areaSize;
        switch (b.type) {
            case RecordNames:
                area = m->nameTable.buffer;
                areaSize = m->nameTable.used;
                break;
            case RecordCode:
                area = m->codeArea;
                areaSize = m->codeSize;
                break;
            case RecordData:
                area = m->dataArea;
                areaSize = m->dataSize;
                break;
            case RecordAuxiliary:
                area = m->auxArea;
                areaSize = m->auxSize;
                break;
            default:
                continue;  // a record type this reader has no use for
        }
        if (b.length < 4) raiseError(reader.engine, status::imageDamaged);
        uint16_t offset = readWord(b.payload);
        if (foreign) offset = swapped(offset);
        uint32_t piece = b.length - 4u;
        if (uint32_t(offset) + piece > areaSize) raiseError(reader.engine, status::imageDamaged);
        if (piece) std::memcpy(area + offset, b.payload + 4, piece);
    }
}

// The module's contents checked and made its own: names, records and code walked, links
// inside their areas, run-time links and breakpoint markers cleared.
void checkImageModule(Engine* engine, Module* m, bool foreign) {
    if (foreign) swapNameTable(&m->nameTable);
    ImageChecker checker(engine, m);
    checker.walkNames();
    checker.walkData(foreign);
    checker.walkCode();
    checker.checkLinks();
    checker.checkHeaderOffsets();
    m->constantChain = checker.constantChain();
    m->name = reinterpret_cast<char16_t*>(m->nameTable.buffer + m->ownNameOffset);
    resetLoadedModuleLinks(m);
}

// Takes a loaded module that failed back off the lists and frees it.
void discardLoadedModule(Engine* engine, Module* module) {
    releaseModuleVariables(engine, module);
    unlinkModule(engine, module);
    unpublishModule(engine, module);
    if (engine->currentModule == module) engine->currentModule = engine->globalModule;
    dropModuleBreakpoints(engine, module);
    destroyModule(module);
}

// ---- Files ------------------------------------------------------------------------------------

struct ImageFile {
    FileService* files;
    FileHandle handle;
};

uint32_t readFileForImage(void* record, uint32_t count, void* buffer) {
    auto* file = static_cast<ImageFile*>(record);
    int32_t read = file->files->readFile(file->handle, buffer, count);
    return read < 0 ? 0 : uint32_t(read);
}

uint32_t writeFileForImage(void* record, uint32_t count, const void* buffer) {
    auto* file = static_cast<ImageFile*>(record);
    int32_t written = file->files->writeFile(file->handle, buffer, count);
    return written < 0 ? 0 : uint32_t(written);
}

// The path with the default image extension when it has none, in host form; false when it does
// not fit.
bool imagePath(Engine* engine, const char16_t* path, char* hostPath, size_t capacity) {
    std::u16string full(path);
    size_t separator = full.find_last_of(u"/\\");
    size_t dot = full.find_last_of(u'.');
    if (dot == std::u16string::npos || (separator != std::u16string::npos && dot < separator))
        for (const char* p = DefaultImageExtension; *p; ++p) full.push_back(char16_t(*p));
    if (full.size() >= MaxPathChars) return false;
    // Each 16-bit character takes at most two bytes of the host's form here.
    if (2 * full.size() + 2 > capacity) return false;
    return engine->fileNameConverter->convertTerminated(full.c_str(), hostPath, charset::engine, charset::hostNative) >=
           0;
}

}  // namespace

ApiStatus saveModuleImageToStream(Engine* engine, Module* module, ImageWriteCallback write, void* record) {
    if (!engine) return status::badArgument;
    if (!write) return saveModuleImageToFile(engine, module, static_cast<const char16_t*>(record));
    if (!isLoadedModule(engine, module)) return status::badArgument;
    return runTrapped(errorService(engine), [&] {
        ImageWriter writer{engine, write, allocateImageBuffer(engine, record)};
        saveModuleImage(engine, module, writer);
    });
}

ApiStatus saveModuleImageToFile(Engine* engine, Module* module, const char16_t* path) {
    if (!engine || !path) return status::badArgument;
    if (!isLoadedModule(engine, module)) return status::badArgument;
    char hostPath[MaxPathChars * 2 + 2] = {};
    if (!imagePath(engine, path, hostPath, sizeof hostPath)) return status::badArgument;
    FileService* files = engine->services->files;
    FileHandle handle = files->openFile(hostPath, ImageCreateMode);
    if (handle <= 0) return status::fileNotOpened;
    ImageFile file{files, handle};
    ApiStatus result = status::trapped;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        result = engine->operations->saveModuleImageToStream(engine, module, &writeFileForImage, &file);
    });
    files->closeFile(handle);
    if (trapped) result = status::trapped;
    // A file that holds no whole image is no image: it goes.
    if (result != status::ok) files->deleteFile(hostPath);
    return result;
}

ApiStatus loadImage(Engine* engine, ImageReadCallback read, void* record, uint32_t hostData, uint32_t options,
                    const char16_t* name, Module** moduleAddress, bool runTopLevelCode) {
    if (!engine || !moduleAddress) return status::badArgument;
    *moduleAddress = nullptr;
    Module* module = nullptr;
    bool linked = false;
    ApiStatus result = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        ImageBuffer* buffer = allocateImageBuffer(engine, record);
        ImageReader reader{engine, read, buffer};
        reader.next();
        if (buffer->type != RecordHeader || buffer->length != HeaderBytes) raiseError(engine, status::imageDamaged);
        uint8_t header[HeaderBytes];
        std::memcpy(header, buffer->payload, HeaderBytes);
        if (std::memcmp(header, Magic, 4) != 0) {
            swapImageHeader(header);
            if (std::memcmp(header, Magic, 4) != 0) raiseError(engine, status::imageDamaged);
            buffer->foreign = 1;
        }
        if (header[HeaderVersion] != FormatVersion || header[HeaderZero] != 0 || header[HeaderTwenty] != FormatByte6)
            raiseError(engine, status::imageVersion);

        module = createImageModule(engine, header);
        module->hostData = hostData;
        readImageBody(reader, module, header);
        checkImageModule(engine, module, buffer->foreign);

        if (name && name[0]) setModuleName(module, name, charset::engine);
        if (Module* loaded = lookupModule(engine, module->name)) {
            if (options & image_option::replace)
                unloadModule(engine, loaded, false);
            else if (!(options & image_option::sideBySide))
                raiseError(engine, status::moduleLoaded);
        }
        // The host's classes are checked before any of the module's code runs.
        if (ApiStatus classes = registerModuleClasses(module)) raiseError(engine, classes);
        linkModule(engine, module);
        linked = true;
        if (header[HeaderFlags] & HeaderPublished) publishModule(engine, module);
        if (module->codeSize == 0) module->flags |= ModuleTopLevelDone;
        if (runTopLevelCode && !(module->flags & ModuleTopLevelDone)) {
            module->flags |= ModuleTopLevelDone;
            if (uint16_t ran = runCurrentContext(engine, module, 0, 0)) result = ran;
        }
    });
    if (trapped) result = trapped;
    if (result != status::ok) {
        if (module && linked)
            discardLoadedModule(engine, module);
        else if (module) {
            // Lists an image names were never bound to anything; they may not even be records.
            module->libraryList = module->useList = module->hostClassList = 0;
            destroyModule(module);
        }
        return result;
    }
    *moduleAddress = module;
    return status::ok;
}

ApiStatus loadModuleImage(Engine* engine, ImageReadCallback read, void* record, uint32_t hostData, uint32_t options,
                          const void* name, int32_t charset, Module** moduleAddress) {
    if (!engine || !moduleAddress) return status::badArgument;
    if (!read) {
        if (!name) return status::badArgument;
        return loadModuleImageFromFile(engine, name, charset, hostData, options, moduleAddress);
    }
    char16_t text[MaxModuleNameChars + 1] = {};
    if (name) nameFromHost(engine, name, charset, text, MaxModuleNameChars);
    return loadImage(engine, read, record, hostData, options, name ? text : nullptr, moduleAddress, true);
}

ApiStatus loadModuleImageFromStream(Engine* engine, ImageReadCallback read, void* record, uint32_t hostData,
                                    uint32_t options, Module** moduleAddress) {
    if (!engine) return status::badArgument;
    if (!read) return loadModuleImageFromFile(engine, record, charset::engine, hostData, options, moduleAddress);
    return engine->operations->loadModuleImage(engine, read, record, hostData, options, nullptr, charset::engine,
                                               moduleAddress);
}

ApiStatus loadModuleImageFromFile(Engine* engine, const void* path, int32_t charset, uint32_t hostData,
                                  uint32_t options, Module** moduleAddress) {
    if (!engine || !path || !moduleAddress) return status::badArgument;
    char16_t text[MaxPathChars + 1] = {};
    nameFromHost(engine, path, charset, text, MaxPathChars);
    char hostPath[MaxPathChars * 2 + 2] = {};
    if (!text[0] || !imagePath(engine, text, hostPath, sizeof hostPath)) return status::badArgument;
    FileService* files = engine->services->files;
    FileHandle handle = engine->searchPath
                            ? files->openAlongPath(hostPath, ImageOpenMode, engine->searchPath, nullptr, 0)
                            : files->openFile(hostPath, ImageOpenMode);
    if (handle <= 0) return status::fileNotOpened;
    char16_t base[MaxModuleNameChars + 1] = {};
    pathBaseName(text, base, MaxModuleNameChars);
    ImageFile file{files, handle};
    ApiStatus result = status::trapped;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        result = engine->operations->loadModuleImage(engine, &readFileForImage, &file, hostData, options, base,
                                                     charset::engine, moduleAddress);
    });
    files->closeFile(handle);
    return trapped ? status::trapped : result;
}

}  // namespace vkscript
