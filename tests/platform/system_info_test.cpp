// System metrics.
#include <gtest/gtest.h>
#include "platform/code_page.h"
#include "platform/system_info.h"

TEST(SystemMetrics, FixedAnswersAndTheDoubleByteSwitch) {
    struct Case { int index; int value; };
    const Case cases[] = {{SM_CXICON, 32}, {SM_CYICON, 32}, {SM_CYBORDER, 1}, {SM_CYHSCROLL, 16}, {SM_DBCSENABLED, 0},
                          {-1, 0}, {9999, 0}};
    for (const Case& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
    useDoubleByteTestPage(true);
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 1);
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    useDoubleByteTestPage(false);
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
}
