// A debugger's view of running code: the engine's execution contexts (all, or the current one
// and those saved under it), the call frames of one context from the innermost out, the locals
// of one frame with a method's object first, and the context and frame descriptions.
#include <cstring>

#include "compiler/keyword_table.h"
#include "compiler/token_ids.h"
#include "engine/browse_objects.h"
#include "engine/browse_values.h"
#include "module/module_records.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// ---- The frame layout, read in this one place --------------------------------------------------

// A frame is the register block of its procedure: the context's own for the innermost frame,
// the copy saved on the value stack for each outer one (found through the link of the frame
// inside it).
struct FrameView {
    Module* module;
    uint16_t procedure;
    // Zero keeps function, sub and property frames out of a listing: framePasses asks for a
    // statement before it looks at the option bits.
    uint16_t statement;
    uint16_t flags;
    // The value is also checked against the context's stackLimit before it is followed, so an
    // offset at or past that limit ends a walk just as 0 does.
    uint16_t link;  // stack offset of the next outer frame, 0 for none
    // Both bases are stack offsets, not pointers; basesOf turns them into addresses with
    // stackCellAt when a variable is read or written.
    uint16_t argumentBase;
    uint16_t localBase;
    uint16_t callDepth;
    void* currentObject;
};

// The braces fill FrameView by position, so the order here must match the order of its fields. The
// result is a snapshot: the innermost block is the context's live register set, so callers take a
// new view when they need present values.
FrameView viewOf(const RegisterBlock* frame) {
    return {frame->module,       frame->procedure, frame->statementNumber, frame->flags,        frame->frameOffset,
            frame->argumentBase, frame->localBase, frame->callDepth,       frame->currentObject};
}

RegisterBlock* innermostFrame(ExecContext* context) { return &context->regs; }
// Offset 0 gives null, which ends an outward walk. The upper bound is not tested here; callers
// compare the link with stackLimit first.
RegisterBlock* outerFrame(ExecContext* context, uint16_t link) {
    return link ? frameRegisters(context, link) : nullptr;
}

// The frame handle of the host: the innermost frame, or one reached along the links.
RegisterBlock* frameOfHandle(ExecContext* context, uintptr_t handle) {
    // This reserved handle value stands for the innermost frame, so a host can ask for it without
    // knowing an address.
    if (handle == currentFrameHandle) return innermostFrame(context);
    RegisterBlock* at = innermostFrame(context);
    // The step count is capped at StackCells, so links that form a ring still bring the search to
    // an end, with null as the answer.
    for (int steps = 0; at && steps < StackCells; ++steps) {
        // The host's number is only compared with the addresses of frames found along the chain.
        // It is not dereferenced, so a stale or made-up handle yields null and no stray read.
        if (reinterpret_cast<uintptr_t>(at) == handle) return at;
        uint16_t link = at->frameOffset;
        if (link == 0 || link >= context->stackLimit) return nullptr;
        at = outerFrame(context, link);
    }
    return nullptr;
}

// Names the three kinds of script procedure. The locals browser asks this before it reads a
// procedure's class or its list of locals, and containerText before it reads the class.
bool isProcedureRecord(uint16_t kind) { return kind == RecordFunction || kind == RecordSub || kind == RecordProperty; }

// Returns the offset of the owning class record, 0 for a procedure outside a class. Procedure 0 is
// the module's top-level code and has no record, so it answers 0 without a read.
uint16_t classOfProcedure(Module* module, uint16_t procedure) {
    return procedure ? recordWord(module, procedure, ProcedureClass) : 0;
}

// ---- Contexts ------------------------------------------------------------------------------

struct ContextBrowser : BrowseCursor {
    ExecContext* current;
    // Counts in stackEntry order and moves only in the stack walk (option bit 0); the walk over
    // all contexts follows nextContext and leaves it at 0.
    int32_t stackIndex;
};

