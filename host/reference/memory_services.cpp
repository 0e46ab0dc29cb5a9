// Memory heap service and error service (frames, raise, attached blocks, guarded words).
#include "vkhost/memory_services.h"
#include <cstdlib>

namespace vkhost {

using vkscript::ErrorFrame;

// ---- Memory heap service -------------------------------------------------------------------------

void* MemoryService::allocate(HeapHandle heap, uint32_t size, uint32_t flags) {
    // Frame ownership needs the attachment lists of ErrorFrames, which this path does not touch,
    // so the flag is taken off.
    return heaps_.allocate(heap, size, flags & ~vkscript::alloc::frameOwned);
}
uint32_t MemoryService::blockSize(const void* block) { return heaps_.blockSize(block); }
void* MemoryService::reallocate(void* block, uint32_t size, uint32_t flags) {
    return heaps_.reallocate(block, size, flags);
}
void MemoryService::freeBlock(void* block) { heaps_.release(block); }
int32_t MemoryService::firstHeapEntry(vkscript::HeapWalkEntry* entry) { return entry && heaps_.firstEntry(*entry); }
int32_t MemoryService::nextHeapEntry(vkscript::HeapWalkEntry* entry) { return entry && heaps_.nextEntry(*entry); }

// ---- Error service -------------------------------------------------------------------------------

struct ErrorFrames::Attachment {
    // What end() does with target: call the routine on it, release it as a block, or, after an
    // error only, write the saved word back.
    enum class Kind { routine, ownedBlock, guard };
    // New nodes go in at the head, so a frame's attachments end in the reverse order of their
    // making.
    Attachment* next;
    Kind kind;
    void* target;
    vkscript::FrameBlockRoutine routine;
    uint32_t saved;
};

// The frame's hostData field is itself the head of its list. Returning a reference lets callers
// push and unlink in place.
ErrorFrames::Attachment*& ErrorFrames::attachmentsOf(ErrorFrame* frame) {
    return reinterpret_cast<Attachment*&>(frame->hostData);
}

ErrorFrames::ErrorFrames(HostHeaps& heaps) : heaps_(heaps) {
    // A frame-owned block may be released before its frame ends. Its node must then go too, or
    // end() would release the block a second time.
    heaps_.setFrameOwnedReleaseListener([this](void* block) { forgetOwnedBlock(block); });
}

// The listener holds this object's address, and the heaps may outlive it.
ErrorFrames::~ErrorFrames() { heaps_.setFrameOwnedReleaseListener(nullptr); }

HeapHandle ErrorFrames::createSubHeap(const char* name, uint32_t) {
    HeapHandle heap = heaps_.createHeap(name);
    // raise throws, so a zero handle is not returned to the caller.
    if (!heap) raise(vkscript::runtime_error::outOfMemory);
    return heap;
}

void ErrorFrames::destroySubHeap(HeapHandle heap) { heaps_.destroyHeap(heap); }

void* ErrorFrames::allocate(HeapHandle heap, uint32_t size, uint32_t flags) {
    void* block = heaps_.allocate(heap, size, flags);
    if (!block) {
        if (flags & vkscript::alloc::nullOnFailure) return nullptr;
        raise(vkscript::runtime_error::outOfMemory);
    }
    if ((flags & vkscript::alloc::frameOwned) && innermost_) {
        auto* node = static_cast<Attachment*>(std::malloc(sizeof(Attachment)));
        if (!node) {
            // Released before the throw, since nobody else has the pointer yet.
            heaps_.release(block);
            raise(vkscript::runtime_error::outOfMemory);
        }
        *node = {attachmentsOf(innermost_), Attachment::Kind::ownedBlock, block, nullptr, 0};
        attachmentsOf(innermost_) = node;
    } else if (flags & vkscript::alloc::frameOwned) {
        heaps_.clearFrameOwned(block);  // no frame to own it: an ordinary block
    }
    return block;
}

void* ErrorFrames::reallocate(void* block, uint32_t size, uint32_t flags) {
    // Asked before the reallocation, after which the old pointer may no longer be valid.
    bool owned = heaps_.isFrameOwned(block);
    void* moved = heaps_.reallocate(block, size, flags);
    if (!moved) {
        if (flags & vkscript::alloc::nullOnFailure) return nullptr;
        raise(vkscript::runtime_error::outOfMemory);
    }
    // The node still names the old address and must follow the block. All open frames are
    // searched, because the block may belong to an outer one.
    if (owned && moved != block)
        for (ErrorFrame* frame = innermost_; frame; frame = frame->link)
            for (Attachment* node = attachmentsOf(frame); node; node = node->next)
                if (node->kind == Attachment::Kind::ownedBlock && node->target == block) node->target = moved;
    return moved;
}

void ErrorFrames::freeBlock(void* block) { heaps_.release(block); }

void ErrorFrames::forgetOwnedBlock(void* block) {
    // Walks by the address of each link, so the first node of a list is unlinked in the same way
    // as a later one.
    for (ErrorFrame* frame = innermost_; frame; frame = frame->link)
        for (Attachment** link = &attachmentsOf(frame); *link; link = &(*link)->next)
            if ((*link)->kind == Attachment::Kind::ownedBlock && (*link)->target == block) {
                Attachment* node = *link;
                *link = node->next;
                std::free(node);
                return;
            }
}

void ErrorFrames::attachToFrame(void* block, vkscript::FrameBlockRoutine routine, uint32_t) {
    if (!innermost_ || !routine) return;
    auto* node = static_cast<Attachment*>(std::malloc(sizeof(Attachment)));
    if (!node) {
        routine(block);  // cannot keep it for later: give it its end now
        raise(vkscript::runtime_error::outOfMemory);
    }
    *node = {attachmentsOf(innermost_), Attachment::Kind::routine, block, routine, 0};
    attachmentsOf(innermost_) = node;
}

// Saves the word's present value: guarded at 7 and changed to 9, it returns to 7 through
// endTrappedFrame and stays 9 through closeFrame. If it is guarded twice, the older value is
// written last and wins.
void ErrorFrames::guardWord(uint32_t* word, uint32_t) {
    if (!innermost_ || !word) return;
    auto* node = static_cast<Attachment*>(std::malloc(sizeof(Attachment)));
    if (!node) raise(vkscript::runtime_error::outOfMemory);
    *node = {attachmentsOf(innermost_), Attachment::Kind::guard, word, nullptr, *word};
    attachmentsOf(innermost_) = node;
}

// The frame is linked in, not copied, so its storage must stay valid until it is ended.
void ErrorFrames::open(ErrorFrame* frame) {
    frame->link = innermost_;
    frame->hostData = nullptr;
    innermost_ = frame;
}

void ErrorFrames::openCleanupFrame(ErrorFrame* frame) { open(frame); }
void ErrorFrames::openTrappingFrame(ErrorFrame* frame) { open(frame); }

void ErrorFrames::end(ErrorFrame* frame, bool byError) {
    bool present = false;
    // Looked for first, because the loop below would otherwise end every open frame in search of
    // one that is not there.
    for (ErrorFrame* f = innermost_; f; f = f->link) present |= (f == frame);
    if (!present) {
        ++mismatches_;
        return;
    }
    // Frames left open inside this one end with it, the same way.
    while (innermost_) {
        ErrorFrame* ending = innermost_;
        // With A, B and C opened in that order, ending A also ends C and B and counts two
        // mismatches.
        if (ending != frame) ++mismatches_;
        // The frame and its list are detached before any routine runs, so a routine that allocates
        // or attaches works on the next outer frame and not on the nodes being freed here.
        innermost_ = ending->link;
        Attachment* node = attachmentsOf(ending);
        attachmentsOf(ending) = nullptr;
        while (node) {
            Attachment* next = node->next;
            switch (node->kind) {
                case Attachment::Kind::routine:
                    node->routine(node->target);
                    break;
                case Attachment::Kind::ownedBlock:
                    // With the mark cleared, the release is that of an ordinary block; its node is
                    // already off the list and is freed below.
                    heaps_.clearFrameOwned(node->target);
                    heaps_.release(node->target);
                    break;
                case Attachment::Kind::guard:
                    if (byError) *static_cast<uint32_t*>(node->target) = node->saved;
                    break;
            }
            std::free(node);
            node = next;
        }
        if (ending == frame) break;
    }
}

void ErrorFrames::closeFrame(ErrorFrame* frame) { end(frame, false); }
void ErrorFrames::endTrappedFrame(ErrorFrame* frame) { end(frame, true); }

// Does not return, which the allocation paths rely on after a failure. Open frames stay linked;
// they end only through closeFrame or endTrappedFrame.
void ErrorFrames::raise(uint32_t number) {
    lastRaised_ = number;
    ++raises_;
    throw vkscript::ScriptError(number);
}

uint32_t ErrorFrames::openFrames() const {
    uint32_t n = 0;
    for (ErrorFrame* f = innermost_; f; f = f->link) ++n;
    return n;
}

}  // namespace vkhost
