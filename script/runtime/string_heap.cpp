// String blocks: allocation through the service named by the flags, release and resize through
// the service that allocated, reference counts, the registry of live blocks and the blocks of
// freed strings kept for reuse while a run goes on. The heap's state shares one block with the
// permanent empty string, which the Engine record points at.
#include "core/error_raise.h"
#include "core/error_ids.h"
#include "runtime/string_heap.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "core/engine_record.h"
#include "platform/memory_poison.h"
#include "runtime/host_requests.h"
#include "runtime/conversions.h"
#include "runtime/script_string.h"

namespace vkscript {
namespace {

constexpr const char* StringHeapName = "vkscript strings";
constexpr uint32_t HeaderBytes = sizeof(ScriptStringHeader);

// One permanent string for each code from 0 to 255; characterString indexes by the code itself, so
// a larger code has no block here.
constexpr uint32_t CharacterStrings = 256;

// The whole block is reached through the address of the empty string, see stateOf, so it must not
// move while the engine holds that pointer.
struct StringHeapState {
    LiveStringRegistry registry;
    alignas(16) char emptyBlock[16];  // the permanent empty string: header and terminator
    // The permanent one-character strings: the most frequent results of the built-ins and the
    // most frequent literals cost no allocation, and the heap's live blocks stay as they were.
    alignas(16) char characterBlocks[CharacterStrings][16];
};

// isPermanentString treats both arrays as one run of 257 blocks of 16 bytes; a gap between them
// would make it misjudge the character strings.
static_assert(offsetof(StringHeapState, characterBlocks) == offsetof(StringHeapState, emptyBlock) + 16,
              "the permanent strings' blocks lie end to end");

// One of the state's own permanent strings: they are known by their place, not registered (an
// engine's creation would otherwise register 257 strings before its first use of one).
bool isPermanentString(const StringHeapState* state, const void* text) {
    auto at = reinterpret_cast<uintptr_t>(text) - HeaderBytes;
    auto first = reinterpret_cast<uintptr_t>(state->emptyBlock);
    // The first test keeps the unsigned subtraction from wrapping, and the remainder turns down
    // pointers into the middle of a block. A text whose header lies 32 bytes past the empty block
    // is accepted, one 34 bytes past is not.
    return at >= first && at - first < 16 * (CharacterStrings + 1) && (at - first) % 16 == 0;
}

StringHeapState* stateOf(Engine* engine) {
    // No empty string means the heap is not created yet or is already destroyed.
    if (!engine->emptyString) return nullptr;
    char* block = reinterpret_cast<char*>(engine->emptyString) - HeaderBytes;
    return reinterpret_cast<StringHeapState*>(block - offsetof(StringHeapState, emptyBlock));
}

uint16_t heapStamp(Engine* engine, bool forHost) {
    // Bits 16 to 30 of the heap's handle go to bits 1 to 15 of the stamp, and bit 0 tells which
    // service owns the block. A handle of 0x00050000 gives 10, or 11 for the host.
    return uint16_t((((engine->stringHeap >> 16) & 0x7FFF) << 1) | (forHost ? 1 : 0));
}

// A permanent string of the heap state's own block.
char16_t* makePermanent(Engine* engine, char* block, const char16_t* text, uint16_t length) {
    auto* header = reinterpret_cast<ScriptStringHeader*>(block);
    // The host bit also makes extendStringInPlace refuse a permanent string, so its shared text is
    // not lengthened in place.
    header->stamp = heapStamp(engine, true);
    header->length = length;
    header->refCount = PermanentString;
    header->charset = 1;
    auto* s = reinterpret_cast<char16_t*>(block + HeaderBytes);
    for (uint16_t i = 0; i < length; ++i) s[i] = text[i];
    s[length] = 0;
    return s;
}

bool fromErrorService(const ScriptStringHeader* header) { return header->stamp & 1; }

// Rounds up to a multiple of 16 with at least 12 bytes beyond the text: 4 bytes of text give 16, 5
// give 32. Reuse and extension in place both compare these rounded sizes, so all sizes must come
// from here.
uint32_t blockBytes(uint32_t textBytes) { return (textBytes + 27) & ~15u; }

MemoryHeapService* heapService(Engine* engine) {
    return engine->heapService ? engine->heapService : engine->services->memory;
}

void freeStringBlock(Engine* engine, ScriptStringHeader* header) {
    if (fromErrorService(header))
        engine->services->errors->freeBlock(header);
    else
        heapService(engine)->freeBlock(header);
}

void terminate(char16_t* text, uint32_t bytes) {
    // The offset is in bytes and may be odd, so the two zero bytes are written singly and not as
    // one char16_t.
    char* end = reinterpret_cast<char*>(text) + bytes;
    end[0] = end[1] = 0;
}

}  // namespace

// ---- Registry ---------------------------------------------------------------------------------

// The high bits of the product: neighbouring blocks land far apart.
uint32_t LiveStringRegistry::slotOf(const void* text) const {
    // With 64 slots shift_ is 26, which leaves the top 6 bits, 0 to 63. Callers make sure there is
    // a table first: without one shift_ can be 32, and shifting a 32-bit value by that is
    // undefined.
    return (uint32_t(reinterpret_cast<uintptr_t>(text)) * 0x9E3779B1u) >> shift_;
}

bool FreedStringBlocks::holds(const void* block) const {
    for (uint32_t c = 0; c < Classes; ++c)
        for (uint32_t i = 0; i < counts_[c]; ++i)
            if (blocks_[c][i] == block) return true;
    return false;
}

void* FreedStringBlocks::takeAny() {
    for (uint32_t c = 0; c < Classes; ++c)
        if (counts_[c]) {
            --total_;
            // Takes the last block of the first class that has one; the nullptr at the end stops
            // the loop in releaseFreedStringBlocks.
            return blocks_[c][--counts_[c]];
        }
    return nullptr;
}

bool LiveStringRegistry::contains(const void* text) const {
    if (!owns(text)) return false;
    // A block kept for reuse stays in the table, so being found there does not yet mean the string
    // is live. The kept blocks are listed by their header's address, hence the subtraction.
    return !freed_.count() || !freed_.holds(static_cast<const char*>(text) - HeaderBytes);
}

bool LiveStringRegistry::owns(const void* text) const {
    if (!capacity_ || !text) return false;
    // The probe ends because the table is at most a quarter full, so an empty slot always turns
    // up.
    for (uint32_t i = slotOf(text);; i = (i + 1) & (capacity_ - 1)) {
        if (!slots_[i]) return false;
        if (slots_[i] == text) return true;
    }
}

bool LiveStringRegistry::grow(Engine* engine, uint32_t capacity) {
    // The zero fill matters: a null slot means empty. On failure the old table is still in place
    // and usable.
    auto* slots = static_cast<const void**>(engine->services->errors->allocate(
        generalHeap, capacity * sizeof(void*), alloc::kept | alloc::zeroFill | alloc::nullOnFailure));
    if (!slots) return false;
    const void** old = slots_;
    uint32_t oldCapacity = capacity_;
    slots_ = slots;
    capacity_ = capacity;
    // Needs a capacity that is a power of two, as do the masks of the probes. Going from 64 to 128
    // slots changes the shift from 26 to 25.
    shift_ = 32 - uint32_t(__builtin_ctz(capacity));
    count_ = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (!old[i]) continue;
        // The home slot depends on shift_, so entries are placed anew and cannot be copied across
        // by index.
        uint32_t j = slotOf(old[i]);
        while (slots_[j]) j = (j + 1) & (capacity_ - 1);
        slots_[j] = old[i];
        ++count_;
    }
    engine->services->errors->freeBlock(old);
    return true;
}

