// Run-time errors: the error state and its texts, the handler cells that On Error installs, the
// trap that finds a handler or unwinds, the Resume forms and the report to the host.
#include <cstdio>
#include <cstring>

#include "module/module_records.h"
#include "core/error_ids.h"
#include "runtime/host_requests.h"
#include "runtime/execute_statement.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Handler cell in the local area: next, handler position, error number, kind.
struct HandlerCell {
    // The newest handler comes first, and next leads to older ones. Number 0 takes any error. The
    // position is used only by handlers other than HandlerResumeNext.
    uint8_t* next;
    const uint8_t* position;
    uint16_t number;
    uint16_t kind;
    uint32_t unused;
};
// The cell is laid over bytes of the procedure's local area, so its size is fixed: with 4-byte
// pointers the fields give 4 + 4 + 2 + 2 + 4 = 16. It goes away with the frame and is never freed
// by itself.
static_assert(sizeof(HandlerCell) == 16);

HandlerCell* handler(uint8_t* at) { return reinterpret_cast<HandlerCell*>(at); }

inline constexpr uint32_t ErrorTextChars = 512;
inline constexpr uint32_t FallbackOne = ErrorMessageBase + 1;
inline constexpr uint16_t ReportValue = 2;
inline constexpr uint16_t HostKeepsFiles = 13;
inline constexpr uint16_t AnswerStop = 3;

// The null left behind also tells setErrorState that a text has to be loaded.
void releaseErrText(ExecContext* context) {
    releaseString(context->engine, context->errText);
    context->errText = nullptr;
}

// An insert is a plain number that may or may not be a string address. It is used as text only if
// the engine knows it as one of its strings; otherwise the caller gets null and inserts nothing.
const char16_t* stringInsert(Engine* engine, uint32_t insert) {
    const void* text = reinterpret_cast<const void*>(uintptr_t(insert));
    return isEngineString(engine, text) ? static_cast<const char16_t*>(text) : nullptr;
}

// Numbers above LastNumberedError have no message of their own and share message 1.
uint32_t messageIdOf(uint16_t n) { return ErrorMessageBase + (n > LastNumberedError ? 1 : n); }

// Formats a message with its two inserts into at most ErrorTextChars characters: %d, %u, %x,
// %X take a number, %s a string insert (empty when the insert is none), %% a percent sign. Any
// other conversion is copied as text, and no conversion reads more than the two inserts.
uint32_t formatMessage(Engine* engine, const char16_t* format, const uint32_t inserts[2], char16_t* out) {
    uint32_t length = 0;
    int used = 0;
    // Keeps one place for the closing zero, so at most 511 characters of text are stored and the
    // rest is dropped.
    auto put = [&](char16_t c) {
        if (length < ErrorTextChars - 1) out[length++] = c;
    };
    for (const char16_t* at = format; *at && length < ErrorTextChars - 1; ++at) {
        if (*at != u'%') {
            put(*at);
            continue;
        }
        // Length letters are skipped, so %ld is handled as %d.
        const char16_t* spec = at + 1;
        while (*spec == u'l' || *spec == u'h') ++spec;
        char16_t conversion = *spec;
        if (conversion == u'%') {
            put(u'%');
            at = spec;
            continue;
        }
        bool number = conversion == u'd' || conversion == u'u' || conversion == u'x' || conversion == u'X';
        if (!number && conversion != u's') {
            // Only the percent sign is copied and no insert is used up; the loop then copies what
            // follows, so %5d comes out as %5d. A percent sign at the very end works the same way,
            // without stepping past the closing zero.
            put(*at);
            continue;
        }
        // A third conversion gets the value 0 and does not read beyond the array.
        uint32_t value = used < 2 ? inserts[used] : 0;
        ++used;
        at = spec;
        if (conversion == u's') {
            for (const char16_t* text = stringInsert(engine, value); text && *text; ++text) put(*text);
            continue;
        }
        // The longest number is -2147483648, 11 characters and a closing zero, so 16 are enough.
        char digits[16];
        if (conversion == u'd')
            std::snprintf(digits, sizeof digits, "%d", int32_t(value));
        else
            std::snprintf(digits, sizeof digits, conversion == u'u' ? "%u" : conversion == u'x' ? "%x" : "%X", value);
        for (const char* d = digits; *d; ++d) put(char16_t(*d));
    }
    out[length] = 0;
    return length;
}

