// Counted strings, VARIANTs and safe arrays: layouts, ownership and what bad sizes give.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "leak_check.h"
#include "platform/automation.h"
#include "platform/task_memory.h"

namespace {

// An object that only counts its references, so tests see who added and released them.
struct CountedUnknown : IUnknown {
    // The first reference is the test's own. Release never deletes, so the count can still be read
    // after the last one is gone.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

// Several tests here make an allocation fail on purpose. The fixture switches that off after each
// test, before the base class tears down, so a planned failure cannot reach the next test.
class Automation : public LeakCheckTest {
protected:
    void TearDown() override {
        taskMemoryFailAfter(0);
        LeakCheckTest::TearDown();
    }
};

// The length comes from the string's prefix and not from a search for a zero, so embedded zeros
// are kept.
std::u16string textOf(BSTR b) { return std::u16string(b, SysStringLen(b)); }

// Puts a copy of the text into a string array (the array takes its own copy of the BSTR).
void putString(SAFEARRAY* array, LONG at, const char16_t* text) {
    BSTR b = SysAllocString(text);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(SafeArrayPutElement(array, &at, b), S_OK);
    SysFreeString(b);
}

}  // namespace

TEST_F(Automation, BstrHasLengthPrefixAndTerminatorAndKeepsEmbeddedNulls) {
    BSTR b = SysAllocStringLen(u"a\0bc", 4);
    ASSERT_NE(b, nullptr);
    uint32_t prefix;
    // The prefix sits in the four bytes before the pointer and counts bytes, not characters: 4
    // characters of 2 bytes give 8. The terminator at b[4] is not counted.
    std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(SysStringByteLen(b), 8u);
    EXPECT_EQ(textOf(b), std::u16string(u"a\0bc", 4));
    SysFreeString(b);
}

TEST_F(Automation, BstrsAreCountedWhileLive) {
    // Compared with a starting count, since strings made elsewhere may be alive.
    long before = bstrLiveCount();
    BSTR a = SysAllocString(u"one");
    BSTR b = SysAllocStringLen(nullptr, 3);  // three zero characters
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bstrLiveCount(), before + 2);
    EXPECT_EQ(textOf(b), std::u16string(3, u'\0'));
    SysFreeString(a);
    SysFreeString(b);
    SysFreeString(nullptr);
    EXPECT_EQ(bstrLiveCount(), before);
}

TEST_F(Automation, NullBstrIsEmptyAndNullTextGivesNull) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
}

TEST_F(Automation, BstrAllocationFailureAndOverflowingLengthGiveNull) {
    // Makes the next allocation fail, which the first line below runs into.
    taskMemoryFailAfter(1);
    EXPECT_EQ(SysAllocString(u"x"), nullptr);
    // 0x80000000 characters are 2^32 bytes, which wraps to 0 in 32 bits and would pass for a tiny
    // string if the size were not checked.
    EXPECT_EQ(SysAllocStringLen(u"x", 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    // This length is already in bytes and fits 32 bits by itself, but not once the prefix and
    // terminator are added.
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFEu), nullptr);
}

TEST_F(Automation, ReallocationMayTakeItsTextFromTheOldString) {
    BSTR b = SysAllocString(u"hello world");
    // b + 6 points at "world" inside the string being replaced, so the text has to be copied
    // before the old string is freed.
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 6, 5));
    EXPECT_EQ(textOf(b), u"world");
    taskMemoryFailAfter(1);
    // Returns false and leaves b pointing at the old string, which the caller still owns and frees
    // below.
    EXPECT_FALSE(SysReAllocString(&b, u"kept?"));
    EXPECT_EQ(textOf(b), u"world");  // a failed reallocation leaves the old string
    SysFreeString(b);
}

