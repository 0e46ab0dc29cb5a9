// Values to VARIANTs and back for automation calls: scalars, strings, interfaces, host objects
// (through the interface their host hands out) and script arrays as SAFEARRAYs both ways.
#include <cstring>

#include "core/error_ids.h"
#include "module/module_records.h"
#include "runtime/arrays.h"
#include "runtime/automation.h"
#include "runtime/host_class_messages.h"
#include "runtime/host_objects.h"
#include "runtime/object_head.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// The interface the host gives for one of its objects (with a reference of its own), or null
// for a null or detached object.
IUnknown* hostObjectInterface(HostObject* object) {
    auto* head = reinterpret_cast<ObjectHead*>(object);
    if (!head || head->operations->isDetached(head)) return nullptr;
    IUnknown* answer = nullptr;
    sendObjectMessage(object, MessageGetAutomationObject, &answer);
    return answer;
}

// The value a reference designates, borrowed: nothing gains a reference.
Value referencedValue(const Value& reference) {
    const void* target = reference.payload.ref.target;
    uint16_t type = reference.type & TypeMask;
    // The Variant cell is copied bit for bit, so its strings and objects still belong to the
    // target and the result must not be released.
    if (type == uint16_t(ValueType::Variant)) return target ? *static_cast<const Value*>(target) : Value{};
    Value out{};
    // The payload of a fixed string already holds its characters and length, so only the type word
    // changes and nothing is read through a target pointer.
    if (reference.type & FixedString) {
        out = reference;
        out.type = uint16_t(ValueType::String) | FixedString;
        return out;
    }
    out.type = type;
    // A reference without a target reads as Empty, whatever type it declared.
    if (!target) return Value{};
    switch (ValueType(type)) {
        case ValueType::Integer:
        case ValueType::Boolean:
            std::memcpy(&out.payload, target, 2);
            break;
        case ValueType::Long:
        case ValueType::Single:
        case ValueType::Error:
            std::memcpy(&out.payload, target, 4);
            break;
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            std::memcpy(&out.payload, target, 8);
            break;
        default:
            // The remaining types keep one pointer in their storage, so the pointer itself is
            // copied and stays owned by the variable.
            std::memcpy(&out.payload, target, sizeof(void*));
            break;
    }
    return out;
}

// SysAllocStringLen leaves the characters unset when given a null source, so null text is replaced
// by an empty literal. A null result then means that the allocation failed, which is how callers
// test it.
BSTR newBstr(const char16_t* text, uint32_t length) { return SysAllocStringLen(text ? text : u"", length); }

uint16_t arrayToSafeArray(Engine* engine, const Value& cell, VARIANT* out);
uint16_t safeArrayToArray(Engine* engine, VARTYPE vt, SAFEARRAY* array, Value* out);

