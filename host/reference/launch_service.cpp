// Program launch through posix_spawn, with the completion routines of waited-for programs.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include "vkhost/small_services.h"

extern char** environ;

namespace vkhost {

namespace {
constexpr int32_t firstTaskNumber = 32;  // start-with-style answers below 32 are failures

int32_t spawnShell(const std::string& command, int32_t) {
    pid_t pid = 0;
    std::string copy = command;
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, copy.data(), nullptr};
    int error = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
    if (error) return error == ENOMEM ? -2 : -1;
    return static_cast<int32_t>(pid);
}

bool processEnded(int32_t id) {
    int status = 0;
    pid_t answer = waitpid(static_cast<pid_t>(id), &status, WNOHANG);
    return answer == static_cast<pid_t>(id) || answer < 0;
}
}  // namespace

LaunchServiceImpl::LaunchServiceImpl() : starter_(spawnShell), ended_(processEnded) {}

int32_t LaunchServiceImpl::startProgram(const char* command, int32_t show, vkscript::LaunchEndedRoutine ended,
                                        vkscript::Engine* engine) {
    if (!command) return -1;
    int32_t id = starter_(command, show);
    if (id <= 0) return id ? id : -1;
    waiting_.push_back({id, ended, engine});
    return 0;
}

void LaunchServiceImpl::endAllLaunches() { waiting_.clear(); }

int32_t LaunchServiceImpl::startWithStyle(const char* command, int32_t style) {
    if (!command) return 2;
    int32_t id = starter_(command, style);
    if (id == -2) return 4;  // no memory
    if (id <= 0) return 2;   // cannot be started
    // Not waited for; its end is only collected.
    waiting_.push_back({id, nullptr, nullptr});
    return id < firstTaskNumber ? id + firstTaskNumber : id;
}

int32_t LaunchServiceImpl::activateWindow(const char*) { return 0; }

int LaunchServiceImpl::pollLaunches() {
    int finished = 0;
    // A routine may start another launch: take the ended ones out first.
    std::vector<Waiting> ended;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (ended_(it->id)) {
            ended.push_back(*it);
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Waiting& w : ended)
        if (w.routine) {
            w.routine(w.engine);
            ++finished;
        }
    return finished;
}

}  // namespace vkhost
