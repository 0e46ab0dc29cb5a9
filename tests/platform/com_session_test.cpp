// The task allocator's IMalloc, per-thread initialisation, the message filter, and external
// locks as an object's IExternalConnection sees them.
#include <gtest/gtest.h>
#include <thread>
#include "com_identity.h"
#include "leak_check.h"
#include "platform/task_memory.h"
#include "test_class.h"

namespace {

class ComSession : public LeakCheckTest {};

constexpr CLSID kObject = {0x6E1A0010, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

TEST_F(ComSession, TheTaskAllocatorKnowsItsBlocksExactly) {
    IMalloc* malloc = nullptr;
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), S_OK);
    EXPECT_TRUE(followsComIdentityRules(malloc, {IID_IMalloc}));
    // 13 is not a multiple of any usual alignment, so an allocator that reported its rounded block
    // size would fail the next check.
    void* block = malloc->Alloc(13);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(malloc->GetSize(block), 13u);
    EXPECT_EQ(malloc->DidAlloc(block), 1);
    // The address of a stack variable stands for a pointer the allocator never gave out: DidAlloc
    // answers 0 and GetSize answers -1 converted to SIZE_T.
    int local = 0;
    EXPECT_EQ(malloc->DidAlloc(&local), 0);
    EXPECT_EQ(malloc->GetSize(&local), static_cast<SIZE_T>(-1));
    block = malloc->Realloc(block, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(malloc->GetSize(block), 100u);
    void* fromTask = CoTaskMemAlloc(5);
    EXPECT_EQ(malloc->GetSize(fromTask), 5u);  // one allocator behind both doors
    malloc->Free(fromTask);
    malloc->Free(block);
    malloc->Free(nullptr);
    // An argument of 1 makes the very next allocation fail, and Alloc reports that as null.
    taskMemoryFailAfter(1);
    EXPECT_EQ(malloc->Alloc(8), nullptr);
    malloc->HeapMinimize();
    malloc->Release();

    comFailGetMalloc(true);
    // malloc still holds the pointer released above, so the null check that follows proves that a
    // failing call clears its out parameter.
    EXPECT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), E_OUTOFMEMORY);
    EXPECT_EQ(malloc, nullptr);
    comFailGetMalloc(false);
    EXPECT_EQ(CoGetMalloc(2, &malloc), E_INVALIDARG);
}

