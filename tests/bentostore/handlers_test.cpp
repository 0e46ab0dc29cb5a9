// The metahandlers and the standard file handlers over a real file.
#include <cstring>
#include "handlers.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "test_support.h"

using HandlersTest = BentoFolder;

// Handlers are found by exact, case-sensitive name, and the same answer comes whether or not a
// type is given. A name without a handler must yield null and not some default.
TEST(Metahandlers, AnswerExactNamesOnly) {
    EXPECT_EQ(OmxstorSessionMetahandler(nullptr, "Apple:ReportError"),
              reinterpret_cast<CMWHandler>(&OmxstorErrorHandler));
    EXPECT_EQ(OmxstorSessionMetahandler("x", "Apple:AllocMemory"), reinterpret_cast<CMWHandler>(&OmxstorAllocHandler));
    EXPECT_EQ(OmxstorSessionMetahandler("x", "Apple:FreeMemory"), reinterpret_cast<CMWHandler>(&OmxstorFreeHandler));
    EXPECT_EQ(OmxstorSessionMetahandler("x", "apple:reporterror"), nullptr);
    // Besides names that get no handler, the list has a wrong case, an empty name and a known name
    // with one letter added, which a prefix comparison would accept.
    const char* nulls[] = {"Apple:TruncateStream", "Apple:ReturnParentValue", "apple:openstream", "",
                           "Apple:OpenStreamX"};
    for (const char* name : nulls) EXPECT_EQ(OmxstorContainerMetahandler(BEN_CONTAINER_TYPE, name), nullptr) << name;
    EXPECT_EQ(OmxstorContainerMetahandler(nullptr, "Apple:OpenStream"),
              reinterpret_cast<CMWHandler>(&open_StandardHnd));
    EXPECT_EQ(OmxstorContainerMetahandler(nullptr, "Apple:SizeStream"),
              reinterpret_cast<CMWHandler>(&containerSize_StandardHnd));
    EXPECT_EQ(OmxstorContainerMetahandler(nullptr, "Apple:FormatData"),
              reinterpret_cast<CMWHandler>(&formatData_StandardHnd));
    int answered = 0;
    // Each comparison adds 0 or 1, so the sum is the number of names with a handler. Adding or
    // removing one changes the expected 15.
    for (const char* name : BenHandlerNames) answered += OmxstorContainerMetahandler(nullptr, name) != nullptr;
    EXPECT_EQ(answered, 15);
}

