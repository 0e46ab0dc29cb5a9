// The automation client: OLE initialised once per engine, objects made, bound from a path or
// found running, members looked up by name and invoked with the failure numbers scripts see,
// and the call frames of the engine's automation procedure.
#include <cstring>
#include <vector>

#include "core/error_ids.h"
#include "module/module_records.h"
#include "platform/class_ids.h"
#include "platform/com.h"
#include "platform/compound_file.h"
#include "platform/monikers.h"
#include "platform/persist.h"
#include "platform/result_codes.h"
#include "runtime/arrays.h"
#include "runtime/automation.h"
#include "runtime/interpreter.h"
#include "runtime/member_letters.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

constexpr uint16_t RestrictOle = 0x20;
// With a default-member put's subscript count: the object's own cell lies below the subscripts.
constexpr uint32_t DefaultPutOwnsContainer = 0x100;
constexpr uint8_t LetterPut = 'B';

void raiseIf(Engine* engine, uint16_t status) {
    if (status) raiseError(engine, status);
}

bool isDispatchFailure(HRESULT hr, int code) {
    return HRESULT_FACILITY(hr) == FACILITY_DISPATCH && HRESULT_CODE(hr) == code;
}

// A failure of making or binding an object: the missing file, or OLE's failure.
uint16_t bindFailure(HRESULT hr) {
    // MK_E_CANTOPENFILE is 0x800401EA, so its low half, 0x01EA, is compared once the facility is
    // known to be FACILITY_ITF. Any other failure, such as E_NOINTERFACE from an object without
    // IPersistFile, counts as a general OLE error.
    return HRESULT_FACILITY(hr) == FACILITY_ITF && HRESULT_CODE(hr) == (MK_E_CANTOPENFILE & 0xFFFF)
               ? run_error::CannotOpenFileForOLEAutomationObject
               : run_error::OLEAutomationError;
}

void setNullObject(Value* result) {
    setEmpty(*result);
    result->type = uint16_t(ValueType::Object);
}

// The error detail of an automation exception: its texts, or the engine's own when it gave none.
void setExceptionDetail(Engine* engine, const EXCEPINFO& exception) {
    resetErrorDetail(engine);
    const BSTR texts[2] = {exception.bstrSource, exception.bstrDescription};
    char16_t* fallbacks[2] = {engine->oleText1, engine->oleText2};
    for (int i = 0; i < 2; ++i) {
        if (texts[i] && SysStringLen(texts[i]))
            setErrorDetailString(engine, i, texts[i], SysStringLen(texts[i]));
        else
            engine->errorDetail[i] = uint32_t(reinterpret_cast<uintptr_t>(addStringRef(engine, fallbacks[i])));
    }
}

uint16_t invokeFailure(Engine* engine, HRESULT hr, const EXCEPINFO& exception) {
    if (HRESULT_FACILITY(hr) != FACILITY_DISPATCH) return run_error::OLEAutomationError;
    // The cases are the low halves of the DISP_E_ codes. 0x80020005, a type mismatch, has no case
    // and lies within 4 to 17, so it gives OLEAutomationCallFailed; 0x80020012 is 18 and gives
    // OLEAutomationError.
    switch (HRESULT_CODE(hr)) {
        case 3:
        case 6:
            return run_error::OLEAutomationObjectDoesNotHaveThisMember;
        case 9:
            setExceptionDetail(engine, exception);
            return run_error::AutomationException;
        case 10:
            return run_error::Overflow;
        case 11:
        case 14:
            return run_error::OLEAutomationBadIndexOrNumberOfArguments;
        case 16:
            return run_error::OLEAutomationError;
        default:
            return HRESULT_CODE(hr) >= 4 && HRESULT_CODE(hr) <= 17 ? run_error::OLEAutomationCallFailed
                                                                   : run_error::OLEAutomationError;
    }
}

