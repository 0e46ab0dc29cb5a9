// COmxElementWalker: the walk over a storage's elements, into sub-storages when asked.
#include "oletoolkit/element_walker.h"

#include "platform/task_memory.h"

OMXRESULT COmxElementWalker::Setup() {
    if (isSetUp) return omxFailure(OMX_E_ALREADYSETUP);
    isSetUp = true;
    return OMX_S_OK;
}

OMXRESULT COmxElementWalker::Shutdown(BOOL) {
    isSetUp = false;
    return OMX_S_OK;
}

OMXRESULT COmxElementWalker::Walk(COmxStorage* storage, BOOL recurse, DWORD reserved1, void* reserved2,
                                  DWORD reserved3) {
    if (!storage) return OMXRESULT(0x80104005);
    IEnumSTATSTG* enumerator = nullptr;
    OMXRESULT result = storage->EnumElements(reserved1, reserved2, reserved3, &enumerator);
    if (result.failed() || !enumerator) return result;
    STATSTG statistic = {};
    while (enumerator->Next(1, &statistic, nullptr) == S_OK) {
        COmxElementInfo info;
        info.Assign(&statistic);
        CoTaskMemFree(statistic.pwcsName);  // Assign keeps a copy of its own
        statistic = {};
        VisitElement(storage, &info);
        if (!recurse || !info.name || info.type != STGTY_STORAGE) continue;
        COmxStorage child(control);
        OMXRESULT step = child.Setup();
        if (step.succeeded()) step = storage->OpenStorage(&child, info.name, 0, 0, nullptr, nullptr);
        if (step.succeeded()) Walk(&child, recurse, reserved1, reserved2, reserved3);
        // The first failure stays the answer; a good sub-storage after it does not hide it.
        if (result.succeeded()) result = step;
        child.Shutdown(TRUE);
    }
    enumerator->Release();
    return result;
}
