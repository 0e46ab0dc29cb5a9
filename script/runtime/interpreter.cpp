// The interpreter loop: fetch, decode operands in place, dispatch. One function with pc held in
// a local; pc is written back before anything that can raise or leave the loop, so the trap and
// the run driver always see where the instruction began its work.
#include <cstring>

#include "compiler/module_records.h"
#include "engine/subsystem_hooks.h"
#include "runtime/assignment.h"
#include "runtime/instruction_length.h"
#include "runtime/interpreter.h"
#include "runtime/print_items.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

inline uint16_t u16At(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
inline int16_t i16At(const uint8_t* at) { return int16_t(u16At(at)); }
inline uint32_t u32At(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline constexpr uint16_t BooleanInVariant = uint16_t(ValueType::Boolean) | InVariant;
inline constexpr uint16_t GoSubReturnType = 68;
inline constexpr int16_t MaxPrintColumn = 32000;

// Payload bytes of the scalar fast paths and the typed store; other types are refused.
inline int scalarBytes(uint8_t type) {
  switch (type) {
    case 2: return 2;
    case 3: case 4: return 4;
    case 5: return 8;
    default: return 0;
  }
}

bool holdsObject(const Value* cell) {
  uint16_t type = cell->type & TypeMask;
  if (cell->type & ByRef) {
    if (type == uint16_t(ValueType::Variant))
      type = static_cast<const Value*>(cell->payload.ref.target)->type & TypeMask;
  }
  return type == uint16_t(ValueType::Object) || type == uint16_t(ValueType::ScriptObject) ||
         type == uint16_t(ValueType::HostObject);
}

int16_t truthOf(ExecContext* context, Value* cell, bool* isNull) {
  *isNull = false;
  if (cell->type == BooleanInVariant || cell->type == uint16_t(ValueType::Boolean) ||
      cell->type == uint16_t(ValueType::Integer))
    return cell->payload.integer;
  truthValue(cell, context->engine);
  if ((cell->type & TypeMask) == uint16_t(ValueType::Null)) {
    *isNull = true;
    return 0;
  }
  return cell->type == uint16_t(ValueType::Integer) ? cell->payload.integer : 0;
}

const Value* objectOperand(const Value* cell) {
  if ((cell->type & ByRef) && (cell->type & TypeMask) == uint16_t(ValueType::Variant))
    return static_cast<const Value*>(cell->payload.ref.target);
  return cell;
}

void isOperator(ExecContext* context) {
  Value* right = topCell(context);
  Value* left = stackCellFromTop(context, 1);
  const Value* a = objectOperand(left);
  const Value* b = objectOperand(right);
  auto objectType = [context](const Value* v) {
    uint16_t type = v->type & TypeMask;
    if (type != uint16_t(ValueType::Object) && type != uint16_t(ValueType::ScriptObject) &&
        type != uint16_t(ValueType::HostObject))
      raiseError(context->engine, run_error::typeMismatch);
    return type;
  };
  uint16_t typeA = objectType(a);
  uint16_t typeB = objectType(b);
  if (typeA == uint16_t(ValueType::Object) && !a->payload.object) typeA = typeB;
  if (typeB == uint16_t(ValueType::Object) && !b->payload.object) typeB = typeA;
  bool same = typeA == typeB && a->payload.object == b->payload.object;
  popCell(context);
  releaseOperandCell(context->engine, left);
  setBoolean(*left, same, InVariant);
}

void printItem(ExecContext* context, ValueType kind) {
  Value* top = topCell(context);
  coerceToInteger(top, context->engine);
  int16_t column = top->payload.integer;
  if (column > MaxPrintColumn) raiseError(context->engine, run_error::illegalCall);
  if (column < 0) column = 0;
  top->payload.bits = 0;
  top->payload.integer = column;
  top->type = uint16_t(kind);
}

void pushConverted(ExecContext* context, int16_t n, uint8_t type) {
  Value* cell = pushCell(context);
  setInteger(*cell, n);
  if (type < 2 || type > 8) raiseInterpreterInternalError(context, 3, 1400 + opPushSmallAs);
  if (type != uint8_t(ValueType::Integer)) coercionTable[type](cell, context->engine);
}

Value* argumentCell(ExecContext* context, uint16_t index) {
  return stackCellByIndex(context, context->regs.argumentBase, index);
}

uint8_t* localArea(ExecContext* context) {
  return reinterpret_cast<uint8_t*>(stackCellAt(context, context->regs.localBase));
}

// The storage and type module of the record on top, popped (opcodes 76, 77, 95).
uint8_t* popMemberBase(ExecContext* context) {
  Value* top = topCell(context);
  uint16_t type = top->type & TypeMask;
  if (type == uint16_t(ValueType::RecordRef)) {
    uint8_t* storage = static_cast<uint8_t*>(top->payload.ref.target);
    if (!storage) raiseError(context->engine, run_error::objectRequired);
    context->regs.top = uint16_t(context->regs.top - CellBytes);
    return storage;
  }
  if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject))
    raiseUnbuiltOpcode(context, opPushObjectMemberA);
  raiseError(context->engine, run_error::objectRequired);
}

