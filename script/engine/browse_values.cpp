// Values of browsed variables and constants for the host, and back: cells read by their declared
// type (strings get their own reference, script and host objects are lent), stores that release
// what the cell held, fixed-length texts cut or padded, and the text forms of a value.
#include "engine/browse_values.h"

#include <cstring>

#include "engine/engine_internal.h"
#include "engine/linker.h"
#include "module/module_records.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

ExecContext* anyContext(Engine* engine) {
    return engine->currentContext ? engine->currentContext : engine->defaultContext;
}

// The cell of a variable record; for a parameter the argument cell itself.
uint8_t* cellOf(Module* module, uint16_t record, const ValueBases& bases, bool* argument) {
    uint16_t flags = recordWord(module, record, HeadFlags);
    uint16_t offset = recordWord(module, record, VariableStorage);
    *argument = false;
    switch (flags & StorageClassMask) {
        case StorageModule:
            return bases.moduleArea ? bases.moduleArea + offset : nullptr;
        case StorageParameter:
            *argument = true;
            return bases.arguments ? reinterpret_cast<uint8_t*>(bases.arguments + offset) : nullptr;
        case StorageLocal:
            return bases.locals ? bases.locals + offset : nullptr;
        default:
            return nullptr;
    }
}

// A parameter's cell: a reference to the caller's storage of the declared type, or a Value.
uint8_t* followArgument(uint8_t* cell, uint16_t declared, bool* holdsValue) {
    auto* value = reinterpret_cast<Value*>(cell);
    *holdsValue = false;
    if (value->type & ByRef) return static_cast<uint8_t*>(value->payload.ref.target);
    if (declared == 0 || !(value->type & ~InVariant)) return cell;
    *holdsValue = true;
    return cell;
}

}  // namespace

ApiStatus readConstant(Engine* engine, Module* module, uint16_t record, Value* value) {
    std::memset(value, 0, sizeof *value);
    uint16_t kind = recordKind(module, record);
    uint16_t type = recordWord(module, record, HeadType);
    if (kind != RecordConstantValue && (type & CompileTypeMask) == 6) {
        uint16_t name = recordWord(module, record, ConstantAt);
        if (name < 2 || name >= module->nameTable.used) return status::notFound;
        value->payload.string =
            newStringFromText(engine, nameText(&module->nameTable, name), nameLength(&module->nameTable, name));
        value->type = uint16_t(ValueType::String);
        return status::ok;
    }
    const auto* held = reinterpret_cast<const Value*>(module->dataArea + record +
                                                      (kind == RecordConstantValue ? ConstantValueAt : ConstantAt));
    copyValue(engine, value, held);
    value->type = uint16_t(held->type & ~InVariant);
    return status::ok;
}

ApiStatus readCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, Value* value, Module* module) {
    std::memset(value, 0, sizeof *value);
    if ((declared & ~DeclaredByValue) == (DeclaredUserType | CompileTypeObject)) {
        // A user-type value: a reference to the record in place.
        value->payload.ref.target = cell;
        value->payload.ref.owner = module;
        value->type = ByRef | uint16_t(ValueType::RecordRef);
        value->extra = extra;
        value->pointer = module;
        return module ? status::ok : status::notFound;
    }
    if (declared & (DeclaredArray | DeclaredList)) return status::notFound;
    uint16_t plain = uint16_t(declared & ~(DeclaredByValue | 0x8000));
    if (plain == 0) {
        const auto* held = reinterpret_cast<const Value*>(cell);
        if (held->type & (ContainerMask | ByRef)) return status::notFound;
        uint16_t type = held->type & TypeMask;
        if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) {
            *value = *held;  // lent, not counted
        } else {
            copyValue(engine, value, held);
        }
        value->type &= uint16_t(~InVariant);
        return status::ok;
    }
    if (plain & DeclaredFixedText) {
        value->payload.fixed.chars = reinterpret_cast<char16_t*>(cell);
        value->payload.fixed.length = extra;
        value->type = uint16_t(ValueType::String) | FixedString;
        return status::ok;
    }
    uint16_t compile = plain & CompileTypeMask;
    if (compile == CompileTypeObject || plain != compile) return status::notFound;
    copyValueByType(anyContext(engine), cell, valueTypeOfCompileType(compile), value);
    return status::ok;
}

