// The debugger: the host's execution modes mapped to the interpreter's, and breakpoints made by
// turning a statement marker of a module's code into a breakpoint marker and back.
#include "engine/debugger.h"

#include "core/breakpoint.h"
#include "engine/module_manager.h"
#include "runtime/exec_context.h"
#include "runtime/instruction_length.h"
#include "runtime/interpreter.h"
#include "runtime/opcodes.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Translates execution modes between the host's numbers and the interpreter's bits, and keeps the
// engine's breakpoint list in step with the markers in module code. A breakpoint lives in two
// places: a node on engine->breakpoints, found by the host's key, and a marker overwritten in the
// module's code. Setting one changes both and clearing one undoes both, while enabling touches the
// node alone. The mode also has two homes, the engine and the current context's registers, and the
// context's copy wins when it is read.
constexpr uint16_t HostModeCount = 5;
constexpr uint16_t HostModeBreak = 4;
constexpr uint16_t MaxBreakpoints = 32766;

// Interpreter modes: bit 0 stepping, bit 1 into calls, bit 2 out of the procedure.
constexpr uint16_t internalModeOf[HostModeCount] = {0, 3, 1, 4, 0};

// The order of the tests matters: internal 3 has bits 0 and 1 set and must answer 1, but testing
// bit 0 first would answer 2.
uint16_t hostModeOf(uint16_t internal) {
    if (internal & 4) return 3;
    // Stepping into calls, with or without stepping here, reads as step into.
    if (internal & 2) return 1;
    if (internal & 1) return 2;
    return 0;
}

uint16_t currentInternalMode(const Engine* engine) {
    return engine->currentContext ? engine->currentContext->regs.mode : engine->executionMode;
}

// The statement marker (26 or 25) with the first number at or above n; null at the end of the
// code or at an instruction that runs past it.
uint8_t* findStatementMarker(Module* module, uint16_t n) {
    uint8_t* code = module->codeArea;
    uint32_t size = module->codeSize;
    for (uint32_t at = 0; at < size;) {
        uint8_t op = code[at];
        // Stepping by whole instructions keeps an operand byte that equals a marker's opcode from
        // being taken for a marker.
        uint32_t length = instructionLengthWithin(code, at, size);
        if (!length) return nullptr;
        // The first match in code order wins: with markers 3, 7 and 12, n = 5 gives the marker of
        // 7.
        if ((op == opStatement || op == opStatementBreakpoint) && readWord(code + at + 1) >= n) return code + at;
        at += length;
    }
    return nullptr;
}

// The breakpoint marker of exactly that number.
uint8_t* findBreakpointMarker(Module* module, uint16_t n) {
    uint8_t* code = module->codeArea;
    uint32_t size = module->codeSize;
    for (uint32_t at = 0; at < size;) {
        uint32_t length = instructionLengthWithin(code, at, size);
        if (!length) return nullptr;
        if (code[at] == opStatementBreakpoint && readWord(code + at + 1) == n) return code + at;
        at += length;
    }
    return nullptr;
}

Breakpoint* findByKey(const Engine* engine, uint16_t key) {
    for (Breakpoint* at = engine->breakpoints; at; at = at->next)
        if (at->key == key) return at;
    return nullptr;
}

uint32_t breakpointCount(const Engine* engine) {
    uint32_t count = 0;
    for (const Breakpoint* at = engine->breakpoints; at; at = at->next) ++count;
    return count;
}

void unlinkBreakpoint(Engine* engine, Breakpoint* node) {
    // link addresses the pointer that leads to a node, so the head and later nodes are unlinked
    // alike. Freeing is left to the caller.
    for (Breakpoint** link = &engine->breakpoints; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return;
        }
    }
}

}  // namespace

ApiStatus resumeCurrentContext(Engine* engine) {
    if (!engine || !engine->currentContext) return status::badArgument;
    ExecContext* context = engine->currentContext;
    // The context keeps its own copy of the mode, so the engine's is written into it before the
    // run goes on.
    context->regs.mode = engine->executionMode;
    return runProcedure(context);
}

