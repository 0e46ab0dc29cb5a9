// Opcode 214: values of the engine and of the running code, chosen by a selector.
#include "module/module_records.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Answers of selectors 201 to 210 in order: 201 gives 54529, 210 gives 54675.
inline constexpr uint16_t MessageBases[10] = {54529, 54552, 54590, 54597, 54604, 54612, 54630, 54652, 54666, 54675};

// The address is given to the script as a Long; a null pointer reads as 0.
void setAddress(Value* cell, const void* address) {
    setLong(*cell, int32_t(reinterpret_cast<uintptr_t>(address)), InVariant);
}

// Record 0 asks for the module's own name. A missing module or a record without a name gives Null,
// not an empty string.
void setName(ExecContext* context, Value* cell, Module* module, uint16_t record) {
    Engine* engine = context->engine;
    // Cleared before the string is made, and the type is set after it, so the cell does not claim
    // to hold a string before there is one.
    cell->payload.bits = 0;
    if (!module) {
        cell->type = uint16_t(ValueType::Null) | InVariant;
        return;
    }
    const NameTable* names = &module->nameTable;
    uint16_t name = record ? recordWord(module, record, HeadName) : module->ownNameOffset;
    if (record && name == NoName) {
        cell->type = uint16_t(ValueType::Null) | InVariant;
        return;
    }
    cell->payload.string = newStringFromText(engine, nameText(names, name), nameLength(names, name));
    cell->type = uint16_t(ValueType::String) | InVariant;
}

// The registers a caller selector (11..13) answers for: the caller's, when one has a module.
const RegisterBlock* callerBlock(ExecContext* context) {
    const RegisterBlock& r = context->regs;
    const RegisterBlock* caller = callerRegisters(context, &r);
    // Code without a caller answers for itself, so selectors 11 to 13 then give the same as 1 to
    // 3.
    return caller && caller->module ? caller : &r;
}

}  // namespace

// The selector on top of the stack is replaced in place by the answer, so the stack depth stays
// the same. Cases that return have answered; those that break out of the switch end in the
// unbuilt-opcode error.
void engineValue(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    Value* cell = topCell(context);
    coerceToInteger(cell, engine);
    int16_t selector = cell->payload.integer;
    switch (selector) {
        case 1:
        case 2:
        case 3:
        case 11:
        case 12:
        case 13: {
            const RegisterBlock* block = selector > 10 ? callerBlock(context) : &r;
            // The last digit is the question, statement number, procedure name or module name, so
            // 12 asks of the caller what 2 asks of the running code. Code outside a procedure
            // needs its own branch: setName with record 0 would give the module's name instead of
            // Null.
            int which = selector % 10;
            if (which == 1)
                setInteger(*cell, int16_t(block->statementNumber), InVariant);
            else if (which == 2 && !block->procedure)
                setName(context, cell, nullptr, 0);
            else if (which == 2)
                setName(context, cell, block->module, block->procedure);
            else
                setName(context, cell, block->module, 0);
            return;
        }
        case 4:
            setAddress(cell, engine);
            return;
        case 5:
            // Reads the first word of the cell beneath the selector and leaves that cell in place.
            setLong(*cell, int32_t(stackCellFromTop(context, 1)->payload.words[0]), InVariant);
            return;
        case 7:
            setLong(*cell, r.procedure, InVariant);
            return;
        case 8:
            setAddress(cell, r.module);
            return;
        case 16:
            setAddress(cell, cell);
            return;
        case 17:
            // Offset 0 means there is no frame and gives 0, not the address of the stack's start.
            setAddress(cell, r.frameOffset ? stackCellAt(context, r.frameOffset) : nullptr);
            return;
        case 18:
            setAddress(cell, stackCellAt(context, r.argumentBase));
            return;
        case 19:
            setAddress(cell, stackCellAt(context, r.localBase));
            return;
        case 20:
            setAddress(cell, stackCellAt(context, r.stackFloor));
            return;
        case 37:
            setLong(*cell, 0, InVariant);
            // Without a current object the answer is 0; with one, the selector goes on to the
            // unbuilt-opcode error.
            if (r.currentObject) break;
            return;
        // The accounting counters of arrays, Lists and string characters.
        case 43:
            setLong(*cell, int32_t(engine->arrayBytes), InVariant);
            return;
        case 45:
            setLong(*cell, int32_t(engine->listBytes), InVariant);
            return;
        case 47:
            setLong(*cell, int32_t(engine->stringChars), InVariant);
            return;
        case 100:
            // Selector 100 switches accounting off and 101 switches it on. 101 reads the state
            // before setting it, so the script learns whether accounting was already running.
            engine->accounting = 0;
            setLong(*cell, 0, InVariant);
            return;
        case 101:
            setLong(*cell, engine->accounting, InVariant);
            engine->accounting = 1;
            return;
        case 300:
        case 301:
            setLong(*cell, 0, InVariant);
            return;
        default:
            // This must come before the wider test of 30 to 51 below, which would otherwise turn
            // these registry queries into errors.
            if (selector >= 30 && selector <= 36) {  // the object registry's counts and rings
                setLong(*cell, objectRegistryQuery(engine->objectRegistry, selector), InVariant);
                return;
            }
            if (selector >= 201 && selector <= 210) {
                setLong(*cell, MessageBases[selector - 201], InVariant);
                return;
            }
            if (selector == 6 || (selector >= 30 && selector <= 51) || (selector >= 60 && selector <= 65) ||
                selector == 98 || selector == 99)
                break;
            // An unknown selector is its own answer: 500 gives back 500, as an Integer marked as
            // held in a Variant.
            cell->type |= InVariant;
            return;
    }
    // Heap statistics, object registry queries, locale answers and object counts come with their
    // own parts of the engine.
    raiseUnbuiltOpcode(context, opEngineValue);
}

}  // namespace vkscript
