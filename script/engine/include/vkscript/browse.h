// Browse objects: a debugging host's cursors over what an engine holds (modules, symbols,
// contexts, frames, locals, container elements, members). Each stands on one element, answers
// about it through its table of 38 operations and moves on; the host ends it with entry 140.
// Texts handed out are new engine strings (the host releases them with entry 14); with a host
// character set other than 1 they come converted. An object whose module, context, object or
// container went answers 35 (texts and pointers null) and can still be released.
#pragma once
#include <cstdint>

#include "platform/guid.h"
#include "vkscript/api_status.h"

namespace vkscript {

struct Engine;
struct Module;
struct ExecContext;
struct Value;
struct BrowseOperationTable;

// Kind numbers (kindOf).
enum BrowseKind : int32_t {
    BrowseModules = 1,
    BrowseDependencies = 2,
    BrowseContexts = 3,
    BrowseFrames = 4,
    BrowseSymbols = 5,
    BrowseTypeSymbols = 6,
    BrowseRecordMembers = 7,
    BrowseClassMembers = 8,
    BrowseLocals = 10,
    BrowseRecordValueMembers = 11,
    BrowseObjectMembers = 12,
    BrowseArrayElements = 13,
    BrowseListElements = 14,
    BrowseCollectionElements = 15,
};

// The common head of every browse object.
struct BrowseObject {
    const BrowseOperationTable* operations;
    Engine* engine;
    uint16_t valid;  // 1 while the cursor stands on an element
    int32_t kind;
    int32_t hostCharset;  // 1: texts in the engine's own 16-bit form
    uint16_t options;
};

using BrowseStatusOp = ApiStatus (*)(BrowseObject* self);
using BrowseWordOp = uint32_t (*)(BrowseObject* self);
using BrowseModuleOp = Module* (*)(BrowseObject* self);
using BrowseContextOp = ExecContext* (*)(BrowseObject* self);
using BrowsePointerOp = void* (*)(BrowseObject* self);
using BrowseEngineOp = Engine* (*)(BrowseObject* self);
using BrowseTextOp = char16_t* (*)(BrowseObject* self);
using BrowseValueOp = ApiStatus (*)(BrowseObject* self, Value* value);
using BrowseLocationOp = ApiStatus (*)(BrowseObject* self, Module** module, uint16_t* offset);
using BrowseDefinitionOp = void (*)(BrowseObject* self, Module** module, uint16_t* offset);
using BrowseSetTextOp = ApiStatus (*)(BrowseObject* self, const void* text);
using BrowseDescribeOp = ApiStatus (*)(BrowseObject* self, void** description);
using BrowseOpenOp = ApiStatus (*)(BrowseObject* self, BrowseObject** result);
using BrowseSeekOp = ApiStatus (*)(BrowseObject* self, const char16_t* name);
using BrowseIndexOp = ApiStatus (*)(BrowseObject* self, int16_t* index);
using BrowseDestroyOp = BrowseObject* (*)(BrowseObject* self, uint32_t option);
using BrowseAcceptsOp = uint32_t (*)(BrowseObject* self, uint16_t recordOffset);

// The same 38 positions in every class.
struct BrowseOperationTable {
    BrowseStatusOp next;                         // 0: 0, or 33 at the end
    BrowseStatusOp restart;                      // 1: the creation's first element again
    BrowseWordOp atEnd;                          // 2: 1 without a current element
    BrowseEngineOp engineOf;                     // 3
    BrowseWordOp categoryOfElement;              // 4
    BrowseWordOp kindOf;                         // 5
    BrowseLocationOp locationOfElement;          // 6: 0 when module and offset are both known, else 18
    BrowseModuleOp moduleOfElement;              // 7
    BrowseContextOp contextOfElement;            // 8
    BrowsePointerOp frameOfElement;              // 9
    BrowseLocationOp definitionLocationChecked;  // 10: 0 when both results are nonzero, else 18
    BrowseTextOp nameForHost;                    // 11: position 29 in the host's set
    BrowseTextOp typeTextForHost;                // 12: position 34 in the host's set
    BrowseTextOp containerTextForHost;           // 13: position 35 in the host's set
    BrowseTextOp valueText;                      // 14: the value as text in the host's set
    BrowseWordOp typeOfElement;                  // 15: a full type (word, extra in the high half)
    BrowseValueOp getValue;                      // 16
    BrowseValueOp setValue;                      // 17
    BrowseSetTextOp setValueFromText;            // 18: text in the host's set
    BrowseWordOp elementIsCollection;            // 19
    BrowseDescribeOp describeElement;            // 20: release with entry 129
    BrowseOpenOp openValueMembers;               // 21: a member browser over the element's value
    BrowsePointerOp containerRecord;             // 22
    BrowseSeekOp seekElement;                    // 23: a name in the engine's form
    BrowseWordOp lineOfElement;                  // 24: a frame's statement number
    BrowseIndexOp getIndex;                      // 25: [dimensions, index 1, index 2, ...]
    BrowseIndexOp setIndex;                      // 26: [unread, index 1, index 2, ...]
    BrowseStatusOp reserved27;                   // 27: 32
    BrowseDestroyOp destroy;                     // 28: option bit 0 frees the block
    BrowseTextOp nameOfElement;                  // 29: engine form
    BrowseWordOp offsetOfElement;                // 30
    BrowsePointerOp recordOfElement;             // 31
    BrowseDefinitionOp definitionLocation;       // 32
    BrowsePointerOp ownerRecord;                 // 33
    BrowseTextOp typeText;                       // 34: engine form
    BrowseTextOp containerText;                  // 35: engine form (container or module name)
    BrowseModuleOp typeModule;                   // 36
    BrowseAcceptsOp acceptsElement;              // 37
};
static_assert(sizeof(BrowseOperationTable) == 38 * sizeof(void*));

// Element categories of the kinds that answer a constant.
namespace browse_category {
inline constexpr uint32_t module = 64;
inline constexpr uint32_t context = 65;
inline constexpr uint32_t frame = 66;
inline constexpr uint32_t arrayElement = 71;
inline constexpr uint32_t listElement = 72;
inline constexpr uint32_t collectionElement = 73;
}  // namespace browse_category

// Context handles of the creators and descriptions.
inline constexpr uintptr_t currentContextHandle = 0;
inline constexpr uintptr_t defaultContextHandle = 1;
inline constexpr uintptr_t noContextHandle = 3;
inline constexpr uintptr_t currentFrameHandle = 1;

// Element descriptions: byte layouts, the engine at 0 and the type at 4 (16-bit).
enum DescriptionType : uint16_t {
    DescribesModule = 0,
    DescribesContext = 1,
    DescribesFrame = 2,
    DescribesVariable = 3,
    DescribesProcedure = 4,
    DescribesHostClass = 5,
    DescribesMember = 6,
    DescribesArray = 7,
    DescribesList = 8,
};
namespace description_size {
inline constexpr uint32_t module = 24;
inline constexpr uint32_t context = 30;
inline constexpr uint32_t frame = 28;
inline constexpr uint32_t variable = 28;
inline constexpr uint32_t procedure = 300;
inline constexpr uint32_t hostClass = 90;
inline constexpr uint32_t member = 330;
}  // namespace description_size

// Creators (each stores the new object at its result, cleared first, even when the first element
// is missing: 33 with valid 0).
using CreateModuleBrowserEntry = ApiStatus (*)(Engine* engine, uint32_t lists, int32_t charset, BrowseObject** result);
using CreateDependencyBrowserEntry = ApiStatus (*)(Engine* engine, Module* module, uint32_t mode, int32_t charset,
                                                   BrowseObject** result);
using CreateContextBrowserEntry = ApiStatus (*)(Engine* engine, uint32_t options, int32_t charset,
                                                BrowseObject** result);
using CreateFrameBrowserEntry = ApiStatus (*)(Engine* engine, uintptr_t context, uint32_t options, int32_t charset,
                                              BrowseObject** result);
using CreateSymbolBrowserEntry = ApiStatus (*)(Engine* engine, Module* module, uint32_t options, int32_t charset,
                                               BrowseObject** result);
using CreateRecordMemberBrowserEntry = ApiStatus (*)(Engine* engine, Module* module, uint16_t record, uint32_t options,
                                                     int32_t charset, BrowseObject** result);
using CreateLocalsBrowserEntry = ApiStatus (*)(Engine* engine, uintptr_t context, uintptr_t frame, uint32_t options,
                                               int32_t charset, BrowseObject** result);
// Members of a class or type (from its record, or a variable's declared class); options: 1..3
// data members, 4 methods, 8 events.
using CreateClassBrowserEntry = ApiStatus (*)(Engine* engine, Module* module, uint16_t record, uint32_t options,
                                              int32_t charset, BrowseObject** result);
// Members of a script or host object instance (not kept alive by the browser: one that goes or
// is detached answers 35).
using CreateObjectScopeBrowserEntry = ApiStatus (*)(Engine* engine, void* object, uint32_t options, int32_t charset,
                                                    BrowseObject** result);
using CreateRecordValueBrowserEntry = ApiStatus (*)(Engine* engine, Module* module, uint16_t record, void* instance,
                                                    uint32_t options, int32_t charset, BrowseObject** result);
using CreateArrayElementBrowserEntry = ApiStatus (*)(Engine* engine, const Value* array, int32_t charset,
                                                     BrowseObject** result);
using CreateListElementBrowserEntry = ApiStatus (*)(Engine* engine, void* list, int32_t charset, BrowseObject** result);
// The elements of a host object of a collection class; the browser holds one reference on it.
using CreateCollectionBrowserEntry = ApiStatus (*)(Engine* engine, void* object, int32_t charset,
                                                   BrowseObject** result);

// The class browser (148) of the host class registered under an identifier: 23 when none is.
using CallHostClassByIdEntry = ApiStatus (*)(Engine* engine, const GUID* classId, uint32_t options, int32_t charset,
                                             BrowseObject** result);
// The member browser of the object (152) or record (153) a Value holds or references; a Value in
// the host's object form is converted in place first (entry 20).
using InvokeObjectValueEntry = ApiStatus (*)(Engine* engine, Value* value, uint32_t options, int32_t charset,
                                             BrowseObject** result);

// Descriptions and type texts.
using DescribeArrayEntry = ApiStatus (*)(Engine* engine, const Value* array, void* description);
using DescribeListEntry = ApiStatus (*)(Engine* engine, void* list, void* description);
using ReleaseDescriptionEntry = ApiStatus (*)(Engine* engine, void* description);
using DescribeModuleEntry = ApiStatus (*)(Engine* engine, Module* module, void* description);
using DescribeContextEntry = ApiStatus (*)(Engine* engine, uintptr_t context, void* description);
using DescribeFrameEntry = ApiStatus (*)(Engine* engine, uintptr_t context, uintptr_t frame, void* description);
// selector: 0 the module's initializer, 1 its terminator, else a record offset; module 1: the
// current context's.
using DescribeProcedureEntry = ApiStatus (*)(Engine* engine, Module* module, uint32_t selector, void* description);
using DescribeVariableEntry = ApiStatus (*)(Engine* engine, Module* module, uint16_t record, void* description);
using DescribeMemberEntry = ApiStatus (*)(Engine* engine, Module* memberModule, uint16_t member, Module* classModule,
                                          uint16_t classRecord, void* description);
using DescribeHostClassEntry = ApiStatus (*)(Engine* engine, const GUID* classId, void* description);
// module null: the engine's global module.
using TypeNameForHostEntry = void* (*)(Engine* engine, Module* module, uint32_t fullType, int32_t charset);
using ClassIdentifierOfRecordEntry = const GUID* (*)(Engine* engine, Module* module, uint16_t record);

}  // namespace vkscript
