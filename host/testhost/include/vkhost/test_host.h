// The test host: the reference host with what tests need to steer and observe an engine.
// Resource modules live in memory, the clock is fixed, launches are recorded, every allocator
// can be made to fail at the n-th call, and host requests are recorded and answered from a table.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "platform/resources.h"
#include "vkhost/reference_host.h"

namespace vkhost {

using MessageTexts = std::map<uint32_t, std::u16string>;

// Resource modules by file name (the name the engine asks for, exactly), held in memory: either
// a table of texts, or the image of a built module read through the platform's reader.
class MemoryResourceService final : public CountedService<vkscript::ResourceService> {
public:
    ~MemoryResourceService();
    vkscript::ResourceModuleHandle loadModule(const char* kind, const char* fileName, uint32_t flags) override;
    void freeModule(vkscript::ResourceModuleHandle module) override;
    int32_t loadText(vkscript::ResourceModuleHandle module, uint32_t number, char* buffer, uint32_t capacity,
                     uint32_t flags) override;

    void addModule(const std::string& fileName, MessageTexts texts) { modules_[fileName] = std::move(texts); }
    // A module image (the bytes of a built module file); false when the reader refuses it.
    bool addModuleImage(const std::string& fileName, const void* data, size_t size);
    void removeModule(const std::string& fileName);
    MessageTexts* module(const std::string& fileName);
    // Every file name asked for, in order; modules loaded and not yet freed.
    const std::vector<std::string>& requestedNames() const { return requested_; }
    int openModules() const { return open_; }

private:
    std::map<std::string, MessageTexts> modules_;
    std::map<std::string, ResourceModule*> images_;
    std::vector<std::string> requested_;
    int open_ = 0;
};

// Records every request an engine sends and answers from a table (0 for requests not in it).
struct RecordedRequest {
    vkscript::Engine* engine;
    int32_t request;
    uintptr_t argument;
    void* record;
};

class RequestRecorder {
public:
    RequestRecorder();
    ~RequestRecorder();
    // The callback to give createEngine; it reports to the recorder made last.
    static uint16_t callback(vkscript::Engine* engine, int32_t request, uintptr_t argument, void* record);
    void answer(int32_t request, uint16_t value) { answers_[request] = value; }
    const std::vector<RecordedRequest>& requests() const { return requests_; }

private:
    std::map<int32_t, uint16_t> answers_;
    std::vector<RecordedRequest> requests_;
    RequestRecorder* previous_;
};

// A launch the engine asked for.
struct RecordedLaunch {
    int32_t id;
    std::string command;
    int32_t show;
    bool ended = false;
};

class TestHost : public ReferenceHost {
public:
    // An English language module under its plain file name; an owner answered for "VKEN";
    // the clock fixed at 2001-02-03 04:05:06.07; launches recorded.
    TestHost();

    // The language module file name for a code ("vklng30EN.res").
    static std::string languageFileName(const std::string& code);
    // The same name in the engine library's own folder.
    static std::string libraryFolderFileName(const std::string& code);
    // The texts every engine needs at creation, each "text <number>", and the platform names
    // "PLATFORM<n>" (the thirteenth shares its number with a creation text).
    static MessageTexts creationTexts();

    // Nothing of an engine is left: no block, no sub-heap, no open frame, no resource module,
    // no reference taken on a service or the owner.
    bool nothingHeld() const;
    std::string heldReport() const;

    void failAllocationAt(uint32_t n) { heaps.failAtCall(n); }
    void setClock(const HostDateTime& time);
    // Marks a recorded launch ended, so the next pollLaunches calls its routine.
    void endLaunch(int32_t id);
    const std::vector<RecordedLaunch>& launches() const { return launches_; }

    MemoryResourceService memoryResources;
    CountedService<IUnknown> owner;

private:
    std::vector<RecordedLaunch> launches_;
};

}  // namespace vkhost
