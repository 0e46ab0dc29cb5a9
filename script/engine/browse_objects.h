// What the browse kinds share inside the library: the internal part of every object (its link
// among the engine's live objects and a note of what it stands on), the base table and its
// defaults, creation, the stand check, and the type-text and description routines.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "runtime/exec_context.h"
#include "runtime/object_head.h"
#include "vkscript/browse.h"

namespace vkscript {

// What an object stands on, noted when its cursor is placed: when any of it went or changed
// (a module unloaded or recompiled, a context deleted or run on) the object answers 35.
struct BrowseStand {
    Module* module = nullptr;
    uint8_t* dataArea = nullptr;
    uint8_t* codeArea = nullptr;
    uint16_t recordCount = 0;
    uint16_t codeSize = 0;
    ExecContext* context = nullptr;
    const uint8_t* pc = nullptr;
    uint16_t top = 0;
    uint16_t frameOffset = 0;
    // An object instance: it must still be on its registry's rings, attached and of its class
    // (a block freed and made again for another object is not taken for it).
    ObjectHead* object = nullptr;
    Module* objectClassModule = nullptr;
    uint16_t objectClassRecord = 0;
    uint32_t objectKind = 0;
};

struct BrowseCursor : BrowseObject {
    BrowseObject* nextLive;  // the engine's live objects
    uint32_t totalSize;
    BrowseStand stand;
};

// The base class's answers, the table every class starts from.
BrowseOperationTable baseBrowseTable();

// Creation in the fixed order: result cleared by the caller's checks, then inside a trapping
// frame the zero-filled block, its table and kind, the character set and the kind's
// initialisation; the object is stored even when that gives a status. A trapped error destroys
// the partial object: 18 (or the error's number with numberOnTrap).
template <class Kind, class Init>
ApiStatus createBrowseObject(Engine* engine, const BrowseOperationTable* table, int32_t kind, int32_t charset,
                             BrowseObject** result, Init&& init, bool numberOnTrap = false);
ApiStatus createBrowseBlock(Engine* engine, uint32_t size, const BrowseOperationTable* table, int32_t kind,
                            int32_t charset, BrowseObject** result, ApiStatus (*init)(BrowseObject*, void*),
                            void* argument, bool numberOnTrap);

template <class Kind, class Init>
ApiStatus createBrowseObject(Engine* engine, const BrowseOperationTable* table, int32_t kind, int32_t charset,
                             BrowseObject** result, Init&& init, bool numberOnTrap) {
    auto call = [](BrowseObject* object, void* argument) -> ApiStatus {
        return (*static_cast<Init*>(argument))(static_cast<Kind*>(object));
    };
    return createBrowseBlock(engine, sizeof(Kind), table, kind, charset, result, call, &init, numberOnTrap);
}

// The engine holds this object (made by it and not yet released).
bool isLiveBrowseObject(Engine* engine, const BrowseObject* object);
// Engine teardown: objects the host left are freed.
void freeBrowseObjects(Engine& engine);

// Module held by the engine (on one of its lists, or one of its own modules).
bool isHeldModule(Engine* engine, const Module* module);
// The context handle of the creators and descriptions: null when it gives none of the engine's.
ExecContext* contextOfHandle(Engine* engine, uintptr_t handle);
bool isHeldContext(Engine* engine, const ExecContext* context);

// Notes what the cursor stands on; gone() is true once that went or changed.
void standOnModule(BrowseCursor* object, Module* module);
void standOnContext(BrowseCursor* object, ExecContext* context);
void standOnObject(BrowseCursor* object, ObjectHead* instance);
bool gone(BrowseObject* object);
// The object is one the engine's registry holds, found without reading through the pointer.
bool isRegistryObject(Engine* engine, const void* object);

// A member browser over the value of the object's current element (openValueMembers once the
// kind is one that has values).
ApiStatus openMembersOfValue(BrowseObject* object, BrowseObject** result);
// The same over a script or host object Value (kind 12).
ApiStatus openObjectMembers(BrowseObject* object, const Value* value, uint32_t options, BrowseObject** result);
ApiStatus createClassBrowser(Engine* engine, Module* module, uint16_t record, uint32_t options, int32_t charset,
                             BrowseObject** result);  // 148
ApiStatus createObjectScopeBrowser(Engine* engine, void* object, uint32_t options, int32_t charset,
                                   BrowseObject** result);  // 152
ApiStatus createRecordValueBrowser(Engine* engine, Module* module, uint16_t record, void* instance, uint32_t options,
                                   int32_t charset, BrowseObject** result);  // 153
// The class browser of a registered host class (entry 148) and the member browser of an object
// or record Value (entries 152, 153).
ApiStatus callHostClassById(Engine* engine, const GUID* classId, uint32_t options, int32_t charset,
                            BrowseObject** result);  // 139
ApiStatus invokeObjectValue(Engine* engine, Value* value, uint32_t options, int32_t charset,
                            BrowseObject** result);  // 179

// The filter and category tables of the symbol kinds.
uint32_t symbolPassesFilter(uint16_t options, Module* module, uint16_t record);
uint32_t symbolCategoryOf(Module* module, uint16_t record, bool walksScriptClass);

// Texts in the host's set: a null text stays null; the engine-form copy is released.
char16_t* textForHost(BrowseObject* object, char16_t* text);

// A record's name as a new engine string, null when it has none (or for kind 19, its third word).
char16_t* recordName(Module* module, uint16_t record);
const char16_t* recordNameChars(Module* module, uint16_t record);

// A host class's default member (its method record, 0 for none) and the text it is named by.
uint16_t hostDefaultMember(Module* module, uint16_t classRecord);
const char16_t* defaultMemberNameChars(Engine* engine);

// Full types and type texts.
uint32_t fullType(uint16_t typeWord, uint16_t extra, bool flag);
uint32_t recordFullType(Module* module, uint16_t record);
char16_t* typeNameString(Engine* engine, uint16_t typeWord, Module* module, uint16_t extra,
                         const GUID* const* identifiers);
char16_t* recordTypeText(Module* module, uint16_t record);
// Template n of the type descriptions formatted with a number or a text.
char16_t* templateWithNumber(Engine* engine, uint32_t n, int32_t number);
char16_t* templateWithText(Engine* engine, uint32_t n, const char16_t* text);

// The class kinds of descriptions from those of member browsers (the one mapping).
uint32_t descriptionClassKind(int32_t browserClassKind);
int32_t browserClassKindOfRecord(uint16_t recordKind);
ApiStatus describeHostClass(Engine* engine, const GUID* classId, void* description);  // 138
ApiStatus describeMember(Engine* engine, Module* memberModule, uint16_t member, Module* classModule,
                         uint16_t classRecord, void* description);  // 135

// A description block the engine holds (zero-filled; null when memory ran out); entry 129 frees it.
void* allocateDescription(Engine* engine, uint32_t size);

// Description entries the kinds fill through (engine-held arguments checked by each).
ApiStatus describeModule(Engine* engine, Module* module, void* description);                        // 130
ApiStatus describeContext(Engine* engine, uintptr_t context, void* description);                    // 131
ApiStatus describeFrame(Engine* engine, uintptr_t context, uintptr_t frame, void* description);     // 132
ApiStatus describeProcedure(Engine* engine, Module* module, uint32_t selector, void* description);  // 133
ApiStatus describeVariable(Engine* engine, Module* module, uint16_t record, void* description);     // 134
ApiStatus releaseDescription(Engine* engine, void* description);                                    // 129
ApiStatus releaseBrowseObject(Engine* engine, BrowseObject* object);                                // 140
void* typeNameForHost(Engine* engine, Module* module, uint32_t fullType, int32_t charset);          // 136
const GUID* classIdentifierOfRecord(Engine* engine, Module* module, uint16_t record);               // 137

// Creators.
ApiStatus createModuleBrowser(Engine* engine, uint32_t lists, int32_t charset, BrowseObject** result);  // 141
ApiStatus createDependencyBrowser(Engine* engine, Module* module, uint32_t mode, int32_t charset,
                                  BrowseObject** result);                                                  // 142
ApiStatus createContextBrowser(Engine* engine, uint32_t options, int32_t charset, BrowseObject** result);  // 143
ApiStatus createFrameBrowser(Engine* engine, uintptr_t context, uint32_t options, int32_t charset,
                             BrowseObject** result);  // 144
ApiStatus createSymbolBrowser(Engine* engine, Module* module, uint32_t options, int32_t charset,
                              BrowseObject** result);  // 145
ApiStatus createTypeSymbolBrowser(Engine* engine, Module* module, uint32_t options, int32_t charset,
                                  BrowseObject** result);  // 146
ApiStatus createRecordMemberBrowser(Engine* engine, Module* module, uint16_t record, uint32_t options, int32_t charset,
                                    BrowseObject** result);  // 147
ApiStatus createLocalsBrowser(Engine* engine, uintptr_t context, uintptr_t frame, uint32_t options, int32_t charset,
                              BrowseObject** result);  // 149

ApiStatus createArrayElementBrowser(Engine* engine, const Value* array, int32_t charset,
                                    BrowseObject** result);                                              // 150
ApiStatus describeArray(Engine* engine, const Value* array, void* description);                          // 154
ApiStatus createListElementBrowser(Engine* engine, void* list, int32_t charset, BrowseObject** result);  // 155
ApiStatus describeList(Engine* engine, void* list, void* description);                                   // 156

// 151: the elements of a host object of a collection class.
ApiStatus createCollectionBrowser(Engine* engine, void* object, int32_t charset, BrowseObject** result);

// The bytes of a description, little-endian.
inline void putWord(void* at, uint32_t offset, uint16_t value) {
    auto* p = static_cast<uint8_t*>(at) + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
inline void putDword(void* at, uint32_t offset, uint32_t value) {
    putWord(at, offset, uint16_t(value));
    putWord(at, offset + 2, uint16_t(value >> 16));
}
inline void putPointer(void* at, uint32_t offset, const void* value) {
    putDword(at, offset, uint32_t(reinterpret_cast<uintptr_t>(value)));
}

}  // namespace vkscript
