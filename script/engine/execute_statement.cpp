// The Execute statement: the text compiles into a temporary module of its own name (nested
// statements get names of their own), its statements run as they are compiled, its initializer
// and terminator run after, and the module is deleted again.
#include "runtime/execute_statement.h"

#include "core/error_ids.h"
#include "engine/linker.h"
#include "engine/module_compile.h"
#include "engine/module_manager.h"
#include "runtime/exec_context.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "vkscript/operation_table.h"

namespace vkscript {

namespace {

// What the Execute statement hands to the compile of its module.
struct ExecuteRequest {
    ExecContext* context;
    Module* caller;
    char16_t* message;   // the compile or run message, null at first
    uint16_t errorFlag;  // 1 once a message was stored
};

struct TextReader {
    const char16_t* at;
    const char16_t* end;
};

char16_t nextTextCharacter(Engine*, Module*, void* record) {
    auto* reader = static_cast<TextReader*>(record);
    return reader->at < reader->end ? *reader->at++ : char16_t(0);
}

// The name of the next temporary module; raises executeDepth. The second template is used only
// when it holds exactly one integer conversion, else the depth follows the text.
char16_t* temporaryModuleName(Engine* engine) {
    int n = engine->executeDepth++;
    if (n == 0) return addStringRef(engine, engine->executeText1);
    const char16_t* pattern = engine->executeText2;
    uint32_t length = stringLength(pattern);
    char16_t digits[8];
    int count = 0;
    for (int v = n; v || !count; v /= 10) digits[count++] = char16_t(u'0' + v % 10);
    uint32_t conversions = 0, at = length;
    for (uint32_t i = 0; i < length; ++i)
        if (pattern[i] == u'%') {
            ++conversions;
            if (i + 1 < length && pattern[i + 1] == u'd') at = i;
        }
    char16_t name[MaxModuleNameChars + 1];
    uint32_t out = 0;
    bool oneConversion = conversions == 1 && at < length;
    for (uint32_t i = 0; i < length && out < MaxModuleNameChars; ++i) {
        if (oneConversion && i == at) {
            for (int k = count - 1; k >= 0 && out < MaxModuleNameChars; --k) name[out++] = digits[k];
            ++i;
            continue;
        }
        name[out++] = pattern[i];
    }
    if (!oneConversion)
        for (int k = count - 1; k >= 0 && out < MaxModuleNameChars; --k) name[out++] = digits[k];
    return newStringFromText(engine, name, out);
}

void storeMessage(Engine* engine, ExecuteRequest* request, char16_t* message) {
    releaseString(engine, request->message);
    request->message = message;
    request->errorFlag = 1;
}

// Compiles the text into a new temporary module; 0 or the trapped error number.
uint16_t compileTemporaryModule(Engine* engine, const char16_t* name, TextReader* reader, ExecuteRequest* request,
                                Module** result) {
    Module* module = nullptr;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        if (Module* loaded = lookupModule(engine, name)) unloadModule(engine, loaded, false);
        module = createModule(engine, NewModuleAreaBytes, NewModuleAreaBytes, name);
        // The text sees the public definitions of the module that runs it; a module still being
        // compiled (an Execute that runs as its text compiles) has none to offer yet.
        if (Module* caller = request->caller; caller && !(caller->flags & ModuleBeingCompiled))
            addUseEntry(module, caller, nullptr);
        ErrorService* errors = errorService(engine);
        errors->guardWord(reinterpret_cast<uint32_t*>(&engine->compilingModules.first), 1);
        errors->guardWord(reinterpret_cast<uint32_t*>(&engine->compilingModules.last), 1);
        errors->guardWord(reinterpret_cast<uint32_t*>(&engine->currentModule), 1);
        pushCompilingModule(engine, module);
        engine->currentModule = module;
        module->flags |= ModuleExecuteTemporary | ModuleImmediate | ModuleBeingCompiled;
        module->sourceReader = reader;
        module->hostData = request->caller ? request->caller->hostData : 0;
        module->executeRequest = uint32_t(reinterpret_cast<uintptr_t>(request));
        module->errorCallback = nullptr;
        module->errorCallbackFlag = 0;
        ModuleCompile compile{engine, module, nextTextCharacter, reader, nullptr, compile_option::immediate};
        if (uint16_t status = runCompiler(compile)) raiseError(engine, status);
        // A statement of the text that failed as it ran fails the whole text.
        if (request->errorFlag) raiseError(engine, run_error::ErrorInExecuteTextOrDeclaredProcedure);
        module->flags |= ModuleTopLevelDone;
        module->flags &= uint16_t(~ModuleBeingCompiled);
        popCompilingModule(engine, module);
        engine->operations->refreshModuleNamePointer(engine, module);
        linkModule(engine, module);
    });
    if (trapped) {
        if (module) {
            module->flags &= uint16_t(~ModuleBeingCompiled);
            releaseModuleVariables(engine, module);
            popCompilingModule(engine, module);
            unlinkModule(engine, module);
            destroyModule(module);
        }
        return trapped;
    }
    *result = module;
    return 0;
}

