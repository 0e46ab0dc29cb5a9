// Class callbacks of host classes and the sending of class messages about host objects.
#include "runtime/host_class_messages.h"

#include <cstring>

#include "module/host_class_records.h"
#include "core/error_raise.h"
#include "runtime/class_registry.h"
#include "runtime/declared_procedures.h"
#include "runtime/host_requests.h"
#include "runtime/object_registry.h"

namespace vkscript {

// Finds the callback that serves a host class and sends class messages through it. The first
// binding looks in the class's library, if it names one, falls back to ServedByHostCallback, and
// stores the choice in the class record for later calls. Version questions bind through the
// registry entry's defining module, while messages about an existing object use the callback and
// charset the object already carries.
ClassCallback bindClassCallback(Engine* engine, Module* module, uint16_t classRecord, int* error) {
    if (!module || !classRecord) return nullptr;
    uint32_t bound = readDword(module->dataArea + classRecord + HostClassCallback);
    if (bound) return reinterpret_cast<ClassCallback>(uintptr_t(bound));
    ClassCallback callback = ServedByHostCallback;
    if (uint16_t library = recordWord(module, classRecord, HostClassLibrary)) {
        uint16_t entry = recordWord(module, classRecord, HostClassCallbackEntry);
        bool byOrdinal = recordWord(module, classRecord, HostClassCallbackFlags) & 0x01;
        int failure = 0;
        // A library that gives no callback leaves the class to the host, which may serve it.
        if (HostFunction found = findLibraryEntry(engine, module, library, byOrdinal, entry, entry, &failure))
            callback = reinterpret_cast<ClassCallback>(found);
    }
    writeDword(module->dataArea + classRecord + HostClassCallback, uint32_t(reinterpret_cast<uintptr_t>(callback)));
    return callback;
}

// A module or class record of 0 gives nullptr without raising, so callers must still allow for a
// null callback.
ClassCallback requireClassCallback(Engine* engine, Module* module, uint16_t classRecord) {
    int error = 0;
    ClassCallback callback = bindClassCallback(engine, module, classRecord, &error);
    if (error) raiseError(engine, uint32_t(error));
    return callback;
}

int askClassSupportsVersion(Engine* engine, ClassRegistryEntry* entry, uint32_t version) {
    Module* module = entry->definingModule;
    ClassCallback callback = bindClassCallback(engine, module, entry->recordOffset, nullptr);
    if (!callback) return 0;
    // No object exists yet, so the address carries just the engine and the class's value and
    // identifier; its other fields stay zero.
    HostObjectAddress address{};
    address.engine = engine;
    address.classValue = entry->classValue;
    std::memcpy(address.classIdentifier, &entry->classId, 16);
#pragma pack(push, 1)
    // Packed because the class callback reads and writes this layout directly: the version asked
    // for, then its verdict.
    struct {
        uint32_t asked;
        uint32_t verdict;
    } record{version, 0};
#pragma pack(pop)
    int32_t charset = int32_t(readDword(module->dataArea + entry->recordOffset + HostClassCharset));
    uint16_t answer = sendClassMessage(engine, callback, MessageSupportsVersion, &address, &record, charset);
    // A nonzero answer counts as not supported, whatever the verdict says. The verdict starts at
    // 0, so a callback that leaves it alone also means no.
    return answer ? 0 : int(record.verdict);
}

uint16_t sendObjectMessage(HostObject* object, int32_t message, void* record) {
    return sendClassMessage(object->address.engine, object->classCallback, message, &object->address, record,
                            object->charset);
}

}  // namespace vkscript