// The stack walk: the current context, then the saved ones from the most recent down, each once.
ExecContext* stackEntry(Engine* engine, int32_t index) {
    // The depth is clamped to the array size, so a larger count cannot index past contextStack.
    // With a depth of 3, index 1 is contextStack[2], index 3 is contextStack[0], and index 4 gives
    // -1 and so null.
    int32_t depth = engine->contextDepth < int16_t(contextStackSize) ? engine->contextDepth : int32_t(contextStackSize);
    if (index == 0) return engine->currentContext;
    int32_t at = depth - index;
    return at >= 0 ? engine->contextStack[at] : nullptr;
}

// One context can sit at several depths of the stack. Comparing it with every earlier index, the
// current context at 0 included, lets next report it at its most recent place only.
bool metBefore(Engine* engine, int32_t index, ExecContext* context) {
    for (int32_t i = 0; i < index; ++i)
        if (stackEntry(engine, i) == context) return true;
    return false;
}

// Serves both creation and restart. Option bit 0 chooses the stack walk, otherwise the engine's
// whole list is taken from firstContext. The options must be set before the call, since they
// decide the starting element.
ApiStatus initContextBrowser(ContextBrowser* self) {
    Engine* engine = self->engine;
    self->stackIndex = 0;
    self->current = (self->options & 1) ? stackEntry(engine, 0) : engine->firstContext;
    self->valid = self->current != nullptr;
    return self->valid ? status::ok : status::noElement;
}

// The table begins as a copy of the base one, so an operation that is not replaced here keeps the
// base behaviour.
const BrowseOperationTable contextBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<ContextBrowser*>(o);
        Engine* engine = o->engine;
        if (!self->valid) return status::noElement;
        if (!self->current) return status::badArgument;
        // The host may let go of a context between two calls, so the cursor's pointer is checked
        // against the engine before nextContext is read through it.
        if (!isHeldContext(engine, self->current)) return status::notLive;
        if (!(self->options & 1)) {
            // The end of the list leaves current and valid as they were: the last context can
            // still be queried, and another call gives noElement again.
            if (!self->current->nextContext) return status::noElement;
            self->current = self->current->nextContext;
            return status::ok;
        }
        // The bound is inclusive because index 0 is the current context, so a full stack of
        // contextStackSize saved ones takes indexes 1 to contextStackSize. The stack is read
        // afresh on each call: stackIndex is a position, and a stack that changed in between is
        // continued from that same position.
        for (int32_t i = self->stackIndex + 1; i <= int32_t(contextStackSize); ++i) {
            ExecContext* next = stackEntry(engine, i);
            if (!next) break;
            if (metBefore(engine, i, next)) continue;
            self->stackIndex = i;
            self->current = next;
            return status::ok;
        }
        return status::noElement;
    };
    t.restart = [](BrowseObject* o) { return initContextBrowser(static_cast<ContextBrowser*>(o)); };
    t.contextOfElement = [](BrowseObject* o) -> ExecContext* {
        auto* self = static_cast<ContextBrowser*>(o);
        // The held check comes before the pointer is handed out, so a context the engine no longer
        // holds is answered with null.
        return self->valid && isHeldContext(o->engine, self->current) ? self->current : nullptr;
    };
    t.categoryOfElement = [](BrowseObject*) -> uint32_t { return browse_category::context; };
    return t;
}();

// ---- Frames --------------------------------------------------------------------------------

struct FrameBrowser : BrowseCursor {
    // The module, procedure offset and data area are copies made by placeFrame and change only
    // when the cursor moves. The statement is not copied; lineOfElement reads it from the frame at
    // each call.
    Module* module;
    uint16_t procedureOffset;
    uint8_t* dataArea;
    RegisterBlock* frame;
    ExecContext* context;
};

