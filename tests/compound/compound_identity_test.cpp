// The compound-file objects keep COM's identity rules and leave nothing behind.
#include <gtest/gtest.h>
#include "com_identity.h"
#include "compound_support.h"
#include "leak_check.h"

namespace {

// Builds one object of each kind the test names and hands it to followsComIdentityRules with the
// interfaces it must answer for, on top of a fixture that derives from LeakCheckTest.
class CompoundIdentity : public LeakCheckTest {};

TEST_F(CompoundIdentity, StoragesStreamsEnumeratorsAndByteArraysFollowTheRules) {
    {
        // The inner block drops the file and its references before the test body returns, so
        // nothing here is still held when the fixture is torn down.
        MemoryFile file;
        EXPECT_TRUE(followsComIdentityRules(file.bytes.get(), {IID_ILockBytes}));
        Ref<IStorage> root;
        ASSERT_EQ(file.create(kRW, root), S_OK);
        EXPECT_TRUE(followsComIdentityRules(root.get(), {IID_IStorage}));
        Ref<IStream> stream;
        ASSERT_EQ(root->CreateStream(u"Contents", kRW, 0, 0, stream.out()), S_OK);
        EXPECT_TRUE(followsComIdentityRules(stream.get(), {IID_IStream, IID_ISequentialStream}));
        Ref<IStorage> child;
        ASSERT_EQ(root->CreateStorage(u"Child", kRW, 0, 0, child.out()), S_OK);
        EXPECT_TRUE(followsComIdentityRules(child.get(), {IID_IStorage}));
        Ref<IEnumSTATSTG> elements;
        ASSERT_EQ(root->EnumElements(0, nullptr, 0, elements.out()), S_OK);
        EXPECT_TRUE(followsComIdentityRules(elements.get(), {IID_IEnumSTATSTG}));
        // Given no handle and TRUE, the stream allocates its own memory and frees it on the last
        // release.
        Ref<IStream> memory;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), S_OK);
        EXPECT_TRUE(followsComIdentityRules(memory.get(), {IID_IStream, IID_ISequentialStream}));
    }
}

}  // namespace
