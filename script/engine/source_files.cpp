// Source files for the compiler: opened through the host's file service, read block by block and
// converted to 16-bit text through the file-name converter.
#include "engine/source_files.h"

#include <cstring>

#include "engine/module_entries.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Bytes at the end of a block that start a multi-byte character the block does not finish; they
// are read again at the start of the next block.
uint32_t incompleteTail(const uint8_t* bytes, uint32_t count) {
  uint32_t back = 0;
  while (back < count && back < 3 && (bytes[count - 1 - back] & 0xC0) == 0x80) ++back;
  if (back >= count) return 0;
  uint8_t lead = bytes[count - 1 - back];
  uint32_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return needed > back + 1 ? back + 1 : 0;
}

void closeFileOf(SourceReadBuffer* buffer) {
  if (buffer->file > 0) buffer->engine->fileService->closeFile(buffer->file);
  buffer->file = 0;
}

// Reads and converts the next block; false when nothing could be read or converted.
bool readBlock(SourceReadBuffer* buffer) {
  Engine* engine = buffer->engine;
  uint8_t raw[SourceBlockBytes];
  uint32_t want = buffer->remaining < SourceBlockBytes ? buffer->remaining : SourceBlockBytes;
  int32_t got = want ? engine->fileService->readFile(buffer->file, raw, want) : 0;
  if (got <= 0 || uint32_t(got) != want) return false;
  uint32_t keep = want < buffer->remaining ? incompleteTail(raw, want) : 0;
  if (keep) engine->fileService->seekFile(buffer->file, -int32_t(keep), SeekOrigin::current);
  uint32_t used = want - keep;
  buffer->remaining -= used;
  int32_t written = engine->fileNameConverter->convertBytes(raw, buffer->block, used, SourceBlockBytes * 2,
                                                            charset::hostNative, charset::engine);
  if (written < 0 || (used && written == 0)) return false;
  buffer->block[written / 2] = 0;
  buffer->text = buffer->position = buffer->block;
  if (buffer->remaining == 0) closeFileOf(buffer);
  return true;
}

void closeAttached(void* block) { closeSourceBuffer(static_cast<SourceReadBuffer*>(block)); }

}  // namespace

void closeSourceBuffer(SourceReadBuffer* buffer) {
  if (!buffer) return;
  closeFileOf(buffer);
  freeEngineBlock(buffer->engine, buffer);
}

ApiStatus openSourceFile(Engine* engine, const char16_t* path, SourceReadBuffer** result, char16_t* baseName,
                         bool search) {
  char16_t base[MaxModuleNameChars + 1];
  pathBaseName(path, base, MaxModuleNameChars);
  // The host form of the path, the default extension added when the name has none.
  char16_t withExtension[MaxHostPathChars + 8];
  uint32_t length = 0;
  while (path[length]) {
    if (length >= MaxHostPathChars) return status::badArgument;
    withExtension[length] = path[length];
    ++length;
  }
  bool hasExtension = false;
  for (uint32_t i = length; i > 0 && path[i - 1] != u'/' && path[i - 1] != u'\\'; --i)
    if (path[i - 1] == u'.') hasExtension = true;
  if (!hasExtension)
    for (const char* e = DefaultSourceExtension; *e; ++e) withExtension[length++] = char16_t(*e);
  withExtension[length] = 0;
  char hostPath[3 * (MaxHostPathChars + 8) + 1];
  if (engine->fileNameConverter->convertTerminated(withExtension, hostPath, charset::engine, charset::hostNative) < 0)
    return status::badArgument;

  FileService* files = engine->fileService;
  FileHandle file = search && engine->searchPath
                        ? files->openAlongPath(hostPath, file_open::read | file_open::shareDenyWrite, engine->searchPath,
                                               nullptr, 0)
                        : files->openFile(hostPath, file_open::read | file_open::shareDenyWrite);
  if (file <= 0) return status::fileNotOpened;
  int32_t size = files->seekFile(file, 0, SeekOrigin::end);
  if (size < 0 || files->seekFile(file, 0, SeekOrigin::begin) != 0) {
    files->closeFile(file);
    return status::shortSourceRead;
  }
  auto* buffer = static_cast<SourceReadBuffer*>(
      errorService(engine)->allocate(generalHeap, sizeof(SourceReadBuffer), alloc::kept | alloc::zeroFill | alloc::nullOnFailure));
  if (!buffer) {
    files->closeFile(file);
    return status::trapped;
  }
  buffer->engine = engine;
  buffer->marker = FileBufferMarker;
  buffer->file = file;
  buffer->remaining = uint32_t(size);
  buffer->text = buffer->position = buffer->block;
  if (size > 0 && !readBlock(buffer)) {
    closeSourceBuffer(buffer);
    return status::shortSourceRead;
  }
  if (buffer->remaining == 0) closeFileOf(buffer);
  errorService(engine)->attachToFrame(buffer, &closeAttached, 1);
  if (baseName) {
    uint16_t n = 0;
    for (; base[n]; ++n) baseName[n] = base[n];
    baseName[n] = 0;
  }
  *result = buffer;
  return status::ok;
}

char16_t nextSourceCharacter(Engine*, Module*, void* record) {
  auto* memory = static_cast<InMemorySource*>(record);
  if (memory->marker != uint16_t(FileBufferMarker)) {
    char16_t c = *memory->position;
    if (c) ++memory->position;
    return c;
  }
  auto* buffer = static_cast<SourceReadBuffer*>(record);
  if (!*buffer->position) {
    // A short read or failed conversion ends the text; the rest is dropped.
    if (!buffer->file || !readBlock(buffer)) {
      closeFileOf(buffer);
      return 0;
    }
    if (!*buffer->position) return 0;
  }
  return *buffer->position++;
}

}  // namespace vkscript