ApiStatus readVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, Value* value) {
    std::memset(value, 0, sizeof *value);
    Module* defining = module;
    uint16_t at = record;
    ValueBases own = bases;
    if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) {
        resolveExternalReference(module, &at, &defining);
        if (!defining || !at) return status::badArgument;
        own.moduleArea = defining->variableArea;
    }
    uint16_t kind = recordKind(defining, at);
    if (kind != RecordVariable) return status::notFound;
    uint16_t declared = recordWord(defining, at, HeadType);
    bool argument = false;
    uint8_t* cell = cellOf(defining, at, own, &argument);
    if (!cell) return status::notFound;
    if (argument) {
        bool holdsValue = false;
        cell = followArgument(cell, declared, &holdsValue);
        if (holdsValue) {
            copyValue(engine, value, reinterpret_cast<const Value*>(cell));
            value->type &= uint16_t(~InVariant);
            return status::ok;
        }
    }
    return readCell(engine, cell, declared, recordWord(defining, at, VariableTypeRecord), value, defining);
}

namespace {

void copyToFixedString(char16_t* destination, const char16_t* text, uint32_t textLength, uint32_t length) {
    uint32_t n = textLength < length ? textLength : length;
    for (uint32_t i = 0; i < n; ++i) destination[i] = text[i];
    for (uint32_t i = n; i < length; ++i) destination[i] = u' ';
}

}  // namespace

ApiStatus writeCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, const Value* value) {
    if (declared & (DeclaredArray | DeclaredList)) return status::notFound;
    uint16_t plain = uint16_t(declared & ~(DeclaredByValue | 0x8000));
    uint16_t incoming = value->type & TypeMask;
    if (value->type & (ContainerMask | ByRef)) return status::notFound;
    if (incoming == uint16_t(ValueType::ScriptObject) || incoming == uint16_t(ValueType::HostObject) ||
        incoming == uint16_t(ValueType::HostObjectHandle) || incoming == uint16_t(ValueType::RecordRef))
        return status::notFound;
    if (plain == 0) {
        // A Variant: the new content takes its own references, then the old one is released.
        Value* target = reinterpret_cast<Value*>(cell);
        Value old = *target;
        copyValue(engine, target, value);
        target->type = uint16_t(value->type & ~InVariant);
        releaseValue(engine, &old);
        return status::ok;
    }
    Value converted;
    copyValue(engine, &converted, value);
    converted.type = uint16_t(value->type & ~InVariant);
    if (plain & DeclaredFixedText) {
        if ((converted.type & TypeMask) != uint16_t(ValueType::String)) {
            uint16_t trapped = runTrapped(errorService(engine), [&] { valueToString(&converted, engine); });
            if (trapped) {
                releaseValue(engine, &converted);
                return trapped;
            }
        }
        const char16_t* text = converted.payload.string;
        uint32_t length =
            (converted.type & FixedString) ? (converted.payload.fixed.length & 0xFFFF) : stringLength(text);
        copyToFixedString(reinterpret_cast<char16_t*>(cell), text, length, extra);
        if (!(converted.type & FixedString)) releaseValue(engine, &converted);
        return status::ok;
    }
    uint16_t compile = plain & CompileTypeMask;
    if (compile == CompileTypeObject || plain != compile) {
        releaseValue(engine, &converted);
        return status::notFound;
    }
    ValueType target = ValueType(valueTypeOfCompileType(compile));
    uint16_t trapped = runTrapped(errorService(engine), [&] { coerceValue(engine, &converted, target); });
    if (trapped) {
        releaseValue(engine, &converted);
        return trapped;
    }
    switch (target) {
        case ValueType::Integer:
        case ValueType::Boolean:
            std::memcpy(cell, &converted.payload, 2);
            break;
        case ValueType::Long:
        case ValueType::Single:
            std::memcpy(cell, &converted.payload, 4);
            break;
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            std::memcpy(cell, &converted.payload, 8);
            break;
        case ValueType::String: {
            char16_t* old = nullptr;
            std::memcpy(&old, cell, sizeof old);
            std::memcpy(cell, &converted.payload.string, sizeof(char16_t*));
            releaseString(engine, old);
            return status::ok;  // the cell took the copy's reference
        }
        default:
            releaseValue(engine, &converted);
            return status::notFound;
    }
    return status::ok;
}