uint16_t procedureStackDepth(ExecContext* context) {
  const RegisterBlock& r = context->regs;
  if (!r.procedure) return 0;
  return uint16_t(readDword(r.module->dataArea + r.procedure + ProcedureStackDepth));
}

}  // namespace

uint16_t runInterpreter(ExecContext* context) {
  RegisterBlock& r = context->regs;
  Engine* const engine = context->engine;
  const uint32_t sliceStart = sliceClock();
  const uint8_t* pc = r.pc;

#define SAVE() (r.pc = pc)
#define LOAD() (pc = r.pc)
#define TOP() stackCellAt(context, r.top)
#define SECOND() stackCellAt(context, r.top - CellBytes)
#define PUSH() (r.top + (1 + StackHeadroomCells) * CellBytes > context->stackLimit \
                    ? (SAVE(), raiseError(engine, run_error::stackFull), TOP())     \
                    : pushCell(context))
#define JUMP_FROM(at) (pc = (at) + 2 + i16At(at))
#define UNBUILT(op) \
  do {              \
    SAVE();         \
    raiseUnbuiltOpcode(context, op); \
  } while (0)
#define BINARY(fn)                       \
  do {                                   \
    SAVE();                              \
    fn(SECOND(), engine);                \
    popCell(context);                    \
  } while (0)
