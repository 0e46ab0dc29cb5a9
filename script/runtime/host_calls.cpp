// Procedures the host serves and variables it holds, as running code reaches them: request 36
// with the procedure's number and the call's cells, requests 14 and 16 to read a variable and 38
// to assign it (engine storage is never written for a host variable).
#include "runtime/host_calls.h"

#include <cstring>
#include <vector>

#include "core/error_ids.h"
#include "module/host_class_records.h"
#include "module/host_definition_records.h"
#include "module/module_records.h"
#include "runtime/declared_procedures.h"
#include "runtime/host_objects.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Carries values between the interpreter's cells and the host: procedure calls, variable reads and
// stores, and the evaluation of blobs or texts. Going out, objects are given in the host's form
// and other values as copies, except the text to evaluate, which is passed by its pointer. Coming
// back, a value lands in a local or caller's cell, object handles in it are turned into HostObject
// cells, and it then replaces or joins the operands on the stack. A reference to a host variable
// points at the variable's record in its module's data area, so pushHostVariableReference and
// referencedRecord must agree on that layout.
constexpr uint16_t HostClassWord = DeclaredHostClass | CompileTypeObject;
constexpr uint16_t TypeWithSecondWord = DeclaredUserType | DeclaredHostClass | DeclaredScriptClass | DeclaredFixedText;

// The mask takes in the flag bits as well as the simple type, so a word with the object type but
// another declaration flag within the mask does not match.
bool isHostClassWord(uint16_t type) { return (type & 0x070F) == HostClassWord; }

// A value the host handed back, stamped with the declared type word: an object in the host's
// form becomes the HostObject of its handle (one of the declared class when it is new).
void stampHostValue(Engine* engine, Value* cell, Module* module, uint16_t declared, uint16_t classRecord) {
    uint16_t type = cell->type & TypeMask;
    if (type == uint16_t(ValueType::HostObjectHandle)) {
        uint32_t handle = cell->payload.words[0];
        // The declared class is used just when the host gave no owner with the handle, the
        // declaration is a host class and its record is known. In the other cases
        // hostValueToObject works from what the host supplied.
        if (cell->payload.ref.owner || !isHostClassWord(declared) || !classRecord) {
            hostValueToObject(engine, cell, false);
            return;
        }
        // The host named no class: the declared one.
        HostObject* object =
            handle ? objectMapGetOrCreate(engine->objectRegistry, module, classRecord, handle) : nullptr;
        // Both words of the payload are cleared first, so nothing of the old handle stays beside
        // the pointer. A handle of 0 gives a HostObject cell with a null object, still stamped
        // with the declared class.
        cell->payload.bits = 0;
        cell->payload.object = object;
        cell->type = uint16_t(ValueType::HostObject);
        cell->extra = classRecord;
        cell->pointer = module;
        return;
    }
    // For a declared host class, an Empty answer becomes a HostObject cell of that class, with its
    // payload left as it came. An answer that is already a HostObject keeps its own class, and
    // other types raise error 161.
    if (isHostClassWord(declared)) {
        if (type == 0) {
            cell->type = uint16_t(ValueType::HostObject);
            cell->extra = classRecord;
            cell->pointer = module;
        } else if (type != uint16_t(ValueType::HostObject)) {
            raiseError(engine, 161);
        }
        return;
    }
    // A declared simple type of 0 accepts the value as it is and marks types below 15 as held in a
    // Variant.
    uint16_t compile = declared & CompileTypeMask;
    if (compile == 0) {
        if (type < 15) cell->type |= InVariant;
        return;
    }
    // Declared types 1 to 6 are converted when the value's type differs; a declared type above 6
    // leaves the value unchanged.
    if (compile <= 6 && type != valueTypeOfCompileType(compile))
        coerceValue(engine, cell, ValueType(valueTypeOfCompileType(compile)));
}

}  // namespace