// Decides whether a frame is listed. The low option byte holds one bit per sort of procedure, with
// separate bits for class members, and a frame without a module is refused before anything is read
// through it.
bool framePasses(uint16_t options, const FrameView& f) {
    if (!f.module) return false;
    // Top-level code shows only when all eight low bits are set and nothing above 0x1FF is: 0xFF
    // and 0x1FF show it, 0x7F and 0x2FF do not. Bit 0x100 is tolerated because it steers the walk
    // in frameNext, not the filter.
    bool topLevelShown = (options & 0xFF) == 0xFF && !(options & ~0x1FFu);
    if (f.procedure == 0) return topLevelShown;
    // The whole record head must lie within the module's data before its kind is read. The sum is
    // made in 32 bits, since a 16-bit one could wrap for a high offset and pass the test.
    if (uint32_t(f.procedure) + SymbolHeadSize > f.module->dataSize) return false;
    uint16_t kind = recordKind(f.module, f.procedure);
    bool member = classOfProcedure(f.module, f.procedure) != 0;
    switch (kind) {
        case RecordFunction:
        case RecordSub:
            // Options 0x01 list functions and subs outside classes, 0x04 those inside, and 0x05
            // both; properties need 0x02 or 0x08 in the same way.
            return f.statement && (options & (member ? 0x04 : 0x01));
        case RecordProperty:
            return f.statement && (options & (member ? 0x08 : 0x02));
        case 12:
            return options & 0x40;
        case RecordHostProcedure:
            return options & 0x80;
        case RecordHostClassMember:
            return options & 0x20;
        case RecordHostClassMethod:
            return options & 0x10;
        case RecordBlobReference:
            return topLevelShown;
        default:
            return false;
    }
}

// Moves the cursor and refreshes the copied fields together, so they always describe the same
// frame. It leaves valid alone, which is the caller's to set.
void placeFrame(FrameBrowser* self, RegisterBlock* frame) {
    FrameView f = viewOf(frame);
    self->frame = frame;
    self->module = f.module;
    self->procedureOffset = f.procedure;
    self->dataArea = f.module ? f.module->dataArea : nullptr;
}

// Goes outward past frames the filter rejects until one passes. The cursor is moved only on
// success, so noElement leaves it on the frame where it stood.
ApiStatus frameNext(FrameBrowser* self) {
    FrameView f = viewOf(self->frame);
    if (!f.link) return status::noElement;
    // Without option 0x100 the walk does not go beyond a frame marked FrameHostEntry. This test
    // covers the frame being left; the one inside the loop covers frames that were skipped.
    if ((f.flags & FrameHostEntry) && !(self->options & 0x100)) return status::noElement;
    ExecContext* context = self->context;
    for (uint16_t link = f.link; link && link < context->stackLimit;) {
        RegisterBlock* outer = outerFrame(context, link);
        FrameView o = viewOf(outer);
        // The filter is asked before the host-entry mark is, so a marked frame is itself still
        // listed and only the frames outside it are cut off.
        if (framePasses(self->options, o)) {
            placeFrame(self, outer);
            return status::ok;
        }
        if ((o.flags & FrameHostEntry) && !(self->options & 0x100)) return status::noElement;
        link = o.link;
    }
    return status::noElement;
}

// Needs context and options already set. It starts from the innermost frame as it is now, so a
// restart after more script has run may begin in another procedure.
ApiStatus initFrameBrowser(FrameBrowser* self) {
    ExecContext* context = self->context;
    self->valid = 0;
    standOnContext(self, context);
    placeFrame(self, innermostFrame(context));
    self->valid = 1;
    // The innermost frame may be filtered out, in which case the first passing outer one becomes
    // the first element. If there is none, valid is cleared and the element queries that test it
    // give their empty answers.
    if (framePasses(self->options, viewOf(self->frame))) return status::ok;
    ApiStatus next = frameNext(self);
    if (next != status::ok) self->valid = 0;
    return next;
}

char16_t* moduleNameText(Engine* engine, Module* module) {
    if (!module || !module->name) return nullptr;
    char16_t* text = nullptr;
    // An error raised while the string is made ends the lambda before text is assigned, so the
    // caller gets null, the same answer as for a module without a name.
    runTrapped(errorService(engine),
               [&] { text = newStringFromText(engine, module->name, stringLength(module->name)); });
    return text;
}

