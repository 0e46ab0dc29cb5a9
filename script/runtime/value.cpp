// Ownership rules of value cells: release, copy, and the sign test of Abs and For.
#include "runtime/value.h"

#include "platform/unknown.h"
#include "runtime/arrays.h"
#include "runtime/object_head.h"
#include "runtime/script_string.h"

namespace vkscript {
namespace {

// Flags under which a cell owns nothing, whatever its type.
constexpr uint16_t NotOwning = ByRef | FixedString | ClassOnly | ContainerMask;

// A detached object is left alone before its count is touched. When the count falls to zero,
// releaseLast ends the object if its operations supply one.
void releaseObject(ObjectHead* object) {
    if (!object || !object->operations) return;
    if (object->operations->isDetached && object->operations->isDetached(object)) return;
    if (--object->refCount == 0 && object->operations->releaseLast) object->operations->releaseLast(object);
}

}  // namespace

void releaseValue(Engine* engine, Value* cell) {
    // Containers held directly, not by reference, go to their own routine, and the cell is not
    // emptied here afterwards.
    if ((cell->type & (ContainerMask | ByRef)) && !(cell->type & ByRef)) {
        releaseContainerValue(engine, cell);
        return;
    }
    if (!(cell->type & NotOwning)) {
        switch (valueType(*cell)) {
            case ValueType::String:
                releaseString(engine, cell->payload.string);
                break;
            case ValueType::Object:
            case ValueType::Interface:
                if (cell->payload.object) static_cast<IUnknown*>(cell->payload.object)->Release();
                break;
            case ValueType::ScriptObject:
            case ValueType::HostObject:
                releaseObject(static_cast<ObjectHead*>(cell->payload.object));
                break;
            default:
                break;
        }
    }
    // Reached also by references and other cells that own nothing: they are emptied without a
    // release. The cleared payload keeps a second call from releasing twice.
    setEmpty(*cell);
}

// Unlike releaseValue it keeps the type word and clears just the pointer, so a repeated call finds
// null and releases nothing.
void releaseOperandCell(Engine* engine, Value* cell) {
    if (cell->type & NotOwning) return;
    switch (valueType(*cell)) {
        case ValueType::String:
            releaseString(engine, cell->payload.string);
            cell->payload.string = nullptr;
            break;
        case ValueType::Object:
        case ValueType::Interface:
            if (cell->payload.object) static_cast<IUnknown*>(cell->payload.object)->Release();
            cell->payload.object = nullptr;
            break;
        default:
            break;
    }
}

void copyValue(Engine* engine, Value* dst, const Value* src) {
    *dst = *src;
    // The bitwise copy above is complete for a cell that owns nothing; taking a reference here
    // would leave a count that no release gives back.
    if (src->type & NotOwning) return;
    switch (valueType(*src)) {
        case ValueType::String:
            if (src->payload.string) addStringRef(engine, src->payload.string);
            break;
        case ValueType::Object:
        case ValueType::Interface:
            if (src->payload.object) static_cast<IUnknown*>(src->payload.object)->AddRef();
            break;
        default:
            break;  // script and host objects gain their count where they are stored (assignment)
    }
}

int isValueNegative(const Value* cell) {
    // Tested before the type switch, because a container's type bits tell of its elements and its
    // payload is no number.
    if (cell->type & ContainerMask) return 1;
    switch (valueType(*cell)) {
        case ValueType::Integer:
        case ValueType::Boolean:
            // Boolean True is stored as -1 and so counts as negative.
            return cell->payload.integer < 0;
        case ValueType::Long:
            return cell->payload.longValue < 0;
        case ValueType::Single:
            // The sign bit set, but not negative zero.
            return (cell->payload.words[0] & 0x80000000u) && (cell->payload.words[0] & 0x7FFFFFFFu);
        case ValueType::Double:
        case ValueType::Date:
            // The comparison answers 0 for negative zero, as the bit test of Single does: there
            // 0x80000000 gives 0 and 0xBF800000, which is -1, gives 1.
            return cell->payload.dbl < 0;
        case ValueType::Currency:
            return cell->payload.currency < 0;
        case ValueType::Null:
            return 0;
        default:
            return 1;
    }
}

}  // namespace vkscript
