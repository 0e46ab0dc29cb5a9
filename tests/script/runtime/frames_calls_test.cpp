// Call frames: binding by value and by reference, results, module initialisation order, stack
// limits, callee kinds, host arguments and the unwinding of suspended frames.
#include <cstring>

#include "runtime/exec_context.h"
#include "core/error_ids.h"
#include "runtime/runtime_services.h"
#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

// Assembles symbol records and instructions by hand, runs them and checks results, error numbers
// and the state left in the context. A procedure's record is created with the current code
// position, so it has to be made just before its instructions are emitted. Tests then start the
// code through the fixture or through the runtime's own entry points; the host callback inspects a
// run while it is stopped, and the list of seen requests shows which errors were reported. Many
// tests end by checking that no frame is open and that the module is not in use.
constexpr uint8_t VInteger = 2, VLong = 3;
// Declarations number the types differently from the scalar instructions: Integer is 1 in a record
// but 2 as an instruction operand, Long 2 but 3. Mixing the two sets would silently select another
// type.
constexpr uint16_t CInteger = 1, CLong = 2;

using FrameTest = RuntimeTest;

// Takes a byte offset into the variable area, not a record, so callers convert with
// records->storage first. Copying the bytes avoids any demand on alignment.
int16_t moduleInteger(Module* m, uint16_t storage) {
  int16_t v;
  std::memcpy(&v, m->variableArea + storage, 2);
  return v;
}

// Sub Bump(x As Integer): x = x + 1 -- by reference: the caller's variable changes.
class BindingTest : public FrameTest {
 protected:
  // Bump's code is emitted before that of any test, so each MAIN starts after it.
  void SetUp() override {
    FrameTest::SetUp();
    bump = records->procedure(u"BUMP", RecordSub, code->position(), {{u"X", CInteger}}, {});
    // The reference is pushed first and the new value above it, which is the order opAssign takes
    // them in.
    code->op(opRefArgument, {records->parameter(bump, 0)}).op(opPushArgument, {records->parameter(bump, 0)})
        .op(opPushIntegerOne).op(opAdd).op(opAssign).op(opEndProcedure);
    counter = records->moduleVariable({u"COUNTER", CInteger});
    // Long where Bump expects Integer, for the test of a mismatched reference.
    longCounter = records->moduleVariable({u"WIDE", CLong});
  }
  uint16_t bump = 0, counter = 0, longCounter = 0;
};

// Two calls take the counter from 0 to 1 to 2, so the second call also sees what the first one
// wrote.
TEST_F(BindingTest, ByReferenceArgumentChangesTheCallersVariable) {
  uint16_t main = records->procedure(u"MAIN", RecordSub, code->position(), {}, {});
  code->op(opFrameProcedure, {bump}).op(opRefModuleVariable, {counter}).op(opCallBound)
      .op(opFrameProcedure, {bump}).op(opRefModuleVariable, {counter}).op(opCallBound)
      .op(opEndProcedure);
  ASSERT_EQ(run(main), RunOk);
  EXPECT_EQ(moduleInteger(module, records->storage(counter)), 2);
}

TEST_F(BindingTest, ExpressionGivenForAReferenceIsACopy) {
  uint16_t main = records->procedure(u"MAIN", RecordSub, code->position(), {}, {});
  // Pushes the value where the test above pushes a reference. Bump then increments a temporary and
  // the variable stays 0.
  code->op(opFrameProcedure, {bump}).op(opPushModuleVariable, {counter}).op(opCallBound)
      .op(opEndProcedure);
  ASSERT_EQ(run(main), RunOk);
  EXPECT_EQ(moduleInteger(module, records->storage(counter)), 0);
}

// A reference is not converted to the parameter's type: binding a Long variable to an Integer
// parameter raises error 13.
TEST_F(BindingTest, ReferenceToAnotherTypeIsATypeMismatch) {
  uint16_t main = records->procedure(u"MAIN", RecordSub, code->position(), {}, {});
  code->op(opStatement, {4}).op(opFrameProcedure, {bump}).op(opRefModuleVariable, {longCounter})
      .op(opCallBound).op(opEndProcedure);
  EXPECT_EQ(run(main), RunUntrappedError);
  // The only request the host saw is the report of the untrapped error.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 13);
}