// Where the block's current statement began: a procedure that has not passed a statement
// boundary yet is at its entry.
const uint8_t* statementStartOf(const RegisterBlock* block) {
    if (block->statementStart) return block->statementStart;
    const Module* module = block->module;
    if (!module) return returnStub;
    // Code outside any procedure starts at offset 0 of the code area.
    uint16_t entry = block->procedure ? recordWord(module, block->procedure, ProcedureCodePosition) : 0;
    return module->codeArea + entry;
}

// Returns null for a position outside the module's code area, such as one in a stub.
const uint8_t* codeEndOf(const RegisterBlock* block, const uint8_t* position) {
    const Module* module = block->module;
    if (!module || position < module->codeArea || position >= module->codeArea + module->codeSize) return nullptr;
    return module->codeArea + module->codeSize;
}

bool isHostEntry(const RegisterBlock* block) { return (block->flags & FrameHostEntry) != 0; }

RegisterBlock* callerOf(ExecContext* context, RegisterBlock* block) { return callerRegisters(context, block); }

}  // namespace

// Matches the way trapRuntimeError does, but looks only at the chain: whether the frame is already
// handling an error is left to the caller.
bool handlerChainTakes(const uint8_t* chain, uint16_t number) {
    for (uint8_t* at = const_cast<uint8_t*>(chain); at; at = handler(at)->next)
        if (handler(at)->number == 0 || handler(at)->number == number) return true;
    return false;
}

[[noreturn]] void raiseInterpreterInternalError(ExecContext* context, uint32_t a, uint32_t b) {
    raiseInternalError(context->engine, a, b);
}

// The opcode can be read back from the second number by subtracting 1400.
[[noreturn]] void raiseUnbuiltOpcode(ExecContext* context, uint8_t opcode) {
    raiseInterpreterInternalError(context, 3, 1400u + opcode);
}

// Tries the error's own message, then the fallback message, then the engine's fixed text, so a
// missing message still gives the error a text.
void loadErrorText(ExecContext* context, uint16_t n, uint32_t fallbackId) {
    Engine* engine = context->engine;
    char16_t* raw = loadMessageString(*engine, messageIdOf(n), 0);
    if (!raw) raw = loadMessageString(*engine, fallbackId, 0);
    releaseErrText(context);
    if (!raw) {
        context->errText = newStringFromText(engine, engine->fallbackMessage, stringLength(engine->fallbackMessage));
        resetErrorDetail(engine);
        return;
    }
    char16_t text[ErrorTextChars];
    uint32_t length = formatMessage(engine, raw, engine->errorDetail, text);
    // The inserts must stay until the message is formatted and must go afterwards, or the next
    // error would show them.
    resetErrorDetail(engine);
    releaseString(engine, raw);
    context->errText = newStringFromText(engine, text, length);
}

// Returns the kind passed on to the host: 0 after a clear, 1 for an error raised by the Error
// statement, InternalError otherwise. The kind is also the offset of the fallback message. Number
// and line are stored before the text is loaded, so they hold even when loading fails and the
// fixed text is used.
uint16_t setErrorState(ExecContext* context, uint16_t n, uint16_t mode) {
    uint16_t kind = 0;
    Engine* engine = context->engine;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        if (mode == TrapClear) {
            releaseErrText(context);
            context->errNumber = 0;
            return;
        }
        // The Error statement has already put its text in place, so that text is kept. The flag
        // counts for one error only and is cleared at once.
        if (context->regs.flags & FrameErrorStatement) {
            kind = 1;
            context->regs.flags &= uint16_t(~FrameErrorStatement);
        } else {
            releaseErrText(context);
            kind = run_error::InternalError;
        }
        context->errNumber = n;
        context->errLine = context->regs.statementNumber;
        if (!context->errText) loadErrorText(context, n, ErrorMessageBase + kind);
    });
    if (trapped) {
        releaseErrText(context);
        context->errText = newStringFromText(engine, engine->fallbackMessage, stringLength(engine->fallbackMessage));
    }
    return kind;
}