const BrowseOperationTable frameBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<FrameBrowser*>(o);
        if (!self->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        return frameNext(self);
    };
    t.restart = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<FrameBrowser*>(o);
        // Restart asks about the context and not about valid, so a cursor that came up empty can
        // be started again as long as the engine holds its context.
        if (!isHeldContext(o->engine, self->context)) return status::notLive;
        return initFrameBrowser(self);
    };
    t.moduleOfElement = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<FrameBrowser*>(o);
        return self->valid && !gone(o) ? self->module : nullptr;
    };
    t.frameOfElement = [](BrowseObject* o) -> void* {
        auto* self = static_cast<FrameBrowser*>(o);
        return self->valid && !gone(o) ? self->frame : nullptr;
    };
    t.contextOfElement = [](BrowseObject* o) -> ExecContext* {
        auto* self = static_cast<FrameBrowser*>(o);
        // Unlike the queries about the element, this one does not ask for valid: the context
        // belongs to the cursor as a whole, even when no frame passed the filter.
        return !gone(o) ? self->context : nullptr;
    };
    t.lineOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<FrameBrowser*>(o);
        return self->valid && !gone(o) ? viewOf(self->frame).statement : 0;
    };
    t.categoryOfElement = [](BrowseObject*) -> uint32_t { return browse_category::frame; };
    t.getValue = [](BrowseObject* o, Value*) -> ApiStatus {
        if (gone(o)) return status::notLive;
        // A frame has no value of its own, so a cursor on a frame answers notFound, while one
        // without an element answers noElement.
        return o->valid ? status::notFound : status::noElement;
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<FrameBrowser*>(o);
        if (!self->valid || gone(o) || !self->procedureOffset || !self->module) return nullptr;
        uint16_t kind = recordKind(self->module, self->procedureOffset);
        // The two range tests rely on the numeric order of the record kinds. Renumbering them, or
        // putting a new kind between the ends, changes which frames report a name.
        bool named = (kind >= RecordFunction && kind <= RecordProperty) || kind == RecordHostProcedure ||
                     (kind >= RecordHostClassMember && kind <= RecordDefinition);
        return named ? recordName(self->module, self->procedureOffset) : nullptr;
    };
    t.typeText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<FrameBrowser*>(o);
        return self->valid && !gone(o) ? moduleNameText(o->engine, self->module) : nullptr;
    };
    t.containerText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<FrameBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        uint16_t owner = 0;
        // A class member is placed in its class. Everything else, top-level code included, leaves
        // owner at 0 and falls back to the module's name.
        if (self->procedureOffset && isProcedureRecord(recordKind(self->module, self->procedureOffset)))
            owner = classOfProcedure(self->module, self->procedureOffset);
        return owner ? recordName(self->module, owner) : moduleNameText(o->engine, self->module);
    };
    t.ownerRecord = [](BrowseObject* o) -> void* {
        auto* self = static_cast<FrameBrowser*>(o);
        if (!self->valid || gone(o) || !self->procedureOffset || !self->dataArea) return nullptr;
        return self->dataArea + self->procedureOffset;
    };
    return t;
}();

// ---- Locals --------------------------------------------------------------------------------

struct LocalsBrowser : BrowseCursor {
    uint8_t* dataArea;
    uint8_t* variableArea;
    Module* module;
    uint16_t currentOffset;
    int32_t inSecondTable;
    Module* container;
    uint16_t containerOffset;
    // Chosen at creation and kept through restarts, so this cursor lists one frame only.
    // Arguments, locals and the object are read through it at each access.
    RegisterBlock* frame;
    ExecContext* context;
    // Set to 1 while the cursor stands on a method's object. The object has no symbol record, so
    // currentOffset is 0 during that time and record queries must test this field first.
    uint16_t objectElement;
};

