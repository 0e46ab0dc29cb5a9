// The sub-operations of opcode 5 (file statements and file functions): one table the compiler,
// the interpreter and the instruction walkers share, with each one's operand and result counts.
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"
#include "runtime/value.h"

namespace vkscript {

namespace file_op {
// Sub-codes: a stored format (module images); never renumber.
enum : uint8_t {
    Open = 0,
    Close = 1,
    CloseAll = 2,
    PrintLine = 3,  // count byte
    Print = 4,      // count byte; the line goes on
    Write = 5,      // count byte
    Put = 6,
    Width = 7,
    LineInput = 8,
    Seek = 9,
    Lock = 10,
    Unlock = 11,
    Name = 12,
    Kill = 13,
    MkDir = 14,
    RmDir = 15,
    ChDir = 16,
    ChDrive = 17,
    Get = 18,
    InputList = 19,  // count byte
    FileCopy = 20,
    SetAttr = 21,
    Eof = 22,
    Lof = 23,
    Loc = 24,
    Position = 25,  // the Seek function
    FreeFile = 26,
    FileAttr = 27,
    InputChars = 28,  // Input$
    InputBytes = 29,  // InputB$
    CurDir = 30,
    Dir = 31,
    GetAttr = 32,
    FileLen = 33,
    FileDateTime = 34,
    CurrentDrive = 35,
    Count = 36,
};
}  // namespace file_op

// A routine gets the first of its operand cells (or the top result cell when it has none) and
// answers 0, 51 for internal error 51 (3, 800 + sub-code), or a run-time error number.
using FileRoutine = uint16_t (*)(ExecContext* context, Value* first);

struct FileOperationInfo {
    uint8_t operands;   // cells taken (the count-byte forms: the number, the items follow)
    uint8_t results;    // cells left
    uint8_t countByte;  // 1 when a count byte follows the sub-code
    FileRoutine routine;
};
extern const FileOperationInfo fileOperationTable[file_op::Count];

// Runs the sub-operation whose sub-code pc points at; answers the byte after it and its operands.
const uint8_t* runFileOperation(ExecContext* context, const uint8_t* pc);

// Internal error 51 with (3, 800 + the sub-code running).
[[noreturn]] void raiseFileInternalError(Engine* engine);

}  // namespace vkscript