bool LiveStringRegistry::reserve(Engine* engine, uint32_t count) {
    // Counts the strings in total, not those to be added. For 100 strings the capacity doubles
    // from 64 to 512, as 400 does not fit 256; a larger table is never shrunk.
    uint32_t capacity = capacity_ ? capacity_ : 64;
    while (count * 4 > capacity) capacity *= 2;
    return capacity == capacity_ || grow(engine, capacity);
}

bool LiveStringRegistry::insert(Engine* engine, const void* text) {
    // At most a quarter full: short clusters keep the insert and the erase of every string cheap.
    if ((count_ + 1) * 4 > capacity_ && !grow(engine, capacity_ ? capacity_ * 2 : 64)) return false;
    uint32_t i = slotOf(text);
    while (slots_[i]) {
        if (slots_[i] == text) return true;
        i = (i + 1) & (capacity_ - 1);
    }
    slots_[i] = text;
    ++count_;
    return true;
}

void LiveStringRegistry::erase(const void* text) {
    if (!capacity_) return;
    uint32_t mask = capacity_ - 1;
    uint32_t i = slotOf(text);
    while (slots_[i] != text) {
        // A text that is not registered is left alone.
        if (!slots_[i]) return;
        i = (i + 1) & mask;
    }
    // Backward-shift deletion keeps every probe chain unbroken.
    for (uint32_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
        uint32_t home = slotOf(slots_[j]);
        // True when the entry's home lies after the gap at i, up to j, cyclically; such an entry
        // must stay. With the gap at 5 and an entry at 7, home 6 stays and home 5 moves into the
        // gap. With the gap at 62 and an entry at 1 of 64 slots, home 63 stays and home 62 moves.
        bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (between) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = nullptr;
    --count_;
}

void LiveStringRegistry::freeTable(Engine* engine) {
    engine->services->errors->freeBlock(slots_);
    // Back to the state without a table, in which owns and erase return at once and insert would
    // make a new one.
    slots_ = nullptr;
    capacity_ = count_ = 0;
    shift_ = 32;
}

char16_t* characterString(Engine* engine, char16_t code) {
    // The code must be below CharacterStrings and the heap must exist; neither is checked here.
    return reinterpret_cast<char16_t*>(stateOf(engine)->characterBlocks[code] + HeaderBytes);
}

LiveStringRegistry* liveStrings(Engine* engine) {
    StringHeapState* state = stateOf(engine);
    return state ? &state->registry : nullptr;
}

// ---- Heap -------------------------------------------------------------------------------------

char16_t* createStringHeap(Engine* engine) {
    ErrorService* errors = engine->services->errors;
    // Set before the permanent strings are made, because heapStamp derives their stamps from it.
    engine->stringHeap = errors->createSubHeap(StringHeapName, subHeapKind);
    auto* state = static_cast<StringHeapState*>(
        errors->allocate(engine->stringHeap, sizeof(StringHeapState), alloc::kept | alloc::zeroFill));
    // The block is raw zeroed memory, so the registry has to be constructed in place before use.
    new (&state->registry) LiveStringRegistry();
    char16_t* empty = makePermanent(engine, state->emptyBlock, nullptr, 0);
    for (uint32_t c = 0; c < CharacterStrings; ++c) {
        char16_t code = char16_t(c);
        makePermanent(engine, state->characterBlocks[c], &code, 1);
    }
    // From here on stateOf finds the state, and with it the registry.
    engine->emptyString = empty;
    return engine->emptyString;
}

void destroyStringHeap(Engine* engine) {
    // The order counts: returning the kept blocks needs the registry, and the state itself lies in
    // the sub-heap destroyed last. With both fields cleared, a second call finds nothing to do.
    releaseFreedStringBlocks(engine);
    if (StringHeapState* state = stateOf(engine)) state->registry.freeTable(engine);
    if (engine->stringHeap) engine->services->errors->destroySubHeap(engine->stringHeap);
    engine->stringHeap = 0;
    engine->emptyString = nullptr;
}

// Only the header and the terminator are written; the characters are the caller's to fill, and a
// reused block still holds old bytes. The length goes to the header while bytes alone decides the
// block's size.
char16_t* allocString(Engine* engine, uint32_t length, uint32_t bytes, uint32_t flags) {
    if (length > MaxStringLength) raiseError(engine, run_error::OutOfStringSpace);
    uint32_t size = blockBytes(bytes);
    bool forHost = flags & StringForHost;
    LiveStringRegistry* registry = liveStrings(engine);
    // Strings for the host come from the error service, so they never take a kept block, which
    // belongs to the heap service.
    void* block = !forHost && registry ? registry->freed().take(size) : nullptr;
    bool reused = block;
    if (reused) {
        VK_UNPOISON(block, size);
    } else {
        block = forHost
                    ? engine->services->errors->allocate(engine->stringHeap, size, alloc::kept | alloc::nullOnFailure)
                    : heapService(engine)->allocate(engine->stringHeap, size, alloc::kept);
        if (!block) raiseError(engine, run_error::OutOfStringSpace);
    }
    auto* header = static_cast<ScriptStringHeader*>(block);
    header->stamp = heapStamp(engine, forHost);
    header->length = uint16_t(length);
    header->refCount = 1;
    header->charset = 1;
    auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(block) + HeaderBytes);
    terminate(text, bytes);
    // A reused block is still registered from its earlier life. On failure the header is already
    // stamped, which freeStringBlock needs to choose the service.
    if (!reused && registry && !registry->insert(engine, text)) {
        freeStringBlock(engine, header);
        raiseError(engine, run_error::OutOfStringSpace);
    }
    if (!forHost && engine->accounting) engine->stringChars += length;
    return text;
}