TEST_F(Automation, VariantLayoutPutsTheTypeAtZeroAndTheValueAtEight) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_I4;
    v.lVal = 0x01020304;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
    EXPECT_EQ(bytes[0], VT_I4);
    // The value is stored low byte first from offset 8, so 0x01020304 has 04 at byte 8 and 01 at
    // byte 11. Code that reads a VARIANT as raw memory relies on these offsets.
    EXPECT_EQ(bytes[8], 0x04);
    EXPECT_EQ(bytes[11], 0x01);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
}

TEST_F(Automation, VariantClearReleasesWhatTheValueOwns) {
    CountedUnknown object;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"owned");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    // Setting the type and pointer by hand takes no reference, so one is added for the variant: 1
    // becomes 2, and the clear brings it back to 1.
    object.AddRef();
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.refs, 1u);

    v.vt = VT_DISPATCH;  // a null object is allowed
    v.pdispVal = nullptr;
    EXPECT_EQ(VariantClear(&v), S_OK);

    BSTR borrowed = SysAllocString(u"not owned");
    // A by-reference variant owns nothing. Clearing it must leave the string alone, and the test
    // frees it.
    v.vt = VT_BSTR | VT_BYREF;
    v.pbstrVal = &borrowed;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(textOf(borrowed), u"not owned");
    SysFreeString(borrowed);
}

