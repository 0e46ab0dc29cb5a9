// Run-time faults mended on purpose: host argument counts, addresses of opcode 214 under
// restrictions, and resizes through the service that allocated.
#include <vector>

#include "runtime/exec_context.h"
#include "core/error_ids.h"
#include "runtime/runtime_services.h"
#include "runtime/string_heap.h"
#include "support/runtime_fixture.h"
#include "value_fixture.h"

namespace vkscript::testing {
namespace {

constexpr uint8_t VLong = 3;
constexpr uint16_t CLong = 2;

using KnownFaultRunTest = RuntimeTest;

// A count far beyond the stack is refused before one argument is copied (ASan sees any write).
TEST_F(KnownFaultRunTest, AHugeHostArgumentCountIsRefusedBeforeCopying) {
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(),
                                  {{u"A", uint16_t(CLong | DeclaredByValue)}}, {}, CLong);
  code->op(opRefArgumentScalar, {VLong, 0}).op(opPushArgumentScalar, {VLong, 1}).op(opStoreScalar, {VLong})
      .op(opEndProcedure);
  std::vector<Value> many(3 * StackCells);
  for (Value& v : many) setLong(v, 5);
  EXPECT_EQ(run(f, many), run_error::TooManyArguments);
  EXPECT_EQ(context()->regs.top, 0);
  EXPECT_EQ(module->inUseCount, 0u);
}

// Opcode 214 answers addresses whatever the restrictions: using one needs Declare.
TEST_F(KnownFaultRunTest, EngineValueAnswersAddressesUnderEveryRestriction) {
  engine->restrictions = 0xFFFF;
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opStatement, {1}).op(opPushInteger8, {4}).op(opEngineValue).op(opDebugBreak).op(opDrop)
      .op(opPushInteger8, {8}).op(opEngineValue).op(opDebugBreak).op(opDrop).op(opEndProcedure);
  std::vector<Value> tops;
  answer = [&tops](int32_t request, uintptr_t, void* record) -> uint16_t {
    if (request == RequestDebugBreak) tops.push_back(*topCell(static_cast<ExecContext*>(record)));
    return 0;
  };
  ASSERT_EQ(run(s, {}, 0), RunOk);
  engine->restrictions = 0;
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[0].type, uint16_t(ValueType::Long) | InVariant);
  EXPECT_EQ(uint32_t(tops[0].payload.longValue), uint32_t(reinterpret_cast<uintptr_t>(engine)));
  EXPECT_EQ(uint32_t(tops[1].payload.longValue), uint32_t(reinterpret_cast<uintptr_t>(module)));
}

// A memory-heap service that forwards to the host's and counts what reaches it.
class CountingHeapService final : public MemoryHeapService {
 public:
  explicit CountingHeapService(MemoryHeapService* inner) : inner_(inner) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  void* allocate(HeapHandle heap, uint32_t size, uint32_t flags) override {
    ++allocations;
    return inner_->allocate(heap, size, flags);
  }
  uint32_t blockSize(const void* block) override { return inner_->blockSize(block); }
  void* reallocate(void* block, uint32_t size, uint32_t flags) override {
    ++reallocations;
    return inner_->reallocate(block, size, flags);
  }
  void freeBlock(void* block) override {
    ++frees;
    inner_->freeBlock(block);
  }
  int32_t firstHeapEntry(HeapWalkEntry* entry) override { return inner_->firstHeapEntry(entry); }
  int32_t nextHeapEntry(HeapWalkEntry* entry) override { return inner_->nextHeapEntry(entry); }
  int allocations = 0, reallocations = 0, frees = 0;

 private:
  MemoryHeapService* inner_;
};

class KnownFaultStringTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    saved = engine->heapService;
    counting = std::make_unique<CountingHeapService>(engine->services->memory);
    engine->heapService = counting.get();
  }
  void TearDown() override {
    engine->heapService = saved;
    ValueTest::TearDown();
  }
  MemoryHeapService* saved = nullptr;
  std::unique_ptr<CountingHeapService> counting;
};

// Engine strings grow and go through the memory-heap service; strings made for the host carry
// stamp bit 0 and never reach it.
TEST_F(KnownFaultStringTest, EachStringIsResizedAndFreedByTheServiceThatMadeIt) {
  char16_t* own = text(u"abc");
  EXPECT_EQ(counting->allocations, 1);
  EXPECT_EQ(stringHeader(own)->stamp & 1, 0);
  own = resizeString(engine, own, 400);
  EXPECT_EQ(counting->reallocations, 1);
  releaseString(engine, own);
  EXPECT_EQ(counting->frees, 1);

  char16_t* forHost = newHostStringConverted(engine, u"host", charset::engine, charset::engine, MeasureText);
  EXPECT_EQ(stringHeader(forHost)->stamp & 1, 1);
  forHost = resizeString(engine, forHost, 400);
  releaseString(engine, forHost);
  EXPECT_EQ(counting->allocations, 1);
  EXPECT_EQ(counting->reallocations, 1);
  EXPECT_EQ(counting->frees, 1);
}

}  // namespace
}  // namespace vkscript::testing
