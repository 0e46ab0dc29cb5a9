// The test host's replacements: in-memory resource modules, a request recorder, a fixed clock
// and a recording launcher over the reference host's other services.
#include "vkhost/test_host.h"
#include <cstdio>
#include "platform/modules.h"
#include "platform/resources.h"
#include "vkscript/engine_api.h"

namespace vkhost {

namespace {
// The platform names take 14 numbers in a row, 54675 to 54688, so the thirteenth is 54675 + 12 =
// 54687, a number that also stands in creationTextNumbers.
constexpr uint32_t firstPlatformName = 54675;
constexpr uint32_t platformNameCount = 14;
constexpr uint32_t creationTextNumbers[] = {54023, 54632, 54539, 54540, 54633, 54634, 54635, 54687, 54223};

// The callback is a plain static function with no pointer to a recorder, so it finds its recorder
// here. Each recorder remembers the one before it, which makes a stack.
RequestRecorder* activeRecorder = nullptr;

// Widens char by char, which is right for plain ASCII text only.
std::u16string textOf(const std::string& s) { return std::u16string(s.begin(), s.end()); }
}  // namespace

// ---- In-memory resource modules --------------------------------------------------------------

// A handle names either a text table or an image; which one, the service looks up.
MemoryResourceService::~MemoryResourceService() {
    // Images are closed by hand because the map holds bare pointers; the text tables go with their
    // own map.
    for (auto& [name, image] : images_) resourceModuleClose(image);
}

bool MemoryResourceService::addModuleImage(const std::string& fileName, const void* data, size_t size) {
    // The new image is read before the old module is dropped, so a refused image leaves the module
    // under that name as it was.
    ResourceModule* image = resourceModuleFromMemory(data, size);
    if (!image) return false;
    removeModule(fileName);
    images_[fileName] = image;
    return true;
}

// Clears the name from both maps. A handle already given out for the name points at what is
// dropped here, so the engine must be done with it first.
void MemoryResourceService::removeModule(const std::string& fileName) {
    modules_.erase(fileName);
    auto image = images_.find(fileName);
    if (image == images_.end()) return;
    resourceModuleClose(image->second);
    images_.erase(image);
}

vkscript::ResourceModuleHandle MemoryResourceService::loadModule(const char*, const char* fileName, uint32_t) {
    if (!fileName) return nullptr;
    // Noted before the lookup, so names that are not found appear in requestedNames() too.
    requested_.push_back(fileName);
    // Images are looked up first: when a name has both an image and a text table, the image wins.
    if (auto image = images_.find(fileName); image != images_.end()) {
        ++open_;
        return image->second;
    }
    auto found = modules_.find(fileName);
    if (found == modules_.end()) return nullptr;
    ++open_;
    // The handle is the address of the table inside the map. It stays good while other names are
    // added or removed, since map entries do not move.
    return &found->second;
}

// Only the count goes down; the module stays registered and can be loaded again.
void MemoryResourceService::freeModule(vkscript::ResourceModuleHandle module) {
    if (module) --open_;
}

int32_t MemoryResourceService::loadText(vkscript::ResourceModuleHandle module, uint32_t number, char* buffer,
                                        uint32_t capacity, uint32_t) {
    // Emptied first, so the caller finds an empty text on each path that answers 0.
    if (buffer && capacity) buffer[0] = 0;
    if (!module) return 0;
    // The handle carries no mark of its kind, so it is compared with the images before the cast
    // below may treat it as a text table.
    for (auto& [name, image] : images_)
        if (image == module) {
            std::u16string_view text;
            if (!resourceString(image, number, &text)) return 0;
            return copyHostText(text.data(), text.size(), buffer, capacity);
        }
    auto* texts = static_cast<MessageTexts*>(module);
    auto found = texts->find(number);
    if (found == texts->end()) return 0;
    return copyHostText(found->second.data(), found->second.size(), buffer, capacity);
}

// Finds text tables only; a name held as an image gives null. The table is the one loadModule
// hands out, so a text changed through this pointer is what the next loadText reads.
MessageTexts* MemoryResourceService::module(const std::string& fileName) {
    auto found = modules_.find(fileName);
    return found == modules_.end() ? nullptr : &found->second;
}

// ---- Requests ----------------------------------------------------------------------------------

RequestRecorder::RequestRecorder() : previous_(activeRecorder) { activeRecorder = this; }
// Puts the previous recorder back, so recorders have to be destroyed in the reverse order of their
// making.
RequestRecorder::~RequestRecorder() { activeRecorder = previous_; }

uint16_t RequestRecorder::callback(vkscript::Engine* engine, int32_t request, uintptr_t argument, void* record) {
    if (!activeRecorder) return 0;
    // Only the pointers are kept, not what they point at, so a test should not count on reading a
    // record after the request has ended.
    activeRecorder->requests_.push_back({engine, request, argument, record});
    auto found = activeRecorder->answers_.find(request);
    return found == activeRecorder->answers_.end() ? 0 : found->second;
}

// ---- The host --------------------------------------------------------------------------------

TestHost::TestHost() {
    services()->resources = &memoryResources;
    memoryResources.addModule(languageFileName("EN"), creationTexts());
    system.setOwner(&owner);
    setClock({2001, 2, 3, 4, 5, 6, 7});
    // The launcher keeps its own copy of this counter, hence the mutable lambda: the first launch
    // gets id 100, the next 101.
    int32_t nextId = 100;
    launcher.setLauncher(
        [this, nextId](const std::string& command, int32_t show) mutable {
            launches_.push_back({nextId, command, show});
            return nextId++;
        },
        [this](int32_t id) {
            for (const RecordedLaunch& l : launches_)
                if (l.id == id) return l.ended;
            // An id that was never recorded counts as ended, so nobody waits for it.
            return true;
        });
}

std::string TestHost::languageFileName(const std::string& code) { return "vklng30" + code + ".res"; }

std::string TestHost::libraryFolderFileName(const std::string& code) {
    char path[4096];
    // The address of createEngine tells which loaded module holds the engine, wherever that module
    // was loaded from.
    if (!GetModuleFileNameA(moduleOfAddress(reinterpret_cast<const void*>(&vkscript::createEngine)), path, sizeof path))
        return {};
    std::string folder = path;
    // Cuts the file name and its slash: "/a/b/engine.so" becomes "/a/b", to which "/vklng30EN.res"
    // is then added.
    folder.erase(folder.find_last_of('/'));
    return folder + "/" + languageFileName(code);
}

MessageTexts TestHost::creationTexts() {
    MessageTexts texts;
    for (uint32_t i = 0; i < platformNameCount; ++i)
        texts[firstPlatformName + i] = textOf("PLATFORM" + std::to_string(i + 1));
    // One of the creation texts is also the thirteenth platform name: the creation text stays.
    for (uint32_t number : creationTextNumbers) texts[number] = textOf("text " + std::to_string(number));
    return texts;
}

bool TestHost::nothingHeld() const { return heldReport().empty(); }

std::string TestHost::heldReport() const {
    std::string report;
    // Zero counts are left out, so a clean host gives an empty report, which is what nothingHeld
    // tests. Two blocks and one open frame read "blocks 2; open frames 1; ".
    auto note = [&](const char* what, unsigned n) {
        if (n) report += std::string(what) + " " + std::to_string(n) + "; ";
    };
    note("blocks", heaps.liveBlocks());
    note("sub-heaps", heaps.liveSubHeaps());
    note("open frames", errors.openFrames());
    note("frame mismatches", errors.frameMismatches());
    note("bad frees", heaps.badReleases());
    // One free too many makes the count -1, which the cast turns into a huge number, so that is
    // reported as well.
    note("resource modules", static_cast<unsigned>(memoryResources.openModules()));
    note("owner references", owner.references());
    note("system references", system.references());
    note("memory service references", memory.references());
    return report;
}

void TestHost::setClock(const HostDateTime& time) {
    // The time is captured by value, so the caller may pass a temporary, as the constructor does.
    locale.setClock([time] { return time; });
}

// Only sets the flag that the launcher's second function reads; an unknown id changes nothing.
void TestHost::endLaunch(int32_t id) {
    for (RecordedLaunch& l : launches_)
        if (l.id == id) l.ended = true;
}

}  // namespace vkhost
