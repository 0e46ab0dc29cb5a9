// The host notices of the module store: a class defined in, or used by, the module compiled.
#include <cstring>

#include "module/module_records.h"
#include "module/module_store.h"
#include "runtime/host_requests.h"

namespace vkscript {

namespace {
// The kind word combines a base code (1 or 2) with flag bits. A base of the other sort from
// another module, with the compiler flag, gives 2 + 0x10 + 0x1000 = 0x1012.
inline constexpr uint16_t BaseIsHostClassMember = 1;
inline constexpr uint16_t BaseIsOther = 2;
inline constexpr uint16_t FromOtherModule = 0x10;
inline constexpr uint16_t CompilerFlag = 0x1000;
inline constexpr uint16_t ClassIdentifierAt = 76;

// Assigns `kind` rather than adding to it, so it must run before the flags are set. Without a
// base, both fields keep the zeros of the fresh notice.
void describeBase(ClassDeclaredRecord* notice, const Module* module, uint16_t base) {
    if (!base) return;
    bool member = recordKind(module, base) == RecordHostClassMember;
    notice->kind = member ? BaseIsHostClassMember : BaseIsOther;
    notice->baseValue = readDword(module->dataArea + base + (member ? 12 : 16));
}

const char16_t* nameOf(const Module* module, uint16_t record) {
    if (!record) return nullptr;
    return nameText(&module->nameTable, recordWord(module, record, HeadName));
}
}  // namespace

uint16_t notifyClassDefinition(Module* module, uint16_t qualifier, uint16_t classRecord, uint16_t base, bool flag) {
    ClassDeclaredRecord notice{};
    describeBase(&notice, module, base);
    if (flag) notice.kind |= CompilerFlag;
    notice.qualifier = nameOf(module, qualifier);
    notice.className = nameOf(module, classRecord);
    uint16_t typeRecord = recordWord(module, classRecord, VariableTypeRecord);
    // The identifier lies in the record that the class record refers to, not in the class record
    // itself.
    std::memcpy(notice.classIdentifier, module->dataArea + typeRecord + ClassIdentifierAt, 16);
    Engine* engine = module->engine;
    return callHost(engine, RequestClassDeclared, 0, &notice, engine->requestCharset);
}

// `className` is a name offset here, not a record, so it goes straight to `nameText`. Names and
// base are read from `other`, while the engine called is that of `module`. The class identifier
// stays zero.
uint16_t notifyClassReference(Module* module, Module* other, uint16_t qualifier, uint16_t className, uint16_t base,
                              bool flag) {
    ClassDeclaredRecord notice{};
    describeBase(&notice, other, base);
    notice.kind |= FromOtherModule;
    if (flag) notice.kind |= CompilerFlag;
    notice.qualifier = nameOf(other, qualifier);
    notice.className = nameText(&other->nameTable, className);
    Engine* engine = module->engine;
    return callHost(engine, RequestClassDeclared, 0, &notice, engine->requestCharset);
}

}  // namespace vkscript
