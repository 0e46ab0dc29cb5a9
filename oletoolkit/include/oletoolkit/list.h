// COmxList: an intrusive circular list. Objects carry a two-word node; the list knows where the
// node sits inside its objects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oletoolkit/omx_api.h"

struct COmxListNode {
    COmxListNode* next = nullptr;
    COmxListNode* previous = nullptr;
    bool IsLinked() const { return next != nullptr; }
};

class OMX_API COmxList {
public:
    // `nodeOffset`: where the node sits inside the listed objects (-1: unknown until set).
    explicit COmxList(int32_t nodeOffset = -1);
    COmxList(const COmxList&) = delete;
    COmxList& operator=(const COmxList&) = delete;

    // Links the node at the front.
    void Insert(COmxListNode* node);
    // Links the neighbours to each other and zeroes the node.
    static void Remove(COmxListNode* node);
    void RemoveAll();
    // Moves the cursor on; null once it is back at the head.
    COmxListNode* Next();
    void Rewind() { cursor_ = &head_; }
    bool IsEmpty() const { return head_.next == &head_; }
    COmxListNode* First() { return IsEmpty() ? nullptr : head_.next; }

    void SetNodeOffset(int32_t offset) { nodeOffset_ = offset; }
    int32_t NodeOffset() const { return nodeOffset_; }

    template <class T>
    T* ObjectOf(COmxListNode* node) const {
        return node ? reinterpret_cast<T*>(reinterpret_cast<char*>(node) - nodeOffset_) : nullptr;
    }

private:
    COmxListNode head_;
    COmxListNode* cursor_;
    int32_t nodeOffset_;
};

// A list of T linked through the member `Link`; the node offset is taken from the first object.
template <class T, COmxListNode T::*Link>
class COmxListOf : public COmxList {
public:
    void Insert(T* object) {
        COmxListNode* node = &(object->*Link);
        SetNodeOffset(static_cast<int32_t>(reinterpret_cast<char*>(node) - reinterpret_cast<char*>(object)));
        COmxList::Insert(node);
    }
    static void Remove(T* object) { COmxList::Remove(&(object->*Link)); }
    T* Next() { return ObjectOf<T>(COmxList::Next()); }
    T* First() { return ObjectOf<T>(COmxList::First()); }
};