char16_t* resizeString(Engine* engine, char16_t* string, uint32_t length) {
    if (length > MaxStringLength) raiseError(engine, run_error::OutOfStringSpace);
    ScriptStringHeader* header = stringHeader(string);
    // Copied first, since the old block may be gone after the reallocation and its length is still
    // needed for the accounting.
    ScriptStringHeader old = *header;
    uint32_t bytes = textBytes(length, old.charset);
    uint32_t size = blockBytes(bytes);
    bool forHost = fromErrorService(&old);
    void* block = forHost ? engine->services->errors->reallocate(header, size, alloc::nullOnFailure)
                          : heapService(engine)->reallocate(header, size, 0);
    if (!block) raiseError(engine, run_error::OutOfStringSpace);
    auto* moved = static_cast<ScriptStringHeader*>(block);
    *moved = old;
    moved->length = uint16_t(length);
    auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(block) + HeaderBytes);
    terminate(text, bytes);
    // The registry goes by address, so a moved string is entered again. Erasing first frees its
    // place, so a string that was registered needs no growth of the table.
    if (text != string) {
        LiveStringRegistry* registry = liveStrings(engine);
        registry->erase(string);
        if (!registry->insert(engine, text)) {
            freeStringBlock(engine, moved);
            raiseError(engine, run_error::OutOfStringSpace);
        }
    }
    if (!forHost && engine->accounting) engine->stringChars += length - old.length;
    return text;
}