void callHostProcedure(ExecContext* context, Module* module, uint16_t procedure, Value* cells, uint16_t arguments) {
    Engine* engine = context->engine;
    uint16_t resultWord = recordWord(module, procedure, HostProcedureTypes);
    bool function = (resultWord & CompileTypeMask) != NoResultType;
    uint16_t resultClass =
        (resultWord & TypeWithSecondWord) ? recordWord(module, procedure, HostProcedureTypes + 2) : 0;
    // The count is checked before any argument cell is touched, since the loops below trust it.
    if (arguments != recordWord(module, procedure, HostProcedureParameterCount))
        raiseError(engine, run_error::WrongNumberOfArguments);
    // A function's cells begin with its result cell. With two arguments, a function has them in
    // cells[1] and cells[2], and a procedure without a result in cells[0] and cells[1]; both go to
    // passed[1] and passed[2].
    Value* given = function ? cells + 1 : cells;
    for (uint16_t i = 0; i < arguments; ++i) dereferenceCell(context, &given[i]);
    // The host sees the result cell first and the arguments after it, objects in its own form;
    // the stack keeps what its cells own and releases it when the call is over.
    std::vector<Value> passed(size_t(arguments) + 1);
    for (uint16_t i = 0; i < arguments; ++i) {
        if ((given[i].type & TypeMask) == uint16_t(ValueType::HostObject)) {
            // An object is copied bit for bit, without taking a reference: the stack cell keeps
            // the object alive during the request.
            passed[i + 1] = given[i];
            objectToHostValue(&passed[i + 1]);
        } else {
            copyValue(engine, &passed[i + 1], &given[i]);
        }
    }
    // The count leaves out the result cell, so the array holds one cell more than the record says,
    // even for a procedure without a result.
    ValueListRecord record{arguments, passed.data()};
    uint16_t answer = sendHostRequest(*engine, RequestCallHostProcedure,
                                      readDword(module->dataArea + procedure + DeclaredValue), &record);
    // Gives back the copies made above. Cells in the host's object form are skipped, because they
    // were borrowed from the stack and own nothing here.
    for (uint16_t i = 1; i <= arguments; ++i)
        if ((passed[i].type & TypeMask) != uint16_t(ValueType::HostObjectHandle))
            releaseOperandCell(engine, &passed[i]);
    Value result = passed[0];
    if (answer) {
        releaseOperandCell(engine, &result);
        raiseError(engine, run_error::IllegalFunctionCall);
    }
    uint16_t type = result.type & TypeMask;
    // Above 15, just the two object forms are accepted. The type is cleared before the raise, so
    // the cell no longer claims a payload of a kind that is not handled here.
    if (type > 15 && type != uint16_t(ValueType::HostObjectHandle) && type != uint16_t(ValueType::HostObject)) {
        result.type = 0;
        raiseError(engine, run_error::IllegalResultTypeForOutsideProcedure);
    }
    // The host may fill the result cell even when no result is declared; such a value is released
    // and the stack cells stay as they were.
    if (!function) {
        releaseOperandCell(engine, &result);
        return;
    }
    stampHostValue(engine, &result, module, resultWord, resultClass);
    // The stack cell about to hold the object needs a reference of its own. This comes after
    // stamping, when a handle has already become an object pointer; a null object takes none.
    if ((result.type & TypeMask) == uint16_t(ValueType::HostObject) && result.payload.object)
        addObjectReference(static_cast<HostObject*>(result.payload.object));
    // What the result cell held before is released first, as the assignment below overwrites it
    // without doing so.
    releaseOperandCell(engine, &cells[0]);
    cells[0] = result;
}

// ---- Host variables ----------------------------------------------------------------------------

