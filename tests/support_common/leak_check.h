// A fixture that checks every counted resource (task and global blocks, BSTRs, platform objects and the test automation
// and OLE objects, open registry keys, class and running-object registrations, external locks, the clipboard, drop
// targets, windows and drawing objects) is
// back where it was when the test began, then resets the registry, the class table and the running object table for the
// next test.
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
    // Loaded into the registry (in its text form) once the counts are taken.
    virtual const char* registrySeed() const { return nullptr; }
    void SetUp() override;
    void TearDown() override;

private:
    std::vector<long> before_;
};