// The argument VARIANTs of one call, released whatever happens.
struct VariantArea {
    explicit VariantArea(uint16_t count) : variants(count) {
        for (VARIANT& v : variants) VariantInit(&v);
    }
    ~VariantArea() { releaseVariants(variants.data(), uint16_t(variants.size())); }
    VariantArea(const VariantArea&) = delete;
    VariantArea& operator=(const VariantArea&) = delete;
    std::vector<VARIANT> variants;
};

// The caller of Invoke owns the strings in EXCEPINFO. They start null, which SysFreeString
// accepts, and stay alive until invokeFailure has read them.
struct ExceptionTexts {
    EXCEPINFO info{};
    ~ExceptionTexts() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

// The result of an automation call for the operand stack: a Variant's view of it.
void pushAutomationResult(ExecContext* context, Value* result, uint16_t runFlags, uint16_t convertType) {
    // The result owns what it holds, so one that nobody wants has to be released here or it would
    // leak.
    if (runFlags & RunDiscardResult) {
        releaseValue(context->engine, result);
        return;
    }
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    *top = *result;
    if (top->type & ContainerMask) {
        registerTemporary(context, top);
    } else if ((top->type & TypeMask) < 15) {
        // The mark lets assignVariant convert between text and numbers, so a member that answers
        // "12" can be assigned to an Integer variable.
        top->type |= InVariant;
    }
    uint16_t compile = convertType & CompileTypeMask;
    if ((runFlags & RunConvertResult) && compile >= 1 && compile <= 6)
        coerceValue(context->engine, top, ValueType(valueTypeOfCompileType(compile)));
}

// An Object cell for the operand stack that owns one reference to the interface.
void pushObjectCell(ExecContext* context, IDispatch* dispatch, bool owned) {
    // Popping the cell gives up one reference, so a borrowed interface needs an AddRef here; an
    // owned one brings its own.
    if (!owned && dispatch) dispatch->AddRef();
    ensureStackRoom(context, 1);
    Value* cell = pushCell(context);
    setEmpty(*cell);
    cell->type = uint16_t(ValueType::Object);
    cell->payload.object = dispatch;
}

}  // namespace

// ---- OLE state -------------------------------------------------------------------------------------

uint16_t ensureOle(Engine* engine) {
    // The flag is tested before the restriction, so an engine that already has OLE keeps it if the
    // host forbids it later.
    if (engine->optionFlags & engine_option::oleInitialised) return 0;
    if (engine->restrictions & RestrictOle) return run_error::OperationDisallowed;
    if (engine->oleAllowed) {
        HRESULT hr = OleInitialize(nullptr);
        // Already initialised on this thread still counts as this engine's own initialisation.
        if (hr == S_OK || hr == S_FALSE)
            engine->optionFlags |= engine_option::oleInitialised | engine_option::oleInitialisedHere;
    }
    // There is one attempt per engine: whether or not OleInitialize succeeded, oleAllowed goes to
    // 0, so after a failure later calls report the error without trying again.
    engine->oleAllowed = 0;
    return (engine->optionFlags & engine_option::oleInitialised) ? 0 : run_error::OLEAutomationError;
}

void releaseOle(Engine* engine) {
    // Each successful OleInitialize, S_FALSE included, must be matched by one OleUninitialize on
    // the same thread. Clearing both flags makes a second call do nothing, and oleAllowed stays 0
    // after an initialisation, so OLE does not come back.
    if (engine->optionFlags & engine_option::oleInitialisedHere) OleUninitialize();
    engine->optionFlags &= uint16_t(~(engine_option::oleInitialised | engine_option::oleInitialisedHere));
}

// ---- Objects -----------------------------------------------------------------------------------------