namespace {

void readHostVariable(Engine* engine, Module* module, uint16_t record, bool objectWanted, Value* result) {
    // Zeroing makes the cell Empty, so it can be released even if the host fails without writing
    // to it. Whatever *result held before is lost, so it must own nothing on entry.
    std::memset(static_cast<void*>(result), 0, sizeof *result);
    GetHostVariableRecord asked{readDword(module->dataArea + record + HostVariableValue), result};
    uint16_t answer =
        sendHostRequest(*engine, objectWanted ? RequestGetHostObjectVariable : RequestGetHostVariable, 0, &asked);
    if (answer) {
        releaseOperandCell(engine, result);
        raiseError(engine, run_error::HostObjectOrVariableNotFound);
    }
    if ((result->type & TypeMask) == uint16_t(ValueType::HostObjectHandle)) hostValueToObject(engine, result, true);
    // The test is on the type after handles are converted, so a HostObject cell with a null object
    // still passes.
    if (objectWanted && (result->type & TypeMask) != uint16_t(ValueType::HostObject)) {
        releaseOperandCell(engine, result);
        raiseError(engine, run_error::ObjectVariableNotSet);
    }
}

// The variable a host-variable reference names: its module and record.
uint16_t referencedRecord(const Value* reference, Module** module) {
    *module = static_cast<Module*>(reference->payload.ref.owner);
    // Undoes pushHostVariableReference: a target of dataArea + 0x40 gives record 0x40. The cell's
    // extra field cannot serve for this, because for a host class it holds the class record.
    return uint16_t(static_cast<uint8_t*>(reference->payload.ref.target) - (*module)->dataArea);
}

}  // namespace

void pushHostVariable(ExecContext* context, uint16_t record, bool objectWanted) {
    ensureStackRoom(context, 1);
    Value got{};
    // The value is read into a local before a cell is pushed, so an error raised by the read
    // leaves no unfinished cell on the stack. Room was ensured earlier, while there was no value
    // to lose.
    readHostVariable(context->engine, context->regs.module, record, objectWanted, &got);
    *pushCell(context) = got;
}

void pushHostVariableReference(ExecContext* context, uint16_t record) {
    ensureStackRoom(context, 1);
    Module* module = context->regs.module;
    uint16_t declared = recordWord(module, record, HeadType);
    Value* top = pushCell(context);
    top->payload.bits = 0;
    top->payload.ref.target = module->dataArea + record;
    top->payload.ref.owner = module;
    // Nothing is asked of the host here: the type comes from the declaration, and the value is
    // fetched or stored later through the reference.
    if (isHostClassWord(declared)) {
        top->type = uint16_t(ValueType::HostObject) | ByRef | HostValue;
        top->extra = recordWord(module, record, HostVariableClass);
    } else {
        top->type = uint16_t(valueTypeOfCompileType(declared & CompileTypeMask) | ByRef | HostValue);
        top->extra = record;
    }
    top->pointer = module;
}

void setHostVariable(ExecContext* context, const Value* reference, Value* value) {
    dereferenceCell(context, value);
    sendHostVariable(context->engine, reference, value);
}

void sendHostVariable(Engine* engine, const Value* reference, const Value* value) {
    Module* module = nullptr;
    uint16_t record = referencedRecord(reference, &module);
    uint16_t declared = recordWord(module, record, HeadType);
    // The host sees an object in its own form, and a copy of anything else, converted to the
    // variable's simple type (its text may also be converted to the host's set on the way).
    Value passed{};
    bool object = (value->type & TypeMask) == uint16_t(ValueType::HostObject);
    // The object is lent to the host without a reference being added, which is why the release at
    // the end leaves it out.
    if (object) {
        passed = *value;
        objectToHostValue(&passed);
    } else {
        copyValue(engine, &passed, value);
        uint16_t compile = declared & CompileTypeMask;
        // Conversion is done on the copy, so the caller's value keeps its type. Declared types
        // outside 1 to 6 are sent unconverted.
        if (!isHostClassWord(declared) && compile >= 1 && compile <= 6 &&
            (passed.type & TypeMask) != valueTypeOfCompileType(compile))
            coerceValue(engine, &passed, ValueType(valueTypeOfCompileType(compile)));
    }
    passed.type &= uint16_t(~InVariant);
    SetHostVariableRecord record38{readDword(module->dataArea + record + HostVariableValue), &passed};
    sendHostRequest(*engine, RequestSetHostVariable, 0, &record38);
    if (!object) releaseOperandCell(engine, &passed);
}

