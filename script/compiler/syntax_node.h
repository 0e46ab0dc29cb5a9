// Syntax nodes and their per-compile pool: blocks of 2,000 slots whose first slot links the
// blocks; freed nodes are zeroed and reused before a new block is taken.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compiler/compiler_services.h"

namespace vkscript {

struct SyntaxNode {
    std::uint16_t value;    // name offset, token number, record offset...
    std::uint16_t second;   // name hash; line of a statement
    SyntaxNode* chainLast;  // last node of the sibling chain this node heads
    SyntaxNode* firstChild;
    SyntaxNode* nextSibling;  // also the free-list link
    std::uint16_t markerLine;
    std::uint16_t nodeFlags;
    std::uint16_t kind;  // action number of the rule that built the node
    std::uint8_t mark;
    std::uint8_t compileType;
    std::uint16_t extra;
    std::uint16_t spelling;
    std::uint16_t spellingHash;
    std::uint16_t extra2;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SyntaxNode) == 32, "a syntax node is 32 bytes");
static_assert(offsetof(SyntaxNode, chainLast) == 4 && offsetof(SyntaxNode, markerLine) == 16 &&
                  offsetof(SyntaxNode, kind) == 20 && offsetof(SyntaxNode, extra) == 24 &&
                  offsetof(SyntaxNode, extra2) == 30,
              "syntax node layout");
#endif

class NodePool {
public:
    static constexpr int BlockSlots = 2000;  // 64,000 bytes; slot 0 heads the block

    NodePool() = default;
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    SyntaxNode* allocate();              // zero-filled
    void freeSubtree(SyntaxNode* node);  // the node, its siblings and all their children
    int blockCount() const { return blocks_; }
    void releaseAll();

private:
    SyntaxNode* block_ = nullptr;  // newest block
    int used_ = BlockSlots;        // slots handed out from the newest block
    SyntaxNode* freeList_ = nullptr;
    int blocks_ = 0;
};

}  // namespace vkscript