TEST(Metahandlers, AllocationIsZeroFilled) {
    auto* block = static_cast<uint8_t*>(OmxstorAllocHandler(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    OmxstorFreeHandler(block);
    // Freeing null must be accepted and do nothing.
    OmxstorFreeHandler(nullptr);
}

TEST_F(HandlersTest, TheAnsiNameGoesThroughTheCodePageWhole) {
    struct PageSwitch {
        // The destructor restores the normal page even when an ASSERT leaves the test early.
        // Otherwise later tests would convert names with the double-byte page.
        ~PageSwitch() { useDoubleByteTestPage(false); }
    } restore;
    std::u16string name = path("caf\xC3\xA9\xE2\x82\xAC");  // é and the euro sign
    BenHandlerRefCon* rc = OmxstorCreateRefCon(1, name.c_str(), nullptr);
    ASSERT_NE(rc, nullptr);
    // The two last characters take five bytes in UTF-8 but one byte each here, E9 and 80.
    EXPECT_STREQ(returnContainerName_StandardHnd(rc), narrow("caf\xE9\x80").c_str());
    OmxstorDeleteRefCon(rc);
    // Double-byte characters take two bytes each; the copy holds them all.
    useDoubleByteTestPage(true);
    // Forty characters become 80 bytes, so a buffer sized by the number of characters would lose
    // half of the name.
    std::u16string wide(40, u'\u4E00');
    rc = OmxstorCreateRefCon(1, wide.c_str(), nullptr);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(std::strlen(returnContainerName_StandardHnd(rc)), 80u);
    EXPECT_EQ(std::string(returnContainerName_StandardHnd(rc), 2), "\x81\x40");
    OmxstorDeleteRefCon(rc);
}

TEST_F(HandlersTest, RefConStartsClosedAndKeepsTheNames) {
    std::u16string name = path("file.bin");
    BenHandlerRefCon* rc = OmxstorCreateRefCon(7, name.c_str(), nullptr);
    ASSERT_NE(rc, nullptr);
    // A mode of 0 and an invalid handle are the closed state. Callers set the mode themselves
    // before they open.
    EXPECT_EQ(rc->mode, 0u);
    EXPECT_EQ(rc->state->file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(rc->state->sessionValue, 7u);
    EXPECT_STREQ(returnContainerName_StandardHnd(rc), narrow("file.bin").c_str());
    unsigned before = fileOpenHandleCount();
    close_StandardHnd(rc);  // never opened: nothing to close
    OmxstorForceCloseHandler(rc);
    EXPECT_EQ(fileOpenHandleCount(), before);
    OmxstorSetHandlersTrace(rc, '1', 9);
    // The flag is passed as the character '1' and stored as the number 1.
    EXPECT_EQ(rc->state->traceFlag, 1);
    EXPECT_EQ(rc->state->traceValue, 9u);
    OmxstorDeleteRefCon(rc);
    OmxstorDeleteRefCon(nullptr);
}

TEST_F(HandlersTest, FileHandlersReadWriteSeekAndLabel) {
    std::u16string name = path("file.bin");
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, name.c_str(), nullptr);
    rc->mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
    // Success is reported by returning the same ref con, and failure by null.
    ASSERT_EQ(open_StandardHnd(rc, "wb+"), rc);
    EXPECT_STREQ(rc->state->openMode, "wb+");
    EXPECT_EQ(write_StandardHnd(rc, "abcdef", 1, 0), 0u);  // zero bytes: nothing at all
    // The result counts bytes, not items: 2 times 3 gives 6.
    EXPECT_EQ(write_StandardHnd(rc, "abcdef", 2, 3), 6u);
    EXPECT_EQ(tell_StandardHnd(rc), 6u);
    EXPECT_EQ(containerSize_StandardHnd(rc), 6u);
    EXPECT_EQ(seek_StandardHnd(rc, 2, CMW_SEEK_BEGIN), 0);
    char buffer[8] = {};
    // Reading three bytes from position 2 gives c, d and e and leaves the position at 5, one short
    // of the end, so eof is still 0.
    EXPECT_EQ(read_StandardHnd(rc, buffer, 1, 3), 3u);
    EXPECT_STREQ(buffer, "cde");
    EXPECT_EQ(eof_StandardHnd(rc), 0);
    EXPECT_EQ(tell_StandardHnd(rc), 5u);
    // The same seek again after the size moved the position must still move it.
    EXPECT_EQ(seek_StandardHnd(rc, 1, CMW_SEEK_BEGIN), 0);
    EXPECT_EQ(containerSize_StandardHnd(rc), 6u);
    EXPECT_EQ(seek_StandardHnd(rc, 1, CMW_SEEK_BEGIN), 0);
    EXPECT_EQ(read_StandardHnd(rc, buffer, 1, 1), 1u);
    EXPECT_EQ(buffer[0], 'b');
    const uint8_t magic[8] = {'M', 'A', 'G', 'I', 'C', '!', '!', '!'};
    // The label takes 24 bytes: 8 of magic, four 16-bit values and two 32-bit ones. The position
    // is 2 at this point, yet the label goes to the end, and the size grows from 6 to 30.
    writeLabel_StandardHnd(rc, magic, 1, 2, 3, 4, 0x11223344u, 0x55667788u);
    EXPECT_EQ(containerSize_StandardHnd(rc), 30u);
    uint8_t readMagic[8];
    uint16_t v[4] = {};
    uint32_t w[2] = {};
    // The label is read back from the last 24 bytes, wherever the position stood before.
    readLabel_StandardHnd(rc, readMagic, &v[0], &v[1], &v[2], &v[3], &w[0], &w[1]);
    EXPECT_EQ(std::memcmp(readMagic, magic, 8), 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[3], 4);
    EXPECT_EQ(w[0], 0x11223344u);
    EXPECT_EQ(w[1], 0x55667788u);
    EXPECT_EQ(seek_StandardHnd(rc, 0, CMW_SEEK_END), 0);
    EXPECT_EQ(eof_StandardHnd(rc), 1);
    EXPECT_EQ(flush_StandardHnd(rc), 0);
    close_StandardHnd(rc);
    EXPECT_EQ(rc->state->file, INVALID_HANDLE_VALUE);
    OmxstorDeleteRefCon(rc);
    std::vector<uint8_t> bytes = fileBytes(narrow("file.bin"));
    ASSERT_EQ(bytes.size(), 30u);
    EXPECT_EQ(bytes[6], 'M');  // the label was appended
    // The label starts at byte 6, so the magic fills 6 to 13, the first 16-bit value 14 and 15,
    // and the first 32-bit value 22 to 25 with its lowest byte first.
    EXPECT_EQ(bytes[14], 1);
    EXPECT_EQ(bytes[15], 0);  // little-endian
    EXPECT_EQ(bytes[22], 0x44);
    EXPECT_EQ(bytes[25], 0x11);
}

// Small transfers wait in memory: reads never see bytes older than a later write, the size counts
// waiting writes, a flush gives them to the file, and an abandoned file never gets them.
TEST_F(HandlersTest, BufferedTransfersStayExact) {
    std::u16string name = path("buffered.bin");
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, name.c_str(), nullptr);
    rc->mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
    ASSERT_EQ(open_StandardHnd(rc, "wb+"), rc);
    // Ten writes of ten digits make 100 bytes in which the last digit of a position is also its
    // content. Byte 20 holds 0 and byte 25 holds 5.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(write_StandardHnd(rc, "0123456789", 1, 10), 10u);
    EXPECT_EQ(containerSize_StandardHnd(rc), 100u);
    char got[11] = {};
    ASSERT_EQ(seek_StandardHnd(rc, 20, CMW_SEEK_BEGIN), 0);
    ASSERT_EQ(read_StandardHnd(rc, got, 1, 10), 10u);  // fills the read-ahead window
    ASSERT_EQ(seek_StandardHnd(rc, 25, CMW_SEEK_BEGIN), 0);
    ASSERT_EQ(write_StandardHnd(rc, "XY", 1, 2), 2u);  // inside the window
    ASSERT_EQ(seek_StandardHnd(rc, 20, CMW_SEEK_BEGIN), 0);
    ASSERT_EQ(read_StandardHnd(rc, got, 1, 10), 10u);
    // X and Y replace the digits at 25 and 26. A read served from the old window would still show
    // 5 and 6.
    EXPECT_STREQ(got, "01234XY789");
    ASSERT_EQ(seek_StandardHnd(rc, 0, CMW_SEEK_END), 0);
    ASSERT_EQ(write_StandardHnd(rc, "tail", 1, 4), 4u);
    EXPECT_EQ(containerSize_StandardHnd(rc), 104u);
    EXPECT_EQ(flush_StandardHnd(rc), 0);
    // The file is read by its path while the handler still has it open, so the bytes must have
    // left the handler's own buffer.
    auto bytes = fileBytes(narrow("buffered.bin"));
    ASSERT_EQ(bytes.size(), 104u);
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 30), "01234XY789");
    ASSERT_EQ(write_StandardHnd(rc, "lost", 1, 4), 4u);
    // The four bytes written after the flush are still waiting. A forced close drops them, so the
    // file stays at 104 bytes instead of 108.
    OmxstorForceCloseHandler(rc);
    EXPECT_EQ(fileBytes(narrow("buffered.bin")).size(), 104u);
    OmxstorDeleteRefCon(rc);
}

