// Task memory, target-device and format copies and comparisons, object descriptors,
// conveniences and method-table stubs.
#include <cstring>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/ole_std.h"
#include "platform/ole_objects.h"
#include "platform/task_memory.h"
#include "platform/user_prompts.h"
#include "leak_check.h"

namespace {

// These tests call the small helpers directly and check the blocks, copies and comparison results
// they return. Helpers that allocate report failure with a null result, which the tests provoke by
// withholding the allocator or by failing a chosen allocation. Whatever a helper hands out belongs
// to the test, which frees it with the matching call. Sizes and offsets are checked as exact byte
// counts, so a change of layout shows up here.
class OleStdBlocks : public LeakCheckTest {};

// A target device of the given total size, its data bytes set to `fill`.
std::vector<BYTE> deviceBytes(DWORD size, BYTE fill) {
    // The whole block gets the fill first, and then its first four bytes are overwritten with the
    // size, so the size must be at least 4.
    std::vector<BYTE> bytes(size, fill);
    std::memcpy(bytes.data(), &size, sizeof size);
    return bytes;
}
// The result points into the vector, which must outlive it and must not be resized meanwhile.
DVTARGETDEVICE* asDevice(std::vector<BYTE>& bytes) { return reinterpret_cast<DVTARGETDEVICE*>(bytes.data()); }

TEST_F(OleStdBlocks, TaskMemoryAllocatesAndReportsFailureQuietly) {
    void* block = OleStdMallocBlock(24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OleStdGetSize(block), 24u);
    // The block may move, so the returned pointer replaces the old one.
    block = OleStdReallocBlock(block, 40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OleStdGetSize(block), 40u);
    OleStdFreeBlock(block);
    // Freeing null is allowed.
    OleStdFreeBlock(nullptr);

    comFailGetMalloc(true);
    EXPECT_EQ(OleStdMallocBlock(8), nullptr);
    // Without an allocator the size query answers all ones, a value that cannot be taken for a
    // real size.
    EXPECT_EQ(OleStdGetSize(nullptr), ULONG(-1));
    // A null allocator argument means task memory, which cannot be reached here, so the copy fails
    // too.
    EXPECT_EQ(OleStdCopyString(u"abc", nullptr), nullptr);
    comFailGetMalloc(false);

    // Here the allocator is present and the allocation itself fails; the caller sees the same
    // null.
    taskMemoryFailAfter(1);
    EXPECT_EQ(OleStdMallocBlock(8), nullptr);
    taskMemoryFailAfter(0);
}

TEST_F(OleStdBlocks, CopyStringUsesTheGivenAllocator) {
    IMalloc* allocator = nullptr;
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &allocator), S_OK);
    LPOLESTR mine = OleStdCopyString(u"Chart", allocator);
    // An empty string still gets a block of its own holding the terminator, so null keeps its
    // meaning of failure.
    LPOLESTR task = OleStdCopyString(u"", nullptr);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(std::u16string(mine), u"Chart");
    // Five characters and the terminator make six units of two bytes, 12 in all.
    EXPECT_EQ(allocator->GetSize(mine), 12u);
    EXPECT_EQ(task[0], u'\0');
    // Each string goes back to the allocator it came from; null again stands for task memory.
    OleStdFreeByAllocator(mine, allocator);
    OleStdFreeByAllocator(task, nullptr);
    allocator->Release();
}

TEST_F(OleStdBlocks, TargetDeviceCopiesExactlyItsSizeAndRefusesShortHeads) {
    std::vector<BYTE> device = deviceBytes(20, 0x5A);
    DVTARGETDEVICE* copy = OleStdCopyTargetDevice(asDevice(device));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(OleStdGetSize(copy), 20u);
    EXPECT_EQ(std::memcmp(copy, device.data(), 20), 0);
    EXPECT_TRUE(OleStdDeleteTargetDevice(copy));
    // Deleting null counts as success, so callers need not test an optional device first.
    EXPECT_TRUE(OleStdDeleteTargetDevice(nullptr));
    EXPECT_EQ(OleStdCopyTargetDevice(nullptr), nullptr);

    // The fixed head is a four-byte size and four two-byte offsets, 12 bytes, so 11 is one too
    // few.
    std::vector<BYTE> tooShort = deviceBytes(11, 0);
    EXPECT_EQ(OleStdCopyTargetDevice(asDevice(tooShort)), nullptr);
    // Another program's device whose size word runs past its block is not copied.
    std::vector<BYTE> overstated = deviceBytes(16, 0);
    const DWORD huge = 0x7FFFFFF0;
    // Only the size word changes; the block behind it still has 16 bytes.
    std::memcpy(overstated.data(), &huge, sizeof huge);
    EXPECT_EQ(OleStdCopyTargetDevice(asDevice(overstated)), nullptr);
}

