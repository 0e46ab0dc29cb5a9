// The leak check of tests that use windows and drawing: each test ends with no window, drawing
// object, metafile, icon or menu alive, and with no dialog ended by the idle guard.
#pragma once
#include <gtest/gtest.h>
#include "platform/dialogs.h"
#include "platform/live_counts.h"

class WindowLeakCheck : public ::testing::Test {
protected:
    void SetUp() override {
        resetDialogGuardEndings();
        setDialogIdleGuard(50);
    }
    void TearDown() override {
        setDialogIdleHandler({});
        EXPECT_EQ(dialogGuardEndings(), 0u) << "a dialog nobody drove was ended by the idle guard";
        WindowSystemCounts c = windowSystemCounts();
        EXPECT_EQ(c.windows, 0u) << "windows left alive";
        EXPECT_EQ(c.gdiObjects, 0u) << "drawing objects or contexts left alive";
        EXPECT_EQ(c.metafiles, 0u) << "metafiles left alive";
        EXPECT_EQ(c.icons, 0u) << "icons left alive";
        EXPECT_EQ(c.menus, 0u) << "menus left alive";
    }
};
