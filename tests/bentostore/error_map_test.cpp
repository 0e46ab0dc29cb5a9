// Error translation: container-library and handler numbers, Win32 codes.
#include <gtest/gtest.h>
#include "error_map.h"

// Zero is an error here and 1000 is success, so a result must not be tested against zero. The
// fallback is used only for numbers the table lacks, such as 43 or 1020, just past its last
// handler number 1019; a value that is already an HRESULT passes through.
TEST(BenErrorToHResult, MapsTheTableAndFallsBackToTheDefault) {
    struct Case {
        long number;
        HRESULT fallback;
        HRESULT expected;
    };
    const Case cases[] = {
        {1000, E_FAIL, S_OK},
        {0, E_FAIL, STG_E_ABNORMALAPIEXIT},
        {1, E_FAIL, STG_E_READFAULT},
        {14, E_FAIL, STG_E_READFAULT},
        {3, E_FAIL, STG_E_INSUFFICIENTMEMORY},
        {62, E_FAIL, STG_E_ACCESSDENIED},
        {1001, E_FAIL, STG_E_FILENOTFOUND},
        {1005, E_FAIL, STG_E_SEEKERROR},
        {1013, E_FAIL, STG_E_WRITEFAULT},
        {1017, E_FAIL, STG_E_READFAULT},
        {1018, E_FAIL, STG_E_WRITEFAULT},
        {1019, E_FAIL, STG_E_INVALIDNAME},
        {26, E_FAIL, STG_E_MEDIUMFULL},      // the container is full
        {43, STG_E_UNKNOWN, STG_E_UNKNOWN},  // a warning is not in the table
        {1020, E_OUTOFMEMORY, E_OUTOFMEMORY},
        {long(VK_HR(0x80030002)), E_FAIL, STG_E_FILENOTFOUND},  // already an HRESULT
    };
    for (const Case& c : cases) EXPECT_EQ(BenErrorToHResult(c.number, c.fallback), c.expected) << c.number;
}

// The entry for 26 comes after 1019, so the table is not in ascending order and cannot be searched
// by halving.
TEST(BenErrorToHResult, TableHasTheTwentyNinePairsAndContainerFull) {
    EXPECT_EQ(sizeof(BenErrorMap) / sizeof(BenErrorMap[0]), 30u);
    EXPECT_EQ(BenErrorMap[0].number, 0);
    EXPECT_EQ(BenErrorMap[28].number, 1019);
    EXPECT_EQ(BenErrorMap[29].number, 26);
}

// Mapped codes are added to 0x80030000: 32 is 0x20 and gives 0x80030020, 259 is 0x103 and gives
// 0x80030103. The others, 7 and 183 (0xB7), are added to 0x80000000 instead.
TEST(BenWin32ErrorToHResult, StorageCodesForTheMappedNumbers) {
    EXPECT_EQ(BenWin32ErrorToHResult(32), VK_HR(0x80030020));
    EXPECT_EQ(BenWin32ErrorToHResult(112), STG_E_MEDIUMFULL);
    EXPECT_EQ(BenWin32ErrorToHResult(2), STG_E_FILENOTFOUND);
    EXPECT_EQ(BenWin32ErrorToHResult(259), VK_HR(0x80030103));
    EXPECT_EQ(BenWin32ErrorToHResult(7), VK_HR(0x80000007));
    EXPECT_EQ(BenWin32ErrorToHResult(183), VK_HR(0x800000B7));
}