uint16_t createAutomationObject(Engine*, const char16_t* programId, Value* result) {
    // The result is a null Object until an interface is stored, so it is a valid value after any
    // failure. OLE has to be initialised by now, as this and the two functions below do not call
    // ensureOle.
    setNullObject(result);
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(programId, &clsid))) return run_error::CannotCreateOLEAutomationObject;
    void* made = nullptr;
    // A server in its own process is tried first, and only if that fails one loaded into this
    // process. The reference from the call that succeeds passes to the result.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &made)) &&
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &made)))
        return run_error::CannotCreateOLEAutomationObject;
    result->payload.object = made;
    return 0;
}

uint16_t getAutomationObjectFromPath(Engine* engine, const char16_t* path, const char16_t* classId, Value* result) {
    setNullObject(result);
    IBindCtx* bindContext = nullptr;
    if (FAILED(CreateBindCtx(0, &bindContext))) return run_error::OLEAutomationError;
    uint16_t status = 0;
    // With a class, a new object is made and told to load the file through IPersistFile; without
    // one, the path is parsed into a moniker and binding it finds the object.
    if (classId) {
        status = createAutomationObject(engine, classId, result);
        if (!status) {
            auto* object = static_cast<IDispatch*>(result->payload.object);
            IPersistFile* file = nullptr;
            HRESULT hr = object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
            if (SUCCEEDED(hr)) {
                hr = file->Load(path, 0);
                file->Release();
            }
            if (FAILED(hr)) {
                // The object was made but could not load the file: the reference held here is
                // given up and the result reset, so the caller does not see a dangling pointer.
                object->Release();
                setNullObject(result);
                status = bindFailure(hr);
            }
        }
    } else {
        ULONG eaten = 0;
        IMoniker* moniker = nullptr;
        HRESULT hr = MkParseDisplayName(bindContext, path, &eaten, &moniker);
        if (SUCCEEDED(hr)) {
            void* bound = nullptr;
            hr = moniker->BindToObject(bindContext, nullptr, IID_IDispatch, &bound);
            moniker->Release();
            if (SUCCEEDED(hr)) result->payload.object = bound;
        }
        if (FAILED(hr)) status = bindFailure(hr);
    }
    bindContext->Release();
    return status;
}

uint16_t getActiveAutomationObject(Engine*, const char16_t* classId, Value* result) {
    setNullObject(result);
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(classId, &clsid))) return run_error::CannotCreateOLEAutomationObject;
    IUnknown* active = nullptr;
    if (FAILED(GetActiveObject(clsid, nullptr, &active)) || !active) return run_error::CannotCreateOLEAutomationObject;
    void* dispatch = nullptr;
    HRESULT hr = active->QueryInterface(IID_IDispatch, &dispatch);
    active->Release();
    if (FAILED(hr)) return run_error::CannotCreateOLEAutomationObject;
    result->payload.object = dispatch;
    return 0;
}

// ---- Calls -------------------------------------------------------------------------------------------

uint16_t getDispatchId(Engine* engine, IDispatch* dispatch, const char16_t* name, DISPID* id) {
    raiseIf(engine, ensureOle(engine));
    if (!dispatch) raiseError(engine, run_error::ObjectVariableNotSet);
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, GetUserDefaultLCID(), id);
    if (SUCCEEDED(hr)) return 0;
    return isDispatchFailure(hr, 3) || isDispatchFailure(hr, 6) ? run_error::MemberNotFound
                                                                : run_error::OLEAutomationError;
}

// Both ends of a call depend on this answer: automationMemberAccess pushes an empty result cell
// for these letters, below any arguments, and invokeAutomationCall leaves that cell out of the
// argument count.
bool automationLetterWantsResult(uint8_t letter) {
    return letter == LetterO || letter == LetterP || letter == LetterS || letter == LetterU;
}