TEST_F(BindingTest, ByValueArgumentIsConvertedToTheParameterType) {
  uint16_t half = records->procedure(u"HALF", RecordFunction, code->position(),
                                     {{u"X", uint16_t(CLong | DeclaredByValue)}}, {}, CLong);
  // Slot 0 is the function's result and slot 1 its first argument. The body returns the argument
  // unchanged, so the result shows just what the binding did to it.
  code->op(opRefArgumentScalar, {VLong, 0}).op(opPushArgumentScalar, {VLong, 1}).op(opStoreScalar, {VLong})
      .op(opEndProcedure);
  uint16_t main = records->procedure(u"MAIN", RecordFunction, code->position(), {}, {}, CLong);
  // The reference to MAIN's result is pushed before the call, so that the returned value lands
  // above it and the store finds both. The Integer -300 becomes a Long on its way into the
  // parameter.
  code->op(opRefArgumentScalar, {VLong, 0}).op(opFrameProcedure, {half}).op(opPushInteger16, {-300})
      .op(opCallBound).op(opStoreScalar, {VLong}).op(opEndProcedure);
  ASSERT_EQ(run(main), RunOk);
  EXPECT_EQ(result().payload.longValue, -300);
}

// Pushing a Variant that holds an Integer gives 0x8002; an Integer variable gives 2.
TEST_F(FrameTest, VariantValuesCarryInVariant) {
  uint16_t variant = records->moduleVariable({u"V", 0});
  uint16_t integer = records->moduleVariable({u"I", CInteger});
  uint16_t main = records->procedure(u"MAIN", RecordSub, code->position(), {}, {});
  // The break comes while both pushed values are still on the stack; the two drops then empty it
  // before the end.
  code->op(opRefModuleVariable, {variant}).op(opPushInteger8, {5}).op(opAssign)
      .op(opPushModuleVariable, {variant}).op(opPushModuleVariable, {integer}).op(opDebugBreak)
      .op(opDrop).op(opDrop).op(opEndProcedure);
  uint16_t types[2] = {};
  answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
    auto* c = static_cast<ExecContext*>(record);
    // Cell 0 is the top, the Integer variable pushed last; the Variant's value lies one below it.
    types[0] = stackCellFromTop(c, 1)->type;
    types[1] = stackCellFromTop(c, 0)->type;
    return 0;
  };
  // Flags of 0 leave out RunNoHostEvents, so the debug break reaches the callback.
  ASSERT_EQ(run(main, {}, 0), RunOk);
  // 0x8002 is the Integer type 2 with the bit 0x8000, which marks a value held in a Variant.
  EXPECT_EQ(types[0], 0x8002);
  EXPECT_EQ(types[1], 0x0002);
}

// Two copies of a String each hold their own reference (the fixture checks nothing is left).
TEST_F(FrameTest, DuplicatedStringsReleaseOneReferenceEach) {
  uint16_t text = records->name(u"twice");
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(), {}, {}, 0);
  // A function's result is its first local, so assigning to that record sets the return value.
  uint16_t resultRecord = recordWord(module, f, ProcedureFirstLocal);
  // The first copy is used up by the concatenation, giving "twicetwice"; the second is dropped
  // again, so one reference remains to be assigned.
  code->op(opRefArgument, {resultRecord}).op(opPushText, {text}).op(opDup).op(opConcatenate)
      .op(opDup).op(opDrop).op(opAssign).op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(textOf(result().payload.string), "twicetwice");
}

// The module's top-level code runs first, then its initializer, then the procedure.
TEST_F(FrameTest, TopLevelCodeAndInitializerRunFirst) {
  uint16_t trace = records->moduleVariable({u"TRACE", CInteger});
  uint16_t at = records->storage(trace);
  // Emits code that appends one decimal digit, so the final number spells out the order in which
  // the pieces ran.
  auto append = [&](int digit) {  // trace = trace * 10 + digit
    code->op(opRefModuleScalar, {VInteger, at}).op(opPushModuleScalar, {VInteger, at})
        .op(opPushInteger8, {10}).op(opMultiplyTyped).op(opPushInteger8, {digit}).op(opAddTyped)
        .op(opStoreScalar, {VInteger});
  };
  // Clearing this mark makes the run execute the top-level code first; left set, that code would
  // count as already done.
  module->flags &= uint16_t(~ModuleTopLevelDone);
  append(1);  // top-level code at position 0
  code->op(opEndProcedure);
  uint16_t init = records->procedure(u"INITIALIZE", RecordSub, code->position(), {}, {});
  append(2);
  code->op(opEndProcedure);
  uint16_t main = records->procedure(u"MAIN", RecordSub, code->position(), {}, {});
  append(3);
  code->op(opEndProcedure);
  module->initProcedure = init;
  ASSERT_EQ(run(main, {}, RunNoHostEvents), RunOk);
  // The steps are 0, 1, 12 and 123. A piece left out or run out of order would give another
  // number.
  EXPECT_EQ(moduleInteger(module, at), 123);
  EXPECT_EQ(module->flags & (ModuleTopLevelDone | ModuleInitialised),
            ModuleTopLevelDone | ModuleInitialised);
  ASSERT_EQ(run(main, {}, RunNoHostEvents), RunOk);
  // The second run executes MAIN alone: 123 * 10 + 3 = 1233.
  EXPECT_EQ(moduleInteger(module, at), 1233);
}