TEST_F(OleStdBlocks, CopyFormatEtcKeepsGoingWithoutItsDevice) {
    std::vector<BYTE> device = deviceBytes(16, 1);
    // The fields hold less usual values, such as lindex 3, so that one left at a default would be
    // noticed.
    FORMATETC source{CF_TEXT, asDevice(device), DVASPECT_ICON, 3, TYMED_ISTREAM};
    FORMATETC copy{};
    EXPECT_FALSE(OleStdCopyFormatEtc(nullptr, &source));
    EXPECT_FALSE(OleStdCopyFormatEtc(&copy, nullptr));

    ASSERT_TRUE(OleStdCopyFormatEtc(&copy, &source));
    EXPECT_EQ(copy.cfFormat, CF_TEXT);
    EXPECT_NE(copy.ptd, source.ptd);
    EXPECT_TRUE(OleStdCompareTargetDevice(copy.ptd, source.ptd));
    EXPECT_EQ(copy.dwAspect, DWORD(DVASPECT_ICON));
    EXPECT_EQ(copy.lindex, 3);
    EXPECT_EQ(copy.tymed, DWORD(TYMED_ISTREAM));
    OleStdDeleteTargetDevice(copy.ptd);

    // The device copy is the first allocation, and it fails. The function still returns TRUE with
    // the other fields filled in, so a caller that needs the device must look at ptd itself.
    taskMemoryFailAfter(1);
    EXPECT_TRUE(OleStdCopyFormatEtc(&copy, &source));
    taskMemoryFailAfter(0);
    // The field still held the pointer deleted above, so null here shows that it was overwritten
    // and not left dangling.
    EXPECT_EQ(copy.ptd, nullptr);
    EXPECT_EQ(copy.tymed, DWORD(TYMED_ISTREAM));
}

TEST_F(OleStdBlocks, TargetDevicesCompareBySizeAndBytes) {
    // The second differs from the first in nothing, the third only in its data and the last in its
    // size, 17 against 16.
    std::vector<BYTE> a = deviceBytes(16, 1), same = deviceBytes(16, 1), other = deviceBytes(16, 2),
                      longer = deviceBytes(17, 1);
    // Two missing devices are equal, while a missing one never equals a present one, whichever
    // side it is on.
    EXPECT_TRUE(OleStdCompareTargetDevice(nullptr, nullptr));
    EXPECT_TRUE(OleStdCompareTargetDevice(asDevice(a), asDevice(a)));
    EXPECT_TRUE(OleStdCompareTargetDevice(asDevice(a), asDevice(same)));
    EXPECT_FALSE(OleStdCompareTargetDevice(asDevice(a), nullptr));
    EXPECT_FALSE(OleStdCompareTargetDevice(nullptr, asDevice(a)));
    EXPECT_FALSE(OleStdCompareTargetDevice(asDevice(a), asDevice(other)));
    EXPECT_FALSE(OleStdCompareTargetDevice(asDevice(a), asDevice(longer)));
}