// The object element is named by the language's own word for the current object.
constexpr int KeywordMe = token::Me;
// Tested against the record's HeadFlags by basesOf, to choose between the frame's stack cells and
// the module's variable area.
constexpr uint16_t StaticVariable = 0x0020;

bool localPasses(uint16_t options, Module* module, uint16_t record) {
    // Loop variables and the other kinds go through the symbol filter.
    if (recordKind(module, record) != RecordVariable) return symbolPassesFilter(options, module, record) != 0;
    uint16_t flags = recordWord(module, record, HeadFlags);
    // Option 0x40 admits variables at all; without it the storage bits above have no effect.
    // Hidden symbols stay out whatever the options are.
    if (!(options & 0x40) || (flags & SymbolHidden)) return false;
    uint16_t top = options & 0xF000;
    uint16_t storage = flags & StorageClassMask;
    // No storage bits, or 0x1000 alone, means no choice by storage. Once a higher bit is present
    // 0x1000 adds nothing: 0x3000 lists the same variables as 0x2000.
    if (top == 0 || top == 0x1000) return true;
    // Each bit adds its own storage class, so 0x6000 lists locals and parameters. The last test
    // looks at flag bits 4 to 7 as one number: flags of 0x0020 give 2 and pass under 0x8000, while
    // 0x0030 gives 3 and does not.
    return ((options & 0x2000) && storage == StorageLocal) || ((options & 0x4000) && storage == StorageParameter) ||
           ((options & 0x8000) && ((flags >> 4) & 0xF) == 2);
}

// Finds the next accepted record after from, or the first of the procedure's list when from is 0.
// Offset 0 also ends the list, so it can never name a local.
ApiStatus advanceLocal(LocalsBrowser* self, uint16_t from) {
    uint16_t at = from ? recordWord(self->module, from, HeadNextInList)
                       : recordWord(self->module, self->containerOffset, ProcedureFirstLocal);
    // The filter is called through the operation table, so operations must be set before the first
    // advance, including the one made during initialization. currentOffset changes only when a
    // record is accepted.
    for (; at; at = recordWord(self->module, at, HeadNextInList))
        if (self->operations->acceptsElement(self, at)) {
            self->currentOffset = at;
            return status::ok;
        }
    return status::noElement;
}

// Used by creation and restart, with context, frame and options set beforehand. A method's frame
// always yields its object first, whatever the options say; other procedures start at their first
// accepted local.
ApiStatus initLocalsBrowser(LocalsBrowser* self) {
    FrameView f = viewOf(self->frame);
    self->valid = 0;
    self->currentOffset = 0;
    self->objectElement = 0;
    self->module = f.module;
    self->container = f.module;
    self->containerOffset = f.procedure;
    standOnContext(self, self->context);
    standOnModule(self, f.module);
    // Top-level code has no procedure record and so no list of locals. The cursor stays invalid
    // and containerOffset is 0, which containerRecord answers with null.
    if (!f.module || !f.procedure) return status::noElement;
    self->dataArea = f.module->dataArea;
    self->variableArea = f.module->variableArea;
    uint16_t kind = recordKind(f.module, f.procedure);
    self->valid = 1;
    if (isProcedureRecord(kind) && classOfProcedure(f.module, f.procedure)) {
        self->objectElement = 1;
        return status::ok;
    }
    // The order of the test matters: ProcedureFirstLocal is read only after the record is known to
    // be a script procedure. A procedure with no accepted local leaves the cursor empty.
    if (!isProcedureRecord(kind) || advanceLocal(self, 0) != status::ok) {
        self->valid = 0;
        return status::noElement;
    }
    return status::ok;
}