TEST_F(ComSession, InitialisationIsCountedPerThread) {
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    // S_FALSE is still a success and counts as an initialisation, so this thread needs two
    // OleUninitialize calls to get back to zero.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    HRESULT other = E_FAIL;
    // The new thread gets S_OK although this one is already initialised twice, which shows the
    // counts are separate. It balances its own call before ending, and join makes other readable
    // without a lock.
    std::thread([&] {
        other = OleInitialize(nullptr);
        OleUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    OleUninitialize();
    OleUninitialize();  // one too many is harmless
    EXPECT_EQ(OleBuildVersion() >> 16, 23u);
}

// The filters live on the stack, so Release only counts and does not delete. Starting from 1 for
// the test's own reference, refs shows directly how many references the registration holds.
struct CountingFilter final : IMessageFilter {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    DWORD HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override { return SERVERCALL_ISHANDLED; }
    DWORD RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
    DWORD MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

TEST_F(ComSession, TheMessageFilterIsHeldAndHandedBack) {
    CountingFilter first, second;
    // A non-null marker that is never dereferenced: finding null afterwards proves that the call
    // wrote the out parameter when no filter was registered before.
    IMessageFilter* old = reinterpret_cast<IMessageFilter*>(0x1);
    ASSERT_EQ(CoRegisterMessageFilter(&first, &old), S_OK);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(first.refs, 2u);
    ASSERT_EQ(CoRegisterMessageFilter(&second, &old), S_OK);
    EXPECT_EQ(old, &first);  // the caller now owns that reference
    old->Release();
    EXPECT_EQ(first.refs, 1u);
    // Null unregisters the filter, and with no out parameter to receive it, the held reference is
    // released. This has to happen before second goes out of scope, or the registration would keep
    // a dangling pointer.
    ASSERT_EQ(CoRegisterMessageFilter(nullptr, nullptr), S_OK);
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(ComSession, ExternalLocksArePerIdentityAndReportedToTheConnection) {
    TestClassFactory factory(kObject);
    IPersist* persist = nullptr;
    ASSERT_EQ(factory.CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    IExternalConnection* connection = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IExternalConnection, reinterpret_cast<void**>(&connection)), S_OK);
    // Two faces of one object count as one identity.
    ASSERT_EQ(CoLockObjectExternal(persist, TRUE, FALSE), S_OK);
    ASSERT_EQ(CoLockObjectExternal(connection, TRUE, FALSE), S_OK);
    EXPECT_EQ(comExternalLockCount(persist), 2);
    EXPECT_EQ(comLockedIdentities(), 1);
    EXPECT_EQ(factory.connections.added, 2);
    ASSERT_EQ(CoLockObjectExternal(persist, FALSE, FALSE), S_OK);
    EXPECT_EQ(factory.connections.released, 1);
    // One of two locks remains, so this unlock is reported without announcing that the connection
    // closes.
    EXPECT_FALSE(factory.connections.lastReleaseCloses);
    // The lock's own reference keeps the object alive after the client let go.
    IUnknown* locked = persist;
    // locked took no reference of its own; after these two releases it is valid only because the
    // external lock still holds one.
    connection->Release();
    persist->Release();
    EXPECT_EQ(testObjectsAlive(), 1);
    // The last unlock with the flag is reported, then releases the object.
    ASSERT_EQ(CoLockObjectExternal(locked, FALSE, TRUE), S_OK);
    EXPECT_EQ(factory.connections.released, 2);
    EXPECT_TRUE(factory.connections.lastReleaseCloses);
    EXPECT_EQ(testObjectsAlive(), 0);
    EXPECT_EQ(comLockedIdentities(), 0);
}

TEST_F(ComSession, AnUnlockWithoutTheFlagKeepsTheReferenceUntilDisconnected) {
    TestClassFactory factory(kObject);
    IUnknown* object = nullptr;
    ASSERT_EQ(factory.CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    // Unlocking what was never locked tells nobody.
    ASSERT_EQ(CoLockObjectExternal(object, FALSE, TRUE), S_OK);
    EXPECT_EQ(factory.connections.released, 0);
    ASSERT_EQ(CoLockObjectExternal(object, TRUE, FALSE), S_OK);
    ASSERT_EQ(CoLockObjectExternal(object, FALSE, FALSE), S_OK);
    // The count is back to 0, but the identity stays listed because its reference was not given
    // up; the unlock passed FALSE as its last argument.
    EXPECT_EQ(comExternalLockCount(object), 0);
    EXPECT_EQ(comLockedIdentities(), 1);
    IUnknown* held = object;
    object->Release();
    EXPECT_EQ(testObjectsAlive(), 1);
    // Locking again takes no second reference: one disconnect frees the object.
    ASSERT_EQ(CoLockObjectExternal(held, TRUE, FALSE), S_OK);
    const long before = comDisconnectCalls();
    // The disconnect drops the one kept reference even though a lock is counted again, so held
    // must not be used after this call.
    ASSERT_EQ(CoDisconnectObject(held, 0), S_OK);
    EXPECT_EQ(comDisconnectCalls(), before + 1);
    EXPECT_EQ(testObjectsAlive(), 0);
    EXPECT_EQ(comLockedIdentities(), 0);
    EXPECT_EQ(CoDisconnectObject(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(CoLockObjectExternal(nullptr, TRUE, FALSE), E_INVALIDARG);
}

}  // namespace
