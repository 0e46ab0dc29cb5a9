// Lists: the key hash, find and insert, delete with its tree cases, erase, copy, and the
// interpreter's element access by key with its delete and element-test forms.
#include "runtime/lists.h"

#include <cstring>

#include "core/engine_record.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "module/module_records.h"
#include "runtime/container_elements.h"
#include "runtime/exec_context.h"
#include "runtime/interpreter.h"
#include "runtime/opcodes.h"
#include "runtime/script_string.h"
#include "runtime/text_conversion.h"

namespace vkscript {

namespace {

// Keeps each List as one set of nodes linked two ways: a binary tree on the key hash for lookup,
// and a ring for insertion order. Lookup, insertion and copying all go through findListNodeByKey,
// which alone adds nodes, so the tree and the ring grow together. Deletion unlinks a node from
// both and parks it on the header's free chain, where the next insertion picks it up; eraseList is
// what gives node memory back to the heap. The interpreter's entry, listElementAccess, creates the
// header on the first assignment, so a null slot stands for an empty List everywhere here.
uint32_t nodeBytes(const ListHeader* header) { return ListNodeHeadBytes + header->elementSize; }

// Hash and length are compared first as cheap rejections. Different keys can share a hash, so the
// text decides in the end. An empty key is stored as a null pointer, hence the length test before
// memcmp.
bool sameKey(const ListNode* node, uint16_t hash, const char16_t* key, uint32_t length) {
    if (node->hash != hash || node->keyLength != length) return false;
    return length == 0 || std::memcmp(node->key, key, length * sizeof(char16_t)) == 0;
}

// Describes the element as an array of one, so that the array code's release rules also serve
// Lists.
void releaseElement(Engine* engine, ListHeader* header, ListNode* node) {
    ArrayShape shape{};
    shape.elementType = header->elementType;
    shape.elementSize = header->elementSize;
    shape.elementExtra = header->elementExtra;
    shape.elementModule = header->elementModule;
    releaseArrayData(engine, listNodeElement(node), &shape, 1);
}

// The node's place in its parent (or the root).
ListNode** linkTo(ListHeader* header, ListNode* node) {
    if (!node->parent) return &header->root;
    return node->parent->left == node ? &node->parent->left : &node->parent->right;
}

// Changes the link above the node and the parent of its replacement, nothing else. The node's
// other subtree is left for the caller to hang somewhere.
void replaceInTree(ListHeader* header, ListNode* node, ListNode* with) {
    *linkTo(header, node) = with;
    if (with) with->parent = node->parent;
}

// The element test's answer: Boolean held in a Variant.
void setElementTest(Value* cell, bool exists) { setBoolean(*cell, exists, InVariant); }

}  // namespace

// The rotation makes the order of characters count. For "AB": A (0x41) gives 0x0041, which rotates
// to 0x0082; XOR with B (0x42) gives 0x00C0, and as 0x42 is even the result is inverted to 0xFF3F.
// "BA" gives 0xFF3A. The empty key hashes to 0.
uint16_t listKeyHash(const char16_t* key, uint32_t length) {
    uint16_t hash = 0;
    for (uint32_t i = 0; i < length; ++i) {
        hash = uint16_t((hash << 1) | (hash >> 15));
        hash ^= key[i];
        if (!(key[i] & 1)) hash = uint16_t(~hash);
    }
    return hash;
}

// Writes the slot last, so a failure leaves it as it was. For fixed text, elementExtra comes in as
// a record offset, while the header keeps the length read from that record.
uint16_t createList(Engine* engine, ListHeader** slot, uint16_t elementType, Module* elementModule,
                    uint16_t elementExtra) {
    elementType = uint16_t(elementType & ~DeclaredList);
    if (elementType & DeclaredArray) return 32;
    uint16_t extra = elementExtra;
    if (elementType & DeclaredFixedText) {
        // The extra names the declaring record; its length sits in the record.
        extra = elementModule && elementExtra ? recordWord(elementModule, elementExtra, VariableTypeRecord) : 0;
    }
    uint16_t size = arrayElementSizeOf(elementType, extra, elementModule);
    if (!size) return 32;
    auto* header = static_cast<ListHeader*>(
        containerHeap(engine)->allocate(engine->auxHeap2, sizeof(ListHeader), alloc::kept | alloc::zeroFill));
    if (!header) return run_error::OutOfMemory;
    std::memset(header, 0, sizeof *header);
    header->prefix.kind = ContainerList;
    header->elementType = elementType;
    header->elementModule = elementModule;
    header->elementExtra = extra;
    header->elementSize = size;
    // Takes the stamp from the engine's arraySerial counter, the same one eraseList draws on, so
    // an erased List's new stamp differs from its old one.
    header->stamp = engine->arraySerial++;
    if (engine->accounting) engine->listBytes += sizeof(ListHeader);
    *slot = header;
    return 0;
}

// The case rule belongs to the running module, not to the List. A module with compareOption 1 that
// adds "ab" stores "AB", and a module without it then finds the element under "AB" but not under
// "ab".
ListNode* findListNode(ExecContext* context, ListHeader* header, const char16_t* key, int option) {
    bool upper = context->regs.module && context->regs.module->compareOption == 1;
    return findListNodeByKey(context->engine, header, key, option, upper);
}

ListNode* findListNodeByKey(Engine* engine, ListHeader* header, const char16_t* key, int option, bool upper) {
    if (!header) {
        if (option == FindOrRaise) raiseError(engine, run_error::ListItemDoesNotExist);
        return nullptr;
    }
    uint32_t length = stringLength(key);
    char16_t* upperKey = nullptr;
    if (upper && length) {
        // This copy has one owner at a time: it either becomes the new node's key or is released
        // on the way out.
        upperKey = newStringFromText(engine, key, length);
        for (uint32_t i = 0; i < length; ++i) upperKey[i] = wideCharUpper(upperKey[i], engine->stringConverter);
        key = upperKey;
    }
    uint16_t hash = listKeyHash(key, length);
    ListNode* parent = nullptr;
    ListNode** link = &header->root;
    for (ListNode* node = header->root; node;) {
        // Smaller hashes go left, equal or greater ones right. A different key with the same hash
        // is therefore met further down the right side, and `link` ends at the empty place where a
        // new node belongs.
        if (sameKey(node, hash, key, length)) {
            if (upperKey) releaseString(engine, upperKey);
            return node;
        }
        parent = node;
        link = hash < node->hash ? &node->left : &node->right;
        node = *link;
    }
    if (option != FindOrCreate) {
        if (upperKey) releaseString(engine, upperKey);
        if (option == FindOrRaise) raiseError(engine, run_error::ListItemDoesNotExist);
        return nullptr;
    }
    // Reuses a deleted node before asking the heap. Its bytes are still counted in listBytes, so
    // accounting adds them for a fresh allocation alone.
    ListNode* node = header->freeNodes;
    if (node) {
        header->freeNodes = node->ringNext;
    } else {
        node = static_cast<ListNode*>(
            containerHeap(engine)->allocate(engine->auxHeap2, nodeBytes(header), alloc::kept | alloc::zeroFill));
        if (!node) {
            if (upperKey) releaseString(engine, upperKey);
            raiseError(engine, run_error::OutOfMemory);
        }
        if (engine->accounting) engine->listBytes += nodeBytes(header);
    }
    // A reused node still carries its old links. Clearing it also gives the null key of an empty
    // text and a zeroed element.
    std::memset(node, 0, nodeBytes(header));
    // The node's own key: the upper-cased copy, or a new copy of the given one.
    if (upperKey) {
        node->key = upperKey;
    } else if (length) {
        node->key = newStringFromText(engine, key, length);
    }
    node->hash = hash;
    node->keyLength = uint16_t(length);
    node->inUse = 1;
    node->parent = parent;
    *link = node;
    // The new node goes in just before `first`, which is the end of the ring; a lone node points
    // to itself both ways.
    if (!header->first) {
        header->first = node->ringNext = node->ringPrev = node;
    } else {
        ListNode* last = header->first->ringPrev;
        node->ringPrev = last;
        node->ringNext = header->first;
        last->ringNext = node;
        header->first->ringPrev = node;
    }
    return node;
}

// The node must belong to this header. It stays allocated, so a loop standing on it can still read
// inUse.
void deleteListNode(Engine* engine, ListHeader* header, ListNode* node) {
    if (node->key) releaseString(engine, node->key);
    node->key = nullptr;
    releaseElement(engine, header, node);
    ListNode* left = node->left;
    ListNode* right = node->right;
    // With one child or none, that child (or null) simply takes the node's place.
    if (!left) {
        replaceInTree(header, node, right);
    } else if (!right) {
        // The two-child cases all rely on the left subtree's hashes being strictly smaller than
        // the right's. Either child may move up, provided the other subtree goes to its right or
        // left edge.
        replaceInTree(header, node, left);
    } else if (!left->right) {
        replaceInTree(header, node, left);
        left->right = right;
        right->parent = left;
    } else if (!right->left) {
        replaceInTree(header, node, right);
        right->left = left;
        left->parent = right;
    } else {
        // Example: deleting 50 with left child 30 (right child 40) and right child 70 (left child
        // 60) moves 30 up and hangs 70 under 40 on the right. The tree is not rebalanced, so it
        // can grow deeper.
        replaceInTree(header, node, left);
        ListNode* rightmost = left;
        while (rightmost->right) rightmost = rightmost->right;
        rightmost->right = right;
        right->parent = rightmost;
    }
    if (node->ringNext == node) {
        header->first = nullptr;
    } else {
        if (header->first == node) header->first = node->ringNext;
        node->ringPrev->ringNext = node->ringNext;
        node->ringNext->ringPrev = node->ringPrev;
    }
    node->inUse = 0;
    // From here ringNext means the free chain, no longer the ring.
    node->parent = node->left = node->right = node->ringPrev = nullptr;
    node->ringNext = header->freeNodes;
    header->freeNodes = node;
}

// Without freeHeader the emptied header stays in the slot, with its element type intact for
// further use.
void eraseList(Engine* engine, ListHeader** slot, bool freeHeader) {
    ListHeader* header = *slot;
    if (!header) return;
    MemoryHeapService* heap = containerHeap(engine);
    uint32_t bytes = nodeBytes(header);
    if (ListNode* node = header->first) {
        // Cuts the ring open so that the walk ends at null instead of coming back to a freed node.
        node->ringPrev->ringNext = nullptr;
        while (node) {
            ListNode* next = node->ringNext;
            if (node->key) releaseString(engine, node->key);
            releaseElement(engine, header, node);
            heap->freeBlock(node);
            if (engine->accounting) engine->listBytes -= bytes;
            node = next;
        }
    }
    // Nodes on the free chain gave up key and element when deleted; their memory and their share
    // of listBytes remain to be returned.
    for (ListNode* node = header->freeNodes; node;) {
        ListNode* next = node->ringNext;
        heap->freeBlock(node);
        if (engine->accounting) engine->listBytes -= bytes;
        node = next;
    }
    header->root = header->first = header->freeNodes = nullptr;
    header->stamp = engine->arraySerial++;
    if (!freeHeader) return;
    heap->freeBlock(header);
    if (engine->accounting) engine->listBytes -= sizeof(ListHeader);
    *slot = nullptr;
}

uint16_t copyList(Engine* engine, Value* out, const Value* source) {
    ListHeader* from = nullptr;
    if (source->type & ByRef) {
        if (source->payload.ref.target) from = *static_cast<ListHeader* const*>(source->payload.ref.target);
    } else {
        from = static_cast<ListHeader*>(source->payload.ref.target);
    }
    ListHeader* copy = nullptr;
    if (!from) {
        // A List variable with nothing stored yet copies as an empty List of its declaration.
        Module* module = static_cast<Module*>(source->pointer);
        // An empty copy needs a declaration to take its type from; without a by-reference source,
        // a module and a record there is none, and a plain Variant does not name a List type.
        if (!(source->type & ByRef) || (source->type & TypeMask) == uint16_t(ValueType::Variant) || !module ||
            !source->extra)
            return run_error::TypeMismatch;
        uint16_t declared = recordWord(module, source->extra, HeadType);
        // For fixed text createList follows the record itself, so it gets the record's offset; for
        // other types it gets the word read from the record.
        uint16_t extra =
            (declared & DeclaredFixedText) ? source->extra : recordWord(module, source->extra, VariableTypeRecord);
        uint16_t status = createList(engine, &copy, declared, module, extra);
        if (status) return status;
    } else {
        // The source header's extra is already resolved. Passing it would make createList read a
        // fixed text length as a record offset, so 0 goes in and the real extra and size are set
        // afterwards.
        uint16_t status = createList(engine, &copy, from->elementType, from->elementModule, 0);
        if (status) return status;
        copy->elementExtra = from->elementExtra;
        copy->elementSize = from->elementSize;
        ElementKind kind = elementKindOf(from->elementType);
        if (ListNode* node = from->first) {
            do {
                ListNode* made = nullptr;
                try {
                    // The keys in the source are distinct, so each call adds a node, and walking
                    // the source's ring repeats its order in the copy.
                    made = findListNodeByKey(engine, copy, node->key, FindOrCreate, false);
                } catch (const ScriptError&) {
                    // This function reports by status, so the raised error ends here, after the
                    // partial copy is freed.
                    eraseList(engine, &copy, true);
                    return run_error::OutOfMemory;
                }
                // The key is stored as it was (already upper-cased where the source compares so).
                uint8_t* to = listNodeElement(made);
                // The raw bytes bring over pointers without owning them. The branches below add
                // the missing reference for texts, objects and Variants; Record elements are
                // refused, and the remaining kinds need no more than the bytes.
                std::memcpy(to, listNodeElement(node), from->elementSize);
                bool copied = true;
                if (kind == ElementKind::String) {
                    char16_t* text;
                    std::memcpy(&text, to, sizeof text);
                    if (text) addStringRef(engine, text);
                } else if (kind == ElementKind::HostObject || kind == ElementKind::ScriptObject) {
                    Value cell{};
                    cell.type = elementValueType(from->elementType);
                    std::memcpy(&cell.payload.object, to, sizeof(void*));
                    addElementReference(engine, &cell);
                } else if (kind == ElementKind::Variant) {
                    copied = addElementReference(engine, reinterpret_cast<Value*>(to));
                } else if (kind == ElementKind::Record) {
                    copied = false;
                }
                if (!copied) {
                    // The copy holds no reference for these bytes. They are cleared so that
                    // eraseList does not release something the source still owns.
                    std::memset(to, 0, from->elementSize);
                    eraseList(engine, &copy, true);
                    return run_error::TypeMismatch;
                }
                node = node->ringNext;
            } while (node != from->first);
        }
    }
    out->payload.bits = 0;
    out->payload.ref.target = copy;
    // The result holds its List directly. A Variant source yields the bare List flag, since its
    // type names no element type.
    out->type = uint16_t(source->type & ~(ByRef | InVariant));
    if ((out->type & TypeMask) == uint16_t(ValueType::Variant)) out->type = uint16_t(ListFlag);
    out->extra = 0;
    out->pointer = nullptr;
    return 0;
}

// Reads the ring afresh at every step, so elements added during a loop are visited too. Coming
// round to `first` marks the end.
ListNode* listIterationElement(ListHeader* header, ListNode* current) {
    if (!header || !header->first) return nullptr;
    if (!current) return header->first;
    if (!current->inUse) return nullptr;
    ListNode* next = current->ringNext;
    return next == header->first ? nullptr : next;
}

void listElementAccess(ExecContext* context, ListHeader** slot, uint16_t elementType, Module* elementModule,
                       uint16_t elementExtra, bool throughValue, bool target, const uint8_t** pc) {
    Engine* engine = context->engine;
    Value* keyCell = topCell(context);
    if ((keyCell->type & ~InVariant) != uint16_t(ValueType::String)) valueToString(keyCell, engine);
    const char16_t* key = keyCell->payload.string;
    // Without a code pointer the 0 matches neither following opcode, so plain access is done.
    uint8_t next = pc ? **pc : 0;
    if (next == opEraseItem) {
        // A missing key raises here, before the code pointer moves and before anything is deleted.
        ListNode* node = findListNode(context, *slot, key, FindOrRaise);
        ++*pc;
        deleteListNode(engine, *slot, node);
        popCell(context);
        return;
    }
    if (next == opElementTest) {
        ++*pc;
        // A List not yet created answers False, without an error and without being created.
        bool exists = findListNode(context, *slot, key, FindOnly) != nullptr;
        releaseOperandCell(engine, keyCell);
        setElementTest(keyCell, exists);
        return;
    }
    // An assignment creates a missing List; a read leaves the slot null, and the lookup below
    // raises the error.
    if (target && !*slot) raiseStatus(engine, createList(engine, slot, elementType, elementModule, elementExtra));
    ListNode* node = findListNode(context, *slot, key, target ? FindOrCreate : FindOrRaise);
    ListHeader* header = *slot;
    // The key cell can go now because a new node holds its own copy of the text. The pop must come
    // before the push, so that the element takes the key's place on the stack.
    popCell(context);
    ElementPlace place{listNodeElement(node), header->elementType, header->elementExtra, header->elementModule};
    pushElement(context, place, target, throughValue);
}

}  // namespace vkscript
