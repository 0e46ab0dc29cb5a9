// The elements of a container value for the host: an array walked with its last index fastest
// (elements addressed with the first fastest, as they are stored) and a List in insertion order,
// each element with its index or key, type and value; and the array and List descriptions.
// An array given by reference is checked through its slot (the array went or moved: 35); one
// given as it is stays locked while browsed, so its block cannot go under the browser.
#include <cstring>

#include "engine/browse_objects.h"
#include "engine/browse_values.h"
#include "runtime/arrays.h"
#include "runtime/interpreter.h"
#include "runtime/lists.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// Gives arrays and Lists the same cursor operations and fills in their descriptions at fixed byte
// offsets. An array position is one zero-based index per dimension, turned into an address when a
// value is read or written; a List position is the current node. Operations that touch the
// container first ask arrayGone or listGone, which compare the serial or stamp noted at the start
// with the present one. Cells are read and written inside a trap, so a raised error becomes a
// status.
constexpr uint32_t IndexTemplate = 8;
constexpr uint32_t IndexTextLimit = 56;

// ---- Arrays ------------------------------------------------------------------------------------

struct ArrayElementBrowser : BrowseCursor {
    uint32_t needsData;
    uint16_t dimensions;
    ArrayDescriptor* descriptor;
    // Taken once at creation, so it may be used only after arrayGone has answered false.
    uint8_t* data;
    // Zero-based, one entry per dimension. The lower bound is added when an index is shown to the
    // host and subtracted when the host gives one.
    uint16_t* index;
    ArrayDescriptor** slot;  // by reference: where the array lives; else null and the array locked
    uint16_t serial;
};

bool arrayGone(ArrayElementBrowser* self) {
    if (!self->descriptor) return true;
    // The slot is compared first: if it no longer holds this descriptor, the array has been
    // replaced or freed and the descriptor must not be read. An equal pointer with another serial
    // means that the array changed in place.
    if (self->slot) return *self->slot != self->descriptor || self->descriptor->serial != self->serial;
    // Without a slot, the lock taken at creation keeps the descriptor readable, so a free in the
    // meantime shows as a mark in its shape.
    return self->descriptor->shape->reserved == ArrayFreedWhileLocked || self->descriptor->serial != self->serial;
}

void unlockArray(Engine* engine, ArrayDescriptor* descriptor) {
    if (descriptor->lockCount) --descriptor->lockCount;
    // An array freed while locked is only marked, and the last lock to go frees the block. With
    // one browser on it the count goes from 1 to 0 here and the block is released; with two, the
    // first browser to close leaves it for the other.
    if (!descriptor->lockCount && descriptor->shape->reserved == ArrayFreedWhileLocked)
        freeArrayBlock(engine, descriptor);
}

const ArrayShape& shapeOf(ArrayElementBrowser* self) { return *self->descriptor->shape; }

uint8_t* elementAddress(ArrayElementBrowser* self) {
    if (!self->data || !self->index) return nullptr;
    const ArrayShape& shape = shapeOf(self);
    // The first index has stride 1, and each later stride is the product of the counts before it.
    // With counts 3 and 4, index (2, 1) gives 2 * 1 + 1 * 3 = 5, the sixth element stored.
    uint32_t linear = 0, stride = 1;
    for (uint16_t d = 0; d < self->dimensions; ++d) {
        linear += self->index[d] * stride;
        stride *= shape.bounds[d].count;
    }
    // A position outside the array gives null, which getValue and setValue answer with notFound.
    if (linear >= 65536 || linear >= arrayElementCount(&shape)) return nullptr;
    return self->data + linear * shape.elementSize;
}

uint16_t elementType(ArrayElementBrowser* self) { return uint16_t(shapeOf(self).elementType & ~DeclaredArray); }

BrowseObject* destroyArrayBrowser(BrowseObject* o, uint32_t option) {
    auto* self = static_cast<ArrayElementBrowser*>(o);
    Engine* engine = o->engine;
    if (engine) {
        if (self->index) freeEngineBlock(engine, self->index);
        self->index = nullptr;
        // Only a browser without a slot took a lock, so only that one gives it back. Unlocking in
        // the other case would take away a lock held by someone else.
        if (self->descriptor && !self->slot) unlockArray(engine, self->descriptor);
        self->descriptor = nullptr;
    }
    return baseBrowseTable().destroy(o, option);
}

