// The host-service built-ins: Signal, the host's text, message and input boxes, environment
// strings, starting programs (with or without waiting) and activating another application.
#include <chrono>
#include <string>
#include <thread>

#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/exec_context.h"
#include "runtime/host_requests.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

inline constexpr uint16_t RestrictPrograms = 0x10;

[[noreturn]] void illegalCall(Engine* engine) { raiseError(engine, run_error::IllegalFunctionCall); }

// The program built-ins call this before they touch an operand, so a refused call has converted
// nothing and started nothing.
void refuseWhen(Engine* engine, uint16_t bit) {
    if (engine->restrictions & bit) raiseError(engine, run_error::OperationDisallowed);
}

// An optional text operand: null when left out (Empty) or Null.
const char16_t* optionalText(Value* cell, Engine* engine) {
    // The type is read through a Variant reference, so a reference to an Empty variable also
    // counts as left out. The pointer returned is borrowed from the cell and is good only until
    // that cell is released.
    ValueType t = valueType(*followVariantReference(cell));
    if (t == ValueType::Empty) return nullptr;
    if (!textOperand(cell, engine)) return nullptr;
    return cell->payload.string;
}

// A text operand as a String; Null counts as an empty text.
const char16_t* textOf(Value* cell, Engine* engine) {
    const char16_t* s = optionalText(cell, engine);
    return s ? s : engine->emptyString;
}

// The text in the host's form, released with the object.
class HostFormText {
public:
    HostFormText(Engine* engine, const char16_t* text)
        : engine_(engine), text_(newHostStringFromInternal(engine, text, 0, stringLength(text))) {}
    ~HostFormText() { releaseString(engine_, text_); }
    // A copy would make two destructors release the same host string.
    HostFormText(const HostFormText&) = delete;
    HostFormText& operator=(const HostFormText&) = delete;
    const char* get() const { return reinterpret_cast<const char*>(text_); }

private:
    Engine* engine_;
    char16_t* text_;
};

// Takes over the caller's reference to owned. The old operand is released here, so callers build
// the result and finish with pointers borrowed from first before they call.
void setTextResult(Value* first, Engine* engine, char16_t* owned) {
    releaseOperandCell(engine, first);
    first->payload.bits = 0;
    first->payload.string = owned;
    first->type = uint16_t(ValueType::String);
}

void clearCell(Engine* engine, Value* cell) {
    releaseOperandCell(engine, cell);
    setEmpty(*cell);
}

// Compares addresses and does not read through context, so it may be given a pointer to a context
// that has since been destroyed.
bool sameContextStillExists(Engine* engine, ExecContext* context) {
    for (ExecContext* c = engine->firstContext; c; c = c->nextContext)
        if (c == context) return true;
    return false;
}

}  // namespace

void builtinHostSignal(Value*, Engine* engine) { sendHostRequest(*engine, RequestSignal, 0, nullptr); }

void builtinHostText(Value* first, Engine* engine) {
    const char16_t* answer = nullptr;
    uint16_t status = sendHostRequest(*engine, RequestHostText, 0, &answer);
    char16_t* text = status == 0 && answer ? newStringFromText(engine, answer, MeasureText) : engine->emptyString;
    setTextResult(first, engine, text);
}

namespace {
// Leaves the first cell to the callers: the function form overwrites it with the answer, the
// statement form empties it. A left-out title is sent as null, which the host can tell from an
// empty one.
int16_t showMessageBox(Value* first, Engine* engine) {
    const char16_t* text = textOf(first, engine);
    const char16_t* title = optionalText(first + 2, engine);
    int32_t flags = 0;
    if (valueType(*followVariantReference(first + 1)) != ValueType::Empty)
        flags = countOperand(first + 1, engine, INT32_MIN, INT32_MAX);
    MessageBoxRecord record{text, title, flags, 0};
    sendHostRequest(*engine, RequestMessageBox, 0, &record);
    // The record points into the operand cells, so they are cleared only after the host has
    // returned.
    clearCell(engine, first + 1);
    clearCell(engine, first + 2);
    return record.answer;
}
}  // namespace

void builtinMessageBox(Value* first, Engine* engine) {
    int16_t answer = showMessageBox(first, engine);
    releaseOperandCell(engine, first);
    setInteger(*first, answer, InVariant);
}

void builtinMessageBoxStatement(Value* first, Engine* engine) {
    showMessageBox(first, engine);
    clearCell(engine, first);
}

void builtinInputBox(Value* first, Engine* engine) {
    const char16_t* prompt = textOf(first, engine);
    const char16_t* title = optionalText(first + 1, engine);
    const char16_t* defaultText = optionalText(first + 2, engine);
    int32_t position[2] = {};
    for (int i = 0; i < 2; ++i)
        if (valueType(*followVariantReference(first + 3 + i)) != ValueType::Empty)
            position[i] = countOperand(first + 3 + i, engine, INT32_MIN, INT32_MAX);
    InputBoxRecord record{prompt, title, defaultText, position[0], position[1], engine->emptyString};
    sendHostRequest(*engine, RequestInputBox, 0, &record);
    char16_t* answer = record.answer;
    char16_t* text = engine->emptyString;
    if (answer && answer != engine->emptyString) {
        text = importHostString(engine, answer, engine->requestCharset);
        // The import may hand back the same string, and then its reference passes to the result.
        // If it made another one, the host's answer is released here when it is an engine string;
        // other memory is left alone.
        if (text != answer && isEngineString(engine, answer)) releaseString(engine, answer);
    }
    for (int i = 1; i < 5; ++i) clearCell(engine, first + i);
    setTextResult(first, engine, text);
}