// Fills out with a value that owns its contents: strings are copied and interfaces gain a
// reference, so the caller clears it with VariantClear. On a non-zero status out is still
// VT_EMPTY. The reference cases are settled first, in an order that matters: host variables,
// arrays, deferred properties, then plain variables, so that the final switch sees only direct
// values.
uint16_t valueToVariant(Engine* engine, const Value& given, VARIANT* out) {
    VariantInit(out);
    Value v = given;
    uint16_t type = v.type & TypeMask;
    // A host variable's reference names its record, not storage: as elsewhere, not passed yet.
    if ((v.type & (ByRef | HostValue)) == (ByRef | HostValue)) return run_error::TypeMismatch;
    if ((v.type & ByRef) && (v.type & ContainerMask)) return arrayToSafeArray(engine, v, out);
    if ((v.type & ByRef) && type == uint16_t(ValueType::DeferredProperty)) {
        auto* object = static_cast<ObjectHead*>(v.payload.ref.target);
        if (!object || object->operations->isDetached(object)) return run_error::ObjectVariableNotSet;
        // The property getter fills a temporary that belongs to this call. Converting it makes
        // separate copies or references, so it is released afterwards whether or not the
        // conversion succeeded.
        Value fetched{};
        object->operations->getPropertyByRecord(object, static_cast<Module*>(v.pointer), v.extra, &fetched);
        uint16_t status = valueToVariant(engine, fetched, out);
        releaseValue(engine, &fetched);
        return status;
    }
    if ((v.type & ByRef) && type < uint16_t(ValueType::DeferredProperty)) {
        v = referencedValue(v);
        // A Variant may itself hold an array or another reference, so the value found goes through
        // all the checks again.
        if (type == uint16_t(ValueType::Variant)) return valueToVariant(engine, v, out);
        type = v.type & TypeMask;
    }
    if (v.type & ArrayFlag) return arrayToSafeArray(engine, v, out);
    // What is still a list or a reference here has no VARIANT form.
    if (v.type & (ListFlag | ByRef)) return run_error::TypeMismatch;
    switch (ValueType(type)) {
        case ValueType::Empty:
        case ValueType::Null:
            // The script's type number is stored directly as the VARTYPE, here and in the numeric
            // cases below. This relies on both numberings agreeing for these types.
            out->vt = type;
            return 0;
        case ValueType::Integer:
            out->vt = VT_I2;
            out->iVal = v.payload.integer;
            return 0;
        case ValueType::Long:
        case ValueType::Single:
        case ValueType::Error:
            out->vt = type;
            // Copies the 32 bits unchanged, so a Single keeps its floating-point pattern although
            // it travels through lVal.
            out->lVal = v.payload.longValue;
            return 0;
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            out->vt = type;
            // The same for eight bytes: a Double, Currency or Date passes as raw bits with no
            // numeric conversion.
            out->llVal = int64_t(v.payload.bits);
            return 0;
        case ValueType::String: {
            // Only the low 16 bits of the fixed length count characters: 0x1000A would give 10.
            BSTR text = (v.type & FixedString) ? newBstr(v.payload.fixed.chars, v.payload.fixed.length & 0xFFFF)
                                               : newBstr(v.payload.string, stringLength(v.payload.string));
            if (!text) return run_error::OutOfMemory;
            out->vt = VT_BSTR;
            out->bstrVal = text;
            return 0;
        }
        case ValueType::Object:
        case ValueType::Interface: {
            auto* pointer = static_cast<IUnknown*>(v.payload.object);
            // VariantClear will release the pointer later, so the VARIANT needs its own reference.
            // A null object is passed on as a null pointer of the same type.
            if (pointer) pointer->AddRef();
            out->vt = type == uint16_t(ValueType::Object) ? VT_DISPATCH : VT_UNKNOWN;
            out->punkVal = pointer;
            return 0;
        }
        case ValueType::Boolean:
            out->vt = VT_BOOL;
            // Automation's true has all bits set, so any non-zero Boolean becomes -1.
            out->boolVal = v.payload.boolean ? VARIANT_BOOL(-1) : VARIANT_BOOL(0);
            return 0;
        case ValueType::HostObjectHandle: {
            HostObject* object =
                v.payload.words[0] ? objectMapFind(engine->objectRegistry, v.payload.words[0]) : nullptr;
            // Handle 0 skips the lookup. A null or detached object is no error: it goes out as
            // VT_UNKNOWN with a null pointer.
            out->vt = VT_UNKNOWN;
            out->punkVal = hostObjectInterface(object);
            return 0;
        }
        case ValueType::HostObject:
            out->vt = VT_UNKNOWN;
            // No AddRef here, since the interface already arrives with a reference that the
            // VARIANT takes over.
            out->punkVal = hostObjectInterface(static_cast<HostObject*>(v.payload.object));
            return 0;
        default:
            return run_error::TypeMismatch;
    }
}

