// The engine's own object routines (CreateObject, GetObject, IsPlatformConstant) and its automation
// procedure, defined in the first host-definitions module, and the automation entries of the
// operation table. OLE itself ends with the engine.
#include <string>

#include "core/error_ids.h"
#include "engine/automation_entries.h"
#include "engine/engine_internal.h"
#include "engine/not_built.h"
#include "module/module_memory.h"
#include "module/module_records.h"
#include "module/module_store.h"
#include "runtime/automation.h"
#include "runtime/declared_procedures.h"
#include "runtime/script_string.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace {

// Describes the engine's built-in procedures to scripts and carries out the calls to them.
// addAutomationDefinitionRecords turns the table into records of the host-definitions module, each
// storing a builtin_routine number, and automationBuiltin switches on the same numbers as its
// selector. Failures inside automationBuiltin are raised as script errors. The two entries that
// convert between Values and VARIANTs serve the host instead: they make sure of OLE first, convert
// inside a trap and answer with a status.
constexpr uint16_t TypeInteger = 1, TypeString = 6, TypeObject = CompileTypeObject;
constexpr uint16_t ByValueText = DeclaredByValue | TypeString;
constexpr uint16_t OptionalText = DeclaredOptional | ByValueText;

// One entry of the built-in procedure table: result type first, then the parameters.
struct BuiltinEntry {
    const char16_t* name;
    uint16_t kind;
    uint16_t flags;
    uint32_t value;
    uint16_t parameterCount;
    // Slot 0 is the result, so three slots leave room for two parameters; a longer entry needs a
    // wider array.
    uint16_t types[3];
};

// The automation procedure's name cannot be written in a script, so no script reaches it by name.
constexpr BuiltinEntry builtinEntries[] = {
    {u"%AUTOMATION", RecordHostProcedureVariant, 0, 0, 0, {0}},
    {u"CreateObject", RecordHostProcedure, SymbolPublic, builtin_routine::CreateObject, 1, {TypeObject, ByValueText}},
    {u"GetObject",
     RecordHostProcedure,
     SymbolPublic,
     builtin_routine::GetObject,
     2,
     {TypeObject, OptionalText, OptionalText}},
    {u"IsPlatformConstant",
     RecordHostProcedure,
     SymbolPublic,
     builtin_routine::IsPlatformConstant,
     1,
     {TypeInteger, ByValueText}},
};

// The text of an argument cell (references followed); `present` is false for an omitted
// argument or an empty text.
std::u16string argumentText(const Value* cell, bool* present) {
    Value v = *cell;
    // A Variant passed by reference is replaced by the Value it points to, so the tests below see
    // the type of the content. The work is done on a copy, and the caller's cell stays as it was.
    if ((v.type & ByRef) && (v.type & TypeMask) == uint16_t(ValueType::Variant))
        v = *static_cast<const Value*>(v.payload.ref.target);
    std::u16string text;
    if (v.type & FixedString) {
        text.assign(v.payload.fixed.chars, v.payload.fixed.length & 0xFFFF);
    } else if ((v.type & TypeMask) == uint16_t(ValueType::String) && !(v.type & ContainerMask)) {
        const char16_t* s = v.payload.string;
        // By reference, the cell holds the address of the string variable, so one more step leads
        // to the characters. A null string gives an empty text.
        if (v.type & ByRef) s = *static_cast<char16_t* const*>(v.payload.ref.target);
        text.assign(s ? s : u"", stringLength(s));
    }
    if (present) *present = !(v.type & ClassOnly) && !text.empty();
    return text;
}

void raiseIf(Engine* engine, uint16_t status) {
    if (status) raiseError(engine, status);
}

}  // namespace

void automationBuiltin(Engine* engine, uint32_t selector, uint16_t argumentCount, Value* cells) {
    // The result shares the array with the arguments: it is cells[0], and the first argument is
    // cells[1].
    Value* result = cells;
    switch (selector) {
        case builtin_routine::CreateObject: {
            raiseIf(engine, ensureOle(engine));
            std::u16string programId = argumentCount ? argumentText(&cells[1], nullptr) : std::u16string();
            raiseIf(engine, createAutomationObject(engine, programId.c_str(), result));
            return;
        }
        case builtin_routine::GetObject: {
            raiseIf(engine, ensureOle(engine));
            setEmpty(*result);
            // The result is given its Object type before the arguments are read, so the cell
            // already has that type if one of the lookups below raises.
            result->type = uint16_t(ValueType::Object);
            bool hasPath = false, hasClass = false;
            std::u16string path = argumentCount > 0 ? argumentText(&cells[1], &hasPath) : std::u16string();
            std::u16string classId = argumentCount > 1 ? argumentText(&cells[2], &hasClass) : std::u16string();
            // A path decides the route, and the class is then only passed along with it. A class
            // alone asks for an active object, and with neither there is nothing to look for, so
            // the call raises. An empty text counts as not given.
            if (hasPath)
                raiseIf(engine, getAutomationObjectFromPath(engine, path.c_str(), hasClass ? classId.c_str() : nullptr,
                                                            result));
            else if (hasClass)
                raiseIf(engine, getActiveAutomationObject(engine, classId.c_str(), result));
            else
                raiseError(engine, run_error::OLEAutomationError);
            return;
        }
        case builtin_routine::IsPlatformConstant: {
            std::u16string name = argumentCount ? argumentText(&cells[1], nullptr) : std::u16string();
            // Truth is the script's -1, not 1.
            setInteger(*result, isPlatformConstantDefined(*engine, name.c_str()) ? -1 : 0);
            return;
        }
        default:
            raiseError(engine, run_error::IllegalFunctionCall);
    }
}