TEST_F(FrameTest, EvaluationRunKeepsTheTopInTheResultCell) {
  uint16_t position = code->position();
  code->op(opPushInteger16, {1234}).op(opEndProcedure);
  // Tests that start code without the fixture's run finish the code themselves before using its
  // address.
  code->finish();
  // The 8 is the number of stack cells the code asks for, and true keeps the top of the stack as
  // the result.
  ASSERT_EQ(runModuleCode(context(), module, module->codeArea + position, 8, true), RunOk);
  EXPECT_EQ(result().type, uint16_t(ValueType::Integer));
  EXPECT_EQ(result().payload.integer, 1234);
}

// Each level calls itself again with two more Variant locals and never returns, until the stack
// cannot take another frame.
TEST_F(FrameTest, RunawayRecursionRunsOutOfStackWith28) {
  uint16_t deep = records->procedure(u"DEEP", RecordSub, code->position(), {}, {{u"A", 0}, {u"B", 0}});
  code->op(opStatement, {1}).op(opFrameProcedure, {deep}).op(opCallBound).op(opEndProcedure);
  EXPECT_EQ(run(deep), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 28);
  // The error has unwound all the nested calls: no frame is open, the stack is empty and the
  // module's use count is back to 0.
  EXPECT_EQ(context()->regs.frameOffset, 0);
  EXPECT_EQ(context()->regs.top, 0);
  EXPECT_EQ(module->inUseCount, 0u);
}

// A procedure whose operand depth the stack cannot hold is refused at its entry from the host.
TEST_F(FrameTest, HostEntryWithoutRoomForTheProcedureRaises28) {
  // The 3000 is the operand depth written in the record. The body itself pushes nothing, so the
  // error can come only from the check at entry.
  uint16_t wide = records->procedure(u"WIDE", RecordSub, code->position(), {}, {}, 0, 3000);
  code->op(opEndProcedure);
  EXPECT_EQ(run(wide), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 28);
  EXPECT_EQ(context()->regs.frameOffset, 0);
  EXPECT_EQ(context()->regs.top, 0);
  EXPECT_EQ(module->inUseCount, 0u);
}

TEST_F(FrameTest, DeclaredButNotDefinedProcedureRaises35) {
  uint16_t later = records->procedure(u"LATER", RecordSub, 0, {}, {});
  // Marks the procedure as announced without a body. Building a frame for it or calling it then
  // raises error 35 and runs no code.
  setRecordWord(module, later, HeadFlags, uint16_t(SymbolPublic | SymbolDeclaredOnly));
  uint16_t main = records->procedure(u"MAIN", RecordSub, code->position(), {}, {});
  code->op(opFrameProcedure, {later}).op(opCallBound).op(opEndProcedure);
  EXPECT_EQ(run(main), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 35);
}

TEST_F(FrameTest, FrameForARecordThatIsNoProcedureIsAnInternalError) {
  uint16_t variable = records->moduleVariable({u"NOTPROC", 0});
  uint16_t main = records->procedure(u"MAIN", RecordSub, code->position(), {}, {});
  // The operand names a variable's record. It is refused as an internal error, so its words are
  // not read as those of a procedure.
  code->op(opFrameProcedure, {variable}).op(opEndProcedure);
  EXPECT_EQ(run(main), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].argumentText, "Internal error (3, 13)");
}

