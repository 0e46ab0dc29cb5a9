// The count of live COM objects made by the platform's areas.
#include "../live_objects.h"
#include <atomic>
#include "platform/com.h"

namespace {
std::atomic<long> liveObjects{0};
}

void noteObjectMade() { ++liveObjects; }
void noteObjectGone() { --liveObjects; }
long platformLiveObjects() { return liveObjects.load(); }
