// The data-object part base's own set-up.
#include "oletoolkit/part_bases.h"

OMXRESULT COmxIDataObjectPartBase::Setup(HRESULT refuseAdvise) {
    if (setUp) return omxFailure(OMX_E_ALREADYSETUP);
    if (!adviseHolder.IsEmpty()) return OMX_E_FAILED;
    setUp = true;
    adviseRefusal = refuseAdvise;
    return OMX_S_OK;
}
