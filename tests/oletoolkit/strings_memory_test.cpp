// COmxString in the task allocator and in the heap, the string buffer, COmxMalloc's IMalloc part
// and the data-object part base's set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "oletoolkit/omx_malloc.h"
#include "oletoolkit/omx_string.h"
#include "oletoolkit/string_buffer.h"
#include "platform/task_memory.h"

namespace {

TEST(OmxString, TextLivesInTaskMemoryAndGrows) {
    // Both counts are relative to this one. The inner scope ends the string's life before the last
    // comparison, so the destructor's release is checked too.
    long before = taskMemoryLiveBlocks();
    {
        COmxString text;
        char16_t* copied = text.Copy(u"ab");
        EXPECT_EQ(copied, text.Wide());
        ASSERT_TRUE(text.InTaskMemory());
        // The size is in bytes: (2 + 2) * 2 = 8.
        EXPECT_EQ(text.Size(), 8);  // length + 2 characters
        EXPECT_EQ(std::u16string(text.Append(u"cdef")), u"abcdef");
        EXPECT_EQ(std::u16string(text.AppendWideChar(u'x', 3)), u"abcdefxxx");
        // The cast picks the wide overload, as a bare nullptr would fit the narrow one equally
        // well. Appending null changes nothing and returns the present text.
        char16_t* unchanged = text.Append(static_cast<const char16_t*>(nullptr));
        EXPECT_EQ(unchanged, text.Wide());
        // Growing twice has left one live block, so the old ones were given back.
        EXPECT_EQ(taskMemoryLiveBlocks(), before + 1);
        // Copying null empties the string: the block is freed and the size returns to 0.
        EXPECT_EQ(text.Copy(static_cast<const char16_t*>(nullptr)), nullptr);
        EXPECT_EQ(text.Size(), 0);
        EXPECT_EQ(taskMemoryLiveBlocks(), before);
        EXPECT_STREQ(text.Copy("ansi"), "ansi");
        EXPECT_STREQ(text.AppendChar('!', 2), "ansi!!");
    }
    EXPECT_EQ(taskMemoryLiveBlocks(), before);
}

TEST(OmxString, WithoutAnAllocatorTheHeapIsUsedAndMarkedNegative) {
    // The allocator fails just while the constructor runs. The later Copy stays in the heap
    // although the allocator works again, so the choice is made once for the object.
    comFailGetMalloc(true);
    COmxString text(6);
    comFailGetMalloc(false);
    EXPECT_EQ(text.Size(), -6);
    EXPECT_FALSE(text.InTaskMemory());
    EXPECT_EQ(std::u16string(text.Copy(u"heap text")), u"heap text");
    // Nine characters plus two, at two bytes each, make 22; the minus sign marks heap memory.
    EXPECT_EQ(text.Size(), -22);
    text.Free();
    EXPECT_EQ(text.Wide(), nullptr);
}

TEST(OmxString, ConvertsBetweenAnsiAndWide) {
    COmxString text;
    EXPECT_EQ(text.TakeAnsi(nullptr), nullptr);
    // One ANSI byte, E9, becomes the single wide character U+00E9, and the test below takes it
    // back.
    EXPECT_EQ(std::u16string(text.TakeAnsi("caf\xE9")), u"caf\u00E9");
    COmxString back;
    EXPECT_STREQ(back.TakeWide(u"caf\u00E9"), "caf\xE9");
}

TEST(OmxString, FailedGrowthKeepsTheOldText) {
    COmxString text;
    text.Copy(u"kept");
    // Makes the allocation for the growth fail; the 0 below switches this off again. "kept" has
    // room for six characters, so the longer text cannot fit without a new block.
    taskMemoryFailAfter(1);
    EXPECT_EQ(text.Append(u" and more text than fits"), nullptr);
    taskMemoryFailAfter(0);
    EXPECT_EQ(std::u16string(text.Wide()), u"kept");
}

// Capacity counts the terminator and no spare: "abc" needs 4 and "abcde---" needs 9. A shorter
// copy keeps the 9, and copying null frees the buffer.
TEST(StringBuffer, GrowsExactlyAndNeverShrinks) {
    COmxStringBuffer buffer;
    EXPECT_EQ(buffer.Take(nullptr), nullptr);
    EXPECT_STREQ(buffer.Copy("abc"), "abc");
    EXPECT_EQ(buffer.Capacity(), 4u);
    EXPECT_STREQ(buffer.Append("de"), "abcde");
    EXPECT_STREQ(buffer.AppendChar('-', 3), "abcde---");
    EXPECT_EQ(buffer.Capacity(), 9u);
    buffer.Copy("x");
    EXPECT_EQ(buffer.Capacity(), 9u);
    EXPECT_EQ(buffer.Copy(nullptr), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
}

// Stands in for a host's allocator. Each operation counts itself through the comma operator, which
// then yields the right-hand value, so the test can tell that a call through the interface arrived
// here.
class HostMalloc : public COmxMalloc {
public:
    using COmxMalloc::COmxMalloc;
    int calls = 0;
    void* Alloc(SIZE_T size) override { return ++calls, std::malloc(size); }
    void* Realloc(void* block, SIZE_T size) override { return ++calls, std::realloc(block, size); }
    void Free(void* block) override { ++calls, std::free(block); }
    SIZE_T GetSize(void* block) override { return ++calls, 0; }
    int DidAlloc(void* block) override { return ++calls, -1; }
    void HeapMinimize() override { ++calls; }
};

TEST(OmxMalloc, ThePartCallsTheHostsOperations) {
    COmxControl control;
    HostMalloc host(&control, nullptr);
    ASSERT_EQ(host.Setup(), OMX_S_OK);
    void* out = nullptr;
    ASSERT_EQ(host.QueryInterface(IID_IMalloc, &out), S_OK);
    // QueryInterface stores an IMalloc pointer in the void pointer, which makes this static_cast
    // valid; a cast to another base would give a wrong address.
    auto* malloc = static_cast<IMalloc*>(out);
    EXPECT_EQ(malloc, host.AsMalloc());
    void* block = malloc->Alloc(16);
    block = malloc->Realloc(block, 32);
    EXPECT_EQ(malloc->DidAlloc(block), -1);
    malloc->Free(block);
    malloc->HeapMinimize();
    // Alloc, Realloc, DidAlloc, Free and HeapMinimize make five; GetSize is not called.
    EXPECT_EQ(host.calls, 5);
    EXPECT_EQ(malloc->Release(), 0u);
}

// The base leaves the data-object methods to its derived class. These are stubs, except that
// DAdvise returns the refusal code which Setup stored.
class DataPart : public COmxIDataObjectPartBase {
public:
    explicit DataPart(COmxComBase* owner) : COmxIDataObjectPartBase(owner) {}
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return adviseRefusal; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

TEST(DataObjectPartBase, SetsUpOnceAndRegistersItsInterface) {
    static COmxInterfaceMapOf<1> map;
    COmxControl control;
    COmxComBase owner(&control, &map, nullptr);
    DataPart part(&owner);
    // The constructor has already registered the interface, before Setup. The map holds the
    // distance in bytes from the owner to the part's IDataObject base; as both are separate
    // locals, it may be negative.
    EXPECT_EQ(map.Find(IID_IDataObject),
              static_cast<int32_t>(reinterpret_cast<char*>(static_cast<IDataObject*>(&part)) -
                                   reinterpret_cast<char*>(&owner)));
    EXPECT_EQ(part.Setup(OLE_E_ADVISENOTSUPPORTED), OMX_S_OK);
    EXPECT_EQ(part.DAdvise(nullptr, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED);
    // A second Setup is refused whatever code it brings.
    EXPECT_EQ(part.Setup(S_OK), omxFailure(OMX_E_ALREADYSETUP));
}

}  // namespace