void invokeAutomationMember(Engine* engine, IDispatch* dispatch, DISPID id, uint8_t letter, uint16_t argumentCount,
                            Value* arguments, Value* result) {
    raiseIf(engine, ensureOle(engine));
    if (!dispatch) raiseError(engine, run_error::ObjectVariableNotSet);
    bool put = letter == LetterPut || letter == LetterQ;
    // Letter S offers both kinds, so the object itself settles whether the name is a method or a
    // property with arguments.
    WORD kind = put                                                           ? DISPATCH_PROPERTYPUT
                : letter == LetterO || letter == LetterP || letter == LetterU ? DISPATCH_PROPERTYGET
                : letter == LetterS                                           ? DISPATCH_METHOD | DISPATCH_PROPERTYGET
                                                                              : DISPATCH_METHOD;
    VariantArea area(argumentCount);
    raiseIf(engine, valuesToVariants(engine, arguments, area.variants.data(), argumentCount));
    // A property put must name its value with DISPID_PROPERTYPUT, and named arguments come first
    // in the array. As the conversion reverses the order, subscripts 2 and 3 with the value 7
    // become 7, 3, 2, which puts the value in front.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{area.variants.data(), put ? &named : nullptr, argumentCount, put ? 1u : 0u};
    VARIANT answer;
    VariantInit(&answer);
    ExceptionTexts exception;
    UINT argumentError = 0;
    HRESULT hr = dispatch->Invoke(id, IID_NULL, GetUserDefaultLCID(), kind, &params, result ? &answer : nullptr,
                                  &exception.info, &argumentError);
    releaseVariants(area.variants.data(), argumentCount);
    if (FAILED(hr)) {
        VariantClear(&answer);
        raiseError(engine, invokeFailure(engine, hr, exception.info));
    }
    if (!result) return;
    // The answer is cleared before the status is raised, so a value that cannot be converted does
    // not leave its VARIANT behind.
    uint16_t status = variantsToValues(engine, &answer, result, 1);
    VariantClear(&answer);
    raiseIf(engine, status);
}

void automationMemberAccess(ExecContext* context, uint8_t letter, IDispatch* dispatch, bool owned, const char16_t* name,
                            uint16_t convertType, uint16_t convertExtra) {
    Engine* engine = context->engine;
    // The object's cell stays below the call's frame until the call ends, so an error on the way
    // releases it with the other cells.
    pushObjectCell(context, dispatch, owned);
    DISPID id = 0;
    raiseIf(engine, getDispatchId(engine, dispatch, name, &id));
    Module* module = engine->builtinProcedure.module;
    if (!module) raiseInternalError(engine, 3, 1400 + letter);
    uint16_t frame = pushMemberCallFrame(context, module, engine->builtinProcedure.offset, dispatch);
    RegisterBlock* request = frameRegisters(context, frame);
    // The frame's registers carry the call until it runs: the member id in slot 0 and the letter
    // in slot 1. Slot 2 is filled only for a put on the default member.
    request->hostCallTarget[0] = uint32_t(id);
    request->hostCallTarget[1] = letter;
    if (letter == LetterU) {
        request->resultType = convertType;
        request->resultExtra = convertExtra;
        request->runFlags |= RunConvertResult;
    }
    if (automationLetterWantsResult(letter)) setEmpty(*pushCell(context));
    // These letters take no arguments, so the call runs now; for the others the frame stays
    // pending until the arguments are there.
    if (letter == LetterO || letter == LetterP || letter == LetterU || letter == LetterR) invokeAutomationCall(context);
}

