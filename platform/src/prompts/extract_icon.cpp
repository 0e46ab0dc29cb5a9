// ExtractIconA: the icons of a file, in the order of its icon groups.
#include <string>
#include "platform/result_codes.h"
#include "platform/user_prompts.h"
#include "../module_resources/module_resources_internal.h"
#include "../windows/module_images.h"

// Opens the file as a resource module, gathers its icon groups in resource order, and returns the
// icon of the group at index. Index UINT(-1) asks for the number of groups instead, returned in
// the handle's place, and 1 means the file has no icons.
extern "C" HICON ExtractIconA(HINSTANCE, LPCSTR file, UINT index) {
    if (!file || !*file) return nullptr;
    ResourceModule* m = resourceModuleOpen(vkres::dataFilePath(file).c_str());
    if (!m) return reinterpret_cast<HICON>(1);  // a file that holds no icons
    std::vector<ResourceEntry> groups;
    for (size_t i = 0; i < resourceCount(m); ++i) {
        ResourceEntry e;
        if (resourceAt(m, i, &e) && e.type == RT_GROUP_ICON) groups.push_back(e);
    }
    // With three groups, indexes 0 to 2 select one, and 3 leaves the result null.
    HICON icon = nullptr;
    if (groups.empty())
        icon = reinterpret_cast<HICON>(1);
    else if (index == UINT(-1))
        icon = reinterpret_cast<HICON>(static_cast<uintptr_t>(groups.size()));
    else if (index < groups.size())
        icon = vkwin::iconFromGroup(m, groups[index].data, groups[index].size, false,
                                    groups[index].named ? 0 : groups[index].id, false);
    resourceModuleClose(m);
    return icon;
}