// A VARIANT's value (by reference or not) as a new Value.
uint16_t variantToValue(Engine* engine, const VARIANT* variant, Value* out) {
    setEmpty(*out);
    VARTYPE vt = variant->vt;
    bool byRef = (vt & VT_BYREF) != 0;
    // Leaves the bare element type: VT_ARRAY | VT_BYREF | VT_I2 is 0x6002 and becomes 2. The two
    // flags are dealt with separately.
    VARTYPE base = VARTYPE(vt & ~(VT_BYREF | VT_ARRAY));
    if (vt & VT_ARRAY) {
        // By reference the VARIANT holds the address of the array pointer, so either level may be
        // null; safeArrayToArray refuses the null array.
        SAFEARRAY* array = byRef ? (variant->pparray ? *variant->pparray : nullptr) : variant->parray;
        return safeArrayToArray(engine, base, array, out);
    }
    if (byRef && !variant->byref) return run_error::TypeMismatch;
    // The members of a VARIANT's union share one address, so data points at the value in both
    // cases and each branch can copy from it without asking again about byRef.
    auto* data =
        byRef ? static_cast<const uint8_t*>(variant->byref) : reinterpret_cast<const uint8_t*>(&variant->llVal);
    switch (base) {
        case VT_EMPTY:
        case VT_NULL:
            out->type = base;
            return 0;
        case VT_I2:
        case VT_BOOL: {
            int16_t n;
            std::memcpy(&n, data, 2);
            // Any non-zero VARIANT_BOOL is brought to -1, while a VT_I2 keeps its number.
            out->payload.integer = base == VT_BOOL ? int16_t(n ? -1 : 0) : n;
            out->type = base;
            return 0;
        }
        case VT_I4:
        case VT_R4:
        case VT_ERROR:
            std::memcpy(&out->payload, data, 4);
            out->type = base;
            return 0;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            std::memcpy(&out->payload, data, 8);
            out->type = base;
            return 0;
        case VT_BSTR: {
            BSTR text;
            std::memcpy(&text, data, sizeof text);
            // A null BSTR stands for empty text, and SysStringLen gives 0 for it. The length comes
            // from the BSTR's own count, not from a search for a terminator.
            out->payload.string = newStringFromText(engine, text ? text : u"", SysStringLen(text));
            out->type = uint16_t(ValueType::String);
            return 0;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* pointer;
            std::memcpy(&pointer, data, sizeof pointer);
            if (pointer) pointer->AddRef();  // a null object stays null, with nothing to count
            out->payload.object = pointer;
            out->type = base == VT_DISPATCH ? uint16_t(ValueType::Object) : uint16_t(ValueType::Interface);
            return 0;
        }
        case VT_VARIANT:
            // A VARIANT can hold another one only by reference. The inner one is then converted by
            // the same rules, including its own VT_BYREF or VT_ARRAY.
            if (!byRef) return run_error::TypeMismatch;
            return variantToValue(engine, static_cast<const VARIANT*>(variant->byref), out);
        default:
            return run_error::TypeMismatch;
    }
}

// ---- Arrays ------------------------------------------------------------------------------------------

// The VARIANT element type of a script array's declared element type; VT_EMPTY when it has none.
VARTYPE elementVariantType(uint16_t elementType) {
    // Fixed text is tested first because its declaration has bits outside the compile type, which
    // the later test would turn down. Host class elements are let through before that test for the
    // same reason.
    if (elementType & DeclaredFixedText) return VT_BSTR;
    uint16_t compile = elementType & CompileTypeMask;
    if (compile == CompileTypeObject && (elementType & 0x0F00) == DeclaredHostClass) return VT_UNKNOWN;
    if (elementType & ~CompileTypeMask) return VT_EMPTY;
    // The index is the compile type number, so the order is fixed: 0 gives VT_VARIANT, 3 gives
    // VT_R4, 6 gives VT_BSTR. scriptElementType maps the same numbers back and must change with
    // it.
    static constexpr VARTYPE types[7] = {VT_VARIANT, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_BSTR};
    return compile < 7 ? types[compile] : VARTYPE(VT_EMPTY);
}