// A go-to handler's first instruction drops what the failed statement left, pending frames too.
TEST_F(FrameTest, HandlerDropsPendingFramesOfTheFailedStatement) {
  uint16_t g = records->procedure(u"G", RecordFunction, code->position(), {}, {}, CInteger);
  code->op(opEndProcedure);
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(), {}, {{u"H", 0}}, CInteger);
  // At the raise the stack holds a 1, an open frame for G and a 1 meant as its argument; G is
  // never called. Error 13 then leads to the handler, which has to clear all of this.
  code->op(opOnErrorGoto, {0, 0}).op(opEnterErrorHandler).op(opJump, {"handler"})
      .op(opStatement, {2}).op(opPushInteger8, {1}).op(opFrameProcedure, {g}).op(opPushInteger8, {1})
      .op(opPushInteger8, {13}).op(opRaise)
      .label("handler").op(opEnterErrorHandler).op(opDebugBreak)
      .op(opRefArgumentScalar, {VInteger, 0}).op(opPushErr).op(opStoreScalar, {VInteger}).op(opExitProcedure);
  // Starts at 1 so that the later check for 0 also proves that the break was reached.
  uint16_t topAtBreak = 0, floorAtBreak = 0, pending = 1;
  answer = [&](int32_t, uintptr_t, void* record) -> uint16_t {
    auto* c = static_cast<ExecContext*>(record);
    topAtBreak = c->regs.top;
    floorAtBreak = c->regs.stackFloor;
    pending = c->regs.pendingFrame;
    return 0;
  };
  ASSERT_EQ(run(f, {}, 0), RunOk);
  EXPECT_EQ(topAtBreak, floorAtBreak);
  EXPECT_EQ(pending, 0);
  // The handler runs on normally after the clean-up and returns Err, the 13 that was raised.
  EXPECT_EQ(result().payload.integer, 13);
}

// Host arguments: counted before anything is copied, and type-checked.
TEST_F(FrameTest, HostArgumentsAreCountedAndChecked) {
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(),
                                  {{u"A", uint16_t(CLong | DeclaredByValue)}}, {}, CLong);
  code->op(opRefArgumentScalar, {VLong, 0}).op(opPushArgumentScalar, {VLong, 1}).op(opStoreScalar, {VLong})
      .op(opEndProcedure);
  Value two[2] = {};
  setLong(two[0], 1);
  setLong(two[1], 2);
  // Two arguments for one parameter are refused with a status returned straight to the host, and
  // no frame is opened.
  EXPECT_EQ(run(f, {two[0], two[1]}), run_error::TooManyArguments);
  EXPECT_EQ(context()->regs.frameOffset, 0);
  // A host's Integer is not converted for a Long parameter, although a script's call does convert
  // a pushed Integer.
  Value wrong{};
  setInteger(wrong, 1);
  EXPECT_EQ(run(f, {wrong}), run_error::ArgumentHasWrongType);
  Value referenced{};
  setLong(referenced, 77);
  Value reference{};
  // A reference is accepted if the type behind the ByRef bit fits. The value is read through the
  // pointer, so the function returns 77.
  reference.type = uint16_t(ValueType::Long) | ByRef;
  reference.payload.ref.target = &referenced.payload;
  ASSERT_EQ(run(f, {reference}), RunOk);
  EXPECT_EQ(result().payload.longValue, 77);
  EXPECT_EQ(module->inUseCount, 0u);
}

// A context whose run was stopped keeps its frames; destroying it ends them, so its strings go
// and its module is no longer in use. So too for a context whose object ring could not be had.
TEST_F(FrameTest, DestroyingAStoppedContextEndsItsFrames) {
  uint16_t text = records->name(u"held by a local");
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {{u"T", 0}});
  // Stops while the local holds the string, so the abandoned frame owns something that has to be
  // released.
  code->op(opRefLocal, {records->local(s, 0)}).op(opPushText, {text}).op(opAssign).op(opDebugBreak)
      .op(opEndProcedure);
  code->finish();
  // Answering the debug break with 2 stops the run, and the same 2 comes back from
  // runProcedureByIndex.
  answer = [](int32_t request, uintptr_t, void*) -> uint16_t { return request == RequestDebugBreak ? 2 : 0; };
  for (bool withRing : {true, false}) {
    ExecContext* other = nullptr;
    ASSERT_EQ(engine->operations->createExecContext(engine, &other), status::ok);
    if (!withRing) {
      freeEngineBlock(engine, other->objectRing);
      // Cleared after the block is freed, so that destroying the context does not meet a pointer
      // to freed memory.
      other->objectRing = nullptr;
    }
    EXPECT_EQ(runProcedureByIndex(other, module, s, 0, nullptr, 0), 2);
    // The stopped run has not left its frame, so the module still counts as in use.
    EXPECT_EQ(module->inUseCount, 1u);
    // Unlink it again before it is freed.
    engine->lastContext = other->previousContext;
    engine->lastContext->nextContext = nullptr;
    // Ends the remaining frames and needs the context's memory to do so; the block itself is freed
    // only afterwards.
    destroyExecContext(other);
    freeEngineBlock(engine, other);
    EXPECT_EQ(module->inUseCount, 0u) << (withRing ? "with" : "without") << " an object ring";
  }
}

