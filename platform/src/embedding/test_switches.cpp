// The test switches of the object handlers: classes not registered, servers that cannot start,
// link sources that change class.
#include "test_switches.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include "platform/ole_embedding.h"

namespace {

// Keeps two lists of class ids and one flag that tests turn on and off from outside and that the
// functions in the embedding namespace report. One mutex guards both lists; the flag is atomic and
// needs no lock.
std::mutex switchLock;
std::vector<CLSID> unregistered, cannotStart;
std::atomic<bool> sourcesChangeClass{false};

void setSwitch(std::vector<CLSID>& list, REFCLSID clsid, bool on) {
    std::lock_guard<std::mutex> hold(switchLock);
    // Removing first keeps the id at most once in the list, so switching on twice and off once
    // leaves it off.
    list.erase(std::remove(list.begin(), list.end(), clsid), list.end());
    if (on) list.push_back(clsid);
}

bool isSwitched(const std::vector<CLSID>& list, REFCLSID clsid) {
    std::lock_guard<std::mutex> hold(switchLock);
    return std::find(list.begin(), list.end(), clsid) != list.end();
}

}  // namespace

namespace embedding {

bool classSwitchedOff(REFCLSID clsid) { return isSwitched(unregistered, clsid); }
bool serverSwitchedOff(REFCLSID clsid) { return isSwitched(cannotStart, clsid); }
bool linkSourcesChangeClass() { return sourcesChangeClass.load(); }

}  // namespace embedding

void oleSwitchClassNotRegistered(REFCLSID clsid, bool on) { setSwitch(unregistered, clsid, on); }
void oleSwitchServerCannotStart(REFCLSID clsid, bool on) { setSwitch(cannotStart, clsid, on); }
void oleSwitchLinkSourceChangesClass(bool on) { sourcesChangeClass = on; }
void oleSwitchesReset() {
    {
        // The block ends the lock before the flag is stored, since the flag is not under it.
        std::lock_guard<std::mutex> hold(switchLock);
        unregistered.clear();
        cannotStart.clear();
    }
    sourcesChangeClass = false;
}
