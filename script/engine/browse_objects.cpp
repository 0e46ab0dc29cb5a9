// Browse objects as a family: the base table and its defaults, creation in its fixed order, the
// engine's list of live objects (host handles are checked against it), the stand check that
// turns an object whose ground went into one that answers 35, texts for the host, the element
// description dispatch and the release of descriptions and objects.
#include "engine/browse_objects.h"

#include "core/error_raise.h"
#include "engine/module_manager.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// The refusing defaults fill table entries that a kind does not support, so calls through the
// table need no null test. Each returns a plain refusal or an empty value and reads nothing from
// the object.
ApiStatus refuseStatus(BrowseObject*) { return status::notFound; }
// The answer comes from the valid flag alone. createBrowseBlock clears that flag, so an object
// whose init leaves it at 0 reads as being at its end.
uint32_t atEndDefault(BrowseObject* self) { return self->valid ? 0 : 1; }
Engine* engineOfDefault(BrowseObject* self) { return self->engine; }
uint32_t zeroWord(BrowseObject*) { return 0; }
uint32_t kindOfDefault(BrowseObject* self) { return uint32_t(self->kind); }
Module* noModule(BrowseObject*) { return nullptr; }
ExecContext* noContext(BrowseObject*) { return nullptr; }
void* noPointer(BrowseObject*) { return nullptr; }
char16_t* noText(BrowseObject*) { return nullptr; }
uint32_t noType(BrowseObject*) { return 10; }
ApiStatus refuseValue(BrowseObject*, Value*) { return status::notFound; }
ApiStatus refuseSeek(BrowseObject*, const char16_t*) { return status::notFound; }
ApiStatus refuseIndex(BrowseObject*, int16_t*) { return status::badArgument; }
ApiStatus refuseArgument(BrowseObject*) { return status::badArgument; }
uint32_t acceptsNothing(BrowseObject*, uint16_t) { return 0; }
// Either output pointer may be null here. The ones given are cleared, so
// definitionLocationCheckedDefault sees null and 0 and reports notFound.
void noDefinition(BrowseObject*, Module** module, uint16_t* offset) {
    if (module) *module = nullptr;
    if (offset) *offset = 0;
}

// Builds the location from two table entries, so a kind that overrides moduleOfElement and
// offsetOfElement gets this one without further work. Both output pointers are required.
ApiStatus locationOfElementDefault(BrowseObject* self, Module** module, uint16_t* offset) {
    if (!module || !offset) return status::badArgument;
    *module = self->operations->moduleOfElement(self);
    *offset = uint16_t(self->operations->offsetOfElement(self));
    // Offset 0 counts as no location: a module with offset 0 yields notFound. The outputs have
    // been written by then, so the status decides whether they mean anything.
    return *module && *offset ? status::ok : status::notFound;
}

// Wraps the unchecked definitionLocation entry and turns an empty answer into a status. It calls
// through the table, so a kind that overrides only definitionLocation changes this result too.
ApiStatus definitionLocationCheckedDefault(BrowseObject* self, Module** module, uint16_t* offset) {
    if (!module || !offset) return status::badArgument;
    self->operations->definitionLocation(self, module, offset);
    return *module && *offset ? status::ok : status::notFound;
}

// textForHost takes over the string it is given and may release it. The nameOfElement, typeText
// and containerText entries must therefore return a string that can be given away, or null.
char16_t* nameForHostDefault(BrowseObject* self) { return textForHost(self, self->operations->nameOfElement(self)); }
char16_t* typeTextForHostDefault(BrowseObject* self) { return textForHost(self, self->operations->typeText(self)); }
char16_t* containerTextForHostDefault(BrowseObject* self) {
    return textForHost(self, self->operations->containerText(self));
}

// Declared ahead because the base table needs their addresses, while their bodies use the
// description helpers and gone, which come later.
ApiStatus describeElementDefault(BrowseObject* self, void** description);
ApiStatus openValueMembersDefault(BrowseObject* self, BrowseObject** result);