// Works out where a variable's storage starts, anew for each access, from the frame's present
// bases. Both getValue and setValue use it, so they reach the same cell.
ValueBases basesOf(LocalsBrowser* self, uint16_t record) {
    FrameView f = viewOf(self->frame);
    ValueBases b;
    b.moduleArea = self->module->variableArea;
    if (!(recordWord(self->module, record, HeadFlags) & StaticVariable)) {
        b.arguments = stackCellAt(self->context, f.argumentBase);
        b.locals = reinterpret_cast<uint8_t*>(stackCellAt(self->context, f.localBase));
    } else {
        // A static lives in the module's variable area whatever its class.
        b.arguments = nullptr;
        b.locals = self->module->variableArea;
    }
    return b;
}

const BrowseOperationTable localsBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!self->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        if (self->objectElement) {
            // A start offset of 0 begins at the head of the list. objectElement is cleared only
            // after a local was found, so a method without listed locals leaves the cursor on its
            // object.
            if (advanceLocal(self, 0) != status::ok) return status::noElement;
            self->objectElement = 0;
            return status::ok;
        }
        return advanceLocal(self, self->currentOffset);
    };
    t.restart = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!isHeldContext(o->engine, self->context)) return status::notLive;
        return initLocalsBrowser(self);
    };
    t.acceptsElement = [](BrowseObject* o, uint16_t record) -> uint32_t {
        auto* self = static_cast<LocalsBrowser*>(o);
        return localPasses(self->options, self->module, record) ? 1 : 0;
    };
    t.frameOfElement = [](BrowseObject* o) -> void* {
        // Frame, context and module belong to the whole cursor, so these three queries ask only
        // whether it is gone and also answer when there is no current local.
        return gone(o) ? nullptr : static_cast<LocalsBrowser*>(o)->frame;
    };
    t.contextOfElement = [](BrowseObject* o) -> ExecContext* {
        return gone(o) ? nullptr : static_cast<LocalsBrowser*>(o)->context;
    };
    t.moduleOfElement = [](BrowseObject* o) -> Module* {
        return gone(o) ? nullptr : static_cast<LocalsBrowser*>(o)->module;
    };
    t.offsetOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<LocalsBrowser*>(o);
        return self->valid && !self->objectElement && !gone(o) ? self->currentOffset : 0;
    };
    t.recordOfElement = [](BrowseObject* o) -> void* {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!self->valid || self->objectElement || gone(o) || !self->currentOffset) return nullptr;
        return self->dataArea + self->currentOffset;
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        if (!self->objectElement) return recordName(self->module, self->currentOffset);
        Engine* engine = o->engine;
        if (!engine->keywordTable) return nullptr;
        std::u16string_view word = engine->keywordTable->text(KeywordMe);
        char16_t* text = nullptr;
        // The keyword comes as a view with its own length, so the size is passed along and no
        // terminator is relied on. A raised error leaves text null.
        runTrapped(errorService(engine), [&] { text = newStringFromText(engine, word.data(), uint32_t(word.size())); });
        return text;
    };
    t.typeOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!self->valid || gone(o)) return 10;
        // The object has no record to take a type from, so its type is built from the offset of
        // the class that owns the procedure.
        if (self->objectElement)
            return fullType(DeclaredScriptClass | CompileTypeObject,
                            classOfProcedure(self->module, self->containerOffset), false);
        return recordFullType(self->module, self->currentOffset);
    };
    t.typeText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        // For the object the class record stands in for a variable's record, so the text describes
        // the class.
        uint16_t record =
            self->objectElement ? classOfProcedure(self->module, self->containerOffset) : self->currentOffset;
        char16_t* text = nullptr;
        runTrapped(errorService(o->engine), [&] { text = recordTypeText(self->module, record); });
        return text;
    };
    t.containerText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<LocalsBrowser*>(o);
        return gone(o) ? nullptr : recordName(self->container, self->containerOffset);
    };
    t.containerRecord = [](BrowseObject* o) -> void* {
        auto* self = static_cast<LocalsBrowser*>(o);
        return gone(o) || !self->containerOffset ? nullptr : self->dataArea + self->containerOffset;
    };
    // Gives the place of the procedure that owns the locals, not of the current local. Either
    // output pointer may be null, and a cursor that is gone yields null and 0.
    t.definitionLocation = [](BrowseObject* o, Module** module, uint16_t* offset) {
        auto* self = static_cast<LocalsBrowser*>(o);
        bool live = !gone(o);
        if (module) *module = live ? self->container : nullptr;
        if (offset) *offset = live ? self->containerOffset : 0;
    };
    t.getValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!value) return status::badArgument;
        *value = Value{};
        // The caller's value has been emptied by now, so every failure from here on leaves it
        // empty and not with old content.
        if (gone(o)) return status::notLive;
        if (!self->valid) return status::notFound;
        if (self->objectElement) {
            // The pointer is a plain copy from the frame's registers. The class offset goes with
            // the module because an offset has meaning only within its own module's data.
            value->payload.object = viewOf(self->frame).currentObject;
            value->type = uint16_t(ValueType::ScriptObject);
            value->extra = classOfProcedure(self->module, self->containerOffset);
            value->pointer = self->module;
            return status::ok;
        }
        // Reading may raise a script error. The trap then skips the assignment and its code
        // replaces this starting value; a value that was partly filled is emptied again before
        // returning.
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result =
                readVariable(o->engine, self->module, self->currentOffset, basesOf(self, self->currentOffset), value);
        });
        if (trapped) result = trapped;
        if (result != status::ok) *value = Value{};
        return result;
    };
    t.setValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<LocalsBrowser*>(o);
        if (!value) return status::badArgument;
        if (gone(o)) return status::notLive;
        // The current object cannot be replaced from the debugger, so a write to it is refused
        // with the same status as a missing element.
        if (!self->valid || self->objectElement) return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result =
                writeVariable(o->engine, self->module, self->currentOffset, basesOf(self, self->currentOffset), value);
        });
        // After a raised error result still holds its starting notFound, so the trapped code has
        // to take precedence.
        return trapped ? trapped : result;
    };
    t.valueText = valueTextOf;
    t.setValueFromText = setValueFromTextOf;
    t.categoryOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<LocalsBrowser*>(o);
        // The object is not a symbol and has no record to classify, so it answers 0, the same as
        // no element.
        if (!self->valid || self->objectElement || gone(o)) return 0;
        return symbolCategoryOf(self->module, self->currentOffset, false);
    };
    return t;
}();