// Looks outwards for a frame that has a statement number, not beyond the host entry, which may
// itself be the answer. If there is none, the starting block is returned, so the caller can meet
// statement number 0 but not null.
RegisterBlock* innermostNumberedFrame(ExecContext* context, RegisterBlock* block) {
    for (RegisterBlock* at = block; at; at = callerOf(context, at)) {
        if (at->statementNumber) return at;
        if (isHostEntry(at)) break;
        RegisterBlock* caller = callerOf(context, at);
        if (!caller || !caller->module) break;
    }
    return block;
}

// The record lives on this stack and is valid only during the call. Module and statement come from
// the numbered frame, while number and text come from the context, which keeps ownership of the
// text. The result is the host's answer.
uint16_t reportRuntimeErrorToHost(ExecContext* context, uint16_t kind) {
    RegisterBlock* numbered = innermostNumberedFrame(context, &context->regs);
    Module* module = numbered->module ? numbered->module : context->regs.module;
    ReportErrorRecord record{};
    record.moduleName = module ? module->name : nullptr;
    record.module = module;
    record.context = context;
    record.statementNumber = numbered->statementNumber;
    record.errorNumber = context->errNumber;
    record.value = ReportValue;
    record.kind = kind;
    Engine* engine = context->engine;
    return callHost(engine, RequestReportError, reinterpret_cast<uintptr_t>(context->errText), &record,
                    engine->requestCharset);
}

// Runs no script code itself; it only sets where each frame continues. If A calls B, B calls C,
// and C fails with the handler in A, then C and B are set to the return stub and A to its handler,
// and the next round of the interpreter does the rest. Returns 0 when a handler was found.
uint16_t trapRuntimeError(ExecContext* context, uint16_t n, uint16_t mode) {
    context->regs.flags &= uint16_t(~FrameStopRequested);
    bool reportNeeded = true;
    uint16_t kind = setErrorState(context, n, mode);
    for (RegisterBlock* block = &context->regs; block; block = callerOf(context, block)) {
        // The registers of a context with no frame run no procedure: nothing to unwind there.
        if (block->frameOffset == 0) {
            block->pc = startStub;
            break;
        }
        // A frame already in its handler is passed over, so an error inside a handler goes to the
        // caller instead of starting the handler again.
        if (mode == TrapSearch && !(block->flags & FrameHandlingError)) {
            for (uint8_t* at = block->handlerChain; at; at = handler(at)->next) {
                HandlerCell* cell = handler(at);
                if (cell->number != 0 && cell->number != n) continue;
                const uint8_t* start = statementStartOf(block);
                // FrameHandlingError is not set here, so the same handler also takes the next
                // error in this procedure.
                if (cell->kind == HandlerResumeNext) {
                    block->resumePosition = skipToNextStatement(start, codeEndOf(block, start));
                    block->pc = resumeStub;
                } else {
                    block->flags |= FrameHandlingError;
                    // The start of the failing statement is kept so that a plain Resume can repeat
                    // it.
                    block->resumePosition = start;
                    block->pc = cell->position;
                }
                // setErrorState stored the line of the innermost frame. The handler needs the line
                // as seen from its own frame, because resumeStatement copies it back into
                // statementNumber.
                context->errLine = innermostNumberedFrame(context, block)->statementNumber;
                return 0;
            }
        }
        block->pc = returnStub;
        // Frames called from script hand the error to their caller; the search ends at the frame
        // the host entered through, apart from Execute modules.
        if (!isHostEntry(block)) continue;
        if (!(block->runFlags & RunExecuteModule)) break;
        // An Execute statement's temporary module: the error belongs to the code that executed it.
        if (context->errNumber) {
            noteExecuteModuleError(context, block);
            if (!block->procedure) reportNeeded = false;
        }
        // From a procedure of the temporary module the search goes on in the calling frame. For
        // its module-level code it ends here, and the noted error is not reported to the host
        // again.
        if (!(mode == TrapSearch && block->procedure)) break;
    }
    // Trapped so that an error raised while reporting or closing files does not escape from the
    // trap itself.
    runTrapped(errorService(context->engine), [&] {
        uint16_t answer;
        if ((context->regs.flags & FrameEvaluationRun) || context->errNumber == 0) {
            answer = RunUntrappedError;
        } else if (!reportNeeded) {
            answer = 0;
        } else {
            answer = reportRuntimeErrorToHost(context, kind);
            if (answer == AnswerStop) context->regs.pc = stopStub;
        }
        if (answer != HostKeepsFiles) closeAllFilesAfterError(context->engine);
    });
    return RunUntrappedError;
}

