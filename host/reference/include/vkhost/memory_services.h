// The memory heap service and the error service of the reference host, over one HostHeaps.
// The error service keeps the frames: a raise throws vkscript::ScriptError; the engine's
// frame scopes say how each frame ended, and the frame's attached routines, owned blocks and
// guarded words are dealt with then.
#pragma once
#include "vkhost/host_heaps.h"
#include "vkhost/service_base.h"

namespace vkhost {

class MemoryService final : public CountedService<vkscript::MemoryHeapService> {
public:
    explicit MemoryService(HostHeaps& heaps) : heaps_(heaps) {}
    void* allocate(HeapHandle heap, uint32_t size, uint32_t flags) override;
    uint32_t blockSize(const void* block) override;
    void* reallocate(void* block, uint32_t size, uint32_t flags) override;
    void freeBlock(void* block) override;
    int32_t firstHeapEntry(vkscript::HeapWalkEntry* entry) override;
    int32_t nextHeapEntry(vkscript::HeapWalkEntry* entry) override;

private:
    HostHeaps& heaps_;
};

class ErrorFrames final : public CountedService<vkscript::ErrorService> {
public:
    explicit ErrorFrames(HostHeaps& heaps);
    ~ErrorFrames();

    HeapHandle createSubHeap(const char* name, uint32_t kind) override;
    void destroySubHeap(HeapHandle heap) override;
    void* allocate(HeapHandle heap, uint32_t size, uint32_t flags) override;
    void* reallocate(void* block, uint32_t size, uint32_t flags) override;
    void freeBlock(void* block) override;
    void attachToFrame(void* block, vkscript::FrameBlockRoutine routine, uint32_t mode) override;
    void openCleanupFrame(vkscript::ErrorFrame* frame) override;
    void closeFrame(vkscript::ErrorFrame* frame) override;
    void openTrappingFrame(vkscript::ErrorFrame* frame) override;
    void endTrappedFrame(vkscript::ErrorFrame* frame) override;
    [[noreturn]] void raise(uint32_t number) override;
    void guardWord(uint32_t* word, uint32_t mode) override;

    // For tests: frames open now, frames ended out of order, the last number raised.
    uint32_t openFrames() const;
    uint32_t frameMismatches() const { return mismatches_; }
    uint32_t lastRaised() const { return lastRaised_; }
    uint32_t raiseCount() const { return raises_; }

private:
    struct Attachment;
    static Attachment*& attachmentsOf(vkscript::ErrorFrame* frame);
    void open(vkscript::ErrorFrame* frame);
    void end(vkscript::ErrorFrame* frame, bool byError);
    void forgetOwnedBlock(void* block);

    HostHeaps& heaps_;
    vkscript::ErrorFrame* innermost_ = nullptr;
    uint32_t mismatches_ = 0;
    uint32_t lastRaised_ = 0;
    uint32_t raises_ = 0;
};

}  // namespace vkhost
