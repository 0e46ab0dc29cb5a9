// The routines of the file sub-operations, each (context, first operand cell) -> 0 or an error
// number; the table of file_operations.cpp holds them by sub-code.
#pragma once
#include <cstdint>

#include "runtime/file_table.h"

namespace vkscript {

// The result of a file function replaces its first operand cell.
void setFileResult(ExecContext* context, Value* cell, const Value& result);

// Open, Close, positions and state (file_state.cpp).
uint16_t fileOpenRoutine(ExecContext* context, Value* first);
uint16_t fileCloseRoutine(ExecContext* context, Value* first);
uint16_t fileCloseAllRoutine(ExecContext* context, Value* first);
uint16_t fileWidthRoutine(ExecContext* context, Value* first);
uint16_t fileSeekRoutine(ExecContext* context, Value* first);
uint16_t fileLockRoutine(ExecContext* context, Value* first);
uint16_t fileUnlockRoutine(ExecContext* context, Value* first);
uint16_t fileEofRoutine(ExecContext* context, Value* first);
uint16_t fileLengthRoutine(ExecContext* context, Value* first);
uint16_t fileLocRoutine(ExecContext* context, Value* first);
uint16_t filePositionRoutine(ExecContext* context, Value* first);
uint16_t freeFileRoutine(ExecContext* context, Value* first);
uint16_t fileAttrRoutine(ExecContext* context, Value* first);

// Text transfer (file_text.cpp).
void filePrint(ExecContext* context, Value* number, uint16_t count, bool continueLine, bool writeMode);
void fileInputList(ExecContext* context, Value* number, uint16_t count);
uint16_t fileLineInputRoutine(ExecContext* context, Value* first);
uint16_t fileInputCharsRoutine(ExecContext* context, Value* first);
uint16_t fileInputBytesRoutine(ExecContext* context, Value* first);

// Binary records (file_records.cpp).
uint16_t filePutRoutine(ExecContext* context, Value* first);
uint16_t fileGetRoutine(ExecContext* context, Value* first);

// File names and folders (file_system.cpp).
uint16_t changeFolderRoutine(ExecContext* context, Value* first);
uint16_t changeDriveRoutine(ExecContext* context, Value* first);
uint16_t currentFolderRoutine(ExecContext* context, Value* first);
uint16_t currentDriveRoutine(ExecContext* context, Value* first);
uint16_t makeFolderRoutine(ExecContext* context, Value* first);
uint16_t removeFolderRoutine(ExecContext* context, Value* first);
uint16_t killRoutine(ExecContext* context, Value* first);
uint16_t renameRoutine(ExecContext* context, Value* first);
uint16_t fileCopyRoutine(ExecContext* context, Value* first);
uint16_t getAttrRoutine(ExecContext* context, Value* first);
uint16_t setAttrRoutine(ExecContext* context, Value* first);
uint16_t fileLenRoutine(ExecContext* context, Value* first);
uint16_t fileDateTimeRoutine(ExecContext* context, Value* first);
uint16_t dirRoutine(ExecContext* context, Value* first);

}  // namespace vkscript
