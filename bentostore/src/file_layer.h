// The small file layer of the storage library: wide names throughout; a null name or out-pointer
// does nothing and answers 0; a Win32 failure answers its mapped HRESULT.
#pragma once
#include "platform/storage.h"

inline constexpr int BEN_PLATFORM_NT = 35;
inline constexpr DWORD BEN_MAX_PATH_UNITS = 260;

int BenGetPlatformCode();
// The part after the last '\', '/' or ':' (the whole path when there is none).
const char16_t* BenFileNamePart(const char16_t* path);
HRESULT BenFullPathName(const char16_t* name, char16_t* out /* 260 units */);
// Makes a new empty file "~DFTxxxx.TMP" in the directory (or the temporary folder) and keeps it,
// so nobody else can take the name before it is opened.
HRESULT BenGetTempFileName(char16_t* out /* 260 units */, const char16_t* directory);
HRESULT BenCloseFileHandle(HANDLE handle);
HRESULT BenDeleteFile(const char16_t* name);
HRESULT BenFileExists(const char16_t* name);
HRESULT BenOpenFileRead(const char16_t* name, HANDLE* out);
HRESULT BenOpenFileWrite(const char16_t* name, HANDLE* out);
HRESULT BenReadFile(void* buffer, DWORD size, DWORD* count, HANDLE handle);
HRESULT BenMoveFile(const char16_t* oldName, const char16_t* newName);
// Replaces newName by oldName in one step.
HRESULT BenReplaceFile(const char16_t* oldName, const char16_t* newName);
HRESULT BenCheckFileName(const char16_t* name);
// The share mode of the open handler for an STGM mode.
DWORD BenShareModeOfStgm(DWORD mode);