// Opcode 214: the statement number, procedure and module names of the running code.
TEST_F(FrameTest, EngineValueNamesTheRunningCode) {
  uint16_t f = records->procedure(u"WHO", RecordFunction, code->position(), {}, {}, 0);
  uint16_t resultRecord = recordWord(module, f, ProcedureFirstLocal);
  // Selector 3 gives the module name, 2 the procedure name and 1 the statement number, which the
  // concatenation turns into text: "TESTMODULE", "WHO" and "42".
  code->op(opStatement, {42}).op(opRefArgument, {resultRecord})
      .op(opPushInteger8, {3}).op(opEngineValue).op(opPushInteger8, {2}).op(opEngineValue)
      .op(opConcatenate).op(opPushInteger8, {1}).op(opEngineValue).op(opConcatenate)
      .op(opAssign).op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(textOf(result().payload.string), "TESTMODULEWHO42");
}

TEST_F(FrameTest, SteppingModeStopsAtEachNumberedStatement) {
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opStatement, {1}).op(opStatement, {2}).op(opEndProcedure);
  // Stepping is turned on in both the context and the engine, and the run is told to take the
  // engine's mode. Both are put back at the end of the test.
  context()->regs.mode = 1;
  engine->executionMode = 1;
  EXPECT_EQ(run(s, {}, RunTakeEngineMode), RunOk);
  // Two numbered statements give two step requests; the end of the procedure adds none.
  EXPECT_EQ(requestNumbers(), (std::vector<int32_t>{RequestStep, RequestStep}));
  engine->executionMode = 0;
  context()->regs.mode = 0;
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// Selector 2 asks for the procedure name. Top-level code has none and gets Null, marked as a
// Variant's value, rather than an empty text.
TEST_F(FrameTest, ModuleLevelCodeHasNoProcedureName) {
  uint16_t position = code->position();
  code->op(opPushInteger8, {2}).op(opEngineValue).op(opEndProcedure);
  code->finish();
  ASSERT_EQ(runModuleCode(context(), module, module->codeArea + position, 8, true), RunOk);
  EXPECT_EQ(result().type, uint16_t(ValueType::Null) | InVariant);
}

TEST_F(FrameTest, ModuleCodeNeedingMoreCellsThanTheStackHasRaises28) {
  uint16_t position = code->position();
  code->op(opEndProcedure);
  code->finish();
  // The cells are checked before the code runs: the body is a bare end, yet 5000 cells raise error
  // 28 and leave no frame behind.
  EXPECT_EQ(runModuleCode(context(), module, module->codeArea + position, 5000, false), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 28);
  EXPECT_EQ(context()->regs.frameOffset, 0);
}

// One row of the table: the record's kind and extra flags, whether the host calls it as an
// assignment, and the status expected back.
struct HostCallCase {
  const char* name;
  uint16_t kind;
  uint16_t flags;
  bool assignment;
  uint16_t status;
};

class HostCallTest : public RuntimeTest, public ::testing::WithParamInterface<HostCallCase> {};

// Which records the host may run, and in which form.
TEST_P(HostCallTest, RefusesWhatCannotBeRunThatWay) {
  const HostCallCase& c = GetParam();
  // The record is built as a real procedure with code that can run, and its kind is overwritten
  // below. A refusal therefore comes from the kind, the flags and the form of the call alone.
  uint16_t record = records->procedure(u"P", c.kind == RecordFunction ? RecordFunction : RecordSub,
                                       code->position(), {}, {}, 1);
  code->op(opEndProcedure);
  code->finish();
  setRecordWord(module, record, HeadKind, c.kind);
  setRecordWord(module, record, HeadFlags, uint16_t(SymbolPublic | c.flags));
  EXPECT_EQ(runProcedureForHost(context(), module, record, nullptr, 0, nullptr, c.assignment), c.status);
  // Holds for the accepted calls as well as the refused ones.
  EXPECT_EQ(context()->regs.frameOffset, 0);
}

