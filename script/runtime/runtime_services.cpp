// The run time's access to its engine's services.
#include "runtime/runtime_services.h"

#include <cstring>
#include <ctime>


namespace vkscript {

void* allocateEngineBlock(Engine* engine, uint32_t bytes, bool zeroFilled) {
  uint32_t flags = alloc::kept | (zeroFilled ? alloc::zeroFill : 0);
  return errorService(engine)->allocate(generalHeap, bytes, flags);
}

void* resizeEngineBlock(Engine* engine, void* block, uint32_t bytes, bool zeroFilled) {
  uint32_t flags = alloc::kept | (zeroFilled ? alloc::zeroFill : 0);
  return errorService(engine)->reallocate(block, bytes, flags);
}

void freeEngineBlock(Engine* engine, void* block) {
  if (block) errorService(engine)->freeBlock(block);
}

[[noreturn]] void raiseError(Engine* engine, uint32_t number) {
  if (engine && engine->services && engine->services->errors) errorService(engine)->raise(number);
  throw ScriptError(number);
}

[[noreturn]] void raiseInternalError(Engine* engine, uint32_t a, uint32_t b) {
  if (engine) {
    engine->errorDetail[0] = a;
    engine->errorDetail[1] = b;
  }
  raiseError(engine, ErrorInternal);
}

uint32_t monotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

SliceClock sliceClock = monotonicMilliseconds;

}  // namespace vkscript
