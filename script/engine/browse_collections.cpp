// The elements of a host collection for the host: the collection's own iteration (messages 272
// begin, 273 next, 274 end) walked one step per `next`, each element with its position text, the
// class's element type and its value. The browser holds one reference on the collection, so the
// object stays while it is browsed; one its host let go of answers 35 and can still be released.
#include <cstring>

#include "engine/browse_objects.h"
#include "engine/browse_values.h"
#include "engine/linker.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/forall.h"
#include "runtime/host_class_messages.h"
#include "runtime/host_objects.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"
#include "vkscript/host_collections.h"

namespace vkscript {

namespace {

// Walks a host collection as a cursor that always stands on the last element fetched.
// createCollectionBrowser accepts a live object whose class has the collection flag;
// initCollectionBrowser then takes the reference, reads the element type from the class record and
// begins the walk. Each message to the host goes through send, which turns a raised error into a
// failed answer. The current element and the object in `lent` belong to the browser and are
// released when it moves, restarts or is destroyed. An object its host has let go of gets no
// further messages.
constexpr uint32_t PositionTemplate = 8;
constexpr uint32_t PositionTextLimit = 80;

struct CollectionBrowser : BrowseCursor {
    HostObject* object;     // one reference held while set
    ForAllState iteration;  // its host part is the record the host sees
    Module* classModule;
    Module* itemModule;
    // For an item type that names a record, the offset of that record within itemModule; the two
    // must be changed together.
    uint16_t itemExtra;
    uint16_t itemTypeWord;
    uint32_t position;  // next steps taken; 0 on the first element
    uint32_t ended;     // the host said there are no more
    Value lent;         // the object of a host-form element handed out last, counted here
};

bool detached(CollectionBrowser* self) { return !self->object || isDetachedObject(self->object); }

// What a failing answer leaves in the element is not the engine's: it is dropped unreleased.
void dropElement(decltype(ForAllState::host)& loop) {
    std::memset(&loop.element, 0, sizeof loop.element);
    loop.supplied = 0;
}

void releaseElement(CollectionBrowser* self) {
    releaseValue(self->engine, &self->iteration.host.element);
    dropElement(self->iteration.host);
    releaseValue(self->engine, &self->lent);
}

// A message of the iteration; a host that raises is a failed answer.
uint16_t send(CollectionBrowser* self, int32_t message, decltype(ForAllState::host)* loop) {
    uint16_t answer = 0;
    // A raised error and a refusal by the host both come back as a non-zero answer, so callers
    // need a single test.
    uint16_t trapped =
        runTrapped(errorService(self->engine), [&] { answer = sendObjectMessage(self->object, message, loop); });
    return trapped ? trapped : answer;
}

// The first element: 272 with a cleared element; no element leaves the cursor off (33).
ApiStatus beginWalk(CollectionBrowser* self) {
    // The cursor is off until the host has supplied an element, so an early return leaves nothing
    // to read and no walk to end.
    self->valid = 0;
    self->position = 0;
    self->ended = 0;
    // The old element and the lent object are released before the memset below, which would
    // otherwise wipe out the references unreleased. On a new browser both must already be empty
    // Values, since this runs for the first walk too.
    releaseElement(self);
    auto& loop = self->iteration.host;
    std::memset(&self->iteration, 0, sizeof self->iteration);
    self->iteration.state = LoopHostCollection;
    loop.elementType = self->itemTypeWord;
    loop.object = self->object;
    uint16_t answer = send(self, MessageBeginIteration, &loop);
    if (answer || !loop.supplied) {
        // After a successful answer the element belongs to the engine even when nothing counts as
        // supplied, so it is released. After a failed one it is merely cleared.
        if (!answer) releaseValue(self->engine, &loop.element);
        dropElement(loop);
        return status::noElement;
    }
    self->valid = 1;
    return status::ok;
}

ApiStatus initCollectionBrowser(CollectionBrowser* self, HostObject* object) {
    self->valid = 0;
    if (isDetachedObject(object)) return status::notLive;
    addObjectReference(object);
    // The object and engine are stored before the checks that can still fail, because
    // destroyCollectionBrowser looks at both to decide whether there is a reference to drop.
    self->object = object;
    Engine* engine = object->registry->engine;
    self->engine = engine;
    ClassRegistryEntry* entry =
        classRegistryFindBound(engine->classRegistry, reinterpret_cast<const GUID*>(object->address.classIdentifier));
    if (!entry || !entry->definingModule) return status::badArgument;
    Module* module = entry->definingModule;
    uint16_t record = entry->recordOffset;
    self->classModule = module;
    self->itemTypeWord = recordWord(module, record, HostClassItemType);
    self->itemExtra = recordWord(module, record, HostClassItemExtra);
    self->itemModule = module;
    bool namesRecord = (self->itemTypeWord & 0x0700) && !(self->itemTypeWord & 0x8000);
    // The class's module may hold no more than a reference to a record defined in another module.
    // Resolving it replaces the offset and the module as a pair, since an offset means nothing
    // outside its own module.
    if (namesRecord && self->itemExtra && (recordWord(module, self->itemExtra, HeadFlags) & SymbolDefinedElsewhere))
        resolveExternalReference(module, &self->itemExtra, &self->itemModule);
    return beginWalk(self);
}

BrowseObject* destroyCollectionBrowser(BrowseObject* o, uint32_t option) {
    auto* self = static_cast<CollectionBrowser*>(o);
    if (self->object && o->engine) {
        // The end message goes to a live object whose walk really began. A walk that ran out still
        // has `valid` set, so it is ended here as well.
        if (!detached(self) && o->valid) send(self, MessageEndIteration, &self->iteration.host);
        releaseElement(self);
        // Dropped even once detached: the reference was taken while it was live.
        HostObject* object = self->object;
        self->object = nullptr;
        runTrapped(errorService(o->engine), [&] { releaseObjectReference(object); });
    }
    // This comes last, as the steps above still use fields of the browser.
    return baseBrowseTable().destroy(o, option);
}

const BrowseOperationTable collectionBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.destroy = destroyCollectionBrowser;
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<CollectionBrowser*>(o);
        if (!o->valid || self->ended) return status::noElement;
        if (detached(self)) {
            o->valid = 0;
            return status::notLive;
        }
        // The host advances a copy, which is kept only if it supplies an element. A failed step
        // thus leaves the current element and position readable.
        ForAllState step = self->iteration;
        // The copy holds the same element as the original without a reference of its own. Clearing
        // it keeps the host from being handed an element that the browser still has to release.
        dropElement(step.host);
        uint16_t answer = send(self, MessageNextItem, &step.host);
        if (answer || !step.host.supplied) {
            if (!answer) releaseValue(o->engine, &step.host.element);
            // A failed answer ends the walk just as the end of the collection does. Further calls
            // answer noElement without asking the host, until a restart clears the mark.
            self->ended = 1;
            return status::noElement;
        }
        // The old element is released before the copy overwrites it; after that the browser would
        // have no pointer left to release it by.
        releaseElement(self);
        self->iteration = step;
        ++self->position;
        return status::ok;
    };
    t.restart = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<CollectionBrowser*>(o);
        if (!self->object) return status::badArgument;
        if (detached(self)) {
            o->valid = 0;
            return status::notLive;
        }
        // A walk in progress is ended before a new one begins, so the host sees begin and end
        // messages in pairs.
        if (o->valid) send(self, MessageEndIteration, &self->iteration.host);
        return beginWalk(self);
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<CollectionBrowser*>(o);
        if (!o->valid || detached(self)) return nullptr;
        char16_t* text = nullptr;
        runTrapped(errorService(o->engine), [&] {
            text = templateWithNumber(o->engine, PositionTemplate, int32_t(self->position));
            if (text && stringLength(text) > PositionTextLimit) {
                // A text of 90 characters is replaced by a new string of its first 80. The long
                // one is released after the copy, because the characters are read from it.
                char16_t* cut = newStringFromText(o->engine, text, PositionTextLimit);
                releaseString(o->engine, text);
                text = cut;
            }
        });
        return text;
    };
    t.typeOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<CollectionBrowser*>(o);
        if (detached(self)) return 10;
        return fullType(self->itemTypeWord, self->itemExtra, (self->itemTypeWord & 0x8000) != 0);
    };
    t.typeModule = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<CollectionBrowser*>(o);
        return detached(self) ? nullptr : self->itemModule;
    };
    t.typeText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<CollectionBrowser*>(o);
        if (detached(self) || !self->itemModule) return nullptr;
        char16_t* text = nullptr;
        runTrapped(errorService(o->engine), [&] {
            text = typeNameString(o->engine, self->itemTypeWord, self->itemModule, self->itemExtra, nullptr);
        });
        return text;
    };
    t.categoryOfElement = [](BrowseObject*) -> uint32_t { return browse_category::collectionElement; };
    t.getValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<CollectionBrowser*>(o);
        if (!value) return status::badArgument;
        *value = Value{};
        if (!o->valid) return status::noElement;
        if (detached(self)) return status::notLive;
        Value& element = self->iteration.host.element;
        uint16_t type = element.type & TypeMask;
        if (type == uint16_t(ValueType::Empty)) return status::notFound;
        if (type == uint16_t(ValueType::HostObjectHandle)) {
            // The object is counted here until the cursor moves; the host gets it lent.
            Value made{};
            // A host-form element carries the object's handle in its first word and its class
            // identifier through the owner pointer; the object Value is made from these two.
            ApiStatus result = o->engine->operations->makeHostObjectValue(
                o->engine, element.payload.words[0], static_cast<const GUID*>(element.payload.ref.owner), &made);
            if (result != status::ok) {
                // On failure the host still gets the type that was made, but with the payload
                // cleared, so it finds no object behind it.
                made.payload.bits = 0;
                *value = made;
                return result;
            }
            // Reading the same element twice makes the object again and drops the reference behind
            // the first Value, so the host should use the latest one.
            releaseValue(o->engine, &self->lent);
            self->lent = made;
            *value = made;
            return status::ok;
        }
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result = readCell(o->engine, reinterpret_cast<uint8_t*>(&element), self->itemTypeWord & 0x0F,
                              self->itemExtra, value, self->itemModule);
        });
        // A raised error is reported as notFound, and the Value is cleared again in case it was
        // partly filled.
        if (trapped) result = status::notFound;
        if (result != status::ok) *value = Value{};
        return result;
    };
    t.valueText = valueTextOf;
    return t;
}();

}  // namespace

ApiStatus createCollectionBrowser(Engine* engine, void* object, int32_t charset, BrowseObject** result) {
    if (!engine || !object || !result) return status::badArgument;
    *result = nullptr;
    // The registry must recognise the pointer before it is cast and its fields are read.
    if (!isRegistryObject(engine, object)) return status::badArgument;
    auto* host = static_cast<HostObject*>(static_cast<ObjectHead*>(object));
    if (host->kindWord != 1) return status::badArgument;
    // Tested apart from the other refusals, so the host can tell an object that has gone from a
    // wrong argument.
    if (isDetachedObject(host)) return status::notLive;
    if (!(recordWord(host->classModule, host->classRecord, HostClassFlags) & HostClassCollection))
        return status::badArgument;
    return createBrowseObject<CollectionBrowser>(
        engine, &collectionBrowserTable, BrowseCollectionElements, charset, result,
        [host](CollectionBrowser* self) { return initCollectionBrowser(self, host); }, true);
}

}  // namespace vkscript