TEST_F(HandlersTest, ShortLabelAndMissingFileFail) {
    writeFileBytes(narrow("short.bin"), {1, 2, 3});
    std::u16string name = path("short.bin");
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, name.c_str(), nullptr);
    rc->mode = STGM_READ | STGM_SHARE_DENY_NONE;
    ASSERT_EQ(open_StandardHnd(rc, "rb"), rc);
    // The nines make it visible if the failed read changes the caller's buffer.
    uint8_t magic[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    uint16_t v[4] = {};
    uint32_t w[2] = {};
    readLabel_StandardHnd(rc, magic, &v[0], &v[1], &v[2], &v[3], &w[0], &w[1]);
    EXPECT_EQ(magic[0], 9);                           // nothing was taken from a file shorter than a label
    EXPECT_EQ(write_StandardHnd(rc, "x", 1, 1), 0u);  // opened for reading only
    close_StandardHnd(rc);
    OmxstorDeleteRefCon(rc);
    EXPECT_EQ(fileBytes(narrow("short.bin")).size(), 3u);

    std::u16string missing = path("missing.bin");
    rc = OmxstorCreateRefCon(0, missing.c_str(), nullptr);
    // There is no STGM_CREATE in this mode, so the open must fail instead of making the file.
    rc->mode = STGM_READ | STGM_SHARE_DENY_WRITE;
    EXPECT_EQ(open_StandardHnd(rc, "rb"), nullptr);
    OmxstorDeleteRefCon(rc);
}

