// Lists: text-keyed containers. A search tree ordered by a 16-bit key hash finds elements; a
// circular ring keeps them in the order they were added (the order ForAll visits); deleted
// nodes wait on a free chain for reuse. A List variable is a slot holding its header or null.
#pragma once
#include <cstdint>

#include "runtime/arrays.h"

namespace vkscript {

struct ListNode {
    ListNode* parent;
    ListNode* left;   // smaller hashes
    ListNode* right;  // greater or equal hashes
    ListNode* ringPrev;
    ListNode* ringNext;  // also the free chain
    uint16_t hash;
    uint16_t keyLength;
    char16_t* key;  // a ScriptString of the node's own
    uint16_t inUse;
    uint16_t reserved;
    // The element storage follows the head.
};
inline constexpr uint32_t ListNodeHeadBytes = 32;
static_assert(sizeof(ListNode) <= ListNodeHeadBytes);
inline uint8_t* listNodeElement(ListNode* node) { return reinterpret_cast<uint8_t*>(node) + ListNodeHeadBytes; }

struct ListHeader {
    ContainerPrefix prefix;
    ListNode* root;
    ListNode* first;
    ListNode* freeNodes;
    uint16_t elementType;
    Module* elementModule;
    uint16_t elementExtra;
    uint16_t elementSize;
    // Changed by every erase: a loop over the List notices that its nodes went away.
    uint16_t stamp;
};

// findListNode options.
inline constexpr int FindOnly = 0;
inline constexpr int FindOrCreate = 1;
inline constexpr int FindOrRaise = 2;

// The 16-bit hash of a key: rotate left, XOR the code, invert after an even code.
uint16_t listKeyHash(const char16_t* key, uint32_t length);

// Status 0, 32 (element type not allowed), 7 (memory).
uint16_t createList(Engine* engine, ListHeader** slot, uint16_t elementType, Module* elementModule,
                    uint16_t elementExtra);
// Lookup by key (a null key is the empty key), upper-cased when the running module compares
// without case.
ListNode* findListNode(ExecContext* context, ListHeader* header, const char16_t* key, int option);
// The same with the case rule given: `upper` looks up (and stores) the upper-cased key.
ListNode* findListNodeByKey(Engine* engine, ListHeader* header, const char16_t* key, int option, bool upper);
void deleteListNode(Engine* engine, ListHeader* header, ListNode* node);
// Deletes every element and frees every node; with `freeHeader` also the header (slot cleared).
void eraseList(Engine* engine, ListHeader** slot, bool freeHeader);
// An independent copy in insertion order: 0, 13 or 7.
uint16_t copyList(Engine* engine, Value* out, const Value* source);
// The node after `current` in insertion order (the first for null); null at the end, for an
// empty List, or when `current` was deleted.
ListNode* listIterationElement(ListHeader* header, ListNode* current);

// Element access by key for a List slot; the key is on top and is replaced by the element.
// Consumes a following 119 (delete) or 120 (element test) from the code.
void listElementAccess(ExecContext* context, ListHeader** slot, uint16_t elementType, Module* elementModule,
                       uint16_t elementExtra, bool throughValue, bool target, const uint8_t** pc);

}  // namespace vkscript
