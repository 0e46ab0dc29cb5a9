// The compiler's services over an engine, and the engine's keyword table built at creation.
#include "engine/engine_compiler_services.h"

#include <new>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "compiler/compile_context.h"
#include "compiler/keyword_table.h"
#include "compiler/source_file_stream.h"
#include "engine/engine_internal.h"
#include "engine/linker.h"
#include "vkscript/host_requests.h"
#include "engine/not_built.h"

namespace vkscript {

namespace {
constexpr std::uint32_t KeywordBufferBytes = 100;
constexpr std::uint32_t KeywordTextFlags = 2;
constexpr std::uint32_t MessageBufferBytes = 402;
static_assert(KeywordTextRoom >= MessageBufferBytes + 1, "a keyword converts in the table's own block");
// Length of a text in a buffer of MessageBufferBytes + 1 units whose last unit is 0: eight units
// at a time while a whole group lies inside the buffer (333 keyword texts at every creation).
std::size_t boundedLength(const char16_t* text) {
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 8 <= MessageBufferBytes + 1; i += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (int zeros = _mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(zeros))) / 2;
    }
#endif
    while (text[i]) ++i;
    return i;
}
}  // namespace

std::size_t EngineCompilerServices::convertText(std::uint16_t id, char16_t* wide) {
    // Token texts are short (a 100-byte buffer); messages take up to 200 characters.
    bool keyword = id >= 1 && id <= KeywordTable::TokenCount;
    std::uint32_t capacity = keyword ? KeywordBufferBytes : MessageBufferBytes;
    // Only the texts' own bytes and their ends are read: the buffers need no clearing (this runs
    // for every keyword at each engine's creation).
    char hostText[MessageBufferBytes + 1];
    wide[0] = 0;
    int32_t length = engine_.resourceService->loadText(engine_.languageModule, id, hostText, capacity,
                                                       keyword ? KeywordTextFlags : resourceFlags);
    if (length <= 0) return 0;
    hostText[length < int32_t(capacity) ? length : capacity - 1] = 0;
    int32_t written = engine_.stringConverter->convertTerminated(hostText, wide, charset::hostNative, charset::engine);
    if (written < 0) {
        wide[0] = 0;
        return 0;
    }
    wide[MessageBufferBytes] = 0;
    return boundedLength(wide);
}

std::u16string EngineCompilerServices::loadText(std::uint16_t id) {
    char16_t wide[MessageBufferBytes + 1];
    std::size_t length = convertText(id, wide);
    return std::u16string(wide, length);
}

std::size_t EngineCompilerServices::loadKeywordText(std::uint16_t id, char16_t* buffer, std::size_t capacity) {
    if (capacity < MessageBufferBytes + 1) return CompilerServices::loadKeywordText(id, buffer, capacity);
    return convertText(id, buffer);
}

char16_t EngineCompilerServices::upperCase(char16_t c) {
    char16_t text[2] = {c, 0};
    engine_.stringConverter->upperInPlace(text);
    return text[0];
}

bool EngineCompilerServices::isPlatformConstantDefined(std::u16string_view name) {
    std::u16string text(name);
    return vkscript::isPlatformConstantDefined(engine_, text.c_str()) != 0;
}

std::unique_ptr<SourceStream> EngineCompilerServices::openSourceFile(std::u16string_view name) {
    std::unique_ptr<SourceFileStream> stream;
    if (SourceFileStream::open(engine_, name, true, stream) != 0) return nullptr;
    return stream;
}

NameKind EngineCompilerServices::findName(std::u16string_view upperName) {
    return findProcedureKind(module_, upperName);
}

std::uint16_t EngineCompilerServices::useModule(std::u16string_view name) {
    if (!module_) return status::useModuleNotSupplied;
    std::u16string text(name);
    return useModuleByName(&engine_, text.c_str(), module_, RequestLoadModule, nullptr);
}

std::uint16_t EngineCompilerServices::compileError(const CompileDiagnostic&) { return 0; }

void initKeywordTable(Engine& engine) {
    EngineCompilerServices services(engine);
    try {
        engine.keywordTable = new KeywordTable(services);
    } catch (const std::bad_alloc&) {
        engine.services->errors->raise(14);
    }
}

void teardownKeywordTable(Engine& engine) {
    delete engine.keywordTable;
    engine.keywordTable = nullptr;
}

}  // namespace vkscript