// Gives the number stored at byte 21 of a frame description. 0 stands for any other record kind,
// and also for top-level code, where describeFrame leaves the cleared byte untouched.
uint8_t procedureKindCode(uint16_t kind) {
    switch (kind) {
        case RecordFunction:
            return 2;
        case RecordSub:
            return 1;
        case RecordProperty:
            return 3;
        case RecordHostProcedure:
            return 4;
        case RecordHostClassMember:
            return 5;
        case RecordHostClassMethod:
            return 6;
        default:
            return 0;
    }
}

}  // namespace

ApiStatus createContextBrowser(Engine* engine, uint32_t options, int32_t charset, BrowseObject** result) {
    if (!engine || !result) return status::badArgument;
    *result = nullptr;
    return createBrowseObject<ContextBrowser>(engine, &contextBrowserTable, BrowseContexts, charset, result,
                                              [options](ContextBrowser* self) {
                                                  // Only the low 16 option bits are kept, so 0x10001
                                                  // acts like 1. They are stored before initialization
                                                  // because it reads them to pick the first context.
                                                  self->options = uint16_t(options);
                                                  return initContextBrowser(self);
                                              });
}

ApiStatus createFrameBrowser(Engine* engine, uintptr_t contextHandle, uint32_t options, int32_t charset,
                             BrowseObject** result) {
    if (!engine || !result) return status::badArgument;
    *result = nullptr;
    ExecContext* context = contextOfHandle(engine, contextHandle);
    if (!context) return status::badArgument;
    return createBrowseObject<FrameBrowser>(engine, &frameBrowserTable, BrowseFrames, charset, result,
                                            [context, options](FrameBrowser* self) {
                                                // Context and options go in before initFrameBrowser,
                                                // which looks for the first passing frame at once.
                                                self->context = context;
                                                self->options = uint16_t(options);
                                                return initFrameBrowser(self);
                                            });
}

