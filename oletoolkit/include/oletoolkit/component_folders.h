// Where the toolkit finds its companion libraries: the program's or the toolkit's folder, then the
// component folders named in the registry, then the normal library search. Also the platform word
// and two small file and string helpers.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/registry.h"

// One folder to look in: the path and where a file name goes in it.
struct OmxCandidateFolder {
    BOOL valid;
    char path[264];
    char* namePos;
};
inline constexpr int kOmxCandidateCount = 4;

OMX_API int OmxReadComponentPath(const char* valueName, HKEY key, char* out, int size);
// Fills candidates 2 to 4 (indexes 1 to 3) from the registry; how many were found.
OMX_API int OmxGetComponentDirs(OmxCandidateFolder* candidates);
OMX_API BOOL OmxGetProgramDir(char* out, int size, char** namePos);
OMX_API void OmxLocateComponent(const char* fileName, char* out);
OMX_API HMODULE OmxLoadLibrary(const char* fileName, DWORD* error);
OMX_API HMODULE OmxLoadComponent(const char* fileName);

OMX_API int OmxReadLanguageDllPath(const char* valueName, HKEY key, char* out, int size);
OMX_API int OmxGetLanguageDllDirs(OmxCandidateFolder* candidates);
OMX_API BOOL OmxGetToolkitDir(char* out, int size, char** namePos);
OMX_API BOOL OmxFindLanguageDll(OmxCandidateFolder* candidates, int* index, const char* language);

// 16 on Win32s, 35 on NT, 95 on Windows 95 and when the version query fails.
OMX_API void OmxGetPlatform(int* word);
// Whether file locking works (always on NT).
OMX_API BOOL CheckShare();
OMX_API BOOL OmxFileExists(const char* name);
OMX_API const char* OmxFindLastChar(const char* text, char c);

// The platform word computed when the library is loaded.
OMX_API int OmxPlatformWord();
