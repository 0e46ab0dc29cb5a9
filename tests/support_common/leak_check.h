// A fixture that checks every counted resource (task blocks, global blocks, platform objects,
// open registry keys, class registrations, external locks) is back where it was when the test
// began, then resets the registry and the class table for the next test.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

struct LeakCounter {
    std::string name;
    std::function<long()> count;
};

// The counters every LeakCheckTest checks. Areas that count something of their own (strings,
// windows, GDI objects) add their counter to the list in leak_check.cpp.
const std::vector<LeakCounter>& leakCounters();

// What each counter reads now, in the order of leakCounters().
std::vector<long> leakCounts();
// One line per counter that differs from `before`; empty when nothing leaked.
std::string leakReport(const std::vector<long>& before);

class LeakCheckTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::vector<long> before_;
};
