// The run time's access to its engine's services.
#include "runtime/runtime_services.h"
#include "core/error_ids.h"

#include <cstring>
#include <ctime>


namespace vkscript {

namespace {
constexpr uint32_t messageBufferSize = 256;
}  // namespace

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

// An insert is a number, or a live string of this engine's heap (told apart by the heap's
// registry of blocks, never by reading the memory an insert points at); owned strings go.
void resetErrorDetail(Engine* engine) {
  for (uint32_t& insert : engine->errorDetail) {
    void* text = reinterpret_cast<void*>(uintptr_t(insert));
    if (isEngineString(engine, text)) releaseString(engine, static_cast<char16_t*>(text));
    insert = 0;
  }
}

void setErrorDetailString(Engine* engine, int index, const char16_t* text, uint32_t length) {
  void* old = reinterpret_cast<void*>(uintptr_t(engine->errorDetail[index]));
  if (isEngineString(engine, old)) releaseString(engine, static_cast<char16_t*>(old));
  engine->errorDetail[index] = uint32_t(reinterpret_cast<uintptr_t>(newStringFromText(engine, text, length)));
}

[[noreturn]] void raiseInternalError(Engine* engine, uint32_t a, uint32_t b) {
  if (engine) {
    resetErrorDetail(engine);
    engine->errorDetail[0] = a;
    engine->errorDetail[1] = b;
  }
  raiseError(engine, run_error::InternalError);
}

char16_t* loadMessageString(Engine& engine, uint32_t number, uint32_t fallback) {
  char text[messageBufferSize];
  ResourceService* resources = engine.resourceService;
  int32_t length = resources->loadText(engine.languageModule, number, text, sizeof text, resourceFlags);
  if (length <= 0 && fallback) length = resources->loadText(engine.languageModule, fallback, text, sizeof text, resourceFlags);
  if (length <= 0) return nullptr;
  text[length < int32_t(sizeof text) ? length : sizeof text - 1] = 0;
  // Every host-form character takes at least one byte, so the wide text fits the same count.
  char16_t wide[messageBufferSize];
  int32_t written = engine.stringConverter->convertTerminated(text, wide, charset::hostNative, charset::engine);
  if (written < 0) return nullptr;
  wide[messageBufferSize - 1] = 0;
  uint32_t count = 0;
  while (count < messageBufferSize - 1 && wide[count]) ++count;
  return newStringFromText(&engine, wide, count);
}

uint32_t monotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);  // read at every statement: the cheap clock (a tick of a few ms)
  return uint32_t(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

SliceClock sliceClock = monotonicMilliseconds;

}  // namespace vkscript