// Unlinks the first cell with this number and does nothing if there is none. The cell is part of
// the local area, so there is no memory to release.
void removeErrorHandler(ExecContext* context, uint16_t n) {
    uint8_t** link = &context->regs.handlerChain;
    // The order of the two steps matters: link moves to the next field of the current cell before
    // at is read through it.
    for (uint8_t* at = *link; at; link = &handler(at)->next, at = *link) {
        if (handler(at)->number == n) {
            *link = handler(at)->next;
            return;
        }
    }
}

// Number 0 drops the whole chain, not just the handler for all errors.
void removeHandlerForNumber(ExecContext* context, int16_t number) {
    if (number < 0) raiseError(context->engine, run_error::IllegalNegativeNumberOrIndex);
    if (number)
        removeErrorHandler(context, uint16_t(number));
    else
        context->regs.handlerChain = nullptr;
}

void installErrorHandler(ExecContext* context, uint8_t kind, uint16_t number, uint16_t slot, const uint8_t* position) {
    if (int16_t(number) < 0) raiseError(context->engine, run_error::IllegalNegativeNumberOrIndex);
    RegisterBlock& r = context->regs;
    // Added as 32-bit values, because a slot of 65530 plus 16 would wrap round to 10 in 16 bits
    // and pass the check.
    if (uint32_t(slot) + sizeof(HandlerCell) > r.localSize)
        raiseInterpreterInternalError(context, 3, 1400u + (kind == HandlerGoTo ? opOnErrorGoto : opOnErrorResumeNext));
    uint8_t* at = reinterpret_cast<uint8_t*>(stackCellAt(context, r.localBase)) + slot;
    // A statement run twice writes to the same slot, so its old cell must leave the chain first or
    // it would end up linked to itself. Number 0 replaces all handlers: after 11 and 13 are
    // installed, installing 0 leaves 0 alone, and installing 11 again gives 11 before 0, so the
    // special handler is found first.
    if (number != 0 && r.handlerChain)
        removeErrorHandler(context, number);
    else if (number == 0)
        r.handlerChain = nullptr;
    HandlerCell* cell = handler(at);
    cell->position = position;
    cell->number = number;
    cell->kind = kind;
    cell->next = r.handlerChain;
    r.handlerChain = at;
}

// The failing statement may have left values and a half-prepared call behind; the handler must
// start without them.
void enterErrorHandler(ExecContext* context) {
    popToFloor(context, false);
    context->regs.pendingFrame = 0;
}

// Continues at the position the trap stored, which is used once and then cleared. Error number and
// text are left in place, so the script can still query them after the failing statement was
// skipped.
void resumeAfterTrap(ExecContext* context) {
    RegisterBlock& r = context->regs;
    r.statementStart = r.pc = r.resumePosition;
    r.resumePosition = nullptr;
    if (r.statementNumber) context->errLine = r.statementNumber;
    enterErrorHandler(context);
}

// A form other than opResumeNext and opResumeAt keeps the stored position and so repeats the
// failing statement.
void resumeStatement(ExecContext* context, uint8_t form, const uint8_t* label) {
    RegisterBlock& r = context->regs;
    if (!(r.flags & FrameHandlingError)) raiseError(context->engine, run_error::ResumeWithoutError);
    if (!r.resumePosition) r.resumePosition = statementStartOf(&r);
    if (form == opResumeNext)
        r.resumePosition = skipToNextStatement(r.resumePosition, codeEndOf(&r, r.resumePosition));
    else if (form == opResumeAt)
        r.resumePosition = label;
    context->errNumber = 0;
    // The handler's own statements have changed the statement number, so the failing line is put
    // back before errLine is cleared.
    r.statementNumber = context->errLine;
    context->errLine = 0;
    // From here on the frame's handlers can take errors again.
    r.flags &= uint16_t(~FrameHandlingError);
    r.statementStart = r.pc = r.resumePosition;
    r.resumePosition = nullptr;
    releaseErrText(context);
}

