// The test host's replacements: in-memory resource modules, a request recorder, a fixed clock
// and a recording launcher over the reference host's other services.
#include "vkhost/test_host.h"
#include <cstdio>
#include "platform/modules.h"
#include "vkscript/engine_api.h"

namespace vkhost {

namespace {
constexpr uint32_t firstPlatformName = 54675;
constexpr uint32_t platformNameCount = 14;
constexpr uint32_t creationTextNumbers[] = {54023, 54632, 54539, 54540, 54633, 54634, 54635, 54687, 54223};

RequestRecorder* activeRecorder = nullptr;

std::u16string textOf(const std::string& s) { return std::u16string(s.begin(), s.end()); }
}  // namespace

// ---- In-memory resource modules --------------------------------------------------------------

vkscript::ResourceModuleHandle MemoryResourceService::loadModule(const char*, const char* fileName, uint32_t) {
  if (!fileName) return nullptr;
  requested_.push_back(fileName);
  auto found = modules_.find(fileName);
  if (found == modules_.end()) return nullptr;
  ++open_;
  return &found->second;
}

void MemoryResourceService::freeModule(vkscript::ResourceModuleHandle module) {
  if (module) --open_;
}

int32_t MemoryResourceService::loadText(vkscript::ResourceModuleHandle module, uint32_t number, char* buffer,
                                        uint32_t capacity, uint32_t) {
  auto* texts = static_cast<MessageTexts*>(module);
  if (buffer && capacity) buffer[0] = 0;
  if (!texts) return 0;
  auto found = texts->find(number);
  if (found == texts->end()) return 0;
  return copyHostText(found->second.data(), found->second.size(), buffer, capacity);
}

MessageTexts* MemoryResourceService::module(const std::string& fileName) {
  auto found = modules_.find(fileName);
  return found == modules_.end() ? nullptr : &found->second;
}

// ---- Requests ----------------------------------------------------------------------------------

RequestRecorder::RequestRecorder() : previous_(activeRecorder) { activeRecorder = this; }
RequestRecorder::~RequestRecorder() { activeRecorder = previous_; }

uint16_t RequestRecorder::callback(vkscript::Engine* engine, int32_t request, uintptr_t argument, void* record) {
  if (!activeRecorder) return 0;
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
  int32_t nextId = 100;
  launcher.setLauncher(
      [this, nextId](const std::string& command, int32_t show) mutable {
        launches_.push_back({nextId, command, show});
        return nextId++;
      },
      [this](int32_t id) {
        for (const RecordedLaunch& l : launches_)
          if (l.id == id) return l.ended;
        return true;
      });
}

std::string TestHost::languageFileName(const std::string& code) { return "vklng30" + code + ".res"; }

std::string TestHost::libraryFolderFileName(const std::string& code) {
  char path[4096];
  if (!GetModuleFileNameA(moduleOfAddress(reinterpret_cast<const void*>(&vkscript::createEngine)), path, sizeof path))
    return {};
  std::string folder = path;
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
  auto note = [&](const char* what, unsigned n) {
    if (n) report += std::string(what) + " " + std::to_string(n) + "; ";
  };
  note("blocks", heaps.liveBlocks());
  note("sub-heaps", heaps.liveSubHeaps());
  note("open frames", errors.openFrames());
  note("frame mismatches", errors.frameMismatches());
  note("bad frees", heaps.badReleases());
  note("resource modules", static_cast<unsigned>(memoryResources.openModules()));
  note("owner references", owner.references());
  note("system references", system.references());
  note("memory service references", memory.references());
  return report;
}

void TestHost::setClock(const HostDateTime& time) {
  locale.setClock([time] { return time; });
}

void TestHost::endLaunch(int32_t id) {
  for (RecordedLaunch& l : launches_)
    if (l.id == id) l.ended = true;
}

}  // namespace vkhost