void builtinEnvironmentText(Value* first, Engine* engine) {
    requireScalarOperand(first, engine);
    // The kind is taken before any conversion because it picks the lookup: a String is a name,
    // another scalar a position. Scripts count positions from 1 and the service from 0, so 1 asks
    // for entry 0 and 255 for entry 254.
    ValueType t = valueType(*followVariantReference(first));
    if (t == ValueType::Empty || t == ValueType::Null) illegalCall(engine);
    const char* found = nullptr;
    int32_t answer = 0;
    LocaleService* service = engine->localeService;
    if (t == ValueType::String) {
        textOperand(first, engine);
        if (!stringLength(first->payload.string)) illegalCall(engine);
        HostFormText name(engine, first->payload.string);
        if (service) answer = service->environmentText(0, name.get(), &found);
    } else {
        int32_t index = countOperand(first, engine, 1, 255);
        if (service) answer = service->environmentText(uint32_t(index - 1), nullptr, &found);
    }
    char16_t* text = answer && found ? newStringFromHostText(engine, found, MeasureText) : engine->emptyString;
    setTextResult(first, engine, text);
}

void builtinStartProgram(Value* first, Engine* engine) {
    refuseWhen(engine, RestrictPrograms);
    int32_t style = 255;
    if (valueType(*followVariantReference(first + 1)) != ValueType::Empty)
        style = countOperand(first + 1, engine, 0, 9);
    const char16_t* command = textOf(first, engine);
    // Without a launch service the answer stays 2 and the script gets FileNotFound. Answers of 32
    // and above count as success and become the Long result; 5, for example, matches no named case
    // and raises IllegalFunctionCall.
    int32_t answer = 2;
    if (engine->launchService) {
        HostFormText host(engine, command);
        answer = engine->launchService->startWithStyle(host.get(), style);
    }
    if (answer < 32) {
        if (answer == 2 || answer == 3) raiseError(engine, run_error::FileNotFound);
        if (answer == 4) raiseError(engine, run_error::OutOfMemory);
        illegalCall(engine);
    }
    clearCell(engine, first + 1);
    releaseOperandCell(engine, first);
    setLong(*first, answer, InVariant);
}

void builtinActivateApplication(Value* first, Engine* engine) {
    refuseWhen(engine, RestrictPrograms);
    const char16_t* title = textOf(first, engine);
    uint32_t length = stringLength(title);
    if (!length) illegalCall(engine);
    // The service receives a bare character pointer with no length, so an embedded zero would cut
    // the title short.
    for (uint32_t i = 0; i < length; ++i)
        if (!title[i]) illegalCall(engine);
    int32_t answer = 0;
    if (engine->launchService) {
        HostFormText host(engine, title);
        answer = engine->launchService->activateWindow(host.get());
    }
    if (!answer) illegalCall(engine);
    clearCell(engine, first);
}

// Called by the host when a waited-for program has ended: the context that waited runs on.
void programEndedCallback(Engine* engine) {
    if (!engine) return;
    // The slot is emptied before the waiter is used, so a second call finds null and does nothing.
    // The context may have gone while the program ran, hence the search before its flags are
    // touched.
    ExecContext* waiter = engine->launchWaiter;
    engine->launchWaiter = nullptr;
    if (waiter && sameContextStillExists(engine, waiter)) waiter->regs.flags &= uint16_t(~FrameStopRequested);
}

void builtinRunExternalProgram(Value* first, Engine* engine) {
    refuseWhen(engine, RestrictPrograms);
    const char16_t* command = textOf(first, engine);
    bool wait = false;
    if (valueType(*followVariantReference(first + 1)) != ValueType::Empty)
        wait = countOperand(first + 1, engine, INT32_MIN, INT32_MAX) != 0;
    if (!stringLength(command)) {
        clearCell(engine, first);
        clearCell(engine, first + 1);
        return;
    }
    // The host gets 1 as the proposed value and may change it; a non-zero status calls the launch
    // off without an error.
    int32_t show = 1;
    if (sendHostRequest(*engine, RequestLaunchShow, 0, &show) != 0) {
        clearCell(engine, first);
        clearCell(engine, first + 1);
        return;
    }
    HostFormText host(engine, command);
    ExecContext* context = engine->currentContext;
    // The stop flag and the waiter are set before the launch, since the program could end and
    // programEndedCallback run before startProgram returns. Set afterwards, the flag would have no
    // callback left to clear it and the context would stay stopped.
    if (wait && context) {
        context->regs.flags |= FrameStopRequested;
        engine->launchWaiter = context;
    }
    int32_t answer = engine->launchService
                         ? engine->launchService->startProgram(host.get(), show, programEndedCallback, engine)
                         : -1;
    // The launch failed, so the wait is undone here before an error is raised. With no launch
    // service the answer is -1, which ends as IllegalFunctionCall.
    if (answer != 0 && wait && context) {
        context->regs.flags &= uint16_t(~FrameStopRequested);
        engine->launchWaiter = nullptr;
    }
    if (answer == -2) raiseError(engine, run_error::OutOfMemory);
    if (answer == -3) raiseInternalError(engine, 3, 7);
    if (answer != 0) illegalCall(engine);
    clearCell(engine, first);
    clearCell(engine, first + 1);
}

void builtinPause(Value* first, Engine* engine) {
    // Sleep: the run waits the given seconds.
    int32_t seconds = countOperand(first, engine, 0, 86400);
    // Blocks the calling thread itself, unlike the wait of builtinRunExternalProgram, which flags
    // the context to stop. The upper limit is one day: 24 * 3600 = 86400 seconds.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    clearCell(engine, first);
}

}  // namespace vkscript