// Builds a new SAFEARRAY with copies of the elements. The shape and data come from the descriptor
// when the cell has one, otherwise directly from the reference's owner and target. The array is
// stored in out only after every element has converted, so a failure leaves out untouched.
uint16_t arrayToSafeArray(Engine* engine, const Value& cell, VARIANT* out) {
    if (cell.type & ListFlag) return run_error::TypeMismatch;
    const ArrayShape* shape;
    uint8_t* data;
    if (cell.type & ArrayDescriptorFlag) {
        ArrayDescriptor* descriptor = *arraySlotOfCell(const_cast<Value*>(&cell));
        if (!descriptor || !descriptor->data) return run_error::OutOfMemory;
        shape = descriptor->shape;
        data = descriptor->data;
    } else {
        shape = static_cast<const ArrayShape*>(cell.payload.ref.owner);
        data = static_cast<uint8_t*>(cell.payload.ref.target);
        if (!shape || !data) return run_error::OutOfMemory;
    }
    VARTYPE vt = elementVariantType(shape->elementType);
    if (vt == VT_EMPTY) return run_error::TypeMismatch;
    SAFEARRAYBOUND bounds[MaxArrayDimensions];
    // SafeArrayCreate takes the dimensions in declared order, so index d is used on both sides.
    // SAFEARRAYBOUND lists the count before the lower bound: 1 To 10 becomes {10, 1}.
    for (uint16_t d = 0; d < shape->dimensionCount; ++d)
        bounds[d] = {shape->bounds[d].count, shape->bounds[d].lowerBound};
    SAFEARRAY* array = SafeArrayCreate(vt, shape->dimensionCount, bounds);
    if (!array) return run_error::OutOfMemory;
    void* target = nullptr;
    if (FAILED(SafeArrayAccessData(array, &target))) {
        SafeArrayDestroy(array);
        return run_error::OutOfMemory;
    }
    uint32_t count = arrayElementCount(shape);
    uint16_t status = 0;
    switch (vt) {
        case VT_VARIANT: {
            auto* values = reinterpret_cast<const Value*>(data);
            auto* variants = static_cast<VARIANT*>(target);
            // SafeArrayCreate zeroes the elements, so those not reached after a failure are
            // VT_EMPTY and can be destroyed with the rest.
            for (uint32_t i = 0; i < count && !status; ++i) status = valueToVariant(engine, values[i], &variants[i]);
            break;
        }
        case VT_BSTR: {
            auto* texts = static_cast<BSTR*>(target);
            bool fixed = shape->elementType & DeclaredFixedText;
            for (uint32_t i = 0; i < count && !status; ++i) {
                if (fixed) {
                    auto* chars = reinterpret_cast<const char16_t*>(data + i * shape->elementSize);
                    // elementSize is in bytes and a character takes two, so 20 bytes give 10
                    // characters. The whole fixed width is copied, padding included.
                    texts[i] = newBstr(chars, shape->elementSize / 2u);
                } else {
                    char16_t* text;
                    std::memcpy(&text, data + i * sizeof text, sizeof text);
                    texts[i] = text ? newBstr(text, stringLength(text)) : nullptr;
                    // A null string stays a null BSTR, which means empty text. Skipping the test
                    // below keeps it from being taken for a failed allocation.
                    if (!text) continue;
                }
                if (!texts[i]) status = run_error::OutOfMemory;
            }
            break;
        }
        case VT_UNKNOWN: {
            auto* interfaces = static_cast<IUnknown**>(target);
            for (uint32_t i = 0; i < count; ++i) {
                HostObject* object;
                std::memcpy(&object, data + i * sizeof object, sizeof object);
                // The reference received from the host passes to the array, which releases it when
                // destroyed. Null and detached objects leave a null entry.
                interfaces[i] = hostObjectInterface(object);
            }
            break;
        }
        default:
            // Numeric elements have the same layout on both sides, so the whole block is copied at
            // once.
            std::memcpy(target, data, size_t(count) * shape->elementSize);
            break;
    }
    // The access lock must go before SafeArrayDestroy, which refuses a locked array.
    SafeArrayUnaccessData(array);
    if (status) {
        // The elements converted so far go with the array.
        SafeArrayDestroy(array);
        return status;
    }
    out->vt = VARTYPE(VT_ARRAY | vt);
    out->parray = array;
    return 0;
}

// The script element type word of a SAFEARRAY element type.
uint16_t scriptElementType(VARTYPE vt) {
    switch (vt) {
        case VT_I2:
            return 1;
        case VT_I4:
            return 2;
        case VT_R4:
            return 3;
        case VT_R8:
            return 4;
        case VT_CY:
            return 5;
        case VT_BSTR:
            return 6;
        default:
            return 0;  // Variant
    }
}