// Resources of a kind go first (none in the base); option bit 0 frees the block.
BrowseObject* destroyDefault(BrowseObject* self, uint32_t option) {
    // Read into a local first, because the object is no longer readable once its block is freed.
    Engine* engine = self->engine;
    auto* cursor = static_cast<BrowseCursor*>(self);
    if (option & 1) {
        if (engine) {
            // The walk holds the address of the link rather than the object, so removing the first
            // entry and removing a later one are the same assignment. In a list A, B, C, removing
            // B writes C into A's nextLive.
            for (BrowseObject** at = &engine->browseObjects; *at; at = &static_cast<BrowseCursor*>(*at)->nextLive)
                if (*at == self) {
                    *at = cursor->nextLive;
                    break;
                }
            // Runs after the unlinking, so the live list does not keep an entry that points to a
            // freed block.
            errorService(engine)->freeBlock(self);
        }
        return nullptr;
    }
    // With bit 0 clear the object stays linked and allocated, and the caller gets it back.
    return self;
}

// Descriptions carry a hidden head: the next description the engine holds.
struct DescriptionHead {
    DescriptionHead* next;
    // Bytes handed out behind the head, not counting the head itself.
    uint32_t size;
};

}  // namespace

// Returned by value, so a caller can replace entries in its own copy without touching another
// kind's table.
BrowseOperationTable baseBrowseTable() {
    // Empty initialisation leaves an entry that is not assigned below as null. A new table entry
    // needs a default here, since callers in this file use entries without testing them.
    BrowseOperationTable t{};
    t.next = refuseStatus;
    t.restart = refuseStatus;
    t.atEnd = atEndDefault;
    t.engineOf = engineOfDefault;
    t.categoryOfElement = zeroWord;
    t.kindOf = kindOfDefault;
    t.locationOfElement = locationOfElementDefault;
    t.moduleOfElement = noModule;
    t.contextOfElement = noContext;
    t.frameOfElement = noPointer;
    t.definitionLocationChecked = definitionLocationCheckedDefault;
    t.nameForHost = nameForHostDefault;
    t.typeTextForHost = typeTextForHostDefault;
    t.containerTextForHost = containerTextForHostDefault;
    t.valueText = noText;
    t.typeOfElement = noType;
    t.getValue = refuseValue;
    t.setValue = refuseValue;
    t.setValueFromText = [](BrowseObject*, const void*) -> ApiStatus { return status::notFound; };
    t.elementIsCollection = zeroWord;
    t.describeElement = describeElementDefault;
    t.openValueMembers = openValueMembersDefault;
    t.containerRecord = noPointer;
    t.seekElement = refuseSeek;
    t.lineOfElement = zeroWord;
    t.getIndex = refuseIndex;
    t.setIndex = refuseIndex;
    t.reserved27 = refuseArgument;
    t.destroy = destroyDefault;
    t.nameOfElement = noText;
    t.offsetOfElement = zeroWord;
    t.recordOfElement = noPointer;
    t.definitionLocation = noDefinition;
    t.ownerRecord = noPointer;
    t.typeText = noText;
    t.containerText = noText;
    t.typeModule = noModule;
    t.acceptsElement = acceptsNothing;
    return t;
}

// Allocates, links and initialises an object inside one trap. The size must cover at least a
// BrowseCursor, because its fields are written here. The table is kept by pointer and must outlive
// the object. On a trap or lack of memory *result is left untouched.
ApiStatus createBrowseBlock(Engine* engine, uint32_t size, const BrowseOperationTable* table, int32_t kind,
                            int32_t charset, BrowseObject** result, ApiStatus (*init)(BrowseObject*, void*),
                            void* argument, bool numberOnTrap) {
    // These three live outside the lambda so that the code after the trap can tell how far
    // creation got.
    BrowseObject* object = nullptr;
    ApiStatus initStatus = status::ok;
    bool noMemory = false;
    uint16_t trappedNumber = runTrapped(errorService(engine), [&] {
        object = static_cast<BrowseObject*>(
            errorService(engine)->allocate(generalHeap, size, alloc::kept | alloc::zeroFill | alloc::nullOnFailure));
        // nullOnFailure makes the allocator answer null here, so lack of memory is carried out
        // through the flag and not through a trap number.
        if (!object) {
            noMemory = true;
            return;
        }
        // The table goes in before init runs, since both init and the cleanup after a trap may
        // call through it.
        object->operations = table;
        object->valid = 0;
        object->kind = kind;
        object->hostCharset = charset;
        auto* cursor = static_cast<BrowseCursor*>(object);
        cursor->totalSize = size;
        // Linked first so that destroy finds it should the initialisation be trapped.
        object->engine = engine;
        cursor->nextLive = static_cast<BrowseCursor*>(engine->browseObjects);
        engine->browseObjects = object;
        initStatus = init(object, argument);
        // Set again after init, so the field holds the engine whatever init wrote to the block.
        // destroy and gone both depend on it.
        object->engine = engine;
    });
    if (noMemory) return status::trapped;
    if (trappedNumber) {
        // The object is already linked, so destroy with bit 0 both unlinks and frees it. A null
        // object means the trap came before the allocation returned.
        if (object) object->operations->destroy(object, 1);
        // The caller chooses whether the trap's own number comes through or is flattened to
        // notFound.
        return numberOnTrap ? trappedNumber : status::notFound;
    }
    *result = object;
    // An init that returns an error without trapping still leaves a linked object in *result. The
    // caller then holds both the error and an object to release.
    return initStatus;
}