uint16_t setExecutionMode(Engine* engine, uint16_t mode) {
    if (!engine) return status::badArgument;
    uint16_t previous = hostModeOf(currentInternalMode(engine));
    // Every call withdraws a pending break request, a refused one too.
    engine->breakRequest = 0;
    if (mode >= HostModeCount) return status::badArgument;
    engine->executionMode = internalModeOf[mode];
    if (ExecContext* context = engine->currentContext) {
        // Without this write getExecutionMode would still answer the old mode, as it reads the
        // context before the engine.
        context->regs.mode = engine->executionMode;
        callAttention(context);
    }
    // Break shares internal mode 0 with host mode 0, so only this flag tells them apart; reading
    // the mode back after setting 4 answers 0.
    if (mode == HostModeBreak) engine->breakRequest = 1;
    return previous;
}

uint16_t getExecutionMode(Engine* engine) { return engine ? hostModeOf(currentInternalMode(engine)) : 0; }

ApiStatus setBreakpoint(Engine* engine, uint16_t key, Module* module, uint16_t statement, uint16_t option) {
    // The module is checked against the engine's loaded ones before its code is read.
    if (!engine || key == noBreakpointKey || !isLoadedModule(engine, module)) return status::badArgument;
    if (findByKey(engine, key)) return status::alreadyDefined;
    if (breakpointCount(engine) >= MaxBreakpoints) return status::notFound;
    uint8_t* marker = findStatementMarker(module, statement);
    if (!marker) return status::noStatement;
    // A marker carries at most one breakpoint, and a disabled one still occupies it.
    if (*marker == opStatementBreakpoint) return status::alreadyDefined;
    uint16_t found = readWord(marker + 1);
    // Asked for 5 where the next marker is 7, the call succeeds only with the nextStatement
    // option, and the node then records 7.
    if (found != statement && !(option & breakpoint_option::nextStatement)) return status::noStatement;
    // Allocation comes after every refusal and before the marker changes, so a raise here leaves
    // no breakpoint marker without a node.
    auto* node = static_cast<Breakpoint*>(allocateEngineBlock(engine, sizeof(Breakpoint), true));
    *marker = opStatementBreakpoint;
    node->module = module;
    node->statement = found;
    node->state = BreakpointEnabled;
    node->key = key;
    node->next = engine->breakpoints;
    engine->breakpoints = node;
    return status::ok;
}

ApiStatus clearBreakpoint(Engine* engine, uint16_t key) {
    if (!engine) return status::badArgument;
    Breakpoint* node = findByKey(engine, key);
    if (!node) return status::notFound;
    // The marker is restored while the node still holds its module and statement; the node is
    // freed last.
    if (uint8_t* marker = findBreakpointMarker(node->module, node->statement)) *marker = opStatement;
    unlinkBreakpoint(engine, node);
    freeEngineBlock(engine, node);
    return status::ok;
}

ApiStatus enableBreakpoint(Engine* engine, uint16_t key, uint16_t enable) {
    if (!engine) return status::badArgument;
    Breakpoint* node = findByKey(engine, key);
    if (!node) return status::notFound;
    // The marker in the code stays a breakpoint marker either way; only the state tells whether it
    // counts.
    node->state = enable ? BreakpointEnabled : BreakpointDisabled;
    return status::ok;
}

ApiStatus getBreakpoint(Engine* engine, uint16_t key, BreakpointInfo* info) {
    if (!engine || !info) return status::badArgument;
    const Breakpoint* node = findByKey(engine, key);
    if (!node) return status::notFound;
    info->module = node->module;
    info->statement = node->statement;
    info->enabled = node->state == BreakpointEnabled ? 1 : 0;
    info->key = node->key;
    return status::ok;
}

// Matches the statement the breakpoint landed on, not the one asked for: a request for 5 that
// moved to 7 is found under 7.
uint16_t findBreakpointKey(Engine* engine, Module* module, uint16_t statement) {
    if (!engine || !isLoadedModule(engine, module)) return noBreakpointKey;
    for (const Breakpoint* at = engine->breakpoints; at; at = at->next)
        if (at->module == module && at->statement == statement) return at->key;
    return noBreakpointKey;
}

void dropModuleBreakpoints(Engine* engine, Module* module) {
    for (Breakpoint** link = &engine->breakpoints; *link;) {
        Breakpoint* node = *link;
        if (node->module == module) {
            *link = node->next;
            freeEngineBlock(engine, node);
        } else {
            // link moves on only when the node stays; after a removal it already leads to the next
            // node.
            link = &node->next;
        }
    }
}

void freeBreakpoints(Engine& engine) {
    while (Breakpoint* node = engine.breakpoints) {
        // The head moves on before the node is freed, as next is read from the node itself.
        engine.breakpoints = node->next;
        freeEngineBlock(&engine, node);
    }
}

}  // namespace vkscript
