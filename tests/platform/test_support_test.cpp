// The shared checks themselves: each must fail on the fault it exists to catch.
#include <gtest/gtest.h>
#include "com_identity.h"
#include "leak_check.h"
#include "platform/persist.h"
#include "platform/registry.h"
#include "platform/task_memory.h"

namespace {

// An object with two faces whose IUnknown answer depends on the face asked: a broken identity.
struct TwoFaced {
    // Both faces work on the owner's flags and reference count; a face itself holds only which of
    // the two it is.
    struct Face : IPersist {
        TwoFaced* owner;
        bool second;
        Face(TwoFaced* o, bool s) : owner(o), second(s) {}
        // IPersist leads to the first face and IExternalConnection to the second, whichever face
        // is asked. The flags then spoil single answers, and a reference is added only on success.
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (IsEqualIID(riid, IID_IUnknown))
                *ppv = owner->faces[owner->splitIdentity && second ? 1 : 0];
            else if (IsEqualIID(riid, IID_IPersist))
                *ppv = owner->faces[0];
            else if (IsEqualIID(riid, IID_IExternalConnection) && owner->oneWay && second) {
                *ppv = nullptr;
                // With oneWay set, the second face refuses an interface that the first one grants,
                // so the answer depends on where the question is put.
                return E_NOINTERFACE;
            } else if (IsEqualIID(riid, IID_IExternalConnection))
                *ppv = owner->faces[1];
            else {
                *ppv = owner->nullOnFailure ? nullptr : this;
                // With nullOnFailure off, the call fails but leaves a non-null pointer in *ppv,
                // which COM forbids.
                return E_NOINTERFACE;
            }
            ++owner->refs;
            return S_OK;
        }
        ULONG AddRef() override { return ++owner->refs; }
        // Reaching zero deletes nothing, because the tests keep these objects on the stack.
        ULONG Release() override { return --owner->refs; }
        HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    };
    Face first{this, false}, second{this, true};
    Face* faces[2] = {&first, &second};
    ULONG refs = 1;
    // The defaults describe a sound object; each test flips one flag, so a refusal can be traced
    // to that one broken rule.
    bool splitIdentity = false, oneWay = false, nullOnFailure = true;
};

TEST(TestSupport, TheIdentityCheckCatchesEachBrokenRule) {
    const std::vector<IID> both = {IID_IPersist, IID_IExternalConnection};
    TwoFaced sound;
    EXPECT_TRUE(followsComIdentityRules(&sound.first, both));
    TwoFaced split;
    // Only the second face answers wrongly, so a check that put its questions to the first face
    // alone would miss this.
    split.splitIdentity = true;
    EXPECT_FALSE(followsComIdentityRules(&split.first, both));
    TwoFaced oneWay;
    oneWay.oneWay = true;
    EXPECT_FALSE(followsComIdentityRules(&oneWay.first, both));
    TwoFaced dirty;
    dirty.nullOnFailure = false;
    EXPECT_FALSE(followsComIdentityRules(&dirty.first, both));
}

TEST(TestSupport, TheLeakReportNamesWhatWasLeftBehind) {
    const std::vector<long> before = leakCounts();
    void* block = CoTaskMemAlloc(4);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Leak", &key), 0);
    // Taken while the block and the key are both still held, so both must show up against the
    // earlier counts.
    std::string report = leakReport(before);
    EXPECT_NE(report.find("task memory blocks: "), std::string::npos) << report;
    EXPECT_NE(report.find("open registry keys: "), std::string::npos) << report;
    CoTaskMemFree(block);
    RegCloseKey(key);
    EXPECT_EQ(leakReport(before), "");
    // Closing the handle does not delete the key, so the registry is reset to keep "Leak" out of
    // later tests.
    registryReset();
}

}  // namespace