void addAutomationDefinitionRecords(Engine& engine) {
    Module* module = engine.definitionsModule;
    if (!module) return;
    for (const BuiltinEntry& entry : builtinEntries) {
        std::u16string name = entry.name;
        // The name is put in upper case before it is hashed and interned, so the hash in the
        // symbol record and the stored name come from the same spelling. Changing the order would
        // make them disagree.
        upperCaseNameText(&engine, name.data(), uint16_t(name.size()));
        uint16_t hash = hashName(name.data(), uint16_t(name.size()));
        uint16_t nameOffset = 0;
        internName(&module->nameTable, name.data(), uint16_t(name.size()), hash, &nameOffset);
        uint16_t typeCount = uint16_t(entry.parameterCount + 1);
        // The record ends in a list of two-byte types whose length varies, and its size is rounded
        // up to a multiple of 4. GetObject has a result and two parameters, so its list takes 6
        // bytes before the rounding.
        uint16_t record = allocModuleRecord(module, uint16_t((HostProcedureTypes + 2 * typeCount + 3) & ~3u), 3);
        insertSymbolRecord(&module->procedureTable, module->dataArea, record, hash, entry.kind, entry.flags);
        setRecordWord(module, record, HeadName, nameOffset);
        setRecordWord(module, record, HeadType, entry.types[0]);
        // The record is known by its offset in dataArea, not by a pointer, so the address is
        // formed afresh where it is needed.
        writeDword(module->dataArea + record + DeclaredValue, entry.value);
        setRecordWord(module, record, DeclaredBuiltinMarker, BuiltinRoutineMarker);
        setRecordWord(module, record, HostProcedureTypeCount, typeCount);
        setRecordWord(module, record, HostProcedureParameterCount, entry.parameterCount);
        // The result type, already stored in HeadType, is repeated as the first of the list, which
        // is why typeCount is one more than parameterCount.
        for (uint16_t t = 0; t < typeCount; ++t)
            setRecordWord(module, record, uint16_t(HostProcedureTypes + 2 * t), entry.types[t]);
        // One table entry has this kind, so builtinProcedure is set once per run. A later run for
        // another definitions module points it at that module's record.
        if (entry.kind == RecordHostProcedureVariant) engine.builtinProcedure = {module, record};
    }
}

void releaseEngineOle(Engine& engine) { releaseOle(&engine); }

ApiStatus valuesToVariantsForHost(Engine* engine, const Value* values, VARIANT* variants, uint32_t count) {
    // The converters take a 16-bit count, so a larger one is refused here instead of being cut by
    // the cast. With a count of 0 both arrays may be null.
    if (!engine || (count && (!values || !variants)) || count > 0xFFFF) return status::badArgument;
    // Whatever ensureOle answers, the host gets this one status, whereas automationBuiltin raises
    // the number it was given.
    if (ensureOle(engine)) return run_error::OLEAutomationIsNotAvailable;
    uint16_t answer = 0;
    uint16_t trapped =
        runTrapped(errorService(engine), [&] { answer = valuesToVariants(engine, values, variants, uint16_t(count)); });
    return trapped ? trapped : answer;
}

ApiStatus variantsToValuesForHost(Engine* engine, const VARIANT* variants, Value* values, uint32_t count) {
    if (!engine || (count && (!values || !variants)) || count > 0xFFFF) return status::badArgument;
    if (ensureOle(engine)) return run_error::OLEAutomationIsNotAvailable;
    uint16_t answer = 0;
    uint16_t trapped =
        runTrapped(errorService(engine), [&] { answer = variantsToValues(engine, variants, values, uint16_t(count)); });
    return trapped ? trapped : answer;
}

}  // namespace vkscript