ApiStatus createLocalsBrowser(Engine* engine, uintptr_t contextHandle, uintptr_t frameHandle, uint32_t options,
                              int32_t charset, BrowseObject** result) {
    if (!engine || !result) return status::badArgument;
    *result = nullptr;
    ExecContext* context = contextOfHandle(engine, contextHandle);
    if (!context || !frameHandle) return status::badArgument;
    // The handle is resolved against this context's own chain, so a frame of another context is
    // refused.
    RegisterBlock* frame = frameOfHandle(context, frameHandle);
    if (!frame) return status::badArgument;
    return createBrowseObject<LocalsBrowser>(engine, &localsBrowserTable, BrowseLocals, charset, result,
                                             [context, frame, options](LocalsBrowser* self) {
                                                 self->context = context;
                                                 self->frame = frame;
                                                 self->options = uint16_t(options);
                                                 return initLocalsBrowser(self);
                                             });
}

ApiStatus describeContext(Engine* engine, uintptr_t handle, void* description) {
    if (!engine || !description) return status::badArgument;
    ExecContext* context = contextOfHandle(engine, handle);
    if (!context) return status::badArgument;
    const RegisterBlock& r = context->regs;
    // The block is cleared only after the checks, so badArgument leaves the caller's memory
    // unchanged. The caller must provide at least description_size::context bytes, and bytes not
    // written below, such as 6 and 7, read as zero.
    std::memset(description, 0, description_size::context);
    putPointer(description, 0, engine);
    putWord(description, 4, DescribesContext);
    putPointer(description, 8, r.module);
    putPointer(description, 12, context);
    putWord(description, 16, r.statementNumber);
    putWord(description, 18, r.procedure);
    // The two stop fields are single bytes at 20 and 21, packed directly before the word at 22.
    // The offsets are the layout the host reads, so a changed one breaks its side.
    static_cast<uint8_t*>(description)[20] = r.stopReason;
    static_cast<uint8_t*>(description)[21] = r.stopEvent;
    putWord(description, 22, r.callDepth);
    putWord(description, 24, context->nesting);
    putWord(description, 26, context->errNumber);
    putWord(description, 28, context->errLine);
    return status::ok;
}

ApiStatus describeFrame(Engine* engine, uintptr_t handle, uintptr_t frameHandle, void* description) {
    if (!engine || !description) return status::badArgument;
    ExecContext* context = contextOfHandle(engine, handle);
    if (!context || !frameHandle) return status::badArgument;
    RegisterBlock* frame = frameOfHandle(context, frameHandle);
    if (!frame) return status::badArgument;
    FrameView f = viewOf(frame);
    std::memset(description, 0, description_size::frame);
    putPointer(description, 0, context->engine);
    putWord(description, 4, DescribesFrame);
    putPointer(description, 8, f.module);
    // This address can be passed back as a frame handle, since frameOfHandle compares handles with
    // frame addresses, as long as the frame is still on the chain.
    putPointer(description, 12, frame);
    putWord(description, 16, f.procedure);
    putWord(description, 18, f.statement);
    // The depth is cut to one byte here, so 300 reads as 44. The context description carries the
    // innermost frame's depth as a full word.
    static_cast<uint8_t*>(description)[20] = uint8_t(f.callDepth);
    // The same bound as in framePasses guards the record head. Top-level code or an offset out of
    // range still succeeds, with the kind and the name pointer left at zero.
    if (f.module && f.procedure && uint32_t(f.procedure) + SymbolHeadSize <= f.module->dataSize) {
        static_cast<uint8_t*>(description)[21] = procedureKindCode(recordKind(f.module, f.procedure));
        putPointer(description, 24, recordNameChars(f.module, f.procedure));
    }
    return status::ok;
}

}  // namespace vkscript
