// The dispatcher of opcode 5 and its table of sub-operations.
#include "runtime/file_operations.h"

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/file_routines.h"
#include "runtime/interpreter.h"

namespace vkscript {

namespace {

// The sub-code running, for internal error 51's numbers (one engine runs at a time).
uint8_t runningSubCode = 0;

constexpr FileOperationInfo counted{1, 0, 1, nullptr};

}  // namespace

const FileOperationInfo fileOperationTable[file_op::Count] = {
    {4, 0, 0, fileOpenRoutine},        // 0 Open: name, mode word, number, record length
    {1, 0, 0, fileCloseRoutine},       // 1 Close: number (Empty: all)
    {0, 0, 0, fileCloseAllRoutine},    // 2 Reset
    counted,                           // 3 Print #
    counted,                           // 4 Print # ending with a separator
    counted,                           // 5 Write #
    {3, 0, 0, filePutRoutine},         // 6 Put: number, position, value
    {2, 0, 0, fileWidthRoutine},       // 7 Width #: number, width
    {2, 0, 0, fileLineInputRoutine},   // 8 Line Input #: number, target
    {2, 0, 0, fileSeekRoutine},        // 9 Seek: number, position
    {3, 0, 0, fileLockRoutine},        // 10 Lock: number, start, end
    {3, 0, 0, fileUnlockRoutine},      // 11 Unlock
    {2, 0, 0, renameRoutine},          // 12 Name: old, new
    {1, 0, 0, killRoutine},            // 13 Kill
    {1, 0, 0, makeFolderRoutine},      // 14 MkDir
    {1, 0, 0, removeFolderRoutine},    // 15 RmDir
    {1, 0, 0, changeFolderRoutine},    // 16 ChDir
    {1, 0, 0, changeDriveRoutine},     // 17 ChDrive
    {3, 0, 0, fileGetRoutine},         // 18 Get: number, position, target
    counted,                           // 19 Input #
    {2, 0, 0, fileCopyRoutine},        // 20 FileCopy: source, destination
    {2, 0, 0, setAttrRoutine},         // 21 SetAttr: name, attributes
    {1, 1, 0, fileEofRoutine},         // 22 EOF
    {1, 1, 0, fileLengthRoutine},      // 23 LOF
    {1, 1, 0, fileLocRoutine},         // 24 Loc
    {1, 1, 0, filePositionRoutine},    // 25 Seek()
    {0, 1, 0, freeFileRoutine},        // 26 FreeFile
    {2, 1, 0, fileAttrRoutine},        // 27 FileAttr: number, which
    {2, 1, 0, fileInputCharsRoutine},  // 28 Input$: count, number
    {2, 1, 0, fileInputBytesRoutine},  // 29 InputB$: count, number
    {1, 1, 0, currentFolderRoutine},   // 30 CurDir$: drive (Empty: the current one)
    {2, 1, 0, dirRoutine},             // 31 Dir$: pattern, attributes (each may be Empty)
    {1, 1, 0, getAttrRoutine},         // 32 GetAttr
    {1, 1, 0, fileLenRoutine},         // 33 FileLen
    {1, 1, 0, fileDateTimeRoutine},    // 34 FileDateTime
    {0, 1, 0, currentDriveRoutine},    // 35 the current drive
};

[[noreturn]] void raiseFileInternalError(Engine* engine) { raiseInternalError(engine, 3, 800u + runningSubCode); }

void setFileResult(ExecContext* context, Value* cell, const Value& result) {
    releaseOperandCell(context->engine, cell);
    *cell = result;
}

const uint8_t* runFileOperation(ExecContext* context, const uint8_t* pc) {
    Engine* engine = context->engine;
    uint8_t sub = *pc++;
    runningSubCode = sub;
    if (sub >= file_op::Count) raiseInternalError(engine, 3, 800u + sub);
    const FileOperationInfo& info = fileOperationTable[sub];
    if (info.countByte) {
        uint8_t count = *pc++;
        Value* number = stackCellFromTop(context, count);
        if (sub == file_op::InputList) {
            fileInputList(context, number, count);
        } else {
            checkRestriction(engine, RestrictWriting);
            filePrint(context, number, count, sub == file_op::Print, sub == file_op::Write);
            count = 0;  // printItems took the items
        }
        popCells(context, count + 1u);
        return pc;
    }
    Value* first;
    if (info.operands) {
        first = stackCellFromTop(context, info.operands - 1u);
    } else {
        // Result cells start Empty, so that a raise before the routine stores one unwinds
        // nothing it does not own.
        ensureStackRoom(context, info.results);
        for (uint8_t i = 0; i < info.results; ++i) setEmpty(*pushCell(context));
        first = topCell(context);
    }
    uint16_t answer = info.routine(context, first);
    if (answer == run_error::InternalError) raiseInternalError(engine, 3, 800u + sub);
    if (answer) raiseError(engine, answer);
    if (info.results < info.operands) popCells(context, uint32_t(info.operands - info.results));
    return pc;
}

}  // namespace vkscript
