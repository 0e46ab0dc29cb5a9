// The run time's access to its engine's services.
#include "runtime/runtime_services.h"

#include <cstring>
#include <ctime>

#include "engine/subsystem_hooks.h"

namespace vkscript {

namespace {
inline constexpr uint32_t MessageBufferBytes = 1024;
}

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

char16_t* loadMessageString(Engine* engine, uint32_t id) {
  if (!engine->resourceService || !engine->stringConverter) return nullptr;
  char text[MessageBufferBytes];
  int32_t length =
      engine->resourceService->loadText(engine->languageModule, id, text, sizeof text, 0);
  if (length <= 0) return nullptr;
  char16_t wide[MessageBufferBytes];
  int32_t written = engine->stringConverter->convertTerminated(text, wide, charset::hostNative,
                                                              charset::engine);
  if (written <= 0) return nullptr;
  uint32_t chars = 0;
  while (chars < MessageBufferBytes - 1 && wide[chars]) ++chars;
  return makeEngineString(*engine, wide, chars);
}

uint32_t engineStringLength(const char16_t* string) {
  if (!string) return 0;
  uint16_t length;
  std::memcpy(&length, reinterpret_cast<const uint8_t*>(string) - 8, sizeof length);
  return length;
}

uint32_t monotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

SliceClock sliceClock = monotonicMilliseconds;

}  // namespace vkscript