const BrowseOperationTable arrayBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.destroy = destroyArrayBrowser;
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (arrayGone(self)) return status::notLive;
        if (!self->dimensions) return status::noElement;
        const ArrayShape& shape = shapeOf(self);
        // Counts like an odometer from the last dimension. With counts 2 and 3 the order is (0,0),
        // (0,1), (0,2), (1,0): the last index returns to 0 and carries into the one before it.
        for (int d = self->dimensions - 1; d >= 0; --d) {
            if (self->index[d] + 1u < shape.bounds[d].count) {
                ++self->index[d];
                return status::ok;
            }
            self->index[d] = 0;
        }
        // When the walk runs out, the loop has set every index to 0. They are put back to the last
        // element, so a failed `next` does not jump to the first. A dimension with a count of 0
        // keeps index 0 instead of wrapping to 65535.
        for (uint16_t d = 0; d < self->dimensions; ++d)
            self->index[d] = uint16_t(shape.bounds[d].count ? shape.bounds[d].count - 1 : 0);
        return status::noElement;
    };
    t.restart = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (!o->engine || !self->descriptor) return status::badArgument;
        if (arrayGone(self)) return status::notLive;
        // An array without dimensions has no index to reset, and the restart still succeeds.
        if (!self->dimensions || !self->index) return status::ok;
        std::memset(self->index, 0, self->dimensions * sizeof(uint16_t));
        return status::ok;
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (arrayGone(self) || !self->index) return nullptr;
        Engine* engine = o->engine;
        char16_t* text = nullptr;
        runTrapped(errorService(engine), [&] {
            char16_t buffer[IndexTextLimit];
            uint32_t used = 0;
            for (uint16_t d = 0; d < self->dimensions; ++d) {
                // The number shown is the script's own: lower bound 1 and index 0 give 1.
                char16_t* part =
                    templateWithNumber(engine, IndexTemplate, shapeOf(self).bounds[d].lowerBound + self->index[d]);
                uint32_t length = stringLength(part);
                // The texts of the dimensions are joined until the buffer is full and the rest is
                // cut. Later parts are still made and released, so none is leaked.
                for (uint32_t i = 0; i < length && used < IndexTextLimit; ++i) buffer[used++] = part[i];
                releaseString(engine, part);
            }
            text = newStringFromText(engine, buffer, used);
        });
        return text;
    };
    t.typeOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (arrayGone(self)) return 10;
        uint16_t type = elementType(self);
        return fullType(type, shapeOf(self).elementExtra, (type & 0x8000) != 0);
    };
    t.typeModule = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        return arrayGone(self) ? nullptr : shapeOf(self).elementModule;
    };
    t.typeText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (arrayGone(self)) return nullptr;
        // The type name needs a module to look in, so the global module stands in for an element
        // type that has none. typeModule answers null in that case.
        Module* module = shapeOf(self).elementModule ? shapeOf(self).elementModule : o->engine->globalModule;
        char16_t* text = nullptr;
        runTrapped(errorService(o->engine), [&] {
            text = typeNameString(o->engine, elementType(self), module, shapeOf(self).elementExtra, nullptr);
        });
        return text;
    };
    t.categoryOfElement = [](BrowseObject*) -> uint32_t { return browse_category::arrayElement; };
    t.getIndex = [](BrowseObject* o, int16_t* result) -> ApiStatus {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (!result) return status::badArgument;
        if (arrayGone(self)) return status::notLive;
        // The host's buffer needs one word more than there are dimensions. For two dimensions with
        // lower bound 1 and indexes (0, 2) it receives 2, 1, 3.
        result[0] = int16_t(self->dimensions);
        for (uint16_t d = 0; d < self->dimensions; ++d)
            result[1 + d] = int16_t(shapeOf(self).bounds[d].lowerBound + self->index[d]);
        return status::ok;
    };
    t.setIndex = [](BrowseObject* o, int16_t* given) -> ApiStatus {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (!given) return status::badArgument;
        if (arrayGone(self)) return status::notLive;
        const ArrayShape& shape = shapeOf(self);
        // The new position is gathered here and copied once every dimension has passed, so a
        // refused call leaves the cursor where it was. The count in given[0] is not looked at.
        uint16_t wanted[MaxArrayDimensions] = {};
        for (uint16_t d = 0; d < self->dimensions; ++d) {
            int32_t at = int32_t(given[1 + d]) - shape.bounds[d].lowerBound;
            if (at >= int32_t(shape.bounds[d].count)) return status::badArgument;  // past the upper bound
            // An index below the lower bound is moved up to it: with lower bound 1, a given -5
            // selects the first element.
            wanted[d] = uint16_t(at < 0 ? 0 : at);
        }
        std::memcpy(self->index, wanted, self->dimensions * sizeof(uint16_t));
        return status::ok;
    };
    t.getValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (!value) return status::badArgument;
        *value = Value{};
        if (arrayGone(self)) return status::notLive;
        uint8_t* cell = elementAddress(self);
        if (!cell) return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result = readCell(o->engine, cell, elementType(self), shapeOf(self).elementExtra, value);
        });
        // Reading hides a raised error behind notFound, while setValue below passes the error
        // number on to the host.
        if (trapped) result = status::notFound;
        if (result != status::ok) *value = Value{};
        return result;
    };
    t.setValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<ArrayElementBrowser*>(o);
        if (!value) return status::badArgument;
        if (arrayGone(self)) return status::notLive;
        uint8_t* cell = elementAddress(self);
        uint16_t type = elementType(self);
        // An element that is itself an array or a List, or a whole record of a user type, cannot
        // be set through this entry, which writes single values.
        if (!cell || (type & (DeclaredArray | DeclaredList)) || type == (DeclaredUserType | CompileTypeObject))
            return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result = writeCell(o->engine, cell, type, shapeOf(self).elementExtra, value, shapeOf(self).elementModule);
        });
        return trapped ? trapped : result;
    };
    t.valueText = valueTextOf;
    t.setValueFromText = setValueFromTextOf;
    return t;
}();