void readHostVariableValue(Engine* engine, const Value* reference, Value* out) {
    Module* module = nullptr;
    uint16_t record = referencedRecord(reference, &module);
    // The read clears *out without releasing it, so the caller must pass a cell that owns nothing.
    readHostVariable(engine, module, record, false, out);
}

void fetchHostVariable(ExecContext* context, Value* reference) {
    Module* module = nullptr;
    uint16_t record = referencedRecord(reference, &module);
    uint16_t declared = recordWord(module, record, HeadType);
    Value got{};
    readHostVariable(context->engine, module, record, false, &got);
    // The reference cell is overwritten only after the read has succeeded. A variable declared
    // with simple type 0 has its value marked as held in a Variant, as stampHostValue does for
    // results.
    if ((declared & CompileTypeMask) == 0 && (got.type & TypeMask) < 15) got.type |= InVariant;
    *reference = got;
}

// ---- Host operations -------------------------------------------------------------------------

namespace {
constexpr uint16_t RestrictHostOperations = 0x80;
// Byte offsets within the blob record: where the block starts in the module's auxArea, its length,
// and a word handed to the host unchanged.
constexpr uint16_t BlobOffset = 2, BlobLength = 4, BlobWord = 6;
}  // namespace

void hostOperation(ExecContext* context, uint16_t blobRecord) {
    Engine* engine = context->engine;
    Module* module = context->regs.module;
    Value* top = topCell(context);
    // The operand and the restriction are both checked before anything is sent, so a refused
    // operation never reaches the host.
    if (top->type & ContainerMask) raiseError(engine, run_error::ObjectVariableNotSet);
    if (engine->restrictions & RestrictHostOperations) raiseError(engine, run_error::OperationDisallowed);
    EvaluateRecord record{};
    uint16_t type = top->type & TypeMask;
    if (type == uint16_t(ValueType::HostObject)) {
        auto* object = static_cast<HostObject*>(top->payload.object);
        // A null object is treated like Empty: the class identifier and handle in the record stay
        // zero.
        if (object) {
            std::memcpy(record.classIdentifier, object->address.classIdentifier, 16);
            record.hostHandle = object->address.hostHandle;
        }
    } else if (type != uint16_t(ValueType::Empty)) {
        raiseError(engine, run_error::IllegalEventOperation);
    }
    uint16_t offset = recordWord(module, blobRecord, BlobOffset);
    uint16_t length = recordWord(module, blobRecord, BlobLength);
    Value result{};
    record.result = &result;
    uint16_t answer;
    // Offset and length both 0 mean there is no compiled block, and the text in the cell below the
    // object is evaluated instead. The compiled form uses one stack cell, the text form two.
    if (offset || length) {
        record.block = module->auxArea + offset;
        record.length = length;
        record.word = recordWord(module, blobRecord, BlobWord);
        answer = sendHostRequest(*engine, RequestEvaluateCompiled, 0, &record);
        // The operand is released only after the request, so the object stays alive while the host
        // works on it.
        releaseOperandCell(engine, top);
        *top = result;
    } else {
        Value* text = stackCellFromTop(context, 1);
        if ((text->type & ContainerMask) || (text->type & TypeMask) != uint16_t(ValueType::String))
            raiseError(engine, run_error::TypeMismatch);
        answer =
            sendHostRequest(*engine, RequestEvaluateText, reinterpret_cast<uintptr_t>(text->payload.string), &record);
        // The object's cell goes first, then the text's cell takes the result, leaving the stack
        // one cell shorter.
        popCell(context);
        releaseOperandCell(engine, text);
        *text = result;
    }
    // The status is tested once the result is in its stack cell, so whatever the host wrote there
    // already has an owner when the error is raised.
    if (answer) raiseError(engine, mapHostStatusToError(engine, answer, run_error::HostOperationFailed));
    Value* cell = topCell(context);
    if ((cell->type & TypeMask) == uint16_t(ValueType::HostObjectHandle)) hostValueToObject(engine, cell, false);
}

}  // namespace vkscript
