// The counted resources of the platform and the fixture that checks them after each test.
#include "leak_check.h"
#include "automation_test_class.h"
#include "platform/automation.h"
#include "platform/clipboard.h"
#include "platform/com.h"
#include "platform/drag_drop.h"
#include "platform/global_memory.h"
#include "platform/live_counts.h"
#include "platform/monikers.h"
#include "platform/ole_embedding.h"
#include "platform/registry.h"
#include "platform/task_memory.h"
#include "ole_test_server.h"
#include "test_class.h"

const std::vector<LeakCounter>& leakCounters() {
    static const std::vector<LeakCounter> counters = {
        {"task memory blocks", taskMemoryLiveBlocks},
        {"global memory blocks", globalMemoryLiveBlocks},
        {"platform COM objects", platformLiveObjects},
        {"open registry keys", registryOpenKeys},
        {"class registrations", comRegisteredFactories},
        {"externally locked objects", comLockedIdentities},
        {"test class objects", testObjectsAlive},
        {"BSTRs", bstrLiveCount},
        {"running object registrations", runningObjectCount},
        {"test automation objects", testAutomationObjectsAlive},
        {"test OLE objects", testOleObjectsAlive},
        {"objects on the clipboard", clipboardHeldObjects},
        {"drop targets registered", dragDropRegistrations},
        {"windows", [] { return static_cast<long>(windowSystemCounts().windows); }},
        {"drawing objects", [] { return static_cast<long>(windowSystemCounts().gdiObjects); }},
        {"metafiles", [] { return static_cast<long>(windowSystemCounts().metafiles); }},
        {"icons", [] { return static_cast<long>(windowSystemCounts().icons); }},
        {"menus", [] { return static_cast<long>(windowSystemCounts().menus); }},
    };
    return counters;
}

std::vector<long> leakCounts() {
    std::vector<long> counts;
    for (const auto& counter : leakCounters()) counts.push_back(counter.count());
    return counts;
}

std::string leakReport(const std::vector<long>& before) {
    std::string report;
    const auto& counters = leakCounters();
    std::vector<long> now = leakCounts();
    for (size_t i = 0; i < counters.size() && i < before.size(); ++i) {
        if (now[i] != before[i])
            report +=
                counters[i].name + ": " + std::to_string(before[i]) + " before, " + std::to_string(now[i]) + " after\n";
    }
    return report;
}

void LeakCheckTest::SetUp() {
    before_ = leakCounts();
    if (const char* seed = registrySeed()) {
        RegistryTextError error;
        ASSERT_TRUE(registryLoadText(seed, &error)) << "seed line " << error.line << ": " << error.message;
    }
}

void LeakCheckTest::TearDown() {
    clearTestAutomationCalls();  // the log's copies are the test's, not leaks
    EXPECT_EQ(leakReport(before_), "") << "resources left behind";
    oleSwitchesReset();
    runningObjectTableReset();
    registryReset();
    comReset();
}