// Runs an initializer or terminator of the temporary module in the executing context.
uint16_t runModuleRoutine(ExecContext* context, Module* module, uint16_t procedure) {
    uint16_t hostEvents = context->regs.flags & FrameHostEvents;
    uint16_t status = runProcedureByIndex(context, module, procedure, 0, nullptr, RunSkipInitializer);
    context->regs.flags = uint16_t((context->regs.flags & ~FrameHostEvents) | hostEvents);
    return status;
}

[[noreturn]] void raiseWithMessage(ExecContext* context, ExecuteRequest& request) {
    Engine* engine = context->engine;
    if (request.message) {
        releaseString(engine, context->errText);
        context->errText = request.message;
        request.message = nullptr;
        context->regs.flags |= FrameErrorStatement;  // the text is supplied
    }
    raiseError(engine, run_error::ErrorInExecuteTextOrDeclaredProcedure);
}

}  // namespace

void noteExecuteCompileError(Engine* engine, Module* module, uint16_t line, const char16_t* messageText) {
    auto* request = reinterpret_cast<ExecuteRequest*>(uintptr_t(module->executeRequest));
    if (!request) return;
    storeMessage(engine, request, formatPositionedMessage(engine, module->name, line, messageText));
}

void executeStatement(ExecContext* context) {
    Engine* engine = context->engine;
    Value* top = topCell(context);
    if ((top->type & ~InVariant) != uint16_t(ValueType::String)) raiseError(engine, run_error::IllegalFunctionCall);
    Value text = *top;
    ExecuteRequest request{context, context->regs.module, nullptr, 0};
    TextReader reader{text.payload.string, text.payload.string + stringLength(text.payload.string)};
    Module* module = nullptr;
    char16_t* name = temporaryModuleName(engine);
    uint16_t status = compileTemporaryModule(engine, name, &reader, &request, &module);
    releaseString(engine, name);
    --engine->executeDepth;
    popCell(context);
    if (status) {
        if (request.errorFlag) raiseWithMessage(context, request);
        raiseError(engine, run_error::OutOfMemory);
    }
    uint16_t init = module->initProcedure, term = module->termProcedure;
    if (!init && !term) {
        unloadModule(engine, module, false);
        ensureStackRoom(context, 1);
        setInteger(*pushCell(context), 0);
        return;
    }
    context->resultCell.payload.bits = 0;
    ++engine->executeDepth;
    module->flags |= ModuleInitialised;
    uint16_t run = RunOk;
    if (init) run = runModuleRoutine(context, module, init);
    if (run == RunOk && term && init) {
        module->flags |= ModuleTerminated;
        run = runModuleRoutine(context, module, term);
    } else if (!init) {
        module->flags |= ModuleTerminated;
        run = runModuleRoutine(context, module, term);
    }
    --engine->executeDepth;
    module->flags |= ModuleTerminated;
    int16_t endCode = context->resultCell.payload.integer;
    unloadModule(engine, module, false);
    if (request.errorFlag) raiseWithMessage(context, request);
    releaseString(engine, request.message);
    if (run != RunOk) return;  // the trap has set where the executing code goes on
    ensureStackRoom(context, 1);
    setInteger(*pushCell(context), endCode);
}

void noteExecuteModuleError(ExecContext* context, const RegisterBlock* block) {
    Engine* engine = context->engine;
    RegisterBlock* live = innermostNumberedFrame(context, &context->regs);
    Module* module = block->module;
    if (!module) return;
    char16_t* text = formatPositionedMessage(engine, module->name, live ? live->statementNumber : 0, context->errText);
    if (block->procedure) {
        releaseString(engine, context->errText);
        context->errText = text;
        context->errNumber = run_error::ErrorInExecuteTextOrDeclaredProcedure;
        return;
    }
    auto* request = reinterpret_cast<ExecuteRequest*>(uintptr_t(module->executeRequest));
    if (request)
        storeMessage(engine, request, text);
    else
        releaseString(engine, text);
}

}  // namespace vkscript