// Builds a script array with copies of the elements; the SAFEARRAY stays the caller's. Element
// types outside VT_I2 to VT_VARIANT are refused, VT_UNKNOWN among them. Out receives the
// descriptor only at the very end, and each earlier exit gives the descriptor back.
uint16_t safeArrayToArray(Engine* engine, VARTYPE vt, SAFEARRAY* array, Value* out) {
    if (vt < VT_I2 || vt > VT_VARIANT || !array) return run_error::TypeMismatch;
    uint16_t dimensions = array->cDims;
    if (dimensions == 0 || dimensions > MaxArrayDimensions) return run_error::ArrayTooLarge;
    ArrayBound bounds[MaxArrayDimensions];
    for (uint16_t d = 0; d < dimensions; ++d) {
        // The descriptor keeps the first dimension last.
        const SAFEARRAYBOUND& bound = array->rgsabound[dimensions - 1 - d];
        // Script bounds are stored in 16 bits, so both numbers are checked before the casts below
        // could cut them.
        if (bound.lLbound < -32768 || bound.lLbound > 32767 || bound.cElements > 65535) return run_error::ArrayTooLarge;
        // For an array declared (1 To 10, 0 To 4), rgsabound holds {5, 0} and then {10, 1}.
        // Dimension 0 reads the last entry and becomes {1, 10}, with the lower bound first.
        bounds[d] = {int16_t(bound.lLbound), uint16_t(bound.cElements)};
    }
    uint16_t elementType = scriptElementType(vt);
    ArrayDescriptor* descriptor = nullptr;
    uint16_t status = createArray(engine, &descriptor, dimensions, elementType, 0, nullptr);
    if (!status) status = setArrayBounds(engine, &descriptor, false, bounds, dimensions);
    if (status) {
        if (descriptor) freeArray(engine, &descriptor);
        return status;
    }
    void* source = nullptr;
    if (FAILED(SafeArrayAccessData(array, &source))) {
        releaseArray(engine, &descriptor);
        return run_error::OutOfMemory;
    }
    const ArrayShape* shape = descriptor->shape;
    uint32_t count = arrayElementCount(shape);
    auto* cells = reinterpret_cast<Value*>(descriptor->data);
    switch (vt) {
        // These types arrive in a script array of Variants, because scriptElementType gives 0 for
        // them. Each element is therefore converted into a full Value cell.
        case VT_DATE:
        case VT_ERROR:
        case VT_BOOL:
        case VT_DISPATCH:
        case VT_VARIANT: {
            uint32_t width = vt == VT_VARIANT ? sizeof(VARIANT) : vt == VT_BOOL ? 2 : vt == VT_DATE ? 8 : 4;
            for (uint32_t i = 0; i < count && !status; ++i) {
                auto* element = static_cast<const uint8_t*>(source) + i * width;
                if (vt == VT_VARIANT) {
                    status = variantToValue(engine, reinterpret_cast<const VARIANT*>(element), &cells[i]);
                    continue;
                }
                // The bare element is put into a temporary VARIANT so that variantToValue can
                // convert it. The temporary only borrows the contents and is not cleared; the cell
                // gets its own reference.
                VARIANT wrapped{};
                wrapped.vt = vt;
                std::memcpy(&wrapped.llVal, element, width);
                status = variantToValue(engine, &wrapped, &cells[i]);
            }
            break;
        }
        case VT_BSTR: {
            auto* texts = static_cast<const BSTR*>(source);
            for (uint32_t i = 0; i < count; ++i) {
                // A null BSTR becomes a null string pointer, the form arrayToSafeArray also
                // accepts for an empty element.
                char16_t* text = texts[i] ? newStringFromText(engine, texts[i], SysStringLen(texts[i])) : nullptr;
                std::memcpy(descriptor->data + i * sizeof text, &text, sizeof text);
            }
            break;
        }
        default:
            // Only VT_I2, VT_I4, VT_R4, VT_R8 and VT_CY get here, and the script stores them in
            // the same form.
            std::memcpy(descriptor->data, source, size_t(count) * shape->elementSize);
            break;
    }
    SafeArrayUnaccessData(array);
    if (status) {
        // Releasing the array also disposes of the cells converted before the failure.
        releaseArray(engine, &descriptor);
        return status;
    }
    setArrayValue(out, descriptor);
    return 0;
}

}  // namespace

// Writes the values in reverse, since automation calls expect the last argument first: with three
// values, values[0] goes to variants[2]. Returns 0, or the status of the first value that fails,
// with nothing left for the caller to clear.
uint16_t valuesToVariants(Engine* engine, const Value* values, VARIANT* variants, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        if (uint16_t status = valueToVariant(engine, values[i], &variants[count - 1 - i])) {
            // The i finished entries lie at the end of the array. With count 4 and a failure at i
            // = 2, variants[2] and variants[3] are released, variants[1] is reset and variants[0]
            // was never written.
            releaseVariants(&variants[count - i], i);
            VariantInit(&variants[count - 1 - i]);
            return status;
        }
    }
    return 0;
}

// Undoes the reversal of valuesToVariants: with three entries, variants[2] becomes values[0].
// After a failure the values already made are released; the source VARIANTs remain the caller's to
// clear.
uint16_t variantsToValues(Engine* engine, const VARIANT* variants, Value* values, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        if (uint16_t status = variantToValue(engine, &variants[count - 1 - i], &values[i])) {
            releaseValueCells(engine, values, i);
            return status;
        }
    }
    return 0;
}

void releaseVariants(VARIANT* variants, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        VariantClear(&variants[i]);
        // Marks the entry empty whatever VariantClear answered, as it can refuse, for example for
        // a locked array.
        variants[i].vt = VT_EMPTY;
    }
}

void releaseValueCells(Engine* engine, Value* values, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) releaseValue(engine, &values[i]);
}

}  // namespace vkscript
