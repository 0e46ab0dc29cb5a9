// The leak check of tests that use windows and drawing: the shared counters (windows, drawing
// objects, metafiles, icons and menus among them) back where they were, and no dialog ended by
// the idle guard.
#pragma once
#include <gtest/gtest.h>
#include "leak_check.h"
#include "platform/dialogs.h"

class WindowLeakCheck : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        resetDialogGuardEndings();
        setDialogIdleGuard(50);
    }
    void TearDown() override {
        setDialogIdleHandler({});
        EXPECT_EQ(dialogGuardEndings(), 0u) << "a dialog nobody drove was ended by the idle guard";
        LeakCheckTest::TearDown();
    }
};
