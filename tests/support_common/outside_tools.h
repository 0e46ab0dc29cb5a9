// Running the outside tools that interoperability tests compare with (Debian's python3 and its
// olefile module, libgsf's tools and its Python bindings): a command's output and whether a probe succeeds.
#pragma once
#include <cstdio>
#include <string>

inline std::string runCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

inline bool commandSucceeds(const std::string& probe) {
    int status = -1;
    runCommand(probe, &status);
    return status == 0;
}

// The python that has olefile, or "" when none has.
inline std::string pythonWithOlefile() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (commandSucceeds(std::string(python) + " -c 'import olefile'")) return python;
    }
    return {};
}

// The python whose GObject bindings load libgsf, or "" when none does.
inline std::string pythonWithGsf() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (commandSucceeds(std::string(python) +
                            " -c 'import gi; gi.require_version(\"Gsf\", \"1\"); from gi.repository import Gsf'"))
            return python;
    }
    return {};
}
