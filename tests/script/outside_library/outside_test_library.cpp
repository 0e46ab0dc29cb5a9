// An outside library for the tests of declared procedures: it records the bytes each entry is
// handed, writes into the texts and records it is given, and returns every kind of result. Its
// export table gives some entries ordinals.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/modules.h"
#include "vkscript/engine_api.h"
#include "vkscript/host_requests.h"
#include "vkscript/operation_table.h"
#include "vkscript/value_cell.h"

#define OUTSIDE extern "C" __attribute__((visibility("default")))

namespace {

uint8_t lastBytes[64];
uint32_t lastSize = 0;
uint32_t callCount = 0;

void record(const void* bytes, uint32_t size) {
    std::memcpy(lastBytes, bytes, size);
    lastSize = size;
    ++callCount;
}

struct ValueWords {
    uint32_t words[4];
};

// {engine string, engine}: the cell a String passed by reference arrives in.
struct TextCell {
    char16_t* string;
    vkscript::Engine* engine;
};

// Type Pair: s As String * 5, n As Long, in the library's form.
struct Pair {
    char s[5];
    int32_t n;
};

}  // namespace

// What the tests read back.
OUTSIDE uint32_t outsideLastSize() { return lastSize; }
OUTSIDE const uint8_t* outsideLastBytes() { return lastBytes; }
OUTSIDE uint32_t outsideCallCount() { return callCount; }
OUTSIDE void outsideReset() {
    std::memset(lastBytes, 0, sizeof lastBytes);
    lastSize = 0;
    callCount = 0;
}

// By value.
OUTSIDE int32_t takeWord(uint32_t word) {
    record(&word, 4);
    return int32_t(word);
}
OUTSIDE void takeSingle(float value) { record(&value, 4); }
OUTSIDE void takeDouble(double value) { record(&value, 8); }
OUTSIDE void takeCurrency(int64_t value) { record(&value, 8); }
OUTSIDE void takeVariant(ValueWords value) { record(&value, 16); }
OUTSIDE void takeTwo(int32_t first, double second) {
    uint8_t both[12];
    std::memcpy(both, &first, 4);
    std::memcpy(both + 4, &second, 8);
    record(both, 12);
}
// Calling forms 1 and 2: the sixteen words of the argument block.
OUTSIDE int32_t takeBlock(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6,
                          uint32_t w7, uint32_t w8, uint32_t w9, uint32_t w10, uint32_t w11, uint32_t w12, uint32_t w13,
                          uint32_t w14, uint32_t w15) {
    uint32_t words[16] = {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15};
    record(words, sizeof words);
    return 99;
}

// Texts: a by-value copy written in place; a by-reference cell given a new engine string.
OUTSIDE int32_t overwriteText(char* text) {
    uint32_t n = uint32_t(std::strlen(text));
    record(text, n);
    static const char replacement[] = "xyz";
    for (uint32_t i = 0; i < n && i < 3; ++i) text[i] = replacement[i];
    return int32_t(n);
}
OUTSIDE void readWideText(const char16_t* text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    record(text, 2 * n);
}
OUTSIDE void replaceText(TextCell* cell, int32_t length) {
    char16_t text[64];
    for (int32_t i = 0; i < length && i < 64; ++i) text[i] = char16_t(u'a' + i % 26);
    record(cell->string, 2 * (cell->string ? std::char_traits<char16_t>::length(cell->string) : 0));
    cell->string = vkscript::operationsOf(cell->engine)
                       ->newStringForHost(cell->engine, text, uint32_t(length), vkscript::charset::engine);
}
OUTSIDE void keepText(TextCell* cell) { record(&cell->engine, sizeof cell->engine); }
// Writes into the text of the cell's string in place.
OUTSIDE void writeIntoText(TextCell* cell) {
    if (cell->string && cell->string[0]) cell->string[0] = u'X';
}

// Records.
OUTSIDE void fillPair(Pair* pair) {
    record(pair, sizeof *pair);
    std::memcpy(pair->s, "hello", 5);
    pair->n = 42;
}
OUTSIDE void addToLong(int32_t* value) {
    record(value, 4);
    *value += 1000;
}
OUTSIDE int32_t sumLongs(int32_t* const* firstElement, int32_t count) {
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += (*firstElement)[i];
    return sum;
}

