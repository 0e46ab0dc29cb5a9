// Container handlers over the platform's file calls, for tests on real files.
#pragma once
#include <string>
#include "casklib/casklib.h"
#include "platform/files.h"

struct TestFileRef {
    std::string path;
    bool create = false;
    bool writable = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

CMWHandler testFileMetahandler(const char* typeName, const char* operationName);
inline constexpr const char* kFileType = "Platform File Container";
