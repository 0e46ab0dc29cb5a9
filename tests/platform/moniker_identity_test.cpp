// The moniker area's objects keep COM's identity rules and leave nothing behind.
#include <gtest/gtest.h>
#include "com_identity.h"
#include "leak_check.h"
#include "platform/monikers.h"

namespace {

// The fixture adds nothing of its own; it gives the suite a name and applies the leak check to its
// tests.
class MonikerIdentity : public LeakCheckTest {};

// The pointers are raw, so each object is released by hand at the end; a forgotten Release would
// be a leak for the fixture.
TEST_F(MonikerIdentity, MonikersBindContextsAndTheRunningObjectTableFollowTheRules) {
    IMoniker* file = nullptr;
    IMoniker* item = nullptr;
    IMoniker* composite = nullptr;
    ASSERT_EQ(CreateFileMoniker(u"/tmp/identity.doc", &file), S_OK);
    ASSERT_EQ(CreateItemMoniker(u"\\", u"Sheet1", &item), S_OK);
    ASSERT_EQ(CreateGenericComposite(file, item, &composite), S_OK);
    // The array borrows the pointers and adds no references, so the three releases below are
    // enough.
    for (IMoniker* moniker : {file, item, composite})
        EXPECT_TRUE(followsComIdentityRules(moniker, {IID_IMoniker, IID_IPersistStream, IID_IPersist}));
    IEnumMoniker* parts = nullptr;
    ASSERT_EQ(composite->Enum(TRUE, &parts), S_OK);
    // An enumerator is required here because a composite has parts to list.
    ASSERT_NE(parts, nullptr);
    EXPECT_TRUE(followsComIdentityRules(parts, {IID_IEnumMoniker}));
    parts->Release();
    IBindCtx* bc = nullptr;
    ASSERT_EQ(CreateBindCtx(0, &bc), S_OK);
    EXPECT_TRUE(followsComIdentityRules(bc, {IID_IBindCtx}));
    IRunningObjectTable* rot = nullptr;
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    EXPECT_TRUE(followsComIdentityRules(rot, {IID_IRunningObjectTable}));
    rot->Release();
    bc->Release();
    composite->Release();
    item->Release();
    file->Release();
}

}  // namespace
