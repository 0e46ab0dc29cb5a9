// CoLoadLibrary: the COM base's way of loading a server library by file name.
#include "platform/com.h"
#include "platform/modules.h"

extern "C" HINSTANCE CoLoadLibrary(LPOLESTR fileName, BOOL /*autoFree*/) {
    if (!fileName) return nullptr;
    return LoadLibraryW(fileName);
}