ApiStatus writeVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, const Value* value) {
    Module* defining = module;
    uint16_t at = record;
    ValueBases own = bases;
    if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) {
        resolveExternalReference(module, &at, &defining);
        if (!defining || !at) return status::notFound;
        own.moduleArea = defining->variableArea;
    }
    if (recordKind(defining, at) != RecordVariable) return status::notFound;
    uint16_t declared = recordWord(defining, at, HeadType);
    bool argument = false;
    uint8_t* cell = cellOf(defining, at, own, &argument);
    if (!cell) return status::notFound;
    if (argument) {
        bool holdsValue = false;
        cell = followArgument(cell, declared, &holdsValue);
        if (holdsValue) declared = 0;  // a by-value argument is a cell of its own
    }
    return writeCell(engine, cell, declared, recordWord(defining, at, VariableTypeRecord), value);
}

char16_t* valueTextOf(BrowseObject* self) {
    Engine* engine = self->engine;
    if (!engine || gone(self)) return nullptr;
    char16_t* text = nullptr;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        Value value{};
        if (self->operations->getValue(self, &value) != status::ok) return;
        uint16_t type = value.type & TypeMask;
        if (type == uint16_t(ValueType::Empty)) return;
        if (value.type & FixedString) {
            text = newStringFromText(engine, value.payload.fixed.chars, value.payload.fixed.length & 0xFFFF);
            return;
        }
        if (convertValueForHost(engine, &value, uint16_t(ValueType::String)) != status::ok) {
            releaseOperandCell(engine, &value);  // objects in it are lent
            return;
        }
        text = value.payload.string ? value.payload.string : newStringFromText(engine, u"", 0);
    });
    if (trapped) return nullptr;
    return textForHost(self, text);
}

ApiStatus setValueFromTextOf(BrowseObject* self, const void* text) {
    Engine* engine = self->engine;
    if (!engine) return status::notFound;
    if (gone(self)) return status::notLive;
    ApiStatus result = status::notFound;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        uint16_t t = uint16_t(self->operations->typeOfElement(self) & 0xFFFF & ~DeclaredByValue);
        bool fixed = t == (DeclaredFixedText | 6);
        if (!fixed && ((t & CompileTypeMask) != t || t == 10)) return;
        uint16_t target = fixed ? uint16_t(ValueType::String) : valueTypeOfCompileType(t);
        bool fromCurrent = false;
        if (!fixed && t == 0) {
            Value current{};
            target = uint16_t(ValueType::String);
            if (self->operations->getValue(self, &current) == status::ok) {
                if ((current.type & TypeMask) != 0) target = current.type & TypeMask;
                fromCurrent = true;
                releaseValue(engine, &current);
            }
        }
        Value value{};
        uint32_t length = MeasureText;
        if (self->hostCharset == charset::engine)
            for (length = 0; text && static_cast<const char16_t*>(text)[length];) ++length;
        value.payload.string = newStringFromSet(engine, text, self->hostCharset, length);
        value.type = uint16_t(ValueType::String);
        if (target != uint16_t(ValueType::String)) {
            Value converted = value;
            copyValue(engine, &converted, &value);
            ApiStatus conversion = convertValueForHost(engine, &converted, target);
            if (conversion == status::ok) {
                releaseValue(engine, &value);
                value = converted;
            } else {
                releaseValue(engine, &converted);
                if (!fromCurrent) {
                    releaseValue(engine, &value);
                    result = conversion;
                    return;
                }
            }
        }
        result = self->operations->setValue(self, &value);
        releaseValue(engine, &value);
    });
    return trapped ? status::notFound : result;
}

}  // namespace vkscript
