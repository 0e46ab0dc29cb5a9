// The DLL loader, the date and locale service and the program-launch service of the reference
// host. The clock and the way programs are started can be replaced (tests do).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "vkhost/service_base.h"

namespace vkhost {

// Libraries through the platform's LoadLibraryA / GetProcAddress / FreeLibrary.
class LibraryLoaderImpl final : public CountedService<vkscript::LibraryLoader> {
public:
    vkscript::LibraryHandle loadLibrary(const char* name, uint32_t flags) override;
    int32_t freeLibrary(vkscript::LibraryHandle library) override;
    // Ordinals come from the export table the library carries (none: null).
    vkscript::HostFunction entryByOrdinal(vkscript::LibraryHandle library, uint32_t ordinal, uint32_t flags) override;
    vkscript::HostFunction entryByName(vkscript::LibraryHandle library, const char* name, uint32_t flags) override;
};

struct HostDateTime {
    uint16_t year, month, day, hour, minute, second, hundredths;
};
// Local date and time now.
using HostClock = std::function<HostDateTime()>;
HostDateTime systemClock();

// Date and time from the clock, shifted by what the set operations asked for; locale settings
// from the process's locale.
class LocaleServiceImpl final : public CountedService<vkscript::LocaleService> {
public:
    LocaleServiceImpl();
    int32_t currentDate(uint16_t* year, uint16_t* month, uint16_t* day) override;
    int32_t setDate(uint16_t year, uint16_t month, uint16_t day) override;
    int32_t currentTime(uint16_t* hour, uint16_t* minute, uint16_t* second, uint16_t* hundredths) override;
    int32_t setTime(uint16_t hour, uint16_t minute, uint16_t second) override;
    int32_t localeSetting(uint16_t number, int16_t* value, char* text, uint32_t capacity) override;
    int32_t environmentText(uint32_t index, const char* name, const char** result) override;
    uint16_t countryValue(uint16_t countryCode) override;

    void setClock(HostClock clock) { clock_ = std::move(clock); }

private:
    HostDateTime now() const;
    HostClock clock_;
    int64_t offsetSeconds_ = 0;  // what setDate and setTime moved the clock by
    std::string environmentEntry_;
};

// Starts a program: an id (positive) or a negative failure (-2 no memory, -1 other).
using ProgramStarter = std::function<int32_t(const std::string& command, int32_t show)>;
// True once the program of that id has ended.
using ProgramEndedProbe = std::function<bool(int32_t id)>;

// Programs through posix_spawnp: the command is split at blanks outside double quotes (quotes
// removed) and run as given, never through a shell. pollLaunches tells the engine about
// programs that have ended (the host calls it from its loop).
class LaunchServiceImpl final : public CountedService<vkscript::LaunchService> {
public:
    LaunchServiceImpl();
    int32_t startProgram(const char* command, int32_t show, vkscript::LaunchEndedRoutine ended,
                         vkscript::Engine* engine) override;
    void endAllLaunches() override;
    int32_t startWithStyle(const char* command, int32_t style) override;
    int32_t activateWindow(const char* title) override;

    // Calls the routine of every waited-for program that has ended; the number of them.
    int pollLaunches();
    // Blocks until a waited-for program has ended and calls its routine; false when none waits.
    bool awaitLaunch();
    size_t waitingLaunches() const { return waiting_.size(); }
    void setLauncher(ProgramStarter starter, ProgramEndedProbe ended) {
        starter_ = std::move(starter);
        ended_ = std::move(ended);
    }

private:
    struct Waiting {
        int32_t id;
        vkscript::LaunchEndedRoutine routine;
        vkscript::Engine* engine;
    };
    ProgramStarter starter_;
    ProgramEndedProbe ended_;
    std::vector<Waiting> waiting_;
};

}  // namespace vkhost
