// COmxElementWalker: enumerates a storage, optionally its whole tree, and hands every element to
// the host's VisitElement.
#pragma once
#include "oletoolkit/storage_wrapper.h"

class OMX_API COmxElementWalker {
public:
    explicit COmxElementWalker(COmxControl* control) : control(control) {}
    virtual ~COmxElementWalker() { Shutdown(TRUE); }
    COmxElementWalker(const COmxElementWalker&) = delete;
    COmxElementWalker& operator=(const COmxElementWalker&) = delete;

    virtual OMXRESULT VisitElement(COmxStorage* parent, COmxElementInfo* element) = 0;

    OMXRESULT Setup();
    OMXRESULT Shutdown(BOOL force);
    // The enumeration's word, or the first failure to set up or open a sub-storage; a failing
    // sub-storage does not stop the walk.
    OMXRESULT Walk(COmxStorage* storage, BOOL recurse, DWORD reserved1, void* reserved2, DWORD reserved3);

    COmxControl* const control;
    bool isSetUp = false;
};