// The array a Value holds or refers to; its slot when it refers to one.
ArrayDescriptor* arrayOfValue(const Value* value, ArrayDescriptor*** slot) {
    *slot = nullptr;
    // The type must say both that this is an array and that the payload leads to a descriptor. Any
    // other Value gives null, and each caller turns that into its own status.
    if (!(value->type & DeclaredArray) || !(value->type & ArrayDescriptorFlag)) return nullptr;
    if (value->type & ByRef) {
        *slot = static_cast<ArrayDescriptor**>(value->payload.ref.target);
        // The variable may exist and still hold no array, so null can come back together with a
        // slot that is set.
        return *slot ? **slot : nullptr;
    }
    return static_cast<ArrayDescriptor*>(value->payload.ref.target);
}

// ---- Lists -------------------------------------------------------------------------------------

struct ListElementBrowser : BrowseCursor {
    ExecContext* context;
    ListHeader* list;
    // Borrowed from the list, and to be used only while listGone answers false.
    ListNode* node;
    uint16_t stamp;
};

// A stamp other than the one noted at the start means that this is no longer the list the browser
// was opened on.
bool listGone(ListElementBrowser* self) { return !self->list || self->list->stamp != self->stamp; }

// Serves both creation and restart. It notes the stamp and goes to the first node, which
// listIterationElement gives for a null predecessor; an empty list leaves the cursor off with
// noElement. Restart asks listGone beforehand, because noting the stamp anew would otherwise hide
// a change.
ApiStatus initListBrowser(ListElementBrowser* self) {
    self->valid = 0;
    self->context = self->engine->defaultContext;
    if (!self->list) return status::noElement;
    self->stamp = self->list->stamp;
    self->node = listIterationElement(self->list, nullptr);
    if (!self->node) return status::noElement;
    self->valid = 1;
    return status::ok;
}

uint16_t listElementType(ListElementBrowser* self) { return uint16_t(self->list->elementType & ~DeclaredList); }

uint16_t listElementExtra(ListElementBrowser* self) {
    uint16_t type = listElementType(self);
    // For fixed-length text the extra word is the length in characters, which the list keeps as a
    // size in bytes: 20 bytes are 10 characters of two bytes. Object types use the extra stored in
    // the list, and other types have none.
    if ((type & ~DeclaredByValue) == (DeclaredFixedText | 6)) return uint16_t(self->list->elementSize / 2);
    if ((type & CompileTypeMask) == CompileTypeObject) return self->list->elementExtra;
    return 0;
}