// Compares addresses and does not read through the object pointer, so a handle can be tested
// before anything in it is touched.
bool isLiveBrowseObject(Engine* engine, const BrowseObject* object) {
    if (!engine || !object) return false;
    for (BrowseObject* at = engine->browseObjects; at; at = static_cast<BrowseCursor*>(at)->nextLive)
        if (at == object) return true;
    return false;
}

// Empties both engine lists. Each round takes the current head and must remove it, either through
// destroy or by hand, or the loop would not end.
void freeBrowseObjects(Engine& engine) {
    while (engine.browseObjects) {
        BrowseObject* object = engine.browseObjects;
        // Each object gets its own trap, so one failing destroy does not keep the rest from being
        // freed.
        runTrapped(errorService(&engine), [&] { object->operations->destroy(object, 1); });
        if (engine.browseObjects == object) {  // a destroy that failed still lets go of the block
            engine.browseObjects = static_cast<BrowseCursor*>(object)->nextLive;
            errorService(&engine)->freeBlock(object);
        }
    }
    while (engine.browseDescriptions) {
        auto* head = static_cast<DescriptionHead*>(engine.browseDescriptions);
        // The next link is read before the block that contains it is freed.
        engine.browseDescriptions = head->next;
        errorService(&engine)->freeBlock(head);
    }
}

// The handle is looked up in the live list before its table is used, so an unknown or already
// released object gets badArgument.
ApiStatus releaseBrowseObject(Engine* engine, BrowseObject* object) {
    if (!engine || !isLiveBrowseObject(engine, object)) return status::badArgument;
    uint16_t trapped = runTrapped(errorService(engine), [&] { object->operations->destroy(object, 1); });
    // A trap may come before or after destroy unlinked the object. Only if it is still in the list
    // is it unlinked and freed here; otherwise the block is left alone.
    if (trapped && isLiveBrowseObject(engine, object)) {
        for (BrowseObject** at = &engine->browseObjects; *at; at = &static_cast<BrowseCursor*>(*at)->nextLive)
            if (*at == object) {
                *at = static_cast<BrowseCursor*>(object)->nextLive;
                break;
            }
        errorService(engine)->freeBlock(object);
    }
    // notFound here reports that destroy trapped. The object has left the list all the same, so a
    // second release gives badArgument.
    return trapped ? status::notFound : status::ok;
}

// ---- Descriptions --------------------------------------------------------------------------

void* allocateDescription(Engine* engine, uint32_t size) {
    // One block holds the head and the zero-filled description. With 8-byte pointers the head
    // takes 16 bytes, so a size of 40 asks for 56 bytes and the caller receives the address 16
    // bytes in.
    auto* head = static_cast<DescriptionHead*>(errorService(engine)->allocate(
        generalHeap, sizeof(DescriptionHead) + size, alloc::kept | alloc::zeroFill | alloc::nullOnFailure));
    if (!head) return nullptr;
    head->size = size;
    head->next = static_cast<DescriptionHead*>(engine->browseDescriptions);
    engine->browseDescriptions = head;
    // Steps over the head. releaseDescription makes the same step to recognise the pointer, so the
    // two must stay in agreement.
    return head + 1;
}