TEST_F(OleStdBlocks, FormatComparisonRules) {
    std::vector<BYTE> device = deviceBytes(16, 1);
    // The result is 0 for equal formats, -1 when b has all of a's aspect and medium bits and more
    // besides, and 1 for the rest. HGLOBAL against HGLOBAL|ISTREAM gives -1, and the reverse gives
    // 1. As 1 also stands for formats that do not match at all, the result is no ordering to sort
    // by.
    struct Case {
        const char* name;
        // The initialisers run in the order format, device, aspect, lindex, medium.
        FORMATETC a, b;
        int expected;
    } cases[] = {
        {"equal", {CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL}, {CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL}, 0},
        {"lindex ignored", {CF_TEXT, nullptr, 1, 0, TYMED_HGLOBAL}, {CF_TEXT, nullptr, 1, 7, TYMED_HGLOBAL}, 0},
        {"other format", {CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL}, {CF_BITMAP, nullptr, 1, -1, TYMED_HGLOBAL}, 1},
        {"other device",
         {CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL},
         {CF_TEXT, asDevice(device), 1, -1, TYMED_HGLOBAL},
         1},
        {"aspect and medium contained",
         {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         {CF_TEXT, nullptr, DVASPECT_CONTENT | DVASPECT_ICON, -1, TYMED_HGLOBAL | TYMED_ISTREAM},
         -1},
        {"containing",
         {CF_TEXT, nullptr, DVASPECT_CONTENT | DVASPECT_ICON, -1, TYMED_HGLOBAL | TYMED_ISTREAM},
         {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         1},
        {"aspect contained, same medium",
         {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         {CF_TEXT, nullptr, DVASPECT_CONTENT | DVASPECT_ICON, -1, TYMED_HGLOBAL},
         -1},
        {"medium contained, same aspect",
         {CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL},
         {CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL | TYMED_ISTREAM},
         -1},
        {"aspect not in b",
         {CF_TEXT, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL},
         {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         1},
        {"medium not in b", {CF_TEXT, nullptr, 1, -1, TYMED_ISTREAM}, {CF_TEXT, nullptr, 1, -1, TYMED_HGLOBAL}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(OleStdCompareFormatEtc(&c.a, &c.b), c.expected) << c.name;
}

TEST_F(OleStdBlocks, FormatInArrayNeedsAnEqualElement) {
    FORMATETC wanted{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // The first element has the wanted aspect and one more, which compares as -1; the search takes
    // only 0 as a match.
    FORMATETC containing[] = {{CF_TEXT, nullptr, DVASPECT_CONTENT | DVASPECT_ICON, -1, TYMED_HGLOBAL},
                              {CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    // The added element matches although its lindex is 4 and not -1, because the comparison
    // ignores that field.
    FORMATETC withIt[] = {containing[0], containing[1], {CF_TEXT, nullptr, DVASPECT_CONTENT, 4, TYMED_HGLOBAL}};
    EXPECT_FALSE(OleStdIsFormatEtcInArray(&wanted, containing, 2));
    EXPECT_TRUE(OleStdIsFormatEtcInArray(&wanted, withIt, 3));
    // A count of zero or below searches nothing, even though the array holds a match.
    EXPECT_FALSE(OleStdIsFormatEtcInArray(&wanted, withIt, 0));
    EXPECT_FALSE(OleStdIsFormatEtcInArray(&wanted, withIt, -1));
}

TEST_F(OleStdBlocks, ObjectDescriptorLaysOutHeadAndStrings) {
    CLSID clsid = makeOleGuid(0x12345);
    HGLOBAL empty =
        OleStdGetObjectDescriptor(clsid, DVASPECT_ICON, SIZEL{10, 20}, POINTL{3, 4}, 0x21, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    auto* head = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(empty));
    // The head takes 4 for the size, 16 for the class id, 4 for the aspect, 8 each for extent and
    // point, 4 for the status and 8 for the two string offsets: 52.
    EXPECT_EQ(head->cbSize, 52u);
    EXPECT_EQ(GlobalSize(empty), 52u);
    EXPECT_TRUE(IsEqualGUID(head->clsid, clsid));
    EXPECT_EQ(head->dwDrawAspect, DWORD(DVASPECT_ICON));
    EXPECT_EQ(head->sizel.cx, 10);
    EXPECT_EQ(head->sizel.cy, 20);
    EXPECT_EQ(head->pointl.x, 3);
    EXPECT_EQ(head->pointl.y, 4);
    EXPECT_EQ(head->dwStatus, 0x21u);
    // An offset of zero marks a string that is absent.
    EXPECT_EQ(head->dwFullUserTypeName, 0u);
    EXPECT_EQ(head->dwSrcOfCopy, 0u);
    GlobalUnlock(empty);
    GlobalFree(empty);

    // Without a source name, the type name is stored a second time in its place. "Pic" takes 8
    // bytes with its terminator, so the copies start at 52 and 60 and the block ends at 68.
    HGLOBAL typeTwice = OleStdGetObjectDescriptor(clsid, 1, SIZEL{}, POINTL{}, 0, u"Pic", nullptr);
    auto* twice = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(typeTwice));
    auto* bytes = reinterpret_cast<BYTE*>(twice);
    EXPECT_EQ(twice->cbSize, 52u + 16u);
    EXPECT_EQ(twice->dwFullUserTypeName, 52u);
    EXPECT_EQ(twice->dwSrcOfCopy, 60u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(bytes + 52)), u"Pic");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(bytes + 60)), u"Pic");
    GlobalUnlock(typeTwice);
    GlobalFree(typeTwice);

    HGLOBAL both = OleStdGetObjectDescriptor(clsid, 1, SIZEL{}, POINTL{}, 0, u"Sheet", u"C:\\a.xls");
    auto* two = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(both));
    // "Sheet" takes 12 bytes, which puts the source name at 64; that name has eight characters and
    // a terminator, 18 bytes.
    EXPECT_EQ(two->cbSize, 52u + 12u + 18u);
    EXPECT_EQ(two->dwSrcOfCopy, 64u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(reinterpret_cast<BYTE*>(two) + 64)), u"C:\\a.xls");
    GlobalUnlock(both);
    GlobalFree(both);
}

// An object that answers IUnknown and, when asked to, IOleLink; it counts its references.
struct CountedObject final : IUnknown {
    explicit CountedObject(bool link) : isLink(link) {}
    // A successful query adds a reference, as COM requires, so a helper that forgets to release
    // leaves the count too high.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || (isLink && IsEqualIID(riid, IID_IOleLink))) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Nothing is deleted at zero, so the object can live on the stack and its count can be read
    // afterwards.
    ULONG Release() override { return --refs; }
    bool isLink;
    ULONG refs = 1;
};

TEST_F(OleStdBlocks, InterfaceConveniencesBalanceTheirReferences) {
    CountedObject plain(false), link(true);
    EXPECT_FALSE(OleStdIsLinkObject(&plain));
    EXPECT_TRUE(OleStdIsLinkObject(&link));
    // The link test obtains the interface by a query and must release it again, or the count would
    // stand at 2.
    EXPECT_EQ(link.refs, 1u);

    EXPECT_EQ(OleStdQueryObjectInterface(&plain, IID_IOleLink), nullptr);
    // The reference gained by the query passes to the caller, so the count stays at 2 until it is
    // released.
    IUnknown* found = OleStdQueryObjectInterface(&link, IID_IOleLink);
    EXPECT_EQ(found, &link);
    EXPECT_EQ(link.refs, 2u);
    EXPECT_EQ(OleStdReleaseInterface(found), 1u);
    link.AddRef();
    EXPECT_EQ(OleStdTraceRelease(&link, u"releasing the link \u00e9"), 1u);
    // The trace text may be null; the release happens all the same.
    EXPECT_EQ(OleStdTraceRelease(&link, nullptr), 0u);
}

TEST_F(OleStdBlocks, MethodTableStubsReportUntilEverySlotIsReal) {
    // The recorded message boxes are shared between tests, so they are cleared before the count
    // below is taken.
    resetPromptRecords();
    OleStdMethodSlot table[7] = {};
    // A null slot counts as not implemented, just like a stub.
    EXPECT_FALSE(OleStdAllMethodsImplemented(table, sizeof table));
    OleStdInitMethodTable(table, sizeof table);
    EXPECT_FALSE(OleStdAllMethodsImplemented(table, sizeof table));
    // The size is in bytes, and three bytes hold no whole slot; with nothing to check, the answer
    // is TRUE.
    EXPECT_TRUE(OleStdAllMethodsImplemented(table, 3));

    // A slot has a generic function type and must be cast to a callable one before the call.
    auto stub = reinterpret_cast<HRESULT (*)(void*)>(table[4]);
    EXPECT_EQ(stub(nullptr), E_NOTIMPL);
    ASSERT_EQ(messageBoxCalls().size(), 1u);
    EXPECT_EQ(messageBoxCalls()[0].owner, nullptr);
    EXPECT_EQ(messageBoxCalls()[0].text, "ERROR: INTERFACE METHOD NOT IMPLEMENTED!\r\n");
    EXPECT_FALSE(messageBoxCalls()[0].caption.has_value());
    EXPECT_EQ(messageBoxCalls()[0].style, MB_SYSTEMMODAL | MB_ICONHAND);

    // Any function other than the stub counts as real. The slots are only compared and never
    // called, so the wrong signature does no harm.
    for (OleStdMethodSlot& slot : table) slot = reinterpret_cast<OleStdMethodSlot>(&OleStdFreeBlock);
    // One stub in the last slot is enough to fail the table, so the check must reach its very end.
    table[6] = reinterpret_cast<OleStdMethodSlot>(&OleStdNoteUnimplemented);
    EXPECT_FALSE(OleStdAllMethodsImplemented(table, sizeof table));
    table[6] = reinterpret_cast<OleStdMethodSlot>(&OleStdMallocBlock);
    EXPECT_TRUE(OleStdAllMethodsImplemented(table, sizeof table));
    resetPromptRecords();
}

}  // namespace
