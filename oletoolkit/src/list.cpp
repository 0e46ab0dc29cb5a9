// COmxList: front insertion, unlinking and the cursor walk of an intrusive circular list.
#include "oletoolkit/list.h"

COmxList::COmxList(int32_t nodeOffset) : cursor_(&head_), nodeOffset_(nodeOffset) {
    head_.next = &head_;
    head_.previous = &head_;
}

void COmxList::Insert(COmxListNode* node) {
    node->next = head_.next;
    node->previous = &head_;
    head_.next->previous = node;
    head_.next = node;
}

void COmxList::Remove(COmxListNode* node) {
    if (!node->IsLinked()) return;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->next = nullptr;
    node->previous = nullptr;
}

void COmxList::RemoveAll() {
    while (!IsEmpty()) {
        cursor_ = &head_;
        Remove(head_.next);
    }
    cursor_ = &head_;
}

COmxListNode* COmxList::Next() {
    // A cursor left on a node that has since been unlinked ends the walk instead of following null.
    if (!cursor_->IsLinked()) {
        cursor_ = &head_;
        return nullptr;
    }
    cursor_ = cursor_->next;
    if (cursor_ == &head_) return nullptr;
    return cursor_;
}
