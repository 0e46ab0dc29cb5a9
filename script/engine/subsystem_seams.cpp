// Weak defaults of the subsystem hooks: each does the least an engine's creation needs and
// claims nothing else. The subsystem that owns a part defines the same function in its own file,
// which replaces the default here at link time.
#include <cstring>
#include "core/subsystem_hooks.h"

#define VK_SEAM __attribute__((weak))

namespace vkscript {

namespace {
constexpr const char* stringHeapName = "vkscript strings";
// The string header in front of the characters: stamp, length, count, character-set tag.
constexpr uint32_t stringHeaderBytes = 10;
constexpr int16_t permanentCount = -1;

// Five 16-bit fields fill exactly 10 bytes. The character-set tag is split in two because a 32-bit
// field at offset 6 would be aligned to 8 and make the header 12 bytes.
struct StringHeader {
  uint16_t stamp;
  uint16_t length;
  int16_t refCount;
  uint16_t charsetLow;
  uint16_t charsetHigh;
};
static_assert(sizeof(StringHeader) == stringHeaderBytes);

// The text pointer must be one that makeEngineString returned, as the header is found purely by
// stepping back 10 bytes.
StringHeader* headerOf(char16_t* text) {
  return reinterpret_cast<StringHeader*>(reinterpret_cast<char*>(text) - stringHeaderBytes);
}

// The least a context needs until the interpreter's own creation replaces this one.
constexpr uint32_t placeholderContextBytes = 16;
}  // namespace

VK_SEAM void initKeywordTable(Engine&) {}

// The heap comes first because makeEngineString allocates from it. That call also reaches a
// replacement when one is linked, so a replacement must keep the count 6 bytes before the
// characters for the line that marks the string permanent.
VK_SEAM void initStringHeap(Engine& engine) {
  engine.stringHeap = engine.services->errors->createSubHeap(stringHeapName, subHeapKind);
  engine.emptyString = makeEngineString(engine, nullptr, 0);
  headerOf(engine.emptyString)->refCount = permanentCount;
}

VK_SEAM char16_t* makeEngineString(Engine& engine, const char16_t* text, uint32_t length) {
  // Room for the header, the characters and a terminator: 5 characters take 10 + 12 = 22 bytes, an
  // empty string 12.
  uint32_t bytes = stringHeaderBytes + (length + 1) * sizeof(char16_t);
  auto* block = static_cast<char*>(engine.services->errors->allocate(engine.stringHeap, bytes, alloc::kept));
  auto* header = reinterpret_cast<StringHeader*>(block);
  // Bits 16 to 30 of the heap handle land in bits 1 to 15, and the lowest bit is set: a handle of
  // 0x00120000 gives 0x25.
  header->stamp = static_cast<uint16_t>((engine.stringHeap >> 15) & 0xFFFE) | 1;
  header->length = static_cast<uint16_t>(length);
  header->refCount = 1;
  header->charsetLow = charset::engine;
  header->charsetHigh = 0;
  auto* characters = reinterpret_cast<char16_t*>(block + stringHeaderBytes);
  // With null text and a nonzero length the characters are not written here; just the terminator
  // is.
  if (text && length) std::memcpy(characters, text, length * sizeof(char16_t));
  characters[length] = 0;
  return characters;
}

VK_SEAM void releaseEngineString(Engine& engine, char16_t* string) {
  if (!string) return;
  StringHeader* header = headerOf(string);
  // The permanent count is tested first, so it is never decremented. A count of 2 drops to 1 and
  // the string stays; 1 drops to 0 and it goes.
  if (header->refCount == permanentCount || --header->refCount > 0) return;
  // The block starts at the header, so that address is freed and not the characters'.
  engine.services->errors->freeBlock(header);
}

VK_SEAM void initModules(Engine&) {}
VK_SEAM void initClassRegistry(Engine&) {}
VK_SEAM void initObjectRegistry(Engine&) {}
VK_SEAM void initFileTable(Engine&) {}
VK_SEAM void addBuiltinDefinitionRecords(Engine&) {}

// Without the request layer, texts go unconverted: right for hosts of the engine's own form.
VK_SEAM uint16_t sendHostRequest(Engine& engine, int32_t request, uintptr_t argument, void* record) {
  // Without a callback the answer is 0.
  return engine.hostCallback ? engine.hostCallback(&engine, request, argument, record) : 0;
}

VK_SEAM void endOtherContexts(Engine&) {}
VK_SEAM void unloadLoadedModules(Engine&) {}
VK_SEAM void clearObjectRegistry(Engine&) {}
VK_SEAM void releaseEngineOle(Engine&) {}
VK_SEAM void unloadDefinitionModules(Engine&) {}
VK_SEAM void teardownClassRegistry(Engine&) {}

// Replaced together with createExecContext.
VK_SEAM void freeDefaultContext(Engine& engine) {
  // All four context pointers are cleared with the block, so none is left pointing at freed
  // memory.
  engine.services->errors->freeBlock(engine.defaultContext);
  engine.defaultContext = engine.currentContext = nullptr;
  engine.firstContext = engine.lastContext = nullptr;
}

VK_SEAM void teardownObjectRegistry(Engine&) {}
VK_SEAM void teardownFileTable(Engine&) {}
VK_SEAM void freeTypeNameTables(Engine&) {}
VK_SEAM void teardownKeywordTable(Engine&) {}

// Destroying the heap releases the strings still in it, the permanent empty one included. Clearing
// the handle makes a second call harmless, and an engine that never got a heap is skipped.
VK_SEAM void teardownStringHeap(Engine& engine) {
  if (engine.stringHeap) engine.services->errors->destroySubHeap(engine.stringHeap);
  engine.stringHeap = 0;
  engine.emptyString = nullptr;
}

VK_SEAM ApiStatus createExecContext(Engine* engine, ExecContext** result) {
  if (!engine || !result) return status::badArgument;
  // Taken from the general heap, so teardownStringHeap does not release it; freeDefaultContext
  // does. Just 16 zeroed bytes stand behind the pointer, and nothing may reach past them.
  void* block = engine->services->errors->allocate(generalHeap, placeholderContextBytes, alloc::zeroFill | alloc::kept);
  *result = static_cast<ExecContext*>(block);
  engine->firstContext = engine->lastContext = *result;
  return status::ok;
}

VK_SEAM ApiStatus makeHostObjectValue(Engine*, uint32_t, const GUID*, Value*) { return status::badArgument; }
VK_SEAM ApiStatus parseDateForHost(Engine*, const void*, const void*, uint32_t, Value*, int32_t) {
  return status::badArgument;
}
VK_SEAM ApiStatus releaseValuesForHost(Engine*, Value*, uint32_t) { return status::badArgument; }
// The status lies outside 2 to 5, so runThroughHook returns it without trying to resume.
VK_SEAM ApiStatus callModuleProcedure(Engine*, Module*, uint32_t, uint16_t, Value*, uint32_t) {
  return status::badArgument;
}
VK_SEAM ApiStatus resumeCurrentContext(Engine*) { return status::badArgument; }
// The hook argument is ignored: this default reports the field and leaves it unchanged, whatever
// value is passed.
VK_SEAM uintptr_t setRunHook(Engine* engine, uintptr_t) { return engine ? engine->runHook : 0; }
VK_SEAM uintptr_t setCallHook(Engine* engine, uintptr_t) { return engine ? engine->callHook : 0; }
VK_SEAM ApiStatus raiseErrorForHost(Engine*, uintptr_t, uint16_t, const void*, int32_t) { return status::badArgument; }
VK_SEAM ApiStatus releaseBrowseObject(Engine*, BrowseObject*) { return status::badArgument; }

}  // namespace vkscript