const BrowseOperationTable listBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (!o->valid) return status::noElement;
        if (listGone(self)) return status::notLive;
        ListNode* next = listIterationElement(self->list, self->node);
        // At the end the node is left alone, so the last element stays current and readable.
        if (!next) return status::noElement;
        self->node = next;
        return status::ok;
    };
    t.restart = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (listGone(self)) return status::notLive;
        return initListBrowser(self);
    };
    t.seekElement = [](BrowseObject* o, const char16_t* key) -> ApiStatus {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (listGone(self)) return status::notLive;
        if (!key) return status::badArgument;
        ListNode* found = nullptr;
        uint16_t trapped = runTrapped(errorService(o->engine),
                                      [&] { found = findListNode(self->context, self->list, key, FindOnly); });
        // A key that is missing and a search that raises give the same answer, and neither moves
        // the cursor.
        if (trapped || !found) return status::noElement;
        self->node = found;
        // A hit also turns on a cursor that was off, and `next` then goes on from the found node
        // in insertion order.
        o->valid = 1;
        return status::ok;
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (listGone(self) || !self->node || !self->node->inUse || !self->node->key) return nullptr;
        char16_t* text = nullptr;
        // The host gets the node's own key string with one more reference, not a copy, so it must
        // release it when done.
        runTrapped(errorService(o->engine), [&] { text = addStringRef(o->engine, self->node->key); });
        return text;
    };
    t.typeOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (listGone(self)) return 10;
        uint16_t type = listElementType(self);
        return fullType(type, listElementExtra(self), (type & 0x8000) != 0);
    };
    t.typeModule = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<ListElementBrowser*>(o);
        return listGone(self) ? nullptr : self->list->elementModule;
    };
    t.typeText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (listGone(self)) return nullptr;
        Module* module = self->list->elementModule ? self->list->elementModule : o->engine->globalModule;
        char16_t* text = nullptr;
        runTrapped(errorService(o->engine), [&] {
            text = typeNameString(o->engine, listElementType(self), module, listElementExtra(self), nullptr);
        });
        return text;
    };
    t.categoryOfElement = [](BrowseObject*) -> uint32_t { return browse_category::listElement; };
    t.getValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (!value) return status::badArgument;
        *value = Value{};
        if (listGone(self)) return status::notLive;
        // A node can go out of use while its list lives on, so this is tested separately from
        // listGone and has a different answer.
        if (!self->node || !self->node->inUse) return status::badArgument;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result =
                readCell(o->engine, listNodeElement(self->node), listElementType(self), listElementExtra(self), value);
        });
        if (trapped) result = status::notFound;
        if (result != status::ok) *value = Value{};
        return result;
    };
    t.setValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<ListElementBrowser*>(o);
        if (!value) return status::badArgument;
        if (listGone(self)) return status::notLive;
        if (!self->node || !self->node->inUse) return status::badArgument;
        uint16_t type = listElementType(self);
        if (type == (DeclaredUserType | CompileTypeObject)) return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result = writeCell(o->engine, listNodeElement(self->node), type, listElementExtra(self), value,
                               self->list->elementModule);
        });
        return trapped ? trapped : result;
    };
    t.valueText = valueTextOf;
    t.setValueFromText = setValueFromTextOf;
    return t;
}();

}  // namespace

ApiStatus createArrayElementBrowser(Engine* engine, const Value* array, int32_t charset, BrowseObject** result) {
    if (!engine) return status::badArgument;
    // A missing array gets the same answer as one without data, so the host has one case to
    // handle; the other null pointers are bad arguments.
    if (!array) return status::arrayWithoutData;
    if (!result) return status::badArgument;
    *result = nullptr;
    ArrayDescriptor** slot = nullptr;
    ArrayDescriptor* descriptor = arrayOfValue(array, &slot);
    // An array that has a descriptor but no elements yet cannot be browsed, although describeArray
    // accepts it.
    if (!descriptor || !descriptor->data) return status::arrayWithoutData;
    return createBrowseObject<ArrayElementBrowser>(
        engine, &arrayBrowserTable, BrowseArrayElements, charset, result,
        [engine, descriptor, slot](ArrayElementBrowser* self) -> ApiStatus {
            self->options = 80;
            self->needsData = 1;
            self->dimensions = descriptor->shape->dimensionCount;
            // Two bytes per dimension and one spare word, so 6 bytes for two dimensions. No index
            // is set here, so the block must come zero-filled for the walk to start at the first
            // element.
            self->index = static_cast<uint16_t*>(allocateEngineBlock(engine, 2u * self->dimensions + 2u, true));
            // Stored after the allocation, as the lock is. If the allocation raises,
            // destroyArrayBrowser finds no descriptor and does not give back a lock that was never
            // taken.
            self->descriptor = descriptor;
            self->data = descriptor->data;
            self->slot = slot;
            self->serial = descriptor->serial;
            // Matched by unlockArray when the browser is destroyed. An array reached through a
            // slot is left unlocked, so scripts can still resize or free it, and arrayGone notices
            // when they do.
            if (!slot) ++descriptor->lockCount;
            self->valid = 1;
            return status::ok;
        });
}