TEST_F(HandlersTest, UnusableRefConIsRefusedWithoutTouchingIt) {
    // Without a ref con the refusal takes the form of each handler's own result: 0 for byte
    // counts, -1 for a seek and null for pointers.
    EXPECT_EQ(read_StandardHnd(nullptr, nullptr, 1, 1), 0u);
    EXPECT_EQ(write_StandardHnd(nullptr, "x", 1, 1), 0u);
    EXPECT_EQ(seek_StandardHnd(nullptr, 0, 0), -1);
    EXPECT_EQ(open_StandardHnd(nullptr, "rb"), nullptr);
    EXPECT_EQ(returnContainerName_StandardHnd(nullptr), nullptr);
    // The second unusable form is a ref con that exists but has no state, so checking the outer
    // pointer alone is not enough.
    BenHandlerRefCon broken;
    broken.mode = 0;
    broken.state = nullptr;
    EXPECT_EQ(tell_StandardHnd(&broken), 0u);
    close_StandardHnd(&broken);
    EXPECT_EQ(trunc_StandardHnd(&broken, 0), 0);
    EXPECT_EQ(returnParentValue_StandardHnd(&broken), nullptr);
}

TEST_F(HandlersTest, CloseDeletesOnRelease) {
    std::u16string name = path("gone.bin");
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, name.c_str(), nullptr);
    // The delete flag takes effect at the close, not at the open: the file is there while it is in
    // use.
    rc->mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_DELETEONRELEASE;
    ASSERT_EQ(open_StandardHnd(rc, "wb+"), rc);
    EXPECT_TRUE(fileExists(narrow("gone.bin")));
    close_StandardHnd(rc);
    EXPECT_FALSE(fileExists(narrow("gone.bin")));
    close_StandardHnd(rc);  // a second close does nothing
    OmxstorDeleteRefCon(rc);
}

TEST(DataHandlers, CopyBytesAndRefuseNulls) {
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, u"x", nullptr);
    uint8_t from[4] = {1, 2, 3, 4}, to[4] = {};
    // The data handlers work on memory and need no open file. Extract copies from the second
    // argument to the last, and format copies the other way.
    extractData_StandardHnd(rc, from, 4, to);
    EXPECT_EQ(to[3], 4);
    uint8_t again[4] = {};
    formatData_StandardHnd(rc, again, 4, from);
    EXPECT_EQ(again[2], 3);
    // A null on the container side must end the call before the copy.
    formatData_StandardHnd(rc, nullptr, 4, from);
    extractData_StandardHnd(rc, nullptr, 4, to);
    EXPECT_EQ(returnTargetType_StandardHnd(rc, "t"), nullptr);
    OmxstorDeleteRefCon(rc);
}
