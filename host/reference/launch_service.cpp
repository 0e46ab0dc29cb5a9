// Program launch through posix_spawnp (never a shell), with the completion routines of waited-for programs.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>
#include "vkhost/small_services.h"

extern char** environ;

namespace vkhost {

namespace {
constexpr int32_t firstTaskNumber = 32;  // start-with-style answers below 32 are failures

// The command's words: split at blanks outside double quotes, the quotes removed. Nothing else
// is special: no variables, wildcards, pipes or redirections.
std::vector<std::string> commandWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// Starts the program named by the command's first word (found on PATH) with the other words as
// its arguments, never through a shell.
int32_t spawnProgram(const std::string& command, int32_t) {
    std::vector<std::string> words = commandWords(command);
    if (words.empty()) return -1;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error) return error == ENOMEM ? -2 : -1;
    return static_cast<int32_t>(pid);
}

bool processEnded(int32_t id) {
    int status = 0;
    pid_t answer = waitpid(static_cast<pid_t>(id), &status, WNOHANG);
    return answer == static_cast<pid_t>(id) || answer < 0;
}
}  // namespace

LaunchServiceImpl::LaunchServiceImpl() : starter_(spawnProgram), ended_(processEnded) {}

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

bool LaunchServiceImpl::awaitLaunch() {
    bool waited = false;
    for (const Waiting& w : waiting_) waited = waited || w.routine;
    if (!waited) return false;
    while (!pollLaunches()) {
        timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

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
