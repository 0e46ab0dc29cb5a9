// Resource modules: typed resources (strings, data, dialog templates, images) built by vkrc, read in place.
#pragma once
#include "platform/export.h"
#include <cstddef>
#include <cstdint>
#include <string_view>

// Resource types, with their usual numbers.
inline constexpr uint16_t RT_CURSOR = 1;
inline constexpr uint16_t RT_BITMAP = 2;
inline constexpr uint16_t RT_ICON = 3;
inline constexpr uint16_t RT_MENU = 4;
inline constexpr uint16_t RT_DIALOG = 5;
inline constexpr uint16_t RT_STRING = 6;
inline constexpr uint16_t RT_RCDATA = 10;
inline constexpr uint16_t RT_GROUP_CURSOR = 12;
inline constexpr uint16_t RT_GROUP_ICON = 14;

// Strings live in blocks of 16: string `id` is entry (id & 15) of the RT_STRING block (id >> 4) + 1.
inline constexpr uint32_t STRINGS_PER_BLOCK = 16;
constexpr uint32_t stringBlockOf(uint32_t id) { return (id >> 4) + 1; }

struct ResourceModule;

// Opens a module file and checks all of it. Null on failure: the error word is the file error
// (2, 3, 5...) or ERROR_BAD_FORMAT for a truncated or damaged module. Close with resourceModuleClose.
VKPLATFORM_API ResourceModule* resourceModuleOpen(const char* path);
// The same over bytes in memory; the bytes are copied, so the caller may free them at once.
VKPLATFORM_API ResourceModule* resourceModuleFromMemory(const void* data, size_t size);
// Null is allowed. Pointers and views handed out by the module die with it.
VKPLATFORM_API void resourceModuleClose(ResourceModule* module);

// The resource of `type` with integer `id`. Its bytes stay valid until the module is closed.
VKPLATFORM_API bool resourceFind(const ResourceModule* module, uint16_t type, uint32_t id, const uint8_t** data,
                                 size_t* size);
// The resource of `type` with a string name; names match ignoring case, as resource names do.
VKPLATFORM_API bool resourceFindNamed(const ResourceModule* module, uint16_t type, std::u16string_view name,
                                      const uint8_t** data, size_t* size);
// String `id` of the string table; false when its block or its entry is missing or empty.
VKPLATFORM_API bool resourceString(const ResourceModule* module, uint32_t id, std::u16string_view* text);

// One entry of a module's directory, for enumeration (names of a type, every id...).
struct ResourceEntry {
    uint16_t type = 0;
    bool named = false;
    uint32_t id = 0;           // when !named
    std::u16string_view name;  // when named
    const uint8_t* data = nullptr;
    size_t size = 0;
};
// Entries come in directory order: by type, integer ids ascending before names.
VKPLATFORM_API size_t resourceCount(const ResourceModule* module);
VKPLATFORM_API bool resourceAt(const ResourceModule* module, size_t index, ResourceEntry* entry);
