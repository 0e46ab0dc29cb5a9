// Event handlers fitting their event: the shape and types of a handler's parameters against the
// event's, and events found by name in the class a module's record stands for.
#include "runtime/event_signatures.h"

#include <cstring>

#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_objects.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Type words compared without the by-value and held-in-a-variant bits.
constexpr uint16_t ComparedBits = uint16_t(~(0x8000 | DeclaredByValue));

bool isHostClassWord(uint16_t type) {
    return (type & CompileTypeMask) == CompileTypeObject && (type & DeclaredHostClass) &&
           !(type & (DeclaredArray | DeclaredList));
}

}  // namespace

uint16_t checkEventHandler(Engine* engine, Module* eventModule, uint16_t event, const GUID& sourceClass, Module* module,
                           uint16_t procedure) {
    uint16_t eventParameters = recordWord(eventModule, event, HostEventTypeCount);
    uint16_t parameters = 0;
    for (uint16_t p = recordWord(module, procedure, ProcedureFirstLocal);
         p && (recordWord(module, p, HeadFlags) & StorageClassMask) == SymbolParameter;
         p = recordWord(module, p, HeadNextInList))
        ++parameters;
    if (parameters != eventParameters + 1) return HandlerShapeMismatch;
    uint16_t p = recordWord(module, procedure, ProcedureFirstLocal);
    // The source: a parameter of its class or of a class it derives from.
    uint16_t type = recordWord(module, p, HeadType);
    uint16_t classRecord = recordWord(module, p, VariableTypeRecord);
    if (!isHostClassWord(type) || !classRecord || recordKind(module, classRecord) != RecordHostClass)
        return HandlerTypeMismatch;
    GUID wanted;
    std::memcpy(&wanted, module->dataArea + classRecord + HostClassId, sizeof wanted);
    if (!classIsSameOrDerived(engine->classRegistry, &wanted, &sourceClass)) return HandlerTypeMismatch;
    for (uint16_t i = 0; i < eventParameters; ++i) {
        p = recordWord(module, p, HeadNextInList);
        uint16_t given = uint16_t(recordWord(module, p, HeadType) & ComparedBits);
        uint16_t expected = uint16_t(recordWord(eventModule, event, uint16_t(HostEventTypes + 2 * i)) & ComparedBits);
        // Objects of host classes: any such parameter takes the host's object of the event.
        if (isHostClassWord(given) && isHostClassWord(expected)) continue;
        if (given != expected) return HandlerTypeMismatch;
    }
    return 0;
}

uint16_t findEventOfClass(Engine* engine, Module* classModule, uint16_t classRecord, const char16_t* name,
                          uint16_t length, Module** eventModule) {
    // A class the host defined is copied into the modules that name it without its events: they are
    // read from the definition the registry binds to the class's identifier.
    if (ClassRegistryEntry* bound = boundClassOfRecord(engine, classModule, classRecord)) {
        classModule = bound->definingModule;
        classRecord = bound->recordOffset;
    }
    return findHostClassEvent(engine, classModule, classRecord, name, length, eventModule);
}

}  // namespace vkscript