bool extendStringInPlace(Engine* engine, char16_t* string, uint32_t length) {
    ScriptStringHeader* header = stringHeader(string);
    // Only a text with a single holder may change in place, as others would see it change. False
    // means nothing was altered.
    if (header->refCount != 1 || fromErrorService(header) || header->charset != 1 || length > MaxStringLength)
        return false;
    // Every block of the engine's own text was sized by blockBytes for its length at least.
    if (blockBytes(textBytes(length, 1)) != blockBytes(textBytes(header->length, 1))) return false;
    if (engine->accounting) engine->stringChars += length - header->length;
    header->length = uint16_t(length);
    terminate(string, textBytes(length, 1));
    return true;
}

char16_t* addStringRef(Engine* engine, char16_t* string) {
    // A null string becomes the permanent empty one, with no count taken.
    if (!string) return engine->emptyString;
    shareString(string);
    return string;
}

void freeReleasedString(Engine* engine, char16_t* string) {
    ScriptStringHeader* header = stringHeader(string);
    if (header->refCount == 0) return;  // released already: a second release frees nothing
    header->refCount = 0;
    bool forHost = fromErrorService(header);
    // The host bit survives the released mark, because freeStringBlock below still reads it.
    header->stamp = uint16_t((ReleasedStamp & ~1u) | (header->stamp & 1u));
    if (!forHost && engine->accounting) engine->stringChars -= header->length;
    LiveStringRegistry* registry = liveStrings(engine);
    // While a run goes on, the block waits for the next string of its size. Its size is had
    // from the header: a length only ever shrinks below what the block was made for, or grows
    // within its block, so the block holds at least that size.
    if (!forHost && registry && engine->contextDepth > 0) {
        uint32_t size = blockBytes(textBytes(header->length, header->charset));
        // A kept block is deliberately not erased from the registry, which spares allocString the
        // insert. If it is not kept, it is freed as usual below.
        if (registry->freed().keep(header, size)) {
            VK_POISON(header, size);
            return;
        }
    }
    // Erased before the block goes back, since the allocator may hand the same address out again.
    if (registry) registry->erase(string);
    freeStringBlock(engine, header);
}

void releaseFreedStringBlocks(Engine* engine) {
    LiveStringRegistry* registry = liveStrings(engine);
    if (!registry) return;
    while (void* block = registry->freed().takeAny()) {
        auto* header = static_cast<ScriptStringHeader*>(block);
        // The whole block was poisoned when it was kept, so the header is opened first: the size
        // of the rest is computed from it.
        VK_UNPOISON(header, HeaderBytes);
        uint32_t size = blockBytes(textBytes(header->length, header->charset));
        VK_UNPOISON(header, size);
        registry->erase(static_cast<char*>(block) + HeaderBytes);
        // Goes straight to the heap service, since no host string is ever kept.
        heapService(engine)->freeBlock(block);
    }
}

int isEngineString(Engine* engine, const void* string) {
    if (!string) return 0;
    StringHeapState* state = stateOf(engine);
    // The header is read only after the address is known to be one of the heap's strings; before
    // that the pointer could be anything.
    if (!state || !(isPermanentString(state, string) || state->registry.contains(string))) return 0;
    int32_t tag = stringHeader(static_cast<const char16_t*>(string))->charset;
    return tag >= 0 && tag <= 3;
}

char16_t* emptyString(Engine* engine) { return engine->emptyString; }

// ---- Engine creation and tear-down --------------------------------------------------------

}  // namespace vkscript