#define UNARY(fn)     \
  do {                \
    SAVE();           \
    fn(TOP(), engine); \
  } while (0)

  for (;;) {
    const uint8_t op = *pc++;
    switch (op) {
      case opEnd:
        r.endCode = 0;
        [[fallthrough]];
      case opEndWithCode:
        if (op == opEndWithCode) {
          SAVE();
          coerceToInteger(TOP(), engine);
          r.endCode = uint16_t(TOP()->payload.integer);
          popCell(context);
        }
        r.runFlags |= RunEnded;
        SAVE();
        trapRuntimeError(context, 0, TrapClear);
        return ExitEnd;
      case opHalt:
        r.pc = pc - 1;
        r.stopReason = StopNone;
        r.stopEvent = 0;
        return ExitReturn;
      case opStop:
        r.pc = returnStub;
        r.stopReason = StopByOpcode;
        r.stopEvent = 2;
        return ExitStop;
      case opAbort:
        SAVE();
        trapRuntimeError(context, ErrorInternal, TrapRecordOnly);
        LOAD();
        break;
      case opResumeAfterTrap:
        SAVE();
        resumeAfterTrap(context);
        LOAD();
        break;
      case opEnterErrorHandler:
        SAVE();
        enterErrorHandler(context);
        break;
      case opOnErrorOff:
        SAVE();
        removeHandlerForNumber(context, i16At(pc));
        pc += 2;
        break;
      case opOnErrorGoto:
      case opOnErrorResumeNext: {
        uint16_t number = u16At(pc);
        uint16_t slot = u16At(pc + 2);
        pc += 4;
        SAVE();
        installErrorHandler(context, op == opOnErrorGoto ? HandlerGoTo : HandlerResumeNext, number,
                            slot, pc);
        if (op == opOnErrorGoto) pc += 4;  // the 9 and the jump to the handler label
        break;
      }
      case opResumeNext:
      case opResume:
        SAVE();
        resumeStatement(context, op, nullptr);
        LOAD();
        break;
      case opResumeAt: {
        const uint8_t* label = pc + 2 + i16At(pc);
        pc += 2;
        SAVE();
        resumeStatement(context, op, label);
        LOAD();
        break;
      }
      case opRaiseWithText:
      case opRaise:
        SAVE();
        raiseErrorStatement(context, op == opRaiseWithText);
      case opSetErr:
        SAVE();
        setErrFromTop(context);
        break;
      case opPushErr:
        setInteger(*PUSH(), int16_t(context->errNumber));
        break;
      case opPushErl:
        setInteger(*PUSH(), int16_t(context->errLine));
        break;
      case opPushErrText:
        SAVE();
        pushErrorText(context);
        break;
      case opErrorTextOf:
        SAVE();
        errorTextOfTop(context);
        break;
      case opDebugBreak:
        SAVE();
        return ExitDebugBreak;
      case opStatementBreakpoint:
        // The breakpoint list arrives with the debugger; until then only stepping stops here.
        r.statementNumber = u16At(pc);
        pc += 2;
        if (r.mode & 1) {
          SAVE();
          return ExitStep;
        }
        r.statementStart = pc;
        break;
      case opStatement:
        r.statementNumber = u16At(pc);
        pc += 2;
        if (r.mode & 1) {
          SAVE();
          return ExitStep;
        }
        [[fallthrough]];
      case opStatementPlain:
        r.statementStart = pc;
        if ((r.flags & FrameHostEvents) && uint32_t(sliceClock() - sliceStart) >= 1) {
          SAVE();
          return ExitSliceOver;
        }
        break;
      case opExitProcedure:
      case opEndProcedure:
      case opEpilogueRelease:
      case opEpilogueArguments:
      case opReturn: {
        SAVE();
        uint32_t code = runEpilogue(context, op);
        LOAD();
        if (code != ContinueLoop) return uint16_t(code);
        break;
      }
      case opCallNonObject:
        SAVE();
        if (holdsObject(TOP())) raiseError(engine, run_error::objectInAssignment);
        enterCall(context);
        LOAD();
        break;
      case opCallObject:
        SAVE();
        if (!holdsObject(TOP())) raiseError(engine, run_error::typeMismatch);
        enterCall(context);
        LOAD();
        break;
      case opCall:
        SAVE();
        enterCall(context);
        LOAD();
        break;
      case opCallBound:
      case opCallBoundMember:
      case opCallBoundReference:
        SAVE();
        bindArguments(context);
        LOAD();
        break;
      case opCallBoundConverted: {
        uint16_t type = u16At(pc);
        uint16_t extra = u16At(pc + 2);
        pc += 4;
        SAVE();
        bindConvertedArguments(context, type, extra);
        LOAD();
        break;
      }
      case opFrameProcedure:
      case opFrameMethodOnMe:
      case opFrameProcedureOnMe: {
        uint16_t record = u16At(pc);
        pc += 2;
        SAVE();
        void* object = op == opFrameProcedure ? nullptr : r.currentObject;
        pushProcedureFrame(context, record, object, op == opFrameMethodOnMe, false);
        break;
      }
      case opDrop:
        SAVE();
        popCell(context);
        break;
      case opDup:
      case opDupSecond:
        SAVE();
        duplicateCell(context, op == opDup ? 1 : 2);
        break;
      case opForBegin: {
        SAVE();
        Value* cells = stackCellFromTop(context, 4);
        int skip = forSetup(cells, engine);
        ForRecord* record = static_cast<ForRecord*>(cells[4].payload.ref.target);
        popCells(context, 5);
        if (skip) {
          if (record) record->stepKind = 0;
          JUMP_FROM(pc);
        } else {
          pc += 2;
        }
        break;
      }
      case opForNext: {
        SAVE();
        ForRecord* record = static_cast<ForRecord*>(TOP()->payload.ref.target);
        popCell(context);
        if (!record || record->stepKind == 0 || record->stepKind > 8)
          raiseError(engine, 92);
        if (forStepTable[record->stepKind](record, 1, engine)) {
          record->stepKind = 0;
          pc += 2;
        } else {
          JUMP_FROM(pc);
        }
        break;
      }
      case opJumpIfFalse:
      case opJumpIfTrue: {
        SAVE();
        bool isNull;
        int16_t truth = truthOf(context, TOP(), &isNull);
        popCell(context);
        bool jump = (op == opJumpIfTrue) == (truth != 0 && !isNull);
        if (jump) JUMP_FROM(pc);
        else pc += 2;
        break;
      }
      case opJump:
        JUMP_FROM(pc);
        break;
      case opOnGoto:
      case opOnGoSub: {
        uint8_t count = *pc++;
        int16_t index = TOP()->payload.integer;
        SAVE();
        if (index < 0 || index >= 256) raiseError(engine, run_error::negativeNumber);
        r.top = uint16_t(r.top - CellBytes);
        const uint8_t* after = pc + 2 * count;
        if (index == 0 || index > count) {
          pc = after;
          break;
        }
        const uint8_t* entry = pc + 2 * (index - 1);
        if (op == opOnGoSub) {
          if (!goSubFits(context, procedureStackDepth(context)))
            raiseError(engine, run_error::stackFull);
          Value* ret = PUSH();
          ret->payload.bits = 0;
          ret->payload.ref.target = const_cast<uint8_t*>(after);
          ret->type = GoSubReturnType;
          r.stackFloor = r.top;
          ++r.goSubDepth;
        }
        JUMP_FROM(entry);
        break;
      }
      case opGoSub: {
        SAVE();
        if (!goSubFits(context, procedureStackDepth(context)))
          raiseError(engine, run_error::stackFull);
        Value* ret = PUSH();
        ret->payload.bits = 0;
        ret->payload.ref.target = const_cast<uint8_t*>(pc + 2);
        ret->type = GoSubReturnType;
        r.stackFloor = r.top;
        ++r.goSubDepth;
        JUMP_FROM(pc);
        break;
      }
      case opReturnFromGoSub: {
        SAVE();
        if (r.goSubDepth == 0) raiseError(engine, run_error::returnWithoutGoSub);
        Value* ret = TOP();
        if (ret->type != GoSubReturnType) raiseInterpreterInternalError(context, 3, 1400 + op);
        pc = static_cast<const uint8_t*>(ret->payload.ref.target);
        --r.goSubDepth;
        r.top = uint16_t(r.top - CellBytes);
        r.stackFloor = r.top;
        break;
      }
      case opPrintLine:
      case opPrint: {
        uint8_t count = *pc++;
        SAVE();
        printItems(context, count, op == opPrint, nullptr, 0, false);
        break;
      }
      case opPrintTabItem:
        SAVE();
        printItem(context, ValueType::PrintTab);
        break;
      case opPrintSpaceItem:
        SAVE();
        printItem(context, ValueType::PrintSpace);
        break;
      case opPrintZoneItem: {
        Value* cell = PUSH();
        cell->payload.bits = 0;
        cell->type = uint16_t(ValueType::PrintZone);
        break;
      }
      case opNop:
      case opNopB:
        break;
      case opPushMe: {
        Value* cell = PUSH();
        cell->payload.bits = 0;
        cell->payload.object = r.currentObject;
        cell->type = uint16_t(ValueType::ScriptObject);
        cell->extra = 0;
        cell->pointer = nullptr;
        break;
      }
      case opPushModuleVariable:
      case opPushArgument:
      case opPushLocal:
      case opPushVariable:
      case opRefModuleVariable:
      case opRefArgument:
      case opRefLocal:
      case opPushObjectOfVariable: {
        uint16_t record = u16At(pc);
        pc += 2;
        SAVE();
        Module* module = r.module;
        if (uint32_t(record) + SymbolHeadSize + 4 > module->dataSize)
          raiseInterpreterInternalError(context, 3, 1400u + op);
        uint16_t flags = recordWord(module, record, HeadFlags);
        if (flags & SymbolDefinedElsewhere) raiseUnbuiltOpcode(context, op);
        uint16_t storageClass = flags & StorageClassMask;
        uint16_t declared = recordWord(module, record, HeadType);
        if (op == opPushModuleVariable || op == opRefModuleVariable) storageClass = StorageModule;
        else if (op == opPushArgument || op == opRefArgument) storageClass = StorageParameter;
        else if (op == opPushLocal || op == opRefLocal) storageClass = StorageLocal;
        bool reference = op == opRefModuleVariable || op == opRefArgument || op == opRefLocal;
        if (storageClass == StorageMember) raiseUnbuiltOpcode(context, op);
        if (op == opPushObjectOfVariable) {
          pushObjectOfVariable(context, variableStorage(context, module, record));
          break;
        }
        if (storageClass == StorageParameter) {
          Value* argument = argumentCell(context, recordWord(module, record, VariableStorage));
          if (reference) pushArgumentReference(context, argument, declared);
          else pushArgumentValue(context, argument, declared);
          break;
        }
        uint8_t* base = storageClass == StorageModule ? module->variableArea : localArea(context);
        if (reference) pushVariableReference(context, base, module, record);
        else pushVariableValue(context, base, module, record);
        break;
      }
      case opPushObjectMemberA:
      case opPushObjectMemberB:
      case opRefObjectMember: {
        uint16_t record = u16At(pc);
        pc += 2;
        SAVE();
        uint8_t* base = popMemberBase(context);
        if (op == opRefObjectMember) pushVariableReference(context, base, r.module, record);
        else pushVariableValue(context, base, r.module, record);
        break;
      }
      case opPushModuleScalar:
      case opPushLocalScalar:
      case opPushArgumentScalar: {
        uint8_t type = pc[0];
        uint16_t offset = u16At(pc + 1);
        pc += 3;
        int bytes = scalarBytes(type);
        if (!bytes) UNBUILT(op);
        const uint8_t* storage;
        if (op == opPushModuleScalar) {
          storage = r.module->variableArea + offset;
        } else if (op == opPushLocalScalar) {
          storage = localArea(context) + offset;
        } else {
          const Value* argument = argumentCell(context, offset);
          storage = (argument->type & ByRef)
                        ? static_cast<const uint8_t*>(argument->payload.ref.target)
                        : reinterpret_cast<const uint8_t*>(&argument->payload);
        }
        Value* cell = PUSH();
        cell->payload.bits = 0;
        std::memcpy(&cell->payload, storage, size_t(bytes));
        cell->type = type;
        break;
      }
      case opRefModuleScalar:
      case opRefLocalScalar:
      case opRefArgumentScalar: {
        uint8_t type = pc[0];
        uint16_t offset = u16At(pc + 1);
        pc += 3;
        void* storage;
        if (op == opRefModuleScalar) {
          storage = r.module->variableArea + offset;
        } else if (op == opRefLocalScalar) {
          storage = localArea(context) + offset;
        } else {
          Value* argument = argumentCell(context, offset);
          storage = (argument->type & ByRef) ? argument->payload.ref.target
                                             : static_cast<void*>(&argument->payload);
        }
        Value* cell = PUSH();
        cell->payload.ref.target = storage;
        cell->payload.ref.owner = r.module;
        cell->type = uint16_t(type | ByRef);
        break;
      }
      case opEraseItem:
        SAVE();
        eraseItem(context);
        break;
      case opElementTest:
        SAVE();
        raiseError(engine, run_error::elementTestAlone);
      case opPushText: {
        uint16_t name = u16At(pc);
        pc += 2;
        SAVE();
        const NameTable* names = &r.module->nameTable;
        Value* cell = PUSH();
        cell->type = 0;
        cell->payload.string = newStringFromText(engine, nameText(names, name), nameLength(names, name));
        cell->type = uint16_t(ValueType::String);
        break;
      }
      case opPushStoredValue: {
        uint16_t offset = u16At(pc);
        pc += 2;
        SAVE();
        Value* cell = PUSH();
        cell->type = 0;
        copyValue(engine, cell, reinterpret_cast<const Value*>(r.module->dataArea + offset));
        break;
      }
      case opPushNull: {
        Value* cell = PUSH();
        cell->payload.bits = 0;
        cell->type = uint16_t(ValueType::Null);
        break;
      }
      case opPushEmpty:
        setEmpty(*PUSH());
        break;
      case opPushNothing: {
        Value* cell = PUSH();
        cell->payload.bits = 0;
        cell->type = uint16_t(ValueType::Object);
        break;
      }
      case opPushTrue:
      case opPushFalse:
        setBoolean(*PUSH(), op == opPushTrue, InVariant);
        break;
      case opPushIntegerMinusOne:
      case opPushIntegerZero:
      case opPushIntegerOne:
        setInteger(*PUSH(), int16_t(op - opPushIntegerZero));
        break;
      case opPushLongMinusOne:
      case opPushLongZero:
      case opPushLongOne:
        setLong(*PUSH(), op - opPushLongZero);
        break;
      case opPushEmptyString: {
        Value* cell = PUSH();
        cell->payload.bits = 0;
        cell->payload.string = engine->emptyString;
        cell->type = uint16_t(ValueType::String);
        break;
      }
      case opPushOmitted:
        SAVE();
        pushOmittedArgument(context, *pc++);
        break;
      case opPushClassOnly: {
        uint16_t record = u16At(pc);
        pc += 2;
        SAVE();
        pushClassOnlyCell(context, r.module, record);
        break;
      }
      case opPushOneAs:
        SAVE();
        pushConverted(context, 1, *pc++);
        break;
      case opPushInteger8: {
        int8_t n = int8_t(*pc++);
        setInteger(*PUSH(), n);
        break;
      }
      case opPushSmallAs: {
        int8_t n = int8_t(pc[0]);
        uint8_t type = pc[1];
        pc += 2;
        SAVE();
        pushConverted(context, n, type);
        break;
      }
      case opPushInteger16:
        setInteger(*PUSH(), i16At(pc));
        pc += 2;
        break;
      case opPushWordAs: {
        int16_t n = i16At(pc);
        uint8_t type = pc[2];
        pc += 3;
        SAVE();
        pushConverted(context, n, type);
        break;
      }
      case opMarkArgument:
        TOP()->type |= 0x0400;
        break;
      case opMakeVariant: {
        Value* cell = TOP();
        if ((cell->type & TypeMask) >= 16 || (cell->type & ContainerMask)) {
          SAVE();
          raiseError(engine, run_error::typeMismatch);
        }
        cell->type |= InVariant;
        break;
      }
      case opCoerce1:
      case opToInteger:
      case opToLong:
      case opToSingle:
      case opToDouble:
      case opToCurrency:
      case opToDate:
      case opToString:
        SAVE();
        coercionTable[op - 147](TOP(), engine);
        break;
      case opRequireScalar: {
        const Value* cell = TOP();
        if ((cell->type & ContainerMask) || (cell->type & TypeMask) > 14) {
          SAVE();
          raiseError(engine, run_error::typeMismatch);
        }
        break;
      }
      case opCheckType: {
        uint16_t want = u16At(pc);
        pc += 2;
        uint16_t have = TOP()->type & 0x3DFF;
        bool fits = want == uint16_t(ValueType::Variant)
                        ? !((have & TypeMask) >= 15 && (have & TypeMask) <= 33) &&
                              !((have & TypeMask) >= 37)
                        : have == want;
        if (!fits) {
          SAVE();
          raiseError(engine, run_error::typeMismatch);
        }
        break;
      }
      case opNegate: UNARY(negateValue); break;
      case opNot: UNARY(notValue); break;
      case opAbs: UNARY(absoluteValue); break;
      case opFloor:
      case opTruncate:
      case opFraction:
        SAVE();
        truncateValue(TOP(), engine, op - opFloor);
        break;
      case opAssign: {
        SAVE();
        Value* destination = SECOND();
        Value* source = TOP();
        if ((destination->type & (ByRef | HostValue)) == (ByRef | HostValue))
          raiseUnbuiltOpcode(context, op);
        uint16_t type = source->type & TypeMask;
        if (type == uint16_t(ValueType::Object) || type == uint16_t(ValueType::ScriptObject) ||
            type == uint16_t(ValueType::HostObject))
          raiseError(engine, run_error::objectInAssignment);
        assignVariant(destination, engine);
        r.top = uint16_t(r.top - 2 * CellBytes);
        break;
      }
      case opAssignObject: {
        SAVE();
        Value* destination = SECOND();
        Value* source = TOP();
        uint16_t type = source->type & TypeMask;
        if ((source->type & (ByRef | ContainerMask)) ||
            (type != uint16_t(ValueType::Object) && type != uint16_t(ValueType::ScriptObject) &&
             type != uint16_t(ValueType::HostObject)))
          raiseError(engine, run_error::typeMismatch);
        if (!(destination->type & ByRef)) raiseError(engine, run_error::typeMismatch);
        uint16_t target = destination->type & TypeMask;
        if (target == uint16_t(ValueType::Variant) && !(destination->type & ContainerMask)) {
          assignVariant(destination, engine);
        } else if (target == uint16_t(ValueType::ScriptObject) || target == uint16_t(ValueType::HostObject)) {
          if (type == uint16_t(ValueType::Object) && !source->payload.object) assignObject(destination, engine);
          else if (type != target) raiseError(engine, run_error::typeMismatch);
          else assignObject(destination, engine);
        } else {
          // Generic object variables come with the object part of the run time.
          raiseUnbuiltOpcode(context, op);
        }
        r.top = uint16_t(r.top - 2 * CellBytes);
        break;
      }
      case opStoreScalar: {
        uint8_t type = *pc++;
        int bytes = scalarBytes(type);
        if (!bytes) UNBUILT(op);
        Value* value = TOP();
        Value* target = SECOND();
        if (!(target->type & ByRef) || !target->payload.ref.target) UNBUILT(op);
        std::memcpy(target->payload.ref.target, &value->payload, size_t(bytes));
        r.top = uint16_t(r.top - 2 * CellBytes);
        break;
      }
      case opAddTyped:
      case opSubtractTyped:
      case opMultiplyTyped:
      case opDivideTyped: {
        Value* left = SECOND();
        Value* right = TOP();
        // Long and Integer add and subtract stay in the loop; overflow and every other case take
        // the table, which raises as the operator defines.
        if (left->type == right->type && op != opDivideTyped) {
          if (left->type == uint16_t(ValueType::Long)) {
            int32_t result;
            bool overflow = op == opAddTyped
                                ? __builtin_add_overflow(left->payload.longValue, right->payload.longValue, &result)
                            : op == opSubtractTyped
                                ? __builtin_sub_overflow(left->payload.longValue, right->payload.longValue, &result)
                                : __builtin_mul_overflow(left->payload.longValue, right->payload.longValue, &result);
            if (!overflow) {
              left->payload.longValue = result;
              r.top = uint16_t(r.top - CellBytes);
              break;
            }
          } else if (left->type == uint16_t(ValueType::Integer)) {
            int16_t result;
            bool overflow = op == opAddTyped
                                ? __builtin_add_overflow(left->payload.integer, right->payload.integer, &result)
                            : op == opSubtractTyped
                                ? __builtin_sub_overflow(left->payload.integer, right->payload.integer, &result)
                                : __builtin_mul_overflow(left->payload.integer, right->payload.integer, &result);
            if (!overflow) {
              left->payload.integer = result;
              r.top = uint16_t(r.top - CellBytes);
              break;
            }
          }
        }
        uint16_t column = right->type & TypeMask;
        SAVE();
        if (column >= ArithmeticColumns) raiseError(engine, run_error::typeMismatch);
        arithmeticTable[(op - opAddTyped) * ArithmeticColumns + column](left, engine);
        popCell(context);
        break;
      }
      case opAdd: BINARY(addValues); break;
      case opSubtract: BINARY(subtractValues); break;
      case opMultiply: BINARY(multiplyValues); break;
      case opDivide: BINARY(divideValues); break;
      case opLessTyped:
      case opLessEqualTyped:
      case opEqualTyped:
      case opGreaterEqualTyped:
      case opGreaterTyped:
      case opNotEqualTyped: {
        Value* left = SECOND();
        Value* right = TOP();
        if (left->type == right->type &&
            (left->type == uint16_t(ValueType::Long) || left->type == uint16_t(ValueType::Integer))) {
          int32_t a = left->type == uint16_t(ValueType::Long) ? left->payload.longValue : left->payload.integer;
          int32_t b = left->type == uint16_t(ValueType::Long) ? right->payload.longValue : right->payload.integer;
          bool result = op == opLessTyped        ? a < b
                        : op == opLessEqualTyped ? a <= b
                        : op == opEqualTyped     ? a == b
                        : op == opGreaterEqualTyped ? a >= b
                        : op == opGreaterTyped   ? a > b
                                                 : a != b;
          setBoolean(*left, result, InVariant);
          r.top = uint16_t(r.top - CellBytes);
          break;
        }
        static constexpr BinaryOperator typed[6] = {lessThan, lessOrEqual, equalTo,
                                                    greaterOrEqual, greaterThan, notEqual};
        BINARY(typed[op - opLessTyped]);
        break;
      }
      case opLess: BINARY(genericLessThan); break;
      case opLessEqual: BINARY(genericLessOrEqual); break;
      case opEqual: BINARY(genericEqualTo); break;
      case opGreaterEqual: BINARY(genericGreaterOrEqual); break;
      case opGreater: BINARY(genericGreaterThan); break;
      case opNotEqual: BINARY(genericNotEqual); break;
      case opIntegerDivide: BINARY(integerDivide); break;
      case opModulo: BINARY(modulo); break;
      case opPower: BINARY(power); break;
      case opConcatenate: BINARY(concatenate); break;
      case opImp: BINARY(logicalImp); break;
      case opEqv: BINARY(logicalEqv); break;
      case opXor: BINARY(logicalXor); break;
      case opOr: BINARY(logicalOr); break;
      case opAnd: BINARY(logicalAnd); break;
      case opIs:
        SAVE();
        isOperator(context);
        break;
      case opEngineValue:
        SAVE();
        engineValue(context);
        break;
      default:
        // Opcodes of later parts of the run time, and the invalid ones: internal error 51 with
        // (3, 1400 + opcode). An opcode above 215 is first skipped by its length entry.
        if (op >= OpcodeCount) pc += opcodeOperandBytes[op];
        UNBUILT(op);
    }
  }
#undef SAVE
#undef LOAD
#undef TOP
#undef SECOND
#undef PUSH
#undef JUMP_FROM
#undef UNBUILT
#undef BINARY
#undef UNARY
}

}  // namespace vkscript