// A property record stands for one half, reading or assigning, and can be run only in the matching
// form; a Sub cannot be assigned to. The row's name becomes part of the test's name, so names must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Records, HostCallTest,
    ::testing::Values(HostCallCase{"Function", RecordFunction, 0, false, RunOk},
                      HostCallCase{"DeclaredOnly", RecordSub, SymbolDeclaredOnly, false, status::notCallable},
                      HostCallCase{"SubAssigned", RecordSub, 0, true, status::notCallable},
                      HostCallCase{"PropertyReadAsAssignment", RecordProperty, 0, true, status::notCallable},
                      HostCallCase{"PropertyAssignAsRead", RecordProperty, PropertyAssignHalf, false,
                                   status::notCallable},
                      HostCallCase{"PropertyAssigned", RecordProperty, PropertyAssignHalf, true, RunOk},
                      HostCallCase{"Variable", RecordVariable, 0, false, status::notCallable}),
    [](const ::testing::TestParamInfo<HostCallCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// Type Point: X As Integer, Y As Integer. Dim P As Point: P.Y = 42: F = P.Y + P.X
TEST_F(FrameTest, UserTypeMembersAreReachedThroughTheRecordReference) {
  uint16_t point = allocModuleRecord(module, 84, 3);
  setRecordWord(module, point, HeadKind, RecordUserType);
  // Two Integers of 2 bytes each.
  setRecordWord(module, point, TypeStorageSize, 4);
  uint16_t members[2];
  const char16_t* names[2] = {u"X", u"Y"};
  for (int i = 0; i < 2; ++i) {
    members[i] = allocModuleRecord(module, 16, 3);
    // The table's address is worked out from the data area after each allocation, so it does not
    // rely on that area staying where it was.
    auto* table = reinterpret_cast<SymbolTable*>(module->dataArea + point + TypeMembers);
    insertSymbolRecord(table, module->dataArea, members[i], hashName(names[i], 1), RecordVariable,
                       StorageMember);
    setRecordWord(module, members[i], HeadName, records->name(names[i]));
    setRecordWord(module, members[i], HeadType, CInteger);
    // X is at offset 0 and Y at offset 2 within the variable's storage.
    setRecordWord(module, members[i], VariableStorage, uint16_t(2 * i));
  }
  uint16_t p = records->moduleVariable({u"P", uint16_t(CompileTypeObject | DeclaredUserType)});
  // Links the variable to its type record, by which P is known as a Point.
  setRecordWord(module, p, VariableTypeRecord, point);
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(), {}, {}, CInteger);
  // The first line is P.Y = 42. The rest adds P.Y and P.X, reading one through each of the two
  // member instructions; X was never set, so the sum is 42 + 0.
  code->op(opPushModuleVariable, {p}).op(opRefObjectMember, {members[1]}).op(opPushInteger8, {42})
      .op(opStoreScalar, {VInteger})
      .op(opRefArgumentScalar, {VInteger, 0})
      .op(opPushModuleVariable, {p}).op(opPushObjectMemberA, {members[1]})
      .op(opPushModuleVariable, {p}).op(opPushObjectMemberB, {members[0]})
      .op(opAddTyped).op(opStoreScalar, {VInteger}).op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 42);
  // Y lies 2 bytes into P's own storage, so the assignment reached the variable and not a copy.
  EXPECT_EQ(moduleInteger(module, uint16_t(records->storage(p) + 2)), 42);
}

// Opcode 78 wants a live object in the variable: Nothing gives 91, anything else 183.
TEST_F(FrameTest, ObjectOfVariableRefusesWhatIsNoLiveObject) {
  uint16_t v = records->moduleVariable({u"V", 0});
  // Points at the variable's cell in the module, so that the test can give it a type directly
  // without running an assignment.
  Value* held = reinterpret_cast<Value*>(module->variableArea + records->storage(v));
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opStatement, {1}).op(opPushObjectOfVariable, {v}).op(opDrop).op(opEndProcedure);
  struct {
    uint16_t type;
    uint16_t error;
  } cases[] = {{uint16_t(ValueType::Object), 91}, {uint16_t(ValueType::Integer), 183},
               {uint16_t(ValueType::ScriptObject), 91}};
  for (auto c : cases) {
    // Emptied for each case, since each run is expected to add exactly one report.
    seen.clear();
    held->type = c.type;
    // A zero payload means no object for the two object types, which gives 91. The Integer is
    // refused for its type, with 183.
    held->payload.bits = 0;
    EXPECT_EQ(run(s), RunUntrappedError);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].errorNumber, c.error) << c.type;
  }
  // Leaves the variable empty again and not marked as an object.
  held->type = 0;
}

}  // namespace
}  // namespace vkscript::testing
