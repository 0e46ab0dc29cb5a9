// The class table: registration and revocation, local against in-process requests, emulation,
// outer unknowns reaching the factory, and the identity rules of what it hands out.
#include <gtest/gtest.h>
#include "com_identity.h"
#include "leak_check.h"
#include "platform/class_ids.h"
#include "platform/registry.h"
#include "test_class.h"

namespace {

// Has no registry key at all, so it can be created only while a factory is registered for it. The
// three ids differ in the last digit of Data1 alone.
constexpr CLSID kServed = {0x6E1A0001, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
constexpr CLSID kLocal = {0x6E1A0002, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
constexpr CLSID kOld = {0x6E1A0003, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

// Gives kLocal a LocalServer32 key and makes kOld point to kServed through TreatAs. The server
// path is never run by these tests.
constexpr const char* kClasses =
    "vkregistry 1\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{6E1A0002-2B3C-4D5E-8F90-A1B2C3D4E5F6}\\LocalServer32]\n"
    "@ = sz:\"/opt/veskor/localserver\"\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{6E1A0003-2B3C-4D5E-8F90-A1B2C3D4E5F6}\\TreatAs]\n"
    "@ = sz:\"{6E1A0001-2B3C-4D5E-8F90-A1B2C3D4E5F6}\"\n";

class ClassTable : public LeakCheckTest {
protected:
    const char* registrySeed() const override { return kClasses; }
    // Registers the factory and returns the cookie. The table keeps a reference to a factory that
    // lives on the test's stack, so the caller has to revoke the cookie before the factory goes
    // out of scope. EXPECT is used because ASSERT can't be used in a function that returns a
    // value.
    static DWORD serve(TestClassFactory& factory, REFCLSID clsid, DWORD context = CLSCTX_INPROC_SERVER,
                       DWORD flags = REGCLS_MULTIPLEUSE) {
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(clsid, &factory, context, flags, &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
        return cookie;
    }
    // Asks for IID_IUnknown, the one interface that may be requested together with an outer
    // unknown.
    static HRESULT create(REFCLSID clsid, DWORD context, IUnknown** out, IUnknown* outer = nullptr) {
        return CoCreateInstance(clsid, outer, context, IID_IUnknown, reinterpret_cast<void**>(out));
    }
    static HRESULT factoryOf(REFCLSID clsid, IClassFactory** out) {
        return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(out));
    }
    // Tells which class really made an object, by asking the object itself. The result stays
    // CLSID_NULL if it has no IPersist.
    static CLSID classOf(IUnknown* object) {
        IPersist* persist = nullptr;
        CLSID clsid = CLSID_NULL;
        if (SUCCEEDED(object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)))) {
            persist->GetClassID(&clsid);
            persist->Release();
        }
        return clsid;
    }
};

TEST_F(ClassTable, RegistrationHoldsTheFactoryUntilRevokedAndCookiesAreNeverReused) {
    // The factories are stack objects that start with one reference of their own, so a count of 2
    // means that the table holds the other and 1 means that it has let go.
    TestClassFactory first(kServed), second(kServed);
    DWORD cookie1 = 0, cookie2 = 0;
    ASSERT_EQ(CoRegisterClassObject(kServed, &first, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie1), S_OK);
    EXPECT_NE(cookie1, 0u);
    EXPECT_EQ(first.refs, 2u);
    ASSERT_EQ(CoRevokeClassObject(cookie1), S_OK);
    EXPECT_EQ(first.refs, 1u);
    ASSERT_EQ(CoRegisterClassObject(kServed, &second, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie2), S_OK);
    EXPECT_NE(cookie2, cookie1);
    // The stale cookie revoked again touches nobody: the second registration stays.
    EXPECT_EQ(CoRevokeClassObject(cookie1), CO_E_OBJNOTREG);
    // Zero is no valid cookie, which lets callers use it for "not registered".
    EXPECT_EQ(CoRevokeClassObject(0), CO_E_OBJNOTREG);
    EXPECT_EQ(second.refs, 2u);
    // Only the second registration is left. The two refused revocations have not lowered the
    // count.
    EXPECT_EQ(comRegisteredFactories(), 1);
    EXPECT_EQ(CoRegisterClassObject(kServed, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie1),
              E_INVALIDARG);
    EXPECT_EQ(CoRevokeClassObject(cookie2), S_OK);
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(ClassTable, ALocalRequestFindsOnlyLocalFactoriesOrLocallyServedClasses) {
    TestClassFactory inproc(kServed);
    DWORD cookie = serve(inproc, kServed);
    IUnknown* object = nullptr;
    // A caller asking for a local server first, then in-process, sees the first fail.
    EXPECT_EQ(create(kServed, CLSCTX_LOCAL_SERVER, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(create(kServed, CLSCTX_INPROC_SERVER, &object), S_OK);
    EXPECT_EQ(classOf(object), kServed);
    object->Release();
    // CLSCTX_SERVER combines the in-process and local bits, and one matching bit is enough to
    // reach the in-process factory.
    ASSERT_EQ(create(kServed, CLSCTX_SERVER, &object), S_OK);
    object->Release();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);

    // Registered for the local context: a local request reaches it.
    TestClassFactory local(kServed);
    cookie = serve(local, kServed, CLSCTX_LOCAL_SERVER);
    ASSERT_EQ(create(kServed, CLSCTX_LOCAL_SERVER, &object), S_OK);
    object->Release();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);

    // A class the registry serves locally: nobody runs its server until a factory is registered.
    EXPECT_EQ(create(kLocal, CLSCTX_LOCAL_SERVER, &object), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(create(kLocal, CLSCTX_INPROC_SERVER, &object), REGDB_E_CLASSNOTREG);
    TestClassFactory server(kLocal);
    // Registered with the default in-process context, yet the local request below reaches it,
    // because the registry lists the class as locally served. The same registration for kServed
    // was refused above.
    cookie = serve(server, kLocal);
    ASSERT_EQ(create(kLocal, CLSCTX_LOCAL_SERVER, &object), S_OK);
    EXPECT_EQ(classOf(object), kLocal);
    object->Release();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A request must name at least one context.
    EXPECT_EQ(create(kServed, 0, &object), E_INVALIDARG);
}

TEST_F(ClassTable, EmulationIsFollowedToTheClassThatServes) {
    TestClassFactory factory(kServed);
    DWORD cookie = serve(factory, kServed);
    IUnknown* object = nullptr;
    // No factory is registered for kOld. TreatAs leads the request to kServed, and the object
    // reports that class and not the one asked for.
    ASSERT_EQ(create(kOld, CLSCTX_INPROC_SERVER, &object), S_OK);
    EXPECT_EQ(classOf(object), kServed);
    object->Release();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassTable, ASingleUseRegistrationServesOnce) {
    TestClassFactory factory(kServed);
    DWORD cookie = serve(factory, kServed, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE);
    IClassFactory* found = nullptr;
    // Handing out the factory uses up the registration, so the next lookup fails and the cookie is
    // no longer known.
    ASSERT_EQ(factoryOf(kServed, &found), S_OK);
    EXPECT_EQ(found, &factory);
    found->Release();
    // The caller's reference was just released, so a count of 1 shows that the table gave up its
    // own without a revocation.
    EXPECT_EQ(factory.refs, 1u);
    EXPECT_EQ(factoryOf(kServed, &found), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

TEST_F(ClassTable, AnOuterUnknownReachesTheFactoryAndAggregationKeepsTheRules) {
    TestClassFactory factory(kServed);
    DWORD cookie = serve(factory, kServed);
    // Any unknown serves as the outer here: the factory only records it.
    IUnknown* inner = nullptr;
    ASSERT_EQ(create(kServed, CLSCTX_INPROC_SERVER, &inner, &factory), S_OK);
    EXPECT_EQ(factory.lastOuter, &factory);
    inner->Release();
    // A non-null dummy value, never dereferenced here, so that the null check below shows that a
    // refused request clears the output.
    IUnknown* refused = reinterpret_cast<IUnknown*>(0x1);
    // With an outer unknown only IID_IUnknown may be asked for. Any other interface would give the
    // caller no hold on the inner object's own unknown.
    EXPECT_EQ(
        CoCreateInstance(kServed, &factory, CLSCTX_INPROC_SERVER, IID_IPersist, reinterpret_cast<void**>(&refused)),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    IClassFactory* found = nullptr;
    ASSERT_EQ(factoryOf(kServed, &found), S_OK);
    EXPECT_TRUE(aggregatesByTheRules(found, IID_IPersist));
    IUnknown* object = nullptr;
    ASSERT_EQ(found->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_TRUE(followsComIdentityRules(object, {IID_IPersist, IID_IExternalConnection}));
    EXPECT_TRUE(followsComIdentityRules(found, {IID_IClassFactory}));
    // Object and factory references are given back before the revocation, which then drops the
    // table's own reference while the stack factory is still alive.
    object->Release();
    found->Release();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
}

}  // namespace