ApiStatus createListElementBrowser(Engine* engine, void* list, int32_t charset, BrowseObject** result) {
    if (!engine || !list || !result) return status::badArgument;
    *result = nullptr;
    auto* header = static_cast<ListHeader*>(list);
    // The pointer must lead to a container prefix, whose kind tells a List from other containers.
    if (header->prefix.kind != ContainerList) return status::badArgument;
    return createBrowseObject<ListElementBrowser>(engine, &listBrowserTable, BrowseListElements, charset, result,
                                                  [header](ListElementBrowser* self) {
                                                      self->options = 80;
                                                      // The list has to be set before initListBrowser
                                                      // runs, which takes a null one for an empty List.
                                                      self->list = header;
                                                      return initListBrowser(self);
                                                  });
}

ApiStatus describeArray(Engine* engine, const Value* array, void* description) {
    if (!engine || !array || !description) return status::badArgument;
    ArrayDescriptor** slot = nullptr;
    ArrayDescriptor* descriptor = arrayOfValue(array, &slot);
    if (!descriptor) return status::badArgument;
    const ArrayShape& shape = *descriptor->shape;
    uint16_t type = uint16_t(shape.elementType & ~DeclaredArray);
    // The fields are placed by byte offset, and the type stands at 10 here but at 8 in a List's
    // description. Bytes between the fields written here keep what the host had in them.
    putPointer(description, 0, engine);
    putWord(description, 4, DescribesArray);
    putDword(description, 10, fullType(type, shape.elementExtra, (type & 0x8000) != 0));
    putWord(description, 14, uint16_t(arrayElementCount(&shape)));
    putWord(description, 16, shape.elementSize);
    putWord(description, 20, shape.dimensionCount);
    // Each dimension takes two words from offset 22 on: the first at 22 and 24, the second at 26
    // and 28. The host's buffer must therefore hold 22 bytes and 4 more per dimension.
    for (uint16_t d = 0; d < shape.dimensionCount; ++d) {
        putWord(description, 22 + 4 * d, uint16_t(shape.bounds[d].lowerBound));
        putWord(description, 24 + 4 * d, uint16_t(shape.bounds[d].lowerBound + shape.bounds[d].count));
    }
    return status::ok;
}

ApiStatus describeList(Engine* engine, void* list, void* description) {
    if (!engine || !list || !description) return status::badArgument;
    auto* header = static_cast<ListHeader*>(list);
    if (header->prefix.kind != ContainerList) return status::badArgument;
    uint16_t type = uint16_t(header->elementType & ~DeclaredList);
    // The same rule as in listElementExtra, applied to the header because no browser exists yet. A
    // change to one must be made in the other.
    uint16_t extra = (type & ~DeclaredByValue) == (DeclaredFixedText | 6) ? uint16_t(header->elementSize / 2)
                     : (type & CompileTypeMask) == CompileTypeObject      ? header->elementExtra
                                                                          : 0;
    // Counted through the List browser the operation table gives.
    uint16_t count = 0;
    BrowseObject* walker = nullptr;
    if (engine->operations->createListElementBrowser(engine, list, charset::engine, &walker) == status::ok && walker) {
        // A new browser already stands on the first element, so that one is counted before the
        // first `next`. Three elements give 1, 2, 3 and then noElement; an empty List fails the
        // test above and stays at 0.
        do ++count;
        while (walker->operations->next(walker) == status::ok);
    }
    // Released whenever there is a browser, even if its creation did not answer ok.
    if (walker) engine->operations->releaseBrowseObject(engine, walker);
    putPointer(description, 0, engine);
    putWord(description, 4, DescribesList);
    putDword(description, 8, fullType(type, extra, (type & 0x8000) != 0));
    putWord(description, 12, count);
    return status::ok;
}

}  // namespace vkscript