void invokeAutomationCall(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    RegisterBlock* request = frameRegisters(context, frame);
    // Everything needed after the call is copied out of the frame now, because the frame's cells
    // are given up before the result is pushed.
    auto* dispatch = static_cast<IDispatch*>(request->currentObject);
    auto id = DISPID(request->hostCallTarget[0]);
    auto letter = uint8_t(request->hostCallTarget[1]);
    uint16_t runFlags = request->runFlags;
    uint16_t convertType = request->resultType;
    uint16_t before = request->top;
    uint16_t previous = request->pendingFrame;
    if (!dispatch) raiseError(engine, run_error::ObjectVariableNotSet);
    bool wantsResult = automationLetterWantsResult(letter);
    uint16_t first = uint16_t(frame + FrameBytes);
    // r.top is the offset of the highest cell, hence the + 1: with a result cell and two arguments
    // it is first + 2 * CellBytes, which gives 3 cells, 2 arguments and the first argument one
    // cell above first.
    int cells = r.top >= first ? (r.top - first) / CellBytes + 1 : 0;
    uint16_t arguments = uint16_t(cells - (wantsResult && cells ? 1 : 0));
    Value* argument = stackCellAt(context, first + (wantsResult ? CellBytes : 0));
    // A put through the default member: its subscripts lie below the object's cell and come
    // before the value.
    uint16_t subscripts = letter == LetterPut ? uint16_t(request->hostCallTarget[2] & 0xFF) : 0;
    bool ownedContainer = letter == LetterPut && (request->hostCallTarget[2] & DefaultPutOwnsContainer);
    std::vector<Value> putArguments;
    if (subscripts) {
        // The object's cell is directly under the frame and the subscripts under that: with two,
        // they start at frame - 3 * CellBytes, the object being at frame - CellBytes.
        const Value* subscript = stackCellAt(context, uint16_t(frame - CellBytes * (subscripts + 1)));
        // The vector holds bare copies in call order, subscripts and then the value; the cells on
        // the stack still own the contents and are the ones popped below.
        putArguments.assign(subscript, subscript + subscripts);
        putArguments.insert(putArguments.end(), argument, argument + arguments);
        argument = putArguments.data();
        arguments = uint16_t(putArguments.size());
    }
    Value result{};
    invokeAutomationMember(engine, dispatch, id, letter, arguments, argument, wantsResult ? &result : nullptr);
    while (r.top >= first) popCell(context);
    r.top = before;
    r.pendingFrame = previous;
    popCell(context);  // the object's cell below the frame
    popCells(context, subscripts + (ownedContainer ? 1u : 0u));
    if (wantsResult) pushAutomationResult(context, &result, runFlags, convertType);
}

bool automationDefaultMember(ExecContext* context, const Value* cell, uint8_t count, bool owned, bool target) {
    // A value that is no plain Object is turned down before the stack is touched, so the caller
    // still has its subscripts in place.
    if ((cell->type & (ContainerMask | ByRef)) || (cell->type & TypeMask) != uint16_t(ValueType::Object)) return false;
    auto* dispatch = static_cast<IDispatch*>(cell->payload.object);
    if (!dispatch) raiseError(context->engine, run_error::ObjectVariableNotSet);
    if (target) {
        // An assignment target: the put's frame waits above the subscripts for the value, which
        // the assignment passes when it enters the frame.
        Module* module = context->engine->builtinProcedure.module;
        if (!module) raiseInternalError(context->engine, 3, 1400 + LetterPut);
        // The pushed cell takes a reference of its own, because a container cell below the
        // subscripts keeps its one until the put is done.
        pushObjectCell(context, dispatch, false);
        uint16_t frame = pushMemberCallFrame(context, module, context->engine->builtinProcedure.offset, dispatch);
        RegisterBlock* request = frameRegisters(context, frame);
        request->hostCallTarget[0] = uint32_t(DISPID_VALUE);
        request->hostCallTarget[1] = LetterPut;
        // Count and flag share one number: two subscripts on an owned object give 0x102, which
        // invokeAutomationCall splits again with 0xFF and the flag.
        request->hostCallTarget[2] = count | (owned ? DefaultPutOwnsContainer : 0u);
        return true;
    }
    Value result{};
    invokeAutomationMember(context->engine, dispatch, DISPID_VALUE, LetterS, count,
                           stackCellFromTop(context, count - 1u), &result);
    // The operands are popped only after the call, which reads them in place; with owned the
    // object's cell goes too, and with it the reference that kept the object alive during the
    // call.
    for (uint8_t i = 0; i < count + (owned ? 1 : 0); ++i) popCell(context);
    pushAutomationResult(context, &result, 0, 0);
    return true;
}

}  // namespace vkscript