// Accepts only the exact pointer that allocateDescription returned. A pointer into the middle of a
// description, or one already released, matches no entry and gives badArgument.
ApiStatus releaseDescription(Engine* engine, void* description) {
    if (!engine || !description) return status::badArgument;
    // The first link is the engine's untyped field and the later ones are the typed next fields,
    // hence the cast to walk both as one kind of link.
    for (void** at = &engine->browseDescriptions; *at;
         at = reinterpret_cast<void**>(&static_cast<DescriptionHead*>(*at)->next)) {
        auto* head = static_cast<DescriptionHead*>(*at);
        if (head + 1 != description) continue;
        *at = head->next;
        // The head is already out of the list, so a trap while freeing cannot leave an entry that
        // freeBrowseObjects would free again.
        uint16_t trapped = runTrapped(errorService(engine), [&] { errorService(engine)->freeBlock(head); });
        return trapped ? status::notFound : status::ok;
    }
    return status::badArgument;
}

namespace {

// Works in two stages: the kind picks a size and a fill function, then allocation and filling run
// together in a trap. *description stays null unless everything succeeds.
ApiStatus describeElementDefault(BrowseObject* self, void** description) {
    if (!description || !self->engine) return status::badArgument;
    *description = nullptr;
    // Must come before the table entries are asked for modules, contexts or records, since these
    // may no longer exist once the ground has changed.
    if (gone(self)) return status::notLive;
    Engine* engine = self->engine;
    const BrowseOperationTable& ops = *self->operations;
    uint32_t size = 0;
    // A plain function pointer, so the lambdas below cannot capture and receive the object as
    // their first argument. Each case that reaches the allocation has set both size and fill.
    ApiStatus (*fill)(BrowseObject*, void*) = nullptr;
    switch (self->kind) {
        case BrowseModules:
        case BrowseDependencies:
            size = description_size::module;
            fill = [](BrowseObject* s, void* d) {
                return describeModule(s->engine, s->operations->moduleOfElement(s), d);
            };
            break;
        case BrowseContexts:
            size = description_size::context;
            fill = [](BrowseObject* s, void* d) {
                // The context pointer is passed on as a handle, the same form contextOfHandle
                // accepts for an ordinary context.
                ExecContext* context = s->operations->contextOfElement(s);
                return context ? describeContext(s->engine, reinterpret_cast<uintptr_t>(context), d)
                               : status::badArgument;
            };
            break;
        case BrowseFrames:
            size = description_size::frame;
            fill = [](BrowseObject* s, void* d) {
                ExecContext* context = s->operations->contextOfElement(s);
                if (!context) return status::badArgument;
                return describeFrame(s->engine, reinterpret_cast<uintptr_t>(context),
                                     reinterpret_cast<uintptr_t>(s->operations->frameOfElement(s)), d);
            };
            break;
        case BrowseLocals:
            size = description_size::variable;
            fill = [](BrowseObject* s, void* d) {
                return describeVariable(s->engine, s->operations->moduleOfElement(s),
                                        uint16_t(s->operations->offsetOfElement(s)), d);
            };
            break;
        case BrowseSymbols:
        case BrowseTypeSymbols: {
            // A symbol's kind of description depends on its record, so the record is read before a
            // size can be chosen. For example, a RecordSub leads to the procedure size and
            // describeProcedure, while a record kind not listed below is refused.
            auto* record = static_cast<const uint8_t*>(ops.recordOfElement(self));
            if (!record) return status::notFound;
            uint16_t kind = readWord(record + HeadKind);
            if (kind == RecordVariable || kind == RecordHostVariable) {
                size = description_size::variable;
                fill = [](BrowseObject* s, void* d) {
                    return describeVariable(s->engine, s->operations->moduleOfElement(s),
                                            uint16_t(s->operations->offsetOfElement(s)), d);
                };
            } else if (kind == RecordFunction || kind == RecordSub || kind == RecordProperty ||
                       kind == RecordHostProcedure) {
                size = description_size::procedure;
                fill = [](BrowseObject* s, void* d) {
                    return describeProcedure(s->engine, s->operations->moduleOfElement(s),
                                             s->operations->offsetOfElement(s), d);
                };
            } else if (kind == RecordHostClass) {
                size = description_size::hostClass;
                fill = [](BrowseObject* s, void* d) {
                    // The record is fetched again because the lambda cannot capture the pointer
                    // found above.
                    auto* r = static_cast<const uint8_t*>(s->operations->recordOfElement(s));
                    return describeHostClass(s->engine, reinterpret_cast<const GUID*>(r + HostClassId), d);
                };
            } else {
                return status::notFound;
            }
            break;
        }
        case BrowseClassMembers:
        case BrowseRecordValueMembers:
        case BrowseObjectMembers:
            size = description_size::member;
            fill = [](BrowseObject* s, void* d) {
                // A member needs two locations: its own module and offset, and the class that
                // defines it. These start as null and 0 and are filled by definitionLocation,
                // which returns no status.
                Module* classModule = nullptr;
                uint16_t classRecord = 0;
                s->operations->definitionLocation(s, &classModule, &classRecord);
                return describeMember(s->engine, s->operations->moduleOfElement(s),
                                      uint16_t(s->operations->offsetOfElement(s)), classModule, classRecord, d);
            };
            break;
        // Refused before anything is allocated, so no cleanup is needed.
        case BrowseRecordMembers:
        case BrowseArrayElements:
        case BrowseListElements:
            return status::notFound;
        default:
            // Relies on the order of the kind constants: a kind beyond BrowseListElements is out
            // of range, while a lower one without a case is merely not found.
            return self->kind > BrowseListElements ? status::outOfRange : status::notFound;
    }
    // Declared outside the trap so that a block whose filling was interrupted can still be
    // released below.
    void* block = nullptr;
    ApiStatus result = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        block = allocateDescription(engine, size);
        if (!block) {
            // Lack of memory is reported with the same status that createBrowseBlock uses for it.
            result = status::trapped;
            return;
        }
        result = fill(self, block);
    });
    // A trap overrides whatever result was set, because the fill may have stopped halfway.
    if (trapped) result = status::notFound;
    if (result != status::ok) {
        // Unlinks the block as well as freeing it, so a failed description does not remain in the
        // engine's list.
        if (block) releaseDescription(engine, block);
        return result;
    }
    *description = block;
    return status::ok;
}