// Expects the number on the stack, with the text above it when withText is set. Does not return:
// it ends by raising the error.
[[noreturn]] void raiseErrorStatement(ExecContext* context, bool withText) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    if (withText) {
        Value* text = topCell(context);
        if ((text->type & TypeMask) != uint16_t(ValueType::String)) raiseError(engine, run_error::TypeMismatch);
        releaseErrText(context);
        context->errText = text->payload.string;
        // The string now belongs to the context. Type 0 takes it away from the cell, which is then
        // dropped by lowering the top.
        text->type = 0;
        r.top = uint16_t(r.top - CellBytes);
    } else {
        // A text left from an earlier error is not this error's text.
        releaseErrText(context);
    }
    Value* top = topCell(context);
    coerceToInteger(top, engine);
    int16_t n = top->payload.integer;
    popCell(context);
    if (n < 1) {
        // The error raised here is not the script's own, so without the flag setErrorState
        // discards the given text and loads the proper one.
        r.flags &= uint16_t(~FrameErrorStatement);
        raiseError(engine, run_error::IllegalNegativeNumberOrIndex);
    }
    // Tells setErrorState to keep the text prepared here.
    r.flags |= FrameErrorStatement;
    if (!context->errText) {
        context->errText = loadMessageString(*engine, messageIdOf(uint16_t(n)), 0);
        if (!context->errText) context->errText = loadMessageString(*engine, FallbackOne, 0);
    }
    resetErrorDetail(engine);
    raiseError(engine, uint16_t(n));
}

// Sets the error state without raising anything; 0 clears number and text. The details are reset
// first, so the new text has no inserts from an earlier error.
void setErrFromTop(ExecContext* context) {
    Value* top = topCell(context);
    coerceToInteger(top, context->engine);
    int16_t n = top->payload.integer;
    if (n < 0) raiseError(context->engine, run_error::IllegalNegativeNumberOrIndex);
    popCell(context);
    context->errNumber = uint16_t(n);
    releaseErrText(context);
    resetErrorDetail(context->engine);
    if (n != 0) loadErrorText(context, uint16_t(n), FallbackOne);
}

void pushErrorText(ExecContext* context) {
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    top->type = uint16_t(ValueType::String);
    // The script gets a copy, so its string outlives the release of the error text.
    const char16_t* text = context->errText ? context->errText : context->engine->emptyString;
    top->payload.string = newStringFromText(context->engine, text, stringLength(text));
}

// Replaces the number on top of the stack by its text in the same cell. 0 gives an empty string,
// numbers up to LastNumberedError give the engine's message, unformatted, and higher ones are
// asked of the host.
void errorTextOfTop(ExecContext* context) {
    Engine* engine = context->engine;
    Value* top = topCell(context);
    coerceToInteger(top, engine);
    int16_t n = top->payload.integer;
    if (n < 0) raiseError(engine, run_error::IllegalNegativeNumberOrIndex);
    char16_t* text = nullptr;
    if (n == 0) {
        text = newStringFromText(engine, engine->emptyString, 0);
    } else if (n <= int16_t(LastNumberedError)) {
        text = loadMessageString(*engine, ErrorMessageBase + uint32_t(n), 0);
        if (!text) text = loadMessageString(*engine, FallbackOne, 0);
    } else {
        const char16_t* hostText = nullptr;
        uint16_t answer = callHost(engine, RequestErrorText, uintptr_t(n), &hostText, engine->requestCharset);
        if (answer == 0 && hostText) {
            uint32_t length = 0;
            while (hostText[length]) ++length;
            // The host's text is copied and not released here.
            text = newStringFromText(engine, hostText, length);
        } else {
            text = loadMessageString(*engine, FallbackOne, 0);
        }
    }
    if (!text) text = newStringFromText(engine, engine->emptyString, 0);
    // The cell is changed only after the last call that could raise an error, so until then it
    // stays a valid integer.
    top->type = uint16_t(ValueType::String);
    top->payload.string = text;
}

}  // namespace vkscript
