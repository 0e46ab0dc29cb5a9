// The three small tables of the Open statement, kept once for the engine that builds open values
// and the host file service that reads them: the default access of each mode, the mode and access
// pairs allowed, and the open value (file_open) of each access and each lock kind.
#pragma once
#include <cstdint>

#include "vkscript/host_services.h"

namespace vkscript::file_mode {

// Bits 0-3 of an open file's mode word.
inline constexpr uint16_t random = 1;
inline constexpr uint16_t binary = 2;
inline constexpr uint16_t input = 3;
inline constexpr uint16_t output = 4;
inline constexpr uint16_t append = 5;
inline constexpr uint16_t modeMask = 0x000F;

// Bits 4-7: access.
inline constexpr uint16_t readAccess = 0x10;
inline constexpr uint16_t writeAccess = 0x20;
inline constexpr uint16_t readWriteAccess = 0x30;
inline constexpr uint16_t accessMask = 0x00F0;

// Bits 8-11: lock kind (lockDefault when the statement names none).
inline constexpr uint16_t lockDefault = 0x100;
inline constexpr uint16_t lockShared = 0x200;
inline constexpr uint16_t lockWrite = 0x300;
inline constexpr uint16_t lockReadWrite = 0x400;
inline constexpr uint16_t lockRead = 0x500;
inline constexpr uint16_t lockMask = 0x0F00;

// The access a mode takes when the statement names none (Random and Binary: 0, they try the
// sequence of readWrite, write and read).
constexpr uint16_t defaultAccess(uint16_t mode) {
    switch (mode) {
        case input:
            return readAccess;
        case output:
        case append:
            return writeAccess;
        default:
            return 0;
    }
}

// Whether a mode may be opened with an access.
constexpr bool accessAllowed(uint16_t mode, uint16_t access) {
    switch (mode) {
        case input:
            return access == readAccess;
        case output:
            return access == writeAccess;
        case append:
            return access == writeAccess || access == readWriteAccess;
        case random:
        case binary:
            return access == readAccess || access == writeAccess || access == readWriteAccess;
        default:
            return false;
    }
}

// The open value of an access; -1 for none.
constexpr int32_t openValueOfAccess(uint16_t access) {
    switch (access) {
        case readAccess:
            return file_open::read;
        case writeAccess:
            return file_open::write;
        case readWriteAccess:
            return file_open::readWrite;
        default:
            return -1;
    }
}

// The sharing part of the open value of a lock kind; -1 for an unknown kind. Without a lock
// clause others may read and write (the engine itself refuses a second Open for Output or
// Append of an open file).
constexpr int32_t openValueOfLock(uint16_t lock) {
    switch (lock) {
        case lockDefault:
            return 0;
        case lockShared:
            return file_open::shareDenyNone;
        case lockWrite:
            return file_open::shareDenyWrite;
        case lockReadWrite:
            return file_open::shareExclusive;
        case lockRead:
            return file_open::shareDenyRead;
        default:
            return -1;
    }
}

// Random and Binary files opened without an access try these open values in order, each with
// its retry (+ create), and record the access and lock kind of the one that opened.
struct AutomaticOpen {
    int32_t openValue;
    uint16_t access;
    uint16_t lock;
};
inline constexpr AutomaticOpen automaticOpens[3] = {
    {file_open::readWrite + file_open::shareExclusive, readWriteAccess, lockReadWrite},  // 18
    {file_open::write + file_open::shareDenyWrite, writeAccess, lockWrite},              // 33
    {file_open::read + file_open::shareDenyWrite, readAccess, lockDefault},              // 32
};
static_assert(automaticOpens[0].openValue == 18 && automaticOpens[1].openValue == 33 &&
              automaticOpens[2].openValue == 32);

// FileCopy's two opens: the source for reading, the destination created for writing.
inline constexpr int32_t copySourceOpen = file_open::read + file_open::shareDenyWrite;  // 32
inline constexpr int32_t copyTargetOpen = file_open::write + file_open::create;         // 5
static_assert(copySourceOpen == 32 && copyTargetOpen == 5);

}  // namespace vkscript::file_mode