// Member browsers over a value are not part of this build: the kinds that have no value members
// are refused here, the others get "not available".
ApiStatus openValueMembersDefault(BrowseObject* self, BrowseObject** result) {
    if (!result || !self->engine) return status::badArgument;
    *result = nullptr;
    int32_t kind = self->kind;
    // The comparisons depend on the order of the kind constants. This test comes before gone, so
    // an unsuitable kind gets badArgument even when its ground has changed.
    if (kind == BrowseTypeSymbols || kind == BrowseRecordMembers || kind < BrowseSymbols ||
        kind > BrowseCollectionElements)
        return status::badArgument;
    if (gone(self)) return status::notLive;
    return openMembersOfValue(self, result);
}

}  // namespace

// ---- What an object stands on --------------------------------------------------------------

bool isHeldModule(Engine* engine, const Module* module) {
    // Only the address of the module is compared; its fields are not read. That lets gone ask
    // about a module that may already have been freed.
    if (!engine || !module) return false;
    if (module == engine->globalModule || module == engine->definitionsModule || module == engine->currentModule)
        return true;
    // The module lists have separate link fields, so each is walked through its own. Being found
    // in one of them is enough.
    for (Module* at = engine->allModules.first; at; at = at->allModulesLink.next)
        if (at == module) return true;
    for (Module* at = engine->publishedModules.first; at; at = at->publishedLink.next)
        if (at == module) return true;
    for (Module* at = engine->compilingModules.first; at; at = at->compilingLink.next)
        if (at == module) return true;
    return false;
}

bool isHeldContext(Engine* engine, const ExecContext* context) {
    if (!engine || !context) return false;
    for (ExecContext* at = engine->firstContext; at; at = at->nextContext)
        if (at == context) return true;
    // The default and current contexts count as held even when the list does not contain them.
    return context == engine->defaultContext || context == engine->currentContext;
}

// The reserved handle values are tested before the number is treated as an address. Null can mean
// noContextHandle, an unknown handle or an engine slot that is empty, so callers cannot tell these
// apart.
ExecContext* contextOfHandle(Engine* engine, uintptr_t handle) {
    if (!engine) return nullptr;
    switch (handle) {
        case currentContextHandle:
            return engine->currentContext;
        case defaultContextHandle:
            return engine->defaultContext;
        case noContextHandle:
            return nullptr;
        default: {
            auto* context = reinterpret_cast<ExecContext*>(handle);
            return isHeldContext(engine, context) ? context : nullptr;
        }
    }
}

