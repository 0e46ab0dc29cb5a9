// Syntax-node pool.
#include "compiler/syntax_node.h"

#include <cstring>
#include <new>

namespace vkscript {

NodePool::~NodePool() { releaseAll(); }

void NodePool::releaseAll() {
    while (block_) {
        SyntaxNode* previous = block_->nextSibling;
        ::operator delete(block_);
        block_ = previous;
    }
    used_ = BlockSlots;
    freeList_ = nullptr;
    blocks_ = 0;
}

SyntaxNode* NodePool::allocate() {
    SyntaxNode* node;
    if (used_ < BlockSlots) {
        node = &block_[used_++];
    } else if (freeList_) {
        node = freeList_;
        freeList_ = node->nextSibling;
    } else {
        // Each node is cleared as it is handed out, so a new block is left as it comes: a small
        // compile touches only the pages its nodes take.
        auto* block = static_cast<SyntaxNode*>(::operator new(sizeof(SyntaxNode) * BlockSlots));
        std::memset(block, 0, sizeof *block);
        block->nextSibling = block_;
        block_ = block;
        ++blocks_;
        used_ = 2;
        node = &block[1];
    }
    std::memset(node, 0, sizeof *node);
    return node;
}

void NodePool::freeSubtree(SyntaxNode* node) {
    while (node) {
        SyntaxNode* next = node->nextSibling;
        freeSubtree(node->firstChild);
        std::memset(node, 0, sizeof *node);
        node->nextSibling = freeList_;
        freeList_ = node;
        node = next;
    }
}

}  // namespace vkscript
