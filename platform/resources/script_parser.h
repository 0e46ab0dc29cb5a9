// Reads the statements of one resource script into a resource set.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include "resource_set.h"

namespace vkrc {

// Reads a file a script names (already resolved against the script's folder); throws ScriptError
// with the given place when it cannot.
using FileReader = std::function<std::vector<uint8_t>(const std::string& path, const SourcePlace& place)>;

// The reader of real files; it remembers every file it read, for the dependency list.
FileReader diskFileReader(std::vector<std::string>* readFiles);

void parseScript(ResourceSet& set, const std::string& file, std::string_view source, const FileReader& readFile);

}  // namespace vkrc