// Results.
OUTSIDE int16_t giveInteger() { return -2; }
OUTSIDE int32_t giveLong() { return 123456789; }
OUTSIDE float giveSingle() { return 2.5f; }
OUTSIDE double giveDouble() { return 6.25; }
OUTSIDE int64_t giveCurrency() { return 123450000; }  // 12345 as Currency
OUTSIDE const char* giveText() { return "outside text"; }
OUTSIDE const char* giveNoText() { return nullptr; }
OUTSIDE vkscript::Value* giveVariant(vkscript::Value* area) {
    area->payload.bits = 0;
    area->payload.dbl = 0.5;
    area->type = uint16_t(vkscript::ValueType::Double);
    return area;
}
OUTSIDE vkscript::Value* giveBadVariant(vkscript::Value* area) {
    area->payload.bits = 0;
    area->type = uint16_t(vkscript::ValueType::Long) | vkscript::ArrayFlag;
    return area;
}
OUTSIDE int32_t numberSeven() { return 7; }

namespace {
int32_t onlyByOrdinal() { return 4242; }

// A host class served from this library: its class callback makes objects (257) from a fixed
// pool; each object counts the messages its handler gets.
class CounterObject : public vkscript::ClassHandler {
public:
    int32_t queryInterface(const void*, void** result) override {
        *result = nullptr;
        return -1;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    uint16_t handleClassMessage(vkscript::Engine*, int32_t, vkscript::HostObjectAddress*, void*) override {
        ++messages;
        return 0;
    }
    uint32_t messages = 0;
};
CounterObject counters[8];
uint32_t countersMade = 0;
uint32_t classMessages = 0;
}  // namespace

OUTSIDE uint16_t counterClass(vkscript::Engine*, int32_t message, vkscript::HostObjectAddress* object, void*) {
    ++classMessages;
    if (message != vkscript::MessageCreate) return 0;
    if (countersMade == sizeof counters / sizeof counters[0]) return 1;
    object->hostHandle = uint32_t(reinterpret_cast<uintptr_t>(&counters[countersMade++]));
    return 0;
}
OUTSIDE uint32_t counterClassMessages() { return classMessages; }
OUTSIDE uint32_t counterObjectMessages() {
    uint32_t n = 0;
    for (const CounterObject& c : counters) n += c.messages;
    return n;
}
OUTSIDE void counterReset() {
    for (CounterObject& c : counters) c.messages = 0;
    countersMade = 0;
    classMessages = 0;
}
// A method of the class served here: the library gets no object, only the arguments.
OUTSIDE int32_t counterTwice(int32_t n) {
    record(&n, 4);
    return 2 * n;
}

OUTSIDE const ExportTableEntry vkExportTable[] = {
    {"takeWord", 1, reinterpret_cast<const void*>(&takeWord)},
    {nullptr, 7, reinterpret_cast<const void*>(&onlyByOrdinal)},
    {"numberSeven", 8, reinterpret_cast<const void*>(&numberSeven)},
    {nullptr, 9, reinterpret_cast<const void*>(&counterClass)},
    {nullptr, 0, nullptr},
};

// Host objects: a handle as a result; the {handle, class identifier} cell of one passed by
// reference, which the procedure overwrites.
namespace {
uint32_t handleToGive = 0;
struct HostForm {
    uint32_t handle;
    const uint8_t* classIdentifier;
};
}  // namespace
OUTSIDE void setHandleToGive(uint32_t handle) { handleToGive = handle; }
OUTSIDE uint32_t giveHandle() { return handleToGive; }
OUTSIDE uint32_t giveNoHandle() { return 0; }
OUTSIDE void takeHostForm(HostForm* cell) {
    uint8_t seen[20]{};
    std::memcpy(seen, &cell->handle, 4);
    if (cell->classIdentifier) std::memcpy(seen + 4, cell->classIdentifier, 16);
    record(seen, sizeof seen);
    cell->handle = 0x9999;
}
