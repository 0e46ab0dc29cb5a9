// Statement forms: made from the statement's code at its first run, run in place of it after.
// Each step keeps its own dispatch jump (merged, every jump would predict alike).
#pragma GCC optimize("no-crossjumping")
#include "runtime/statement_forms.h"

#include <cstring>
#include <utility>

#include "core/engine_record.h"
#include "module/module_memory.h"
#include "module/module_records.h"
#include "module/module_store.h"
#include "runtime/exec_context.h"
#include "runtime/fused_forms.h"
#include "runtime/opcodes.h"

namespace vkscript {

namespace {

// The steps. Loads, arithmetic and comparisons name registers; a load's operand is the
// variable's 16-bit offset or argument index. An operation of two operands comes in six
// variants by where they are: its left one in a register (R) or a local variable (V), its right
// one in a register, a constant of the form (K) or a local variable; a variable operand is its
// offset in the locals in 4-byte units, read in place (nothing is stored before the end).
// clang-format off
#define FORM_BINARY_FAMILIES(X)                                                   \
    /* + - * / of Doubles, + - * Mod of Longs */                                  \
    X(AddD) X(SubD) X(MulD) X(DivD) X(AddL) X(SubL) X(MulL) X(ModL)               \
    /* < <= = >= > <> of Doubles, then of Longs */                                \
    X(LessD) X(LessEqualD) X(EqualD) X(GreaterEqualD) X(GreaterD) X(NotEqualD)    \
    X(LessL) X(LessEqualL) X(EqualL) X(GreaterEqualL) X(GreaterL) X(NotEqualL)
// The arithmetic families again, each ending the statement: the result stored into the target.
#define FORM_STORE_FAMILIES(X)                                                    \
    X(AddDStore) X(SubDStore) X(MulDStore) X(DivDStore)                           \
    X(AddLStore) X(SubLStore) X(MulLStore) X(ModLStore)
// Long comparisons that jump where they hold, in a block (the step to go to after them).
#define FORM_JUMP_FAMILIES(X)                                                     \
    X(JumpLessL) X(JumpLessEqualL) X(JumpEqualL) X(JumpGreaterEqualL) X(JumpGreaterL) X(JumpNotEqualL)
// clang-format on
#define FORM_VARIANTS(X, name) X(name##RR) X(name##RK) X(name##RV) X(name##VR) X(name##VK) X(name##VV)
inline constexpr int VariantCount = 6;
enum OperandPlace : uint8_t { InRegisterPlace, ConstantPlace, VariablePlace };

#define FORM_ENUMERATOR(name) name,
#define FORM_FAMILY_ENUMERATORS(family) FORM_VARIANTS(FORM_ENUMERATOR, family)
// clang-format off
enum FormCode : uint8_t {
    LoadLocalD, LoadLocalL, LoadModuleD, LoadModuleL, LoadArgumentD, LoadArgumentL,
    LoadConstant, LongToDouble,
    FORM_BINARY_FAMILIES(FORM_FAMILY_ENUMERATORS)
    FORM_STORE_FAMILIES(FORM_FAMILY_ENUMERATORS)
    AndB, OrB, StoreD, StoreL, JumpIfTrueB, JumpIfFalseB,
    // And or Or of two truths, then the conditional jump
    AndJumpIfTrue, AndJumpIfFalse, OrJumpIfTrue, OrJumpIfFalse,
    // A block's steps (several statements joined through their markers): a marker, the head's
    // marker (a jump back to the block's start), a plain marker, leaving the block, a jump
    // within it; the conditional jumps and the For step take the step they go to from the step
    // after them; the stores that go on to the next statement.
    MarkerB, HeadMarkerB, PlainMarkerB, ExitB, GotoB,
    BranchIfTrueB, BranchIfFalseB, AndBranchIfTrue, AndBranchIfFalse, OrBranchIfTrue, OrBranchIfFalse,
    StoreTargetDB, StoreTargetLB, StoreLocalDB, StoreLocalLB, StoreModuleDB, StoreModuleLB,
    ForStepLongB, FiniteB, MarkerPairB, PlainMarkerGotoB, HeadPlainMarkerB,
    FORM_JUMP_FAMILIES(FORM_FAMILY_ENUMERATORS)
    // A block's first step: its markers looked at once, for breakpoints
    EnterB,
    FormCodeCount
};
// clang-format on
#undef FORM_FAMILY_ENUMERATORS
#undef FORM_ENUMERATOR
static_assert(ModLStoreVV - AddDStoreRR == ModLVV - AddDRR, "each arithmetic step has its storing one");
static_assert(FormCodeCount <= 256);

// The code of an operation of `family` with its operands where they are (the left one never a constant).
inline uint8_t variantOf(int family, OperandPlace left, OperandPlace right) {
    return uint8_t(family + (left == VariablePlace ? 3 : 0) + right);
}

struct FormStep {
    uint8_t code;
    uint8_t to;
    uint8_t a;
    uint8_t b;
};
static_assert(sizeof(FormStep) == 4);

union Slot {
    double d;
    int32_t l;
};
static_assert(sizeof(Slot) == 8);

inline constexpr int MaxRegisters = 32;
inline constexpr int MaxSteps = 160;
inline constexpr int MaxStatementInstructions = 64;
inline constexpr int MaxConstants = 16;
inline constexpr int MaxDepth = 32;

inline double doubleAt(const uint8_t* at) {
    double value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
inline int32_t longAt(const uint8_t* at) {
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline uint16_t wordAt(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }

const uint8_t* jumpTarget(const uint8_t* at) { return at + 2 + int16_t(wordAt(at)); }

// ---- Making a form: the stack of the instructions followed with what each cell holds ----

enum EntryKind : uint8_t { InRegister, IsConstant, IsTarget, IsVariable };

struct Entry {
    EntryKind kind;
    uint8_t type;   // Long, Double, or Boolean for a comparison's truth
    uint8_t index;  // register, constant, or a local variable's offset in 4-byte units
};

inline constexpr uint32_t VariableUnit = 4;

inline OperandPlace placeOf(const Entry& entry) {
    return entry.kind == IsConstant ? ConstantPlace : entry.kind == IsVariable ? VariablePlace : InRegisterPlace;
}

struct FormMaker {
    Module* module;
    Entry stack[MaxDepth];
    int depth = 0;
    int deepest = 0;
    FormStep steps[MaxSteps];
    int stepCount = 0;
    Slot constants[MaxConstants];
    uint8_t constantTypes[MaxConstants];
    int constantCount = 0;
    int registers = 0;
    // Making a block: each statement's end goes on to the next, the target's store given by
    // its code (StoreTargetDB... for the hook's own target) and offset.
    bool block = false;
    bool computedDouble = false;  // the statement so far has a Double result to test
    uint8_t targetStore = StoreTargetDB;
    uint16_t targetOffset = 0;
    // The variables loaded so far (each once: nothing is stored before the end).
    struct Loaded {
        uint8_t code;
        uint16_t offset;
        uint8_t reg;
    } loaded[MaxRegisters];
    int loadedCount = 0;

    // A block's next statement: nothing of the one before is held (its store is done).
    void newStatement() {
        computedDouble = false;
        depth = 0;
        registers = 0;
        loadedCount = 0;
    }
    bool push(Entry entry) {
        if (depth == MaxDepth) return false;
        stack[depth++] = entry;
        if (depth > deepest) deepest = depth;
        return true;
    }
    bool step(uint8_t code, uint8_t to, uint8_t a, uint8_t b) {
        if (stepCount == MaxSteps) return false;
        steps[stepCount++] = {code, to, a, b};
        return true;
    }
    int newRegister() { return registers < MaxRegisters ? registers++ : -1; }
    bool constant(uint8_t type, Slot value) {
        for (int i = 0; i < constantCount; ++i)
            if (constantTypes[i] == type && std::memcmp(&constants[i], &value, sizeof value) == 0)
                return push({IsConstant, type, uint8_t(i)});
        if (constantCount == MaxConstants) return false;
        constants[constantCount] = value;
        constantTypes[constantCount] = type;
        return push({IsConstant, type, uint8_t(constantCount++)});
    }
    bool longConstant(uint8_t type, int32_t n) {
        Slot value;
        std::memset(&value, 0, sizeof value);
        if (type == uint8_t(ValueType::Long))
            value.l = n;
        else if (type == uint8_t(ValueType::Double))
            value.d = n;
        else
            return false;
        return constant(type, value);
    }
    bool load(uint8_t pushCode, uint8_t type, uint16_t offset) {
        if (type != uint8_t(ValueType::Long) && type != uint8_t(ValueType::Double)) return false;
        // A local the operations read in place, loaded only where a register must hold it.
        if (pushCode == opPushLocalScalar && offset % VariableUnit == 0 && offset / VariableUnit <= 0xFF)
            return push({IsVariable, type, uint8_t(offset / VariableUnit)});
        for (int i = 0; i < loadedCount; ++i)
            if (loaded[i].code == pushCode && loaded[i].offset == offset)
                return push({InRegister, type, loaded[i].reg});
        int reg = newRegister();
        if (reg < 0) return false;
        bool isDouble = type == uint8_t(ValueType::Double);
        uint8_t code = pushCode == opPushLocalScalar    ? (isDouble ? LoadLocalD : LoadLocalL)
                       : pushCode == opPushModuleScalar ? (isDouble ? LoadModuleD : LoadModuleL)
                                                        : (isDouble ? LoadArgumentD : LoadArgumentL);
        if (!step(code, uint8_t(reg), uint8_t(offset), uint8_t(offset >> 8))) return false;
        loaded[loadedCount++] = {pushCode, offset, uint8_t(reg)};
        return push({InRegister, type, uint8_t(reg)});
    }
    // The entry in a register, a constant loaded into one when it must be.
    int inRegister(Entry entry) {
        if (entry.kind == InRegister) return entry.index;
        int reg = newRegister();
        if (reg < 0) return -1;
        if (entry.kind == IsVariable) {
            uint32_t offset = entry.index * VariableUnit;
            uint8_t code = entry.type == uint8_t(ValueType::Double) ? LoadLocalD : LoadLocalL;
            return step(code, uint8_t(reg), uint8_t(offset), uint8_t(offset >> 8)) ? reg : -1;
        }
        if (!step(LoadConstant, uint8_t(reg), operand(entry), 0)) return -1;
        return reg;
    }
    // A step's operand for the entry: a constant counts back from the form's head, where the
    // constants lie the first last (the run reads it at a fixed place from the head).
    static uint8_t operand(const Entry& entry) {
        return entry.kind == IsConstant ? uint8_t(-1 - entry.index) : entry.index;
    }
    // The left operand where an operation reads it: a register or a variable.
    int leftOperand(Entry* entry) {
        if (entry->kind == IsVariable) return entry->index;
        int reg = inRegister(*entry);
        if (reg >= 0) *entry = {InRegister, entry->type, uint8_t(reg)};
        return reg;
    }
    // A typed + - * / or Mod (`code` the opcode) of the two entries on top.
    bool arithmetic(uint32_t code) {
        if (depth < 2) return false;
        Entry right = stack[depth - 1], left = stack[depth - 2];
        if (left.kind == IsTarget || right.kind == IsTarget || left.type != right.type) return false;
        bool isDouble = left.type == uint8_t(ValueType::Double);
        if (!isDouble && left.type != uint8_t(ValueType::Long)) return false;
        int which;  // + - * then / or Mod
        if (code == opModulo) {
            if (isDouble) return false;
            which = 3;
        } else {
            if (code == opDivideTyped && !isDouble) return false;
            which = int(code - opAddTyped);
        }
        bool commutes = which == 0 || which == 2;
        if (left.kind == IsConstant && right.kind != IsConstant && commutes) std::swap(left, right);
        int a = leftOperand(&left);
        if (a < 0) return false;
        computedDouble |= isDouble;
        int family = (isDouble ? AddDRR : AddLRR) + which * VariantCount;
        int to = newRegister();
        if (to < 0 || !step(variantOf(family, placeOf(left), placeOf(right)), uint8_t(to), uint8_t(a), operand(right)))
            return false;
        depth -= 2;
        return push({InRegister, left.type, uint8_t(to)});
    }
    // A typed comparison (`code` the opcode) of the two entries on top.
    bool comparison(uint32_t code) {
        if (depth < 2) return false;
        Entry right = stack[depth - 1], left = stack[depth - 2];
        if (left.kind == IsTarget || right.kind == IsTarget || left.type != right.type) return false;
        bool isDouble = left.type == uint8_t(ValueType::Double);
        if (!isDouble && left.type != uint8_t(ValueType::Long)) return false;
        int which = int(code - opLessTyped);
        if (left.kind == IsConstant && right.kind != IsConstant) {
            // k < x is x > k: the mirror keeps an unordered pair's answer, which is Equal's.
            static constexpr int mirror[6] = {4, 3, 2, 1, 0, 5};
            std::swap(left, right);
            which = mirror[which];
        }
        int a = leftOperand(&left);
        if (a < 0) return false;
        int family = (isDouble ? LessDRR : LessLRR) + which * VariantCount;
        int to = newRegister();
        if (to < 0 || !step(variantOf(family, placeOf(left), placeOf(right)), uint8_t(to), uint8_t(a), operand(right)))
            return false;
        depth -= 2;
        return push({InRegister, uint8_t(ValueType::Boolean), uint8_t(to)});
    }
    bool logical(uint32_t code) {
        if (depth < 2) return false;
        Entry right = stack[depth - 1], left = stack[depth - 2];
        if (left.type != uint8_t(ValueType::Boolean) || right.type != uint8_t(ValueType::Boolean)) return false;
        int to = newRegister();
        if (to < 0 || !step(code == opAnd ? AndB : OrB, uint8_t(to), left.index, right.index)) return false;
        depth -= 2;
        return push({InRegister, uint8_t(ValueType::Boolean), uint8_t(to)});
    }
    bool toDouble() {
        if (depth < 1) return false;
        Entry& top = stack[depth - 1];
        if (top.type != uint8_t(ValueType::Long) || top.kind == IsTarget) return false;
        if (top.kind == IsConstant) {
            Slot value;
            value.d = double(constants[top.index].l);
            --depth;
            return constant(uint8_t(ValueType::Double), value);
        }
        int from = inRegister(top);
        int to = newRegister();
        if (from < 0 || to < 0 || !step(LongToDouble, uint8_t(to), uint8_t(from), 0)) return false;
        top = {InRegister, uint8_t(ValueType::Double), uint8_t(to)};
        return true;
    }
};

// Follows the statement's instructions from `at` (the target's reference, if any, already on
// the maker's stack) to its end: the end's step made, `form` given its places. False when the
// code is not one a form takes.
bool followStatement(FormMaker* maker, const uint8_t* start, const uint8_t* at, StatementForm* form) {
    const Module* module = maker->module;
    const uint8_t* end = module->codeArea + module->codeSize;
    int operations = 0;
    for (int count = 0; count < MaxStatementInstructions && at < end; ++count) {
        uint32_t code = at[0];
        bool ok;
        switch (code) {
            case opPushLocalScalar:
            case opPushModuleScalar:
            case opPushArgumentScalar:
                if (at + 4 > end) return false;
                ok = maker->load(uint8_t(code), at[1], wordAt(at + 2));
                at += 4;
                break;
            case opPushStoredValue: {
                if (at + 3 > end) return false;
                uint16_t offset = wordAt(at + 1);
                if (uint32_t(offset) + sizeof(Value) > module->dataSize) return false;
                const auto* stored = reinterpret_cast<const Value*>(module->dataArea + offset);
                Slot value;
                std::memset(&value, 0, sizeof value);
                if (stored->type == uint16_t(ValueType::Double))
                    value.d = stored->payload.dbl;
                else if (stored->type == uint16_t(ValueType::Long))
                    value.l = stored->payload.longValue;
                else
                    return false;
                ok = maker->constant(uint8_t(stored->type), value);
                at += 3;
                break;
            }
            case opPushLongMinusOne:
            case opPushLongZero:
            case opPushLongOne:
                ok = maker->longConstant(uint8_t(ValueType::Long), int32_t(code) - opPushLongZero);
                at += 1;
                break;
            case opPushOneAs:
                if (at + 2 > end) return false;
                ok = maker->longConstant(at[1], 1);
                at += 2;
                break;
            case opPushSmallAs:
                if (at + 3 > end) return false;
                ok = maker->longConstant(at[2], int8_t(at[1]));
                at += 3;
                break;
            case opPushWordAs:
                if (at + 4 > end) return false;
                ok = maker->longConstant(at[3], int16_t(wordAt(at + 1)));
                at += 4;
                break;
            case opToDouble:
                ok = maker->toDouble();
                at += 1;
                break;
            case opAddTyped:
            case opSubtractTyped:
            case opMultiplyTyped:
            case opDivideTyped:
            case opModulo:
                ok = maker->arithmetic(code);
                ++operations;
                at += 1;
                break;
            case opLessTyped:
            case opLessEqualTyped:
            case opEqualTyped:
            case opGreaterEqualTyped:
            case opGreaterTyped:
            case opNotEqualTyped:
                ok = maker->comparison(code);
                ++operations;
                at += 1;
                break;
            case opAnd:
            case opOr:
                ok = maker->logical(code);
                ++operations;
                at += 1;
                break;
            case opStoreScalar:
            case opAssign: {
                // The target and its value of its type, nothing else (the assignment of a value of the
                // typed reference's own type is the store).
                uint32_t length = code == opAssign ? 1 : 2;
                if (at + length > end || maker->depth != 2 || maker->stack[0].kind != IsTarget) return false;
                Entry value = maker->stack[1];
                uint8_t type = code == opAssign ? maker->stack[0].type : at[1];
                if (maker->stack[0].type != type || value.type != type) return false;
                FormStep* last = maker->stepCount ? &maker->steps[maker->stepCount - 1] : nullptr;
                if (maker->block) {
                    int reg = maker->inRegister(value);
                    bool isDouble = type == uint8_t(ValueType::Double);
                    uint8_t store = uint8_t(maker->targetStore + (isDouble ? 0 : 1));
                    if (reg < 0 || !maker->step(store, uint8_t(reg), uint8_t(maker->targetOffset),
                                                uint8_t(maker->targetOffset >> 8)))
                        return false;
                    form->next = int32_t(at + length - start);
                    form->taken = -1;
                    return true;
                }
                if (value.kind == InRegister && last && last->to == value.index && last->code >= AddDRR &&
                    last->code < LessDRR) {                                   // an arithmetic step, not a comparison
                    last->code = uint8_t(last->code - AddDRR + AddDStoreRR);  // the operation stores its result
                } else {
                    int reg = maker->inRegister(value);
                    uint8_t store = type == uint8_t(ValueType::Double) ? StoreD : StoreL;
                    if (reg < 0 || !maker->step(store, 0, uint8_t(reg), 0)) return false;
                }
                const uint8_t* next = at + length;
                if (next + 3 <= end && *next == opJump) next = jumpTarget(next + 1);  // as the store goes on
                form->next = int32_t(next - start);
                form->taken = form->next;
                return operations > 0;
            }
            case opJumpIfFalse:
            case opJumpIfTrue: {
                if (at + 3 > end || maker->depth != 1 || maker->stack[0].type != uint8_t(ValueType::Boolean))
                    return false;
                FormStep* last = maker->stepCount ? &maker->steps[maker->stepCount - 1] : nullptr;
                bool ifTrue = code == opJumpIfTrue;
                bool comparisonJumps = false;
                if (maker->block) {
                    // the step to go to follows, filled in when the block is made
                    if (!maker->computedDouble && last && last->to == maker->stack[0].index && last->code >= LessLRR &&
                        last->code < LessLRR + 6 * VariantCount) {
                        // a Long comparison jumps itself: where it holds, or where its negation does
                        static constexpr int negation[6] = {3, 4, 5, 0, 1, 2};
                        int family = (last->code - LessLRR) / VariantCount,
                            variant = (last->code - LessLRR) % VariantCount;
                        if (!ifTrue) family = negation[family];
                        last->code = uint8_t(JumpLessLRR + family * VariantCount + variant);
                        comparisonJumps = true;
                    } else if (maker->computedDouble) {  // tested before the truths are joined
                        bool joined =
                            last && last->to == maker->stack[0].index && (last->code == AndB || last->code == OrB);
                        FormStep joining = joined ? *last : FormStep{};
                        if (joined) --maker->stepCount;
                        if (!maker->step(FiniteB, 0, 0, 0)) return false;
                        if (joined && !maker->step(joining.code, joining.to, joining.a, joining.b)) return false;
                        last = &maker->steps[maker->stepCount - 1];
                    }
                }
                if (comparisonJumps) {
                } else if (last && last->to == maker->stack[0].index && (last->code == AndB || last->code == OrB)) {
                    // the truths joined by the jump itself: [in a block][And][if true]
                    static constexpr uint8_t joined[2][2][2] = {
                        {{OrJumpIfFalse, OrJumpIfTrue}, {AndJumpIfFalse, AndJumpIfTrue}},
                        {{OrBranchIfFalse, OrBranchIfTrue}, {AndBranchIfFalse, AndBranchIfTrue}}};
                    last->code = joined[maker->block][last->code == AndB][ifTrue];
                } else {
                    uint8_t alone = maker->block ? (ifTrue ? BranchIfTrueB : BranchIfFalseB)
                                                 : (ifTrue ? JumpIfTrueB : JumpIfFalseB);
                    if (!maker->step(alone, 0, maker->stack[0].index, 0)) return false;
                }
                form->next = int32_t(at + 3 - start);
                form->taken = int32_t(jumpTarget(at + 1) - start);
                // One comparison alone the typed pushes fuse with the jump already.
                return maker->block || operations > 1;
            }
            default:
                return false;
        }
        if (!ok) return false;
    }
    return false;
}

// Keeps the form made beside the module's code: its note, or NotePlain when there is no room.
uint32_t keepForm(Module* module, const FormMaker& maker, const StatementForm& head) {
    uint32_t bytes = sizeof(StatementForm) + uint32_t(maker.constantCount) * sizeof(Slot) +
                     uint32_t(maker.stepCount) * sizeof(FormStep);
    bytes = (bytes + 7) & ~7u;
    CodeNotesHead* notes = codeNotesHead(module->codeArea);
    auto* forms = static_cast<StatementForms*>(notes->statementForms);
    uint32_t used = forms ? forms->used : 0;
    if ((used + bytes) / 8 > 0xFFFF) return NotePlain;  // the head's place must fit the note
    if (!forms || used + bytes > forms->capacity) {
        uint32_t old = forms ? forms->capacity : 0;
        uint32_t capacity = old ? old * 2 : 512;
        while (capacity < used + bytes) capacity *= 2;
        forms = static_cast<StatementForms*>(
            forms ? resizeModuleArea(module->engine, forms, sizeof(StatementForms) + old,
                                     sizeof(StatementForms) + capacity, false)
                  : allocModuleArea(module->engine, sizeof(StatementForms) + capacity, false));
        forms->used = used;
        forms->capacity = capacity;
        notes->statementForms = forms;
    }
    uint8_t* place = reinterpret_cast<uint8_t*>(forms + 1) + used;
    for (int i = 0; i < maker.constantCount; ++i)
        std::memcpy(place + (maker.constantCount - 1 - i) * sizeof(Slot), &maker.constants[i], sizeof(Slot));
    uint32_t headAt = used + uint32_t(maker.constantCount) * sizeof(Slot);
    StatementForm* form = reinterpret_cast<StatementForm*>(place + maker.constantCount * sizeof(Slot));
    *form = head;
    form->constantCount = uint16_t(maker.constantCount);
    form->stepCount = uint16_t(maker.stepCount);
    form->unused = 0;
    std::memcpy(form + 1, maker.steps, maker.stepCount * sizeof(FormStep));
    forms->used = used + bytes;
    return NoteStatementForm | (headAt / 8) << 16;
}

uint32_t makeForm(Module* module, const uint8_t* start, const uint8_t* after, uint8_t targetType) {
    FormMaker maker;
    maker.module = module;
    if (targetType) maker.push({IsTarget, targetType, 0});
    StatementForm head{};
    if (!followStatement(&maker, start, after, &head)) return NotePlain;
    head.reach = uint16_t((maker.deepest - 1) * CellBytes);
    return keepForm(module, maker, head);
}

// ---- Blocks: typed statements that follow each other, joined through their markers ----

inline constexpr int MaxBlockStatements = 24;
inline constexpr int MaxMarks = 48;
inline constexpr int MaxFixups = 48;

struct BlockMaker {
    FormMaker maker;
    const uint8_t* start;
    // The positions a jump can go to within the block, markers and jumps, each with its step.
    struct Mark {
        const uint8_t* at;
        int step;
    } marks[MaxMarks];
    int markCount = 0;
    // The steps that name the step to go to (the one after them), and the code position meant.
    struct Fixup {
        int dataStep;
        const uint8_t* to;
    } fixups[MaxFixups];
    int fixupCount = 0;
    int statements = 0;

    bool mark(const uint8_t* at) {
        if (markCount == MaxMarks) return false;
        marks[markCount++] = {at, maker.stepCount};
        return true;
    }
    // The step to go to, to be named in a step of its own after the one just made.
    bool goesTo(const uint8_t* to) {
        if (fixupCount == MaxFixups || !maker.step(0, 0, 0, 0)) return false;
        fixups[fixupCount++] = {maker.stepCount - 1, to};
        return true;
    }
    bool positionStep(uint8_t code, const uint8_t* at) {
        int32_t offset = int32_t(at - start);
        if (offset != int16_t(offset)) return false;
        return maker.step(code, 0, uint8_t(offset), uint8_t(uint32_t(offset) >> 8));
    }
};

inline bool isMarker(uint32_t code) { return code == opStatement || code == opStatementBreakpoint; }

// The statement at `at` (the marker before it run by the steps already made): its steps made.
// Answers the instruction after it, or nullptr (nothing made) when a block does not take it: a
// typed store into a local or module variable, a typed condition tested by a conditional jump,
// or the step of a For loop whose record lies among the locals.
const uint8_t* blockStatement(BlockMaker* b, const uint8_t* at, const uint8_t* end) {
    FormMaker& m = b->maker;
    const int steps = m.stepCount, constants = m.constantCount, fixups = b->fixupCount;
    m.newStatement();
    const uint8_t* next = nullptr;
    const uint32_t code = at[0];
    StatementForm head{};
    if ((code == opRefLocalScalar || code == opRefModuleScalar) && at + 4 <= end &&
        (at[1] == uint8_t(ValueType::Long) || at[1] == uint8_t(ValueType::Double))) {
        m.targetStore = code == opRefLocalScalar ? StoreLocalDB : StoreModuleDB;
        m.targetOffset = wordAt(at + 2);
        if (m.push({IsTarget, at[1], 0}) && followStatement(&m, at, at + 4, &head) && head.taken < 0)
            next = at + head.next;
    } else if (uint32_t(code) - opPushModuleScalar < 3u) {
        if (followStatement(&m, at, at, &head) && head.taken >= 0 && b->goesTo(at + head.taken)) next = at + head.next;
    } else if (code == opRefLocal && at + 6 <= end && at[3] == opForNext) {
        const Module* module = m.module;
        uint16_t record = wordAt(at + 1);
        if (uint32_t(record) + SymbolHeadSize + 4 <= module->dataSize &&
            !(recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) &&
            recordKind(module, record) == RecordLoopState) {
            uint16_t storage = recordWord(module, record, VariableStorage);
            if (m.step(ForStepLongB, 0, uint8_t(storage), uint8_t(storage >> 8)) && b->goesTo(jumpTarget(at + 4)))
                next = at + 6;
        }
    }
    if (!next) {
        m.stepCount = steps;
        m.constantCount = constants;
        b->fixupCount = fixups;
    }
    return next;
}

// A block from the statement at `start` (the hook: a target's reference when `targetType`, the
// instructions after it at `after`, or a condition's first push) through the statements after
// it that a block takes, in the order of the code, each behind its marker; a jump to a position
// outside leaves the block there, as does the first statement not taken. NotePlain unless it
// joins two statements or more.
uint32_t makeBlock(Module* module, const uint8_t* start, const uint8_t* after, uint8_t targetType) {
    BlockMaker b;
    FormMaker& m = b.maker;
    m.module = module;
    m.block = true;
    b.start = start;
    m.step(EnterB, 0, 0, 0);
    const uint8_t* code = module->codeArea;
    const uint8_t* end = code + module->codeSize;
    StatementForm head{};
    if (targetType) {
        m.push({IsTarget, targetType, 0});
        if (!followStatement(&m, start, after, &head) || head.taken >= 0) return NotePlain;
    } else if (!followStatement(&m, start, start, &head) || head.taken < 0 || !b.goesTo(start + head.taken)) {
        return NotePlain;
    }
    const uint8_t* at = start + head.next;
    b.statements = 1;
    while (at < end && b.statements < MaxBlockStatements) {
        const uint32_t op = at[0];
        if (isMarker(op) || op == opStatementPlain) {
            const uint8_t* statement = at + (op == opStatementPlain ? 1 : 3);
            if (statement > end) break;
            const int steps = m.stepCount;
            if (!b.mark(at) || !b.positionStep(op == opStatementPlain ? PlainMarkerB : MarkerB, at)) break;
            // a statement without instructions (End If, Else)
            if (statement < end && (*statement == opJump || isMarker(*statement) || *statement == opStatementPlain)) {
                at = statement;
                continue;
            }
            if (const uint8_t* next = blockStatement(&b, statement, end)) {
                ++b.statements;
                at = next;
                continue;
            }
            m.stepCount = steps;  // the marker is left to the interpreter
            --b.markCount;
            break;
        }
        if (op == opJump && at + 3 <= end) {
            if (!b.mark(at) || !m.step(GotoB, 0, 0, 0) || !b.goesTo(jumpTarget(at + 1))) return NotePlain;
            at += 3;
            continue;
        }
        break;
    }
    if (b.statements < 2 || !b.positionStep(ExitB, at)) return NotePlain;
    // A jump back to the marker just before the start (a loop's) runs it and starts again.
    int headMarker = -1;
    if (start - 3 >= code && isMarker(start[-3])) {
        headMarker = m.stepCount;
        if (!b.positionStep(HeadMarkerB, start - 3)) return NotePlain;
    }
    // Or to the plain marker just before it (a Do loop's test).
    int headPlainMarker = -1;
    if (start - 1 >= code && start[-1] == opStatementPlain) {
        headPlainMarker = m.stepCount;
        if (!b.positionStep(HeadPlainMarkerB, start - 1)) return NotePlain;
    }
    for (int i = 0; i < b.fixupCount; ++i) {
        const uint8_t* to = b.fixups[i].to;
        int target = -1;
        for (int j = 0; j < b.markCount && target < 0; ++j)
            if (b.marks[j].at == to) target = b.marks[j].step;
        if (target < 0 && to == start - 3) target = headMarker;
        if (target < 0 && to == start - 1) target = headPlainMarker;
        if (target < 0) {
            target = m.stepCount;
            if (!b.positionStep(ExitB, to)) return NotePlain;
        }
        FormStep& data = m.steps[b.fixups[i].dataStep];
        data.a = uint8_t(target);
        data.b = uint8_t(target >> 8);
    }
    // Two markers one after the other run as one step, as does a plain marker with its jump.
    for (int i = 0; i + 1 < m.stepCount; ++i) {
        FormStep& step = m.steps[i];
        const FormStep& after = m.steps[i + 1];
        int16_t place = int16_t(step.a | step.b << 8), afterPlace = int16_t(after.a | after.b << 8);
        if (step.code == MarkerB && after.code == MarkerB && afterPlace == place + 3) step.code = MarkerPairB;
        if (step.code == PlainMarkerB && after.code == GotoB) step.code = PlainMarkerGotoB;
    }
    StatementForm form{};
    form.reach = uint16_t((m.deepest - 1) * CellBytes);
    return keepForm(module, m, form);
}

}  // namespace

uint32_t noteStatementTarget(Module* module, const uint8_t* start, const uint8_t* after, uint8_t type) {
    const uint8_t* code = module->codeArea;
    if (FastPaths && (type == uint8_t(ValueType::Long) || type == uint8_t(ValueType::Double))) {
        uint32_t block = makeBlock(module, start, after, type);
        if (block != NotePlain) {
            setCodeNote(code, start, block);
            return block;
        }
    }
    uint32_t note = noteAssignmentTarget(code, start, after, type);
    if (FastPaths && note == NoteTargetPlain &&
        (type == uint8_t(ValueType::Long) || type == uint8_t(ValueType::Double))) {
        // The start pushed the reference: the form is made with its cell below the value.
        uint32_t form = makeForm(module, start, after, type);
        if (form != NotePlain) {
            setCodeNote(code, start, form);
            note = form;
        }
    }
    return note;
}

uint32_t noteStatementPush(Module* module, const uint8_t* start, const uint8_t* after, uint8_t type) {
    const uint8_t* code = module->codeArea;
    if (FastPaths && (type == uint8_t(ValueType::Long) || type == uint8_t(ValueType::Double))) {
        uint32_t form = makeBlock(module, start, start, 0);
        if (form == NotePlain) form = makeForm(module, start, start, 0);
        if (form != NotePlain) {
            setCodeNote(code, start, form);
            return form;
        }
    }
    return noteScalarPush(code, start, after, type);
}

namespace {

// Whether a marker of the block `form` (its first instruction at `start`) is a breakpoint.
__attribute__((noinline)) bool holdsBreakpoint(const StatementForm* form, const uint8_t* start) {
    const auto* steps = reinterpret_cast<const FormStep*>(form + 1);
    for (int i = 0; i < form->stepCount; ++i) {
        const FormStep& step = steps[i];
        const uint8_t* at = start + int16_t(uint16_t(step.a | step.b << 8));
        if ((step.code == MarkerB || step.code == HeadMarkerB) && at[0] != opStatement) return true;
        if (step.code == MarkerPairB && (at[0] != opStatement || at[3] != opStatement)) return true;
    }
    return false;
}

// The statement after the marker step `marked` (nullptr: none).
inline const uint8_t* markedStatement(const uint8_t* start, const FormStep* marked) {
    if (!marked) return nullptr;
    const uint8_t* at = start + int16_t(uint16_t(marked->a | marked->b << 8));
    return at + (marked->code == MarkerPairB ? 6 : marked->code == MarkerB || marked->code == HeadMarkerB ? 3 : 1);
}

// The statement number and start that the markers a block ran set, as the interpreter's
// markers would have: the last one's start, the last numbered one's number.
void leaveMarks(RegisterBlock* r, const uint8_t* start, const FormStep* marked, const FormStep* numbered) {
    if (numbered) {
        const uint8_t* at = start + int16_t(uint16_t(numbered->a | numbered->b << 8));
        std::memcpy(&r->statementNumber, at + (numbered->code == MarkerPairB ? 4 : 1), 2);
    }
    r->statementStart = markedStatement(start, marked);
}

}  // namespace

STATEMENT_FORM_CALL const uint8_t* runStatementForm(ExecContext* context, const StatementForm* form,
                                                    const uint8_t* start, void* target, int32_t pushLimit) {
    RegisterBlock& r = context->regs;
    if (int32_t(r.top) + form->reach > pushLimit) return nullptr;
    const auto* constants = reinterpret_cast<const Slot*>(form);  // CONSTANT(operand)
    const auto* s = reinterpret_cast<const FormStep*>(form + 1);
    const uint8_t* locals = reinterpret_cast<const uint8_t*>(stackCellAt(context, r.localBase));
    // Only the loads of arguments and module variables, the rarer ones, need the context: kept in
    // memory, so that the few registers hold the steps, the locals and the constants.
    ExecContext* rare = context;
    asm("" : "+m"(rare));
    Slot reg[MaxRegisters];
    double sum = 0;
    // Where a block's statement begins, to run it from its instructions when its steps give up
    // (nullptr in the first: the caller goes on with the instruction it began).
    // The block's last marker run, and its last numbered one (nullptr: none yet). What the
    // markers run set, the statement's number and start, is written when the block leaves:
    // nothing reads it while the block runs (no step calls out).
    const FormStep* marked = nullptr;
    const FormStep* numbered = nullptr;
#define RESTART() markedStatement(start, marked)
#define LEAVE(where)                                                  \
    do {                                                              \
        const uint8_t* leaving = (where);                             \
        if (marked) leaveMarks(&rare->regs, start, marked, numbered); \
        return leaving;                                               \
    } while (0)
#define ALL_FINITE() (sum - sum == 0.0) /* an infinity or a NaN gives a NaN */

#define FORM_LABEL(name) &&name,
#define FORM_FAMILY_LABELS(family) FORM_VARIANTS(FORM_LABEL, family)
    // clang-format off
    static const void* const table[FormCodeCount] = {
        &&LoadLocalD, &&LoadLocalL, &&LoadModuleD, &&LoadModuleL, &&LoadArgumentD, &&LoadArgumentL,
        &&LoadConstant, &&LongToDouble,
        FORM_BINARY_FAMILIES(FORM_FAMILY_LABELS)
        FORM_STORE_FAMILIES(FORM_FAMILY_LABELS)
        &&AndB, &&OrB, &&StoreD, &&StoreL, &&JumpIfTrueB, &&JumpIfFalseB,
        &&AndJumpIfTrue, &&AndJumpIfFalse, &&OrJumpIfTrue, &&OrJumpIfFalse,
        &&MarkerB, &&HeadMarkerB, &&PlainMarkerB, &&ExitB, &&GotoB,
        &&BranchIfTrueB, &&BranchIfFalseB, &&AndBranchIfTrue, &&AndBranchIfFalse, &&OrBranchIfTrue, &&OrBranchIfFalse,
        &&StoreTargetDB, &&StoreTargetLB, &&StoreLocalDB, &&StoreLocalLB, &&StoreModuleDB, &&StoreModuleLB,
        &&ForStepLongB, &&FiniteB, &&MarkerPairB, &&PlainMarkerGotoB, &&HeadPlainMarkerB,
        FORM_JUMP_FAMILIES(FORM_FAMILY_LABELS)
        &&EnterB,
    };
    // clang-format on
#undef FORM_FAMILY_LABELS
#undef FORM_LABEL
#define FORM_NEXT()           \
    do {                      \
        ++s;                  \
        goto* table[s->code]; \
    } while (0)
#define OFFSET() uint16_t(s->a | s->b << 8)
#define CONSTANT(operand) constants[int8_t(operand)]
#define ARGUMENT_STORAGE()                                                                  \
    [&] {                                                                                   \
        const Value* cell = stackCellByIndex(rare, rare->regs.argumentBase, OFFSET());      \
        return (cell->type & ByRef) ? static_cast<const uint8_t*>(cell->payload.ref.target) \
                                    : reinterpret_cast<const uint8_t*>(&cell->payload);     \
    }()
    goto* table[s->code];
LoadLocalD:
    std::memcpy(&reg[s->to].d, locals + OFFSET(), 8);
    FORM_NEXT();
LoadLocalL:
    std::memcpy(&reg[s->to].l, locals + OFFSET(), 4);
    FORM_NEXT();
LoadModuleD:
    std::memcpy(&reg[s->to].d, rare->regs.module->variableArea + OFFSET(), 8);
    FORM_NEXT();
LoadModuleL:
    std::memcpy(&reg[s->to].l, rare->regs.module->variableArea + OFFSET(), 4);
    FORM_NEXT();
LoadArgumentD:
    std::memcpy(&reg[s->to].d, ARGUMENT_STORAGE(), 8);
    FORM_NEXT();
LoadArgumentL:
    std::memcpy(&reg[s->to].l, ARGUMENT_STORAGE(), 4);
    FORM_NEXT();
LoadConstant:
    reg[s->to] = CONSTANT(s->a);
    FORM_NEXT();
LongToDouble:
    reg[s->to].d = double(reg[s->a].l);
    FORM_NEXT();
    // A Double result that is not finite (an overflow, a zero divisor) the operator refuses. The
    // results are summed and the sum tested at the end: it is finite only if each of them is (an
    // infinity or a NaN stays one), and a sum past the range only gives up where no result did.
#define VARIABLE_d(unit) doubleAt(locals + (unit)*VariableUnit)
#define VARIABLE_l(unit) longAt(locals + (unit)*VariableUnit)
// An operation's six variants, `DEFINE(label, how, left, right)` each, of values of member `T`.
#define OPERANDS(DEFINE, name, T, how)                          \
    DEFINE(name##RR, how, reg[s->a].T, reg[s->b].T)             \
    DEFINE(name##RK, how, reg[s->a].T, CONSTANT(s->b).T)        \
    DEFINE(name##RV, how, reg[s->a].T, VARIABLE_##T(s->b))      \
    DEFINE(name##VR, how, VARIABLE_##T(s->a), reg[s->b].T)      \
    DEFINE(name##VK, how, VARIABLE_##T(s->a), CONSTANT(s->b).T) \
    DEFINE(name##VV, how, VARIABLE_##T(s->a), VARIABLE_##T(s->b))
#define DOUBLE_OPERATION(name, operator, left, right) \
    name : {                                          \
        double result = (left) operator(right);       \
        sum += result;                                \
        reg[s->to].d = result;                        \
        FORM_NEXT();                                  \
    }
#define DOUBLE_STORE(name, operator, left, right)    \
    name : {                                         \
        double result = (left) operator(right);      \
        sum += result;                               \
        if (!ALL_FINITE()) LEAVE(RESTART());         \
        std::memcpy(target, &result, sizeof result); \
        return start + form->next;                   \
    }
#define DOUBLE_ARITHMETIC(DEFINE, suffix) \
    OPERANDS(DEFINE, AddD##suffix, d, +)  \
    OPERANDS(DEFINE, SubD##suffix, d, -)  \
    OPERANDS(DEFINE, MulD##suffix, d, *)  \
    OPERANDS(DEFINE, DivD##suffix, d, /)
    DOUBLE_ARITHMETIC(DOUBLE_OPERATION, )
    DOUBLE_ARITHMETIC(DOUBLE_STORE, Store)
#undef DOUBLE_ARITHMETIC
#undef DOUBLE_STORE
#undef DOUBLE_OPERATION
    // A Long result: an overflow, or Mod by zero, raises; Mod by -1 the operator answers itself.
    // Stored, it needs no test of the sum: a Long statement computes no Double.
#define LONG_RESULT(builtin, left, right) \
    int32_t result;                       \
    if (__builtin_expect(builtin((left), (right), &result), 0)) LEAVE(RESTART());
#define REMAINDER_RESULT(left, right)                                       \
    int32_t divisor = (right);                                              \
    if (__builtin_expect(uint32_t(divisor + 1) <= 1u, 0)) LEAVE(RESTART()); \
    int32_t result = (left) % divisor;
#define LONG_OPERATION(name, RESULT, left, right) \
    name : {                                      \
        RESULT(left, right)                       \
        reg[s->to].l = result;                    \
        FORM_NEXT();                              \
    }
#define LONG_STORE(name, RESULT, left, right)        \
    name : {                                         \
        RESULT(left, right)                          \
        std::memcpy(target, &result, sizeof result); \
        return start + form->next;                   \
    }
#define ADD_RESULT(left, right) LONG_RESULT(__builtin_add_overflow, left, right)
#define SUBTRACT_RESULT(left, right) LONG_RESULT(__builtin_sub_overflow, left, right)
#define MULTIPLY_RESULT(left, right) LONG_RESULT(__builtin_mul_overflow, left, right)
#define LONG_ARITHMETIC(DEFINE, suffix)                \
    OPERANDS(DEFINE, AddL##suffix, l, ADD_RESULT)      \
    OPERANDS(DEFINE, SubL##suffix, l, SUBTRACT_RESULT) \
    OPERANDS(DEFINE, MulL##suffix, l, MULTIPLY_RESULT) \
    OPERANDS(DEFINE, ModL##suffix, l, REMAINDER_RESULT)
    LONG_ARITHMETIC(LONG_OPERATION, )
    LONG_ARITHMETIC(LONG_STORE, Store)
#undef LONG_ARITHMETIC
#undef ADD_RESULT
#undef SUBTRACT_RESULT
#undef MULTIPLY_RESULT
#undef REMAINDER_RESULT
#undef LONG_STORE
#undef LONG_OPERATION
#undef LONG_RESULT
    // Doubles as the comparison operators order them: an unordered pair is Equal.
#define DOUBLE_COMPARISON(name, holds, left, right) \
    name : {                                        \
        double x = (left), y = (right);             \
        reg[s->to].l = (holds);                     \
        FORM_NEXT();                                \
    }
    OPERANDS(DOUBLE_COMPARISON, LessD, d, x < y)
    OPERANDS(DOUBLE_COMPARISON, LessEqualD, d, !(x > y))
    OPERANDS(DOUBLE_COMPARISON, EqualD, d, !(x < y) && !(x > y))
    OPERANDS(DOUBLE_COMPARISON, GreaterEqualD, d, !(x < y))
    OPERANDS(DOUBLE_COMPARISON, GreaterD, d, x > y)
    OPERANDS(DOUBLE_COMPARISON, NotEqualD, d, x < y || x > y)
#undef DOUBLE_COMPARISON
#define GO_TO(data)                                                                           \
    do {                                                                                      \
        s = reinterpret_cast<const FormStep*>(form + 1) + uint16_t((data).a | (data).b << 8); \
        goto* table[s->code];                                                                 \
    } while (0)
#define SKIP_DATA()           \
    do {                      \
        s += 2;               \
        goto* table[s->code]; \
    } while (0)
#define LONG_COMPARISON(name, operator, left, right) \
    name:                                            \
    reg[s->to].l = (left) operator(right);           \
    FORM_NEXT();
#define LONG_JUMP(name, operator, left, right) \
    name:                                      \
    if ((left) operator(right)) GO_TO(s[1]);   \
    SKIP_DATA();
#define LONG_ORDERS(DEFINE, prefix)                \
    OPERANDS(DEFINE, prefix##LessL, l, <)          \
    OPERANDS(DEFINE, prefix##LessEqualL, l, <=)    \
    OPERANDS(DEFINE, prefix##EqualL, l, ==)        \
    OPERANDS(DEFINE, prefix##GreaterEqualL, l, >=) \
    OPERANDS(DEFINE, prefix##GreaterL, l, >)       \
    OPERANDS(DEFINE, prefix##NotEqualL, l, !=)
    LONG_ORDERS(LONG_COMPARISON, )
    LONG_ORDERS(LONG_JUMP, Jump)
#undef LONG_ORDERS
#undef LONG_JUMP
#undef LONG_COMPARISON
#undef OPERANDS
#undef VARIABLE_d
#undef VARIABLE_l
AndB:
    reg[s->to].l = reg[s->a].l & reg[s->b].l;
    FORM_NEXT();
OrB:
    reg[s->to].l = reg[s->a].l | reg[s->b].l;
    FORM_NEXT();
StoreD:
    if (!ALL_FINITE()) LEAVE(RESTART());
    std::memcpy(target, &reg[s->a].d, 8);
    return start + form->next;
StoreL:
    if (!ALL_FINITE()) LEAVE(RESTART());
    std::memcpy(target, &reg[s->a].l, 4);
    return start + form->next;
JumpIfTrueB:
    if (!ALL_FINITE()) LEAVE(RESTART());
    return start + (reg[s->a].l ? form->taken : form->next);
JumpIfFalseB:
    if (!ALL_FINITE()) LEAVE(RESTART());
    return start + (reg[s->a].l ? form->next : form->taken);
AndJumpIfTrue:
    if (!ALL_FINITE()) LEAVE(RESTART());
    return start + ((reg[s->a].l & reg[s->b].l) ? form->taken : form->next);
AndJumpIfFalse:
    if (!ALL_FINITE()) LEAVE(RESTART());
    return start + ((reg[s->a].l & reg[s->b].l) ? form->next : form->taken);
OrJumpIfTrue:
    if (!ALL_FINITE()) LEAVE(RESTART());
    return start + ((reg[s->a].l | reg[s->b].l) ? form->taken : form->next);
OrJumpIfFalse:
    if (!ALL_FINITE()) LEAVE(RESTART());
    return start + ((reg[s->a].l | reg[s->b].l) ? form->next : form->taken);
    // A block's steps. A marker the debugger made a breakpoint, or one that needs attention
    // (stepping, the slice's clock, the statement's containers), is left to the interpreter.
// A breakpoint the block's entry has looked for.
#define MARKER(length)                                          \
    if (rare->attention <= 0) LEAVE(start + int16_t(OFFSET())); \
    --rare->attention;                                          \
    marked = s;                                                 \
    if ((length) == 3) numbered = s;
MarkerB : {
    MARKER(3)
    FORM_NEXT();
}
// The head's markers: the block begins again.
#define HEAD_MARKER(name, length)                        \
    name : {                                             \
        MARKER(length)                                   \
        s = reinterpret_cast<const FormStep*>(form + 1); \
        FORM_NEXT(); /* past the entry */                \
    }
    HEAD_MARKER(HeadMarkerB, 3)
    HEAD_MARKER(HeadPlainMarkerB, 1)
#undef HEAD_MARKER
PlainMarkerB : {
    MARKER(1)
    FORM_NEXT();
}
PlainMarkerGotoB : {
    MARKER(1)
    GO_TO(s[2]);
}
MarkerPairB : {
    // Attention for both, else the interpreter runs them.
    if (rare->attention <= 1) LEAVE(start + int16_t(OFFSET()));
    rare->attention -= 2;
    marked = numbered = s;
    SKIP_DATA();
}
ExitB:
    LEAVE(start + int16_t(OFFSET()));
EnterB:
    // Breakpoints are set only while no block runs (between runs, or by the host a statement
    // calls, and no block holds a call): the block's markers are looked at once, here. With a
    // breakpoint among them the statements run by their instructions.
    if (__builtin_expect(rare->engine->breakpoints != nullptr, 0) && holdsBreakpoint(form, start)) return nullptr;
    FORM_NEXT();
GotoB:
    GO_TO(s[1]);
    // The test of a statement's Double results before its jump (a store of a Double tests them
    // itself), the sum begun again for the next statement.
FiniteB:
    if (!ALL_FINITE()) LEAVE(RESTART());
    sum = 0;
    FORM_NEXT();
#define BRANCH(name, truth) \
    name:                   \
    if (truth) GO_TO(s[1]); \
    SKIP_DATA();
    BRANCH(BranchIfTrueB, reg[s->a].l)
    BRANCH(BranchIfFalseB, !reg[s->a].l)
    BRANCH(AndBranchIfTrue, reg[s->a].l & reg[s->b].l)
    BRANCH(AndBranchIfFalse, !(reg[s->a].l & reg[s->b].l))
    BRANCH(OrBranchIfTrue, reg[s->a].l | reg[s->b].l)
    BRANCH(OrBranchIfFalse, !(reg[s->a].l | reg[s->b].l))
#undef BRANCH
#define STORE_AND_GO_ON(name, place, bytes, isDouble) \
    name:                                             \
    if (isDouble) {                                   \
        if (!ALL_FINITE()) LEAVE(RESTART());          \
        sum = 0;                                      \
    }                                                 \
    std::memcpy((place), &reg[s->to], (bytes));       \
    FORM_NEXT();
    STORE_AND_GO_ON(StoreTargetDB, target, 8, true)
    STORE_AND_GO_ON(StoreTargetLB, target, 4, false)
    STORE_AND_GO_ON(StoreLocalDB, const_cast<uint8_t*>(locals) + OFFSET(), 8, true)
    STORE_AND_GO_ON(StoreLocalLB, const_cast<uint8_t*>(locals) + OFFSET(), 4, false)
    STORE_AND_GO_ON(StoreModuleDB, rare->regs.module->variableArea + OFFSET(), 8, true)
    STORE_AND_GO_ON(StoreModuleLB, rare->regs.module->variableArea + OFFSET(), 4, false)
#undef STORE_AND_GO_ON
ForStepLongB : {
    // A Long counter going up, as the interpreter's step at once; the rest, and overflow, the
    // step's instructions take.
    auto* record = reinterpret_cast<ForRecord*>(const_cast<uint8_t*>(locals) + OFFSET());
    if (record->stepKind != ForStepLongUp) LEAVE(RESTART());
    auto* variable = static_cast<int32_t*>(record->variable);
    int32_t next;
    if (__builtin_add_overflow(*variable, record->step.payload.longValue, &next)) LEAVE(RESTART());
    *variable = next;
    if (next <= record->limit.payload.longValue) GO_TO(s[1]);
    record->stepKind = 0;
    SKIP_DATA();
}
#undef MARKER
#undef LEAVE
#undef RESTART
#undef SKIP_DATA
#undef GO_TO
#undef FORM_NEXT
#undef OFFSET
#undef CONSTANT
#undef ARGUMENT_STORAGE
#undef ALL_FINITE
}
#undef FORM_VARIANTS
#undef FORM_JUMP_FAMILIES
#undef FORM_STORE_FAMILIES
#undef FORM_BINARY_FAMILIES

}  // namespace vkscript
