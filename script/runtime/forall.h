// ForAll loops: the state kept in the loop's 48 bytes of hidden storage, and the begin, next,
// end and loop-variable steps over arrays, Lists and host collections.
#pragma once
#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/lists.h"

namespace vkscript {

struct ExecContext;

// state
inline constexpr uint16_t LoopIdle = 0;
inline constexpr uint16_t LoopArray = 1;
inline constexpr uint16_t LoopList = 2;
inline constexpr uint16_t LoopHostCollection = 3;
inline constexpr uint16_t LoopAutomation = 4;
// flags
inline constexpr uint16_t LoopOwnsTemporary = 0x10;
inline constexpr uint16_t LoopRechecks = 0x20;

struct ForAllState {
    uint16_t state;
    uint16_t loopType;
    Module* loopModule;
    uint16_t loopExtra;
    uint16_t flags;
    union {
        struct {
            uint8_t* element;
            const ArrayShape* shape;
            ArrayDescriptor* descriptor;  // as seen at the last check
            ArrayDescriptor** slot;
            uint16_t elementSize;
            uint16_t index;
            uint16_t count;
            uint16_t serial;
        } array;
        struct {
            ListNode* current;
            ListNode* next;
            ListHeader** slot;
            ListHeader* header;
            uint16_t stamp;
        } list;
        struct {
            // The host's record of messages 272..274 (CollectionIterationRecord).
            Value element;
            uint16_t supplied;  // the host gave an element
            uint16_t elementType;
            uint32_t position;
            void* object;  // the HostObject the loop holds a reference on
        } host;
        struct {
            void* enumerator;  // the collection's IEnumVARIANT, one reference held
            Value element;
        } automation;
    };
};
static_assert(sizeof(ForAllState) <= 48, "the loop's hidden storage is 48 bytes");

// 1 when there is a first element; the container cell on top is popped.
int beginForAll(ExecContext* context, uint16_t loopRecord);
// 1 when there is another element.
int nextForAll(ExecContext* context, uint16_t loopRecord);
// Ends a loop and frees what it owns; `early` when left before its end.
void endForAll(ExecContext* context, ForAllState* state, bool early);
// Ends the loop of an alias variable's storage when it is active (the end of its scope).
void endForAllAtScopeEnd(ExecContext* context, uint8_t* storage);
// Pushes the loop variable (a copy, or a reference when `reference`); consumes a following 119,
// which deletes the current List element instead.
void forAllElement(ExecContext* context, uint16_t loopRecord, bool reference, const uint8_t** pc);
// Pushes the key of the loop's current List element.
void pushListTag(ExecContext* context, uint16_t loopRecord);

// ---- Host collections ----------------------------------------------------------------------------

// The begin step over a HostObject cell: 1 with an element in the state, 0 to skip the body.
int beginHostCollectionLoop(ExecContext* context, ForAllState* state, Value* collection);
int nextHostCollectionElement(ExecContext* context, ForAllState* state);
void endHostCollectionLoop(ExecContext* context, ForAllState* state, bool early);
// Opcode 199: the item of the host collection below the key on top.
void collectionItem(ExecContext* context);
// A Variant holding a host object, read with one subscript: its item by that key (the subscript
// on top) in place of the subscript. False for any other cell or access.
bool itemOfHostObjectCell(ExecContext* context, const Value* cell, uint8_t count, bool target);
// A value the host handed back as a Value of the declared type word (with its record `extra` in
// `module`); an object gains a reference when `reference` is set. False when it cannot be.
bool convertHostValue(Engine* engine, Value* value, Module* module, uint16_t declaredType, uint16_t extra,
                      bool reference);

}  // namespace vkscript
