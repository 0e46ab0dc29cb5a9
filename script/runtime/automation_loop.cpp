// ForAll over an automation collection: the enumerator its _NewEnum member gives, walked one
// element at a time; only S_OK goes on, and every ending lets go of the enumerator.
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/automation.h"
#include "runtime/forall.h"
#include "runtime/interpreter.h"

namespace vkscript {

// Runs a loop over an automation collection. beginAutomationLoop asks the object for its
// enumerator, stores it in the ForAllState and fetches the first element through
// nextAutomationElement, which later steps use too. A return of 1 means an element is ready in the
// state; 0 means there is nothing to loop over. The state owns the enumerator and the current
// element until endAutomationLoop releases both, so that call comes before an ending or a
// conversion error is reported.
int beginAutomationLoop(ExecContext* context, ForAllState* state, IDispatch* dispatch) {
    Engine* engine = context->engine;
    if (uint16_t status = ensureOle(engine)) raiseError(engine, status);
    if (!dispatch) raiseError(engine, run_error::ObjectVariableNotSet);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT answer;
    VariantInit(&answer);
    HRESULT hr = dispatch->Invoke(DISPID_NEWENUM, IID_NULL, GetUserDefaultLCID(), DISPATCH_PROPERTYGET, &none, &answer,
                                  nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(&answer);
        raiseError(engine, run_error::ObjectHasNoDefaultMemberOrIsNotCollection);
    }
    IEnumVARIANT* enumerator = nullptr;
    if ((answer.vt == VT_UNKNOWN || answer.vt == VT_DISPATCH) && answer.punkVal)
        answer.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator));
    // QueryInterface took a reference of its own, so clearing the answer does not end the
    // enumerator.
    VariantClear(&answer);
    if (!enumerator) return 0;
    state->automation.enumerator = enumerator;
    // nextAutomationElement starts by releasing the element, so it must hold a valid value before
    // the first call.
    setEmpty(state->automation.element);
    state->loopType = InVariant;
    state->loopModule = nullptr;
    state->loopExtra = 0;
    state->state = LoopAutomation;
    return nextAutomationElement(context, state);
}

int nextAutomationElement(ExecContext* context, ForAllState* state) {
    Engine* engine = context->engine;
    auto& a = state->automation;
    releaseValue(engine, &a.element);
    VARIANT next;
    VariantInit(&next);
    ULONG fetched = 0;
    HRESULT hr = static_cast<IEnumVARIANT*>(a.enumerator)->Next(1, &next, &fetched);
    if (hr != S_OK) {
        VariantClear(&next);
        endAutomationLoop(context, state);
        return 0;
    }
    uint16_t status = variantsToValues(engine, &next, &a.element, 1);
    VariantClear(&next);
    // Plain values with a type below 15 are marked InVariant; containers keep the type the
    // conversion gave them.
    if (!status && (a.element.type & TypeMask) < 15 && !(a.element.type & ContainerMask)) a.element.type |= InVariant;
    if (status) {
        // The loop is ended first because raiseError does not come back.
        endAutomationLoop(context, state);
        raiseError(engine, status);
    }
    return 1;
}

void endAutomationLoop(ExecContext* context, ForAllState* state) {
    auto& a = state->automation;
    releaseValue(context->engine, &a.element);
    if (a.enumerator) static_cast<IEnumVARIANT*>(a.enumerator)->Release();
    a.enumerator = nullptr;
    state->state = LoopIdle;
    state->flags = 0;
}

}  // namespace vkscript
