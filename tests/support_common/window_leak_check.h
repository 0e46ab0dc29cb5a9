// The leak check of tests that use windows and drawing: the shared counters (windows, drawing
// objects, metafiles, icons and menus among them) back where they were, and no dialog ended by
// the idle guard.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include "dialog_picture.h"
#include "leak_check.h"
#include "platform/dialogs.h"

class WindowLeakCheck : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        resetDialogGuardEndings();
        setDialogIdleGuard(50);
    }
    // Drives the next modal dialogs: one step each time the loop runs out of messages. Once a
    // check has failed, or the steps are used up with the dialog still open, the dialog's picture
    // is written (testPicturePath) for a person to look at.
    void driveDialog(std::vector<std::function<void(HWND)>> steps) {
        auto at = std::make_shared<size_t>(0);
        auto pictured = std::make_shared<bool>(false);
        setDialogIdleHandler([steps, at, pictured](HWND dialog) {
            if (*at < steps.size()) steps[(*at)++](dialog);
            if (!*pictured && (::testing::Test::HasFailure() || *at == steps.size() + 1)) {
                *pictured = true;
                bool written = writeWindowPicture(dialog, testPicturePath());
                ADD_FAILURE() << (written ? "picture of the dialog: " : "no picture could be written to ")
                              << testPicturePath();
            }
            if (*at == steps.size()) ++*at;
        });
    }
    void TearDown() override {
        setDialogIdleHandler({});
        EXPECT_EQ(dialogGuardEndings(), 0u) << "a dialog nobody drove was ended by the idle guard";
        LeakCheckTest::TearDown();
    }
};
