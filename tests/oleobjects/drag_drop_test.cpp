// Drag and drop: registrations, and scripted drags over two windows that enter, leave, drop,
// cancel, and start again from a drop.
#include <string>
#include <vector>
#include "leak_check.h"
#include "ole_test_doubles.h"
#include "platform/drag_drop.h"
#include "platform/windows.h"

namespace {

// Gives each test two top-level windows, a child inside the right one, and a drop target for each
// side that the test registers itself. Both targets write to one log, so the order of calls across
// windows can be checked. A test first scripts the pointer events and then calls DoDragDrop, which
// consumes them until the drag is dropped or cancelled.
class DragAndDrop : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "DragDropTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // The windows span x from 0 to 99 and from 200 to 299, which leaves a gap where a point
        // such as 150,50 hits neither.
        left = CreateWindowA("DragDropTest", "left", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        right =
            CreateWindowA("DragDropTest", "right", WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        // On screen the child covers 210 to 239 across and 10 to 39 down. It never gets a target
        // of its own, so a drag over it must find the one on its parent.
        inner = CreateWindowA("DragDropTest", "inner", WS_VISIBLE | WS_CHILD, 10, 10, 30, 30, right, nullptr, nullptr,
                              nullptr);
        leftTarget.log = &log;
        rightTarget.log = &log;
    }
    void TearDown() override {
        // An empty script throws away events that a failed test left over. Revoking releases the
        // targets while their windows still exist, and its result is ignored since many tests
        // register only one window or have already revoked it.
        scriptDragEvents({});
        RevokeDragDrop(left);
        RevokeDragDrop(right);
        DestroyWindow(left);
        // Destroying the right window takes its child with it, so inner needs no call.
        DestroyWindow(right);
        UnregisterClassA("DragDropTest", nullptr);
        LeakCheckTest::TearDown();
    }
    // By default the button is held, which continues the drag. Passing 0 for keys releases it, and
    // that is how a script asks for a drop.
    static DragEvent at(int x, int y, DWORD keys = MK_LBUTTON, bool escape = false) {
        return DragEvent{POINT{x, y}, keys, escape};
    }
    HWND left = nullptr, right = nullptr, inner = nullptr;
    std::vector<std::string> log;
    RecordingDropTarget leftTarget{"left", DROPEFFECT_COPY | DROPEFFECT_MOVE};
    RecordingDropTarget rightTarget{"right", DROPEFFECT_COPY};
    ScriptedDataObject data;
    RecordingDropSource source;
};

TEST_F(DragAndDrop, OneTargetPerWindowHeldWhileRegistered) {
    EXPECT_EQ(RegisterDragDrop(nullptr, &leftTarget), DRAGDROP_E_INVALIDHWND);
    // The value is no window's handle, which shows that a non-null handle is checked too.
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x12345), &leftTarget), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RegisterDragDrop(left, nullptr), E_INVALIDARG);
    EXPECT_EQ(RevokeDragDrop(left), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RegisterDragDrop(left, &leftTarget), S_OK);
    EXPECT_EQ(leftTarget.refs, 2u);
    EXPECT_EQ(RegisterDragDrop(left, &rightTarget), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RevokeDragDrop(left), S_OK);
    EXPECT_EQ(leftTarget.refs, 1u);
}

TEST_F(DragAndDrop, DragOverTwoWindowsEntersLeavesAndDrops) {
    ASSERT_EQ(RegisterDragDrop(left, &leftTarget), S_OK);
    ASSERT_EQ(RegisterDragDrop(right, &rightTarget), S_OK);
    // The drag starts in the left window's document, which is a target too; the right window's
    // target is found from its child under the pointer.
    scriptDragEvents({at(50, 50), at(60, 50), at(220, 20), at(230, 25, 0)});
    // The value 99 is not an expected effect, so the check below proves that the call wrote its
    // result.
    DWORD effect = 99;
    EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
    // The drag allows copy and move, but the right target accepts only copy, so copy is what
    // remains.
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(log, (std::vector<std::string>{"left DragEnter 50,50", "left DragOver 60,50", "left DragLeave",
                                             "right DragEnter 220,20", "right DragOver 230,25", "right Drop 230,25"}))
        << "the target hears of the last move before the drop";
    EXPECT_EQ(rightTarget.dropped, &data);
    // The source is asked once per event, with the escape flag and then the keys. Feedback follows
    // the three events that go on: 3 is copy with move over the left window, and 1 is copy alone
    // over the right. The fourth event has the button up, so it ends in the drop with no feedback.
    EXPECT_EQ(source.log, (std::vector<std::string>{"QueryContinueDrag 0 1", "GiveFeedback 3", "QueryContinueDrag 0 1",
                                                    "GiveFeedback 3", "QueryContinueDrag 0 1", "GiveFeedback 1",
                                                    "QueryContinueDrag 0 0"}));
    EXPECT_EQ(leftTarget.refs, 2u);
    EXPECT_EQ(rightTarget.refs, 2u) << "the loop keeps no reference";
}

TEST_F(DragAndDrop, EscapeOrARunOutScriptCancels) {
    ASSERT_EQ(RegisterDragDrop(left, &leftTarget), S_OK);
    // Escape is looked at before the move is reported, so the target gets DragLeave and never
    // hears of 55,50.
    scriptDragEvents({at(50, 50), at(55, 50, MK_LBUTTON, true)});
    DWORD effect = 99;
    EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(log, (std::vector<std::string>{"left DragEnter 50,50", "left DragLeave"}));
    log.clear();
    // The button is still down when the events run out, and the loop cancels where it would
    // otherwise wait for ever.
    scriptDragEvents({at(50, 50)});
    EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(log, (std::vector<std::string>{"left DragEnter 50,50", "left DragLeave"}));
    log.clear();
    // Both points lie in the gap between the windows, so releasing the button there counts as a
    // cancel and no target is called.
    scriptDragEvents({at(150, 50), at(150, 50, 0)});
    EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL) << "dropped on no target";
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(DoDragDrop(nullptr, &source, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

TEST_F(DragAndDrop, ADropMayStartAnotherDrag) {
    ASSERT_EQ(RegisterDragDrop(left, &leftTarget), S_OK);
    ASSERT_EQ(RegisterDragDrop(right, &rightTarget), S_OK);
    // Starting from a failure code makes the test fail if the callback never runs.
    HRESULT nested = E_FAIL;
    DWORD nestedEffect = 0;
    ScriptedDataObject other;
    RecordingDropSource otherSource;
    // The inner drag runs to its end inside the outer drag's Drop call. The lambda holds
    // references to locals of this test, so it must not be called after the test body returns.
    rightTarget.onDrop = [&] { nested = DoDragDrop(&other, &otherSource, DROPEFFECT_MOVE, &nestedEffect); };
    // Both drags read from this one script: the outer takes the first two events, and the inner
    // carries on with the last two.
    scriptDragEvents({at(250, 80), at(250, 80, 0), at(40, 40), at(40, 40, 0)});
    DWORD effect = 0;
    EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(nested, DRAGDROP_S_DROP);
    EXPECT_EQ(nestedEffect, DROPEFFECT_MOVE);
    EXPECT_EQ(leftTarget.dropped, &other);
    EXPECT_EQ(log, (std::vector<std::string>{"right DragEnter 250,80", "right DragOver 250,80", "right Drop 250,80",
                                             "left DragEnter 40,40", "left DragOver 40,40", "left Drop 40,40"}));
}

}  // namespace