// Records the module with a copy of its areas and sizes, which gone later compares with the live
// values. A null module means the object does not stand on one, and gone then ignores the copied
// fields.
void standOnModule(BrowseCursor* object, Module* module) {
    BrowseStand& s = object->stand;
    s.module = module;
    if (!module) return;
    s.dataArea = module->dataArea;
    s.codeArea = module->codeArea;
    s.recordCount = module->recordCount;
    s.codeSize = module->codeSize;
}

// Copies the register values that identify where the context stopped. If it runs on and pc, top or
// frameOffset differs at the next check, gone reports the object as lost.
void standOnContext(BrowseCursor* object, ExecContext* context) {
    BrowseStand& s = object->stand;
    s.context = context;
    if (!context) return;
    s.pc = context->regs.pc;
    s.top = context->regs.top;
    s.frameOffset = context->regs.frameOffset;
}

// Unlike the module and context forms, this one reads the instance at once, so the caller must
// pass a non-null object.
void standOnObject(BrowseCursor* object, ObjectHead* instance) {
    BrowseStand& s = object->stand;
    s.object = instance;
    s.objectClassModule = instance->classModule;
    s.objectClassRecord = instance->classRecord;
    s.objectKind = instance->kindWord;
}

// Searches by address without reading the object, so gone can call it before looking at the
// object's fields.
bool isRegistryObject(Engine* engine, const void* object) {
    HostObjectRegistry* registry = engine ? engine->objectRegistry : nullptr;
    if (!registry || !object) return false;
    // The first three ring heads are inside the registry, while the last two are pointers that may
    // be null; the loop skips a null ring.
    RingLink* rings[] = {&registry->unreferencedRing, &registry->referencedRing, &registry->pendingRing,
                         registry->activeRing, registry->newObjectRing};
    // The rings are circular and the head is not an object. The search starts behind the head and
    // ends on returning to it or on a null link.
    for (RingLink* ring : rings)
        for (RingLink* link = ring ? ring->next : nullptr; link && link != ring; link = link->next)
            if (objectOfRingLink(link) == object) return true;
    return false;
}

// Checks each thing the object stands on and skips those that are null. An object with an engine
// but no stand is therefore never gone.
bool gone(BrowseObject* object) {
    auto* cursor = static_cast<BrowseCursor*>(object);
    const BrowseStand& s = cursor->stand;
    Engine* engine = object->engine;
    if (!engine) return true;
    if (s.module) {
        // Holding must be confirmed before the fields are compared, since reading them through a
        // module that was freed would be invalid. The context and object checks below keep the
        // same order.
        if (!isHeldModule(engine, s.module)) return true;
        Module* m = s.module;
        // A held module can still have changed. If the stand copied a recordCount of 12 and the
        // module now has 13, the object counts as gone even though the address is the same.
        if (m->dataArea != s.dataArea || m->codeArea != s.codeArea || m->recordCount != s.recordCount ||
            m->codeSize != s.codeSize)
            return true;
    }
    if (s.context) {
        if (!isHeldContext(engine, s.context)) return true;
        const RegisterBlock& r = s.context->regs;
        if (r.pc != s.pc || r.top != s.top || r.frameOffset != s.frameOffset) return true;
    }
    if (s.object) {
        if (!isRegistryObject(engine, s.object)) return true;
        ObjectHead* o = s.object;
        // The kind and class are compared as well as the address, so a different object at the
        // same place is noticed when these differ. A detached object counts as gone even while it
        // is still in a ring.
        if (o->kindWord != s.objectKind || o->classModule != s.objectClassModule ||
            o->classRecord != s.objectClassRecord || isDetachedObject(o))
            return true;
    }
    return false;
}

// Takes over the text: the caller must use only the returned pointer afterwards. Null means there
// was no text or the conversion trapped.
char16_t* textForHost(BrowseObject* object, char16_t* text) {
    if (!text) return nullptr;
    // No conversion is needed, so the same string goes straight back and is not released.
    if (object->hostCharset == charset::engine) return text;
    Engine* engine = object->engine;
    char16_t* converted = nullptr;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        converted = newStringConverted(engine, text, charset::engine, object->hostCharset, stringLength(text));
    });
    // Placed after the trap so the original is released whether or not the conversion succeeded.
    releaseString(engine, text);
    return trapped ? nullptr : converted;
}

}  // namespace vkscript
