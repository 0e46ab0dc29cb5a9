// Records the statement generators add to a procedure: labels as kind-13 records in its label
// table (placed ones hold their code position, and the jumps that reached them before they were
// placed are patched to it), and the nameless hidden variable of a With block.
#include "codegen_fixture.h"

#include "module/module_records.h"
#include "runtime/opcodes.h"

namespace vkscript::testing {
namespace {

class StatementRecords : public CodegenTest {
protected:
    const SymbolTable* labelsOf(const std::string& procedure) {
        return reinterpret_cast<const SymbolTable*>(program->dataArea + recordOf(procedure) + ProcedureLabels);
    }
    std::string nameOf(const uint8_t* record) {
        uint16_t name = readWord(record + HeadName);
        std::u16string text(nameText(&program->nameTable, name), nameLength(&program->nameTable, name));
        return textOf(text.c_str());
    }
    // The code position a jump operand at `operand` leads to.
    uint16_t targetOf(uint16_t operand) {
        return static_cast<uint16_t>(operand + 2 + readWord(program->codeArea + operand));
    }
};

TEST_F(StatementRecords, EachProcedureKeepsItsPlacedLabelsInItsOwnTable) {
    ASSERT_EQ(compile("Sub Main\n  GoTo Done\n  Print 1\nDone:\n  Print 2\nBack:\n  If 0 Then GoTo Back\nEnd Sub\n"
                      "Sub Other\nDone:\nEnd Sub\n"),
              status::ok)
        << diagnosticsText();
    const SymbolTable* labels = labelsOf("Main");
    EXPECT_EQ(labels->count, 2);
    std::vector<std::string> names;
    for (uint8_t* r = nextSymbolRecord(labels, program->dataArea, nullptr); r;
         r = nextSymbolRecord(labels, program->dataArea, r)) {
        EXPECT_EQ(readWord(r + HeadKind), RecordLabel);
        EXPECT_EQ(readWord(r + HeadFlags) & SymbolDeclaredOnly, 0) << "a placed label is no longer pending";
        EXPECT_EQ(recordSize(program, static_cast<uint16_t>(r - program->dataArea)), 16);
        names.push_back(nameOf(r));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DONE", "BACK"}));
    EXPECT_EQ(labelsOf("Other")->count, 1);

    // The forward GoTo was patched to the position the record holds: the marker of `Print 2`.
    uint16_t start = recordWord(program, recordOf("Main"), ProcedureCodePosition);
    ASSERT_EQ(program->codeArea[start + 3], opJump);
    uint16_t done = readWord(program->dataArea + labels->first + 12);
    EXPECT_EQ(targetOf(static_cast<uint16_t>(start + 4)), done);
    EXPECT_EQ(program->codeArea[done], opStatement);
}

TEST_F(StatementRecords, JumpsBothWaysRunToTheirLabels) {
    EXPECT_EQ(runProgram("Sub Main\n  n = 0\nTop:\n  n = n + 1\n  If n < 3 Then GoTo Top\n  GoTo Out\n"
                         "  Print \"skipped\"\nOut:\n  Print n\nEnd Sub\n"),
              " 3 \n");
}

TEST_F(StatementRecords, AWithBlockKeepsItsObjectInAHiddenVariable) {
    ASSERT_EQ(compile("Sub Main\n  Dim o\n  With o\n  End With\nEnd Sub\n"), status::ok) << diagnosticsText();
    const auto* locals = reinterpret_cast<const SymbolTable*>(program->dataArea + recordOf("Main") + ProcedureLocals);
    ASSERT_EQ(locals->count, 2);
    const uint8_t* hidden = program->dataArea + locals->last;
    EXPECT_EQ(readWord(hidden + HeadKind), RecordVariable);
    EXPECT_EQ(readWord(hidden + HeadName), NoName);
    EXPECT_EQ(readWord(hidden + HeadFlags) & SymbolHidden, SymbolHidden);
    EXPECT_EQ(readWord(hidden + HeadFlags) & StorageClassMask, StorageLocal);
    EXPECT_EQ(readWord(hidden + VariableStorage), 16) << "one cell after the local o";
}

// Every record the compile adds has the size its kind tells, so the data area walks from offset 4
// record by record to its used size.
TEST_F(StatementRecords, TheDataAreaWalksRecordByRecord) {
    ASSERT_EQ(compile("Dim d()\nDim f(3) As Long\nSub S(p(), q)\n  Dim l()\nHere:\n  With q\n  End With\n"
                      "  For i = 1 To 2\n  Next\n  ReDim r(2)\n  GoTo Here\nEnd Sub\n"),
              status::ok)
        << diagnosticsText();
    uint16_t at = 4;
    int records = 0;
    while (at < program->dataSize) {
        uint16_t size = recordSize(program, at);
        ASSERT_NE(size, 0) << "kind " << recordKind(program, at) << " at " << at;
        at = static_cast<uint16_t>(at + size);
        ++records;
    }
    EXPECT_EQ(at, program->dataSize);
    EXPECT_GT(records, 8);
}

}  // namespace
}  // namespace vkscript::testing