TEST_F(Automation, VariantClearRefusesUnknownTypesAndLockedArrays) {
    VARIANT v;
    VariantInit(&v);
    // VT_VARIANT is valid in a variant only together with VT_BYREF or VT_ARRAY. A refused clear
    // changes nothing, so the type is still there afterwards.
    for (VARTYPE bad : {VARTYPE(VT_VARIANT), VARTYPE(VT_LPSTR), VARTYPE(0x0FFF), VARTYPE(VT_BSTR | VT_VECTOR)}) {
        v.vt = bad;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << bad;
        EXPECT_EQ(v.vt, bad);
    }
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 4);
    void* data;
    ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    // The array is locked while its data is being accessed. The variant keeps type and array, so
    // the same clear works once the lock is gone.
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    SafeArrayUnaccessData(v.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST_F(Automation, VariantCopyIsDeepAndReleasesTheOldTarget) {
    CountedUnknown object;
    VARIANT source, target;
    VariantInit(&source);
    VariantInit(&target);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"text");
    ASSERT_EQ(VariantCopy(&target, &source), S_OK);
    EXPECT_NE(target.bstrVal, source.bstrVal);
    EXPECT_EQ(textOf(target.bstrVal), u"text");

    VariantClear(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = &object;
    object.AddRef();
    ASSERT_EQ(VariantCopy(&target, &source), S_OK);  // the old string of target is freed
    // One reference is the test's own, one is held by source and one by target, which makes 3.
    EXPECT_EQ(object.refs, 3u);
    VariantClear(&target);
    VariantClear(&source);
    EXPECT_EQ(object.refs, 1u);

    source.vt = VT_ARRAY | VT_BSTR;
    // Two elements starting at 1, so index 2 is the last. Element 1 stays null, which the copy and
    // the clear have to cope with.
    source.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
    LONG at = 2;
    putString(source.parray, at, u"second");
    ASSERT_EQ(VariantCopy(&target, &source), S_OK);
    EXPECT_NE(target.parray, source.parray);
    BSTR got = nullptr;
    // The element comes out as a copy owned by the caller, which is why got is freed apart from
    // the array.
    ASSERT_EQ(SafeArrayGetElement(target.parray, &at, &got), S_OK);
    EXPECT_EQ(textOf(got), u"second");
    SysFreeString(got);
    VariantClear(&target);
    VariantClear(&source);
}

TEST_F(Automation, VariantCopyIndFollowsOneReference) {
    LONG number = 42;
    BSTR text = SysAllocString(u"by reference");
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_I2;
    inner.iVal = -7;
    struct Case {
        VARTYPE vt;
        void* ref;
        VARTYPE expected;
    };
    // The first two cases take their type from the reference. The third points to a whole variant,
    // so the result takes the inner type, VT_I2, and not VT_VARIANT.
    for (Case c : {Case{VT_I4, &number, VT_I4}, Case{VT_BSTR, &text, VT_BSTR}, Case{VT_VARIANT, &inner, VT_I2}}) {
        VARIANT source, target;
        VariantInit(&source);
        VariantInit(&target);
        source.vt = c.vt | VT_BYREF;
        source.byref = c.ref;
        ASSERT_EQ(VariantCopyInd(&target, &source), S_OK);
        EXPECT_EQ(target.vt, c.expected);
        if (c.expected == VT_I4) {
            EXPECT_EQ(target.lVal, 42);
        }
        if (c.expected == VT_I2) {
            EXPECT_EQ(target.iVal, -7);
        }
        if (c.expected == VT_BSTR) {
            // The target gets its own string, so clearing it leaves text usable for the next
            // cases. source is not cleared because it owns nothing.
            EXPECT_NE(target.bstrVal, text);
            EXPECT_EQ(textOf(target.bstrVal), u"by reference");
        }
        VariantClear(&target);
    }
    SysFreeString(text);
}

TEST_F(Automation, SafeArrayBoundsAreStoredReversedAndTheFirstIndexVariesFastest) {
    // Each bound is a count and then a lowest index, so {2, 10} covers 10 and 11.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 10}};  // (1 To 3, 10 To 11)
    SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cDims, 2);
    EXPECT_EQ(a->cbElements, 4u);
    EXPECT_EQ(a->rgsabound[1].cElements, 3u);  // the first dimension is stored last
    EXPECT_EQ(a->rgsabound[1].lLbound, 1);
    EXPECT_EQ(a->rgsabound[0].cElements, 2u);
    EXPECT_EQ(a->rgsabound[0].lLbound, 10);
    LONG bound;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &bound), S_OK);
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &bound), S_OK);
    EXPECT_EQ(bound, 11);
    // Dimensions are numbered from 1, so 3 is past the end of a two-dimensional array.
    EXPECT_EQ(SafeArrayGetLBound(a, 3, &bound), DISP_E_BADINDEX);
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);

    void* base;
    ASSERT_EQ(SafeArrayAccessData(a, &base), S_OK);
    auto* cells = static_cast<LONG*>(base);
    struct Case {
        LONG i, j;
        int cell;
    };
    // The cell is (i - 1) + 3 * (j - 10), as the first dimension has 3 elements. For (3, 11) that
    // is 2 + 3 = 5, the last of the six.
    for (Case c : {Case{1, 10, 0}, Case{2, 10, 1}, Case{3, 10, 2}, Case{1, 11, 3}, Case{3, 11, 5}}) {
        LONG at[2] = {c.i, c.j};
        void* p;
        ASSERT_EQ(SafeArrayPtrOfIndex(a, at, &p), S_OK);
        EXPECT_EQ(p, cells + c.cell) << c.i << "," << c.j;
        LONG value = 100 * c.i + c.j;
        ASSERT_EQ(SafeArrayPutElement(a, at, &value), S_OK);
        EXPECT_EQ(cells[c.cell], value);
    }
    // Each pair is one step outside one bound: below and above the first dimension, then above and
    // below the second.
    LONG outside[][2] = {{0, 10}, {4, 10}, {1, 12}, {1, 9}};
    for (auto& at : outside) {
        void* p;
        EXPECT_EQ(SafeArrayPtrOfIndex(a, at, &p), DISP_E_BADINDEX) << at[0] << "," << at[1];
    }
    // Elements can be written while the array is locked, as above, but it cannot be destroyed,
    // since cells would then point at freed memory.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    // One access allows one unaccess; an extra one is an error and must not push the lock count
    // below 0.
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST_F(Automation, SafeArraySizesThatDoNotFitGiveNull) {
    struct Case {
        const char* name;
        VARTYPE vt;
        std::vector<SAFEARRAYBOUND> bounds;
    };
    // Each size must be refused before anything is allocated. 0x10000 * 0x10001 is 2^32 + 65536,
    // which would wrap to just 65536, and 0x20000000 elements of 4 bytes make exactly 2^31.
    const Case cases[] = {
        {"product wrapping 32 bits", VT_UI1, {{0x10000, 0}, {0x10001, 0}}},
        {"bytes reaching 2 GiB", VT_I4, {{0x20000000, 0}}},
        {"largest count", VT_I1, {{0xFFFFFFFF, 0}}},
        {"variants past 2 GiB", VT_VARIANT, {{0x08000000, 0}}},
        {"three dimensions", VT_R8, {{0x1000, 0}, {0x1000, 0}, {0x1000, 0}}},
        {"no dimensions", VT_I4, {}},
        {"not an element type", VT_EMPTY, {{1, 0}}},
        {"an outside type", VT_LPSTR, {{1, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeArrayCreate(c.vt, static_cast<UINT>(c.bounds.size()), c.bounds.data()), nullptr) << c.name;
    }
    // A count of 0 is fine as long as the array has a dimension, unlike the "no dimensions" case
    // above.
    SAFEARRAYBOUND empty{0, 5};
    SAFEARRAY* none = SafeArrayCreate(VT_BSTR, 1, &empty);
    ASSERT_NE(none, nullptr);  // zero elements are allowed
    EXPECT_EQ(SafeArrayDestroy(none), S_OK);
}

TEST_F(Automation, SafeArrayDestroyFreesElementsByType) {
    CountedUnknown object;
    SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 3);
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_TRUE(strings && objects && variants);
    LONG at = 0;
    // Indexes 0 and 2 are filled and 1 stays null, so the destroy also meets an empty string slot.
    putString(strings, at, u"first");
    at = 2;
    putString(strings, at, u"third");
    putString(strings, at, u"replaced");  // the old one is freed
    at = 1;
    // For interface arrays the object pointer itself is passed, not the address of a pointer. The
    // array takes its own reference, so the count becomes 2.
    SafeArrayPutElement(objects, &at, &object);
    EXPECT_EQ(object.refs, 2u);
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_BSTR;
    element.bstrVal = SysAllocString(u"inside a variant");
    at = 0;
    SafeArrayPutElement(variants, &at, &element);
    // The array stored a copy. The local variant is emptied here, so that reading the element back
    // does not overwrite a string it still owns.
    VariantClear(&element);
    EXPECT_EQ(SafeArrayGetElement(variants, &at, &element), S_OK);
    EXPECT_EQ(textOf(element.bstrVal), u"inside a variant");
    VariantClear(&element);

    EXPECT_EQ(SafeArrayDestroy(strings), S_OK);
    EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
    EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(Automation, SafeArrayCreationSurvivesEachAllocationFailing) {
    SAFEARRAYBOUND bound{4, 0};
    // Creating an array takes two allocations, so n = 1 and n = 2 fail each in turn. When the
    // second fails, the first has to be given back.
    for (unsigned n = 1; n <= 2; ++n) {
        taskMemoryFailAfter(n);
        EXPECT_EQ(SafeArrayCreate(VT_BSTR, 1, &bound), nullptr) << n;
    }
    // Switched off before the next array is built, as that one is meant to succeed.
    taskMemoryFailAfter(0);
    SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 1, &bound);
    LONG at = 1;
    putString(a, at, u"x");
    SAFEARRAY* copy = nullptr;
    // Element 0 is null and needs no allocation, so the third is the copy of "x" at index 1. The
    // half-made array must then be freed and copy left null.
    taskMemoryFailAfter(3);  // descriptor, data, then the string
    EXPECT_EQ(SafeArrayCopy(a, &copy), E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);
    SafeArrayDestroy(a);
}
