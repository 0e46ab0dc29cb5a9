// An automation client's calls end to end against the test automation class: creation by
// program id, binding by path and by running object, property and method calls, exceptions,
// a null object result and walking a collection.
#include <gtest/gtest.h>
#include <cstdio>
#include "automation_test_class.h"
#include "com_identity.h"
#include "com_ref.h"
#include "leak_check.h"
#include "platform/class_ids.h"
#include "platform/monikers.h"
#include "platform/wide_text.h"
#include "scratch_folder.h"

namespace {

// Calls the registered test class as a script client would: create() makes the object, and
// invoke() turns a name into an id with idOf and then calls Invoke. The class is registered for
// the length of each test and removed before the leak check base tears down. Results handed back
// in VARIANTs belong to the test, which has to clear them, while arguments given to invoke() are
// cleared there.
class AutomationObject : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against an unregistered class.
        ASSERT_EQ(registerTestAutomationClass(), S_OK);
    }

    // CLSIDFromProgID, then a local server and, when that fails, in process: as clients do.
    static Ref<IDispatch> create() {
        CLSID clsid;
        // EXPECT is used because the fatal ASSERT forms do not compile in a function that returns
        // a value. A failed creation thus comes back as an empty Ref, for the test to check.
        EXPECT_EQ(CLSIDFromProgID(kTestAutomationProgId, &clsid), S_OK);
        Ref<IDispatch> object;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.outVoid()))) {
            EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.outVoid()), S_OK);
        }
        return object;
    }
    static DISPID idOf(IDispatch* object, const char16_t* name) {
        // A value no lookup is expected to give, so the Invoke that follows a failed lookup does
        // not hit a real member by chance.
        DISPID id = 12345;
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, GetUserDefaultLCID(), &id), S_OK) << utf16ToUtf8(name);
        return id;
    }
    // Invokes with the arguments given first to last (they are passed last first).
    static HRESULT invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> args,
                          VARIANT* result, EXCEPINFO* exception = nullptr) {
        // For Add with 40 and 2 the array becomes {2, 40}. These are plain struct copies that
        // share strings and objects with args, so just one of the two lists may be cleared.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        if (flags & DISPATCH_PROPERTYPUT) {
            // A property put has to name its new value DISPID_PROPERTYPUT. Named arguments come
            // first in the array, and after the reversal that is the value given last.
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        // Takes the exception texts when the caller did not ask for them, so they can be freed
        // below. A caller that passes its own EXCEPINFO frees them itself.
        EXCEPINFO ignored{};
        UINT argError = 0;
        HRESULT hr = object->Invoke(idOf(object, name), IID_NULL, GetUserDefaultLCID(), flags, &params, result,
                                    exception ? exception : &ignored, &argError);
        if (!exception) {
            SysFreeString(ignored.bstrSource);
            SysFreeString(ignored.bstrDescription);
            SysFreeString(ignored.bstrHelpFile);
        }
        // Runs whether or not the call succeeded, which is why tests can pass text(...) straight
        // in and forget it. An argument passed by reference loses just its type here; the variable
        // it points to is untouched.
        for (VARIANT& v : args) VariantClear(&v);
        return hr;
    }
    static VARIANT longValue(LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }
    // The new string belongs to the returned VARIANT, so it has to reach invoke() or a
    // VariantClear.
    static VARIANT text(const char16_t* s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(s);
        return v;
    }
    static std::u16string textOf(const VARIANT& v) { return std::u16string(v.bstrVal, SysStringLen(v.bstrVal)); }

    void TearDown() override {
        unregisterTestAutomationClass();
        // Done before the base class tears down, so an entry left by a test that stopped early is
        // not carried into the next one.
        runningObjectTableReset();
        LeakCheckTest::TearDown();
    }
};

}  // namespace

TEST_F(AutomationObject, PropertiesAndMethodsByName) {
    Ref<IDispatch> object = create();
    ASSERT_TRUE(object);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(invoke(object.get(), u"Name", DISPATCH_PROPERTYPUT, {text(u"first")}, nullptr), S_OK);
    // The put used "Name" and the get uses "NAME": member names are matched without regard to
    // case.
    ASSERT_EQ(invoke(object.get(), u"NAME", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(textOf(result), u"first");
    VariantClear(&result);
    // A number is refused for the text property instead of being converted.
    EXPECT_EQ(invoke(object.get(), u"Name", DISPATCH_PROPERTYPUT, {longValue(1)}, nullptr), DISP_E_TYPEMISMATCH);

    ASSERT_EQ(invoke(object.get(), u"Add", DISPATCH_METHOD, {longValue(40), longValue(2)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    // 2147483647 + 1 does not fit a LONG; the method must report this and not wrap to a negative
    // number.
    EXPECT_EQ(invoke(object.get(), u"Add", DISPATCH_METHOD, {longValue(0x7FFFFFFF), longValue(1)}, &result),
              DISP_E_OVERFLOW);
    EXPECT_EQ(invoke(object.get(), u"Add", DISPATCH_METHOD, {longValue(1)}, &result), DISP_E_BADPARAMCOUNT);
    // Unlike the sum above, this result depends on argument order: a missed reversal would give
    // "rightleft ".
    ASSERT_EQ(invoke(object.get(), u"Join", DISPATCH_METHOD, {text(u"left "), text(u"right")}, &result), S_OK);
    EXPECT_EQ(textOf(result), u"left right");
    VariantClear(&result);

    DISPID id;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(u"NoSuchMember")};
    // Calls GetIDsOfNames directly, since idOf would count the expected failure as a test failure.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, GetUserDefaultLCID(), &id), DISP_E_UNKNOWNNAME);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(object->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(AutomationObject, ExceptionsCarryTextsOwnedByTheCaller) {
    Ref<IDispatch> object = create();
    // Zeroed first, so a field the call does not fill reads as null and can be passed to
    // SysFreeString.
    EXCEPINFO info{};
    EXPECT_EQ(invoke(object.get(), u"Fail", DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(std::u16string(info.bstrSource), kTestAutomationErrorSource);
    EXPECT_EQ(std::u16string(info.bstrDescription), kTestAutomationErrorText);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    // The pointers were just freed. Clearing them keeps the null checks below from reading
    // leftovers of the first call.
    info = EXCEPINFO{};
    // An exception may come without texts, so a client has to go by the HRESULT and not by the
    // description.
    EXPECT_EQ(invoke(object.get(), u"FailQuietly", DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.bstrSource, nullptr);
    EXPECT_EQ(info.bstrDescription, nullptr);
}

TEST_F(AutomationObject, NullObjectResultsChildrenAndArrays) {
    Ref<IDispatch> object = create();
    VARIANT result;
    VariantInit(&result);
    // The call succeeds and the type says object, yet the pointer is null. Clients must test the
    // pointer before using it.
    ASSERT_EQ(invoke(object.get(), u"Nothing", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, nullptr);
    EXPECT_EQ(VariantClear(&result), S_OK);

    ASSERT_EQ(invoke(object.get(), u"Child", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    VARIANT name;
    VariantInit(&name);
    // The child is called through the pointer held in result, so result must not be cleared until
    // this is done.
    ASSERT_EQ(invoke(result.pdispVal, u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
    EXPECT_EQ(textOf(name), u"child");
    VariantClear(&name);
    VariantClear(&result);

    ASSERT_EQ(invoke(object.get(), u"Numbers", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_ARRAY | VT_I4);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(result.parray, 1, &lower);
    SafeArrayGetUBound(result.parray, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    LONG* cells = nullptr;
    ASSERT_EQ(SafeArrayAccessData(result.parray, reinterpret_cast<void**>(&cells)), S_OK);
    // The raw cells count from 0 while the array's index starts at 1, so index 3 is cell 3 - 1 =
    // 2.
    EXPECT_EQ(cells[2], 30);
    // Has to come before VariantClear, which refuses an array that is still locked and would leave
    // it allocated.
    SafeArrayUnaccessData(result.parray);
    VariantClear(&result);
}

TEST_F(AutomationObject, CollectionsWalkThroughTheirEnumeratorUntilItStopsAnsweringOk) {
    Ref<IDispatch> object = create();
    VARIANT items;
    VariantInit(&items);
    ASSERT_EQ(invoke(object.get(), u"Items", DISPATCH_PROPERTYGET, {}, &items), S_OK);
    ASSERT_EQ(items.vt, VT_DISPATCH);
    ASSERT_EQ(invoke(items.pdispVal, u"Add", DISPATCH_METHOD, {text(u"four")}, nullptr), S_OK);
    VARIANT result;
    VariantInit(&result);
    // The collection holds four items after the Add, so 5 is the first number past its end.
    EXPECT_EQ(invoke(items.pdispVal, u"Item", DISPATCH_METHOD, {longValue(5)}, &result), DISP_E_BADINDEX);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The enumerator has a fixed id, so no name is looked up and invoke() is not used.
    ASSERT_EQ(items.pdispVal->Invoke(DISPID_NEWENUM, IID_NULL, GetUserDefaultLCID(), DISPATCH_PROPERTYGET, &none,
                                     &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    Ref<IEnumVARIANT> walk;
    // The result is a bare IUnknown and must be asked for the enumerator interface. walk then
    // holds its own reference, so result can be cleared before the loop.
    ASSERT_EQ(result.punkVal->QueryInterface(IID_IEnumVARIANT, walk.outVoid()), S_OK);
    VariantClear(&result);
    std::vector<std::u16string> seen;
    VARIANT element;
    ULONG fetched = 0;
    while (walk->Next(1, &element, &fetched) == S_OK) {
        seen.push_back(textOf(element));
        // Next overwrites element without freeing what it held, so each string is cleared before
        // the next round.
        VariantClear(&element);
    }
    // The call that ended the loop must also set the count to 0, not leave the 1 of the round
    // before.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"one", u"two", u"three", u"four"}));
    VariantClear(&items);
}

TEST_F(AutomationObject, UnknownProgramIdsAreNotClassStrings) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"VkTest.NoSuchClass", &clsid), CO_E_CLASSSTRING);
}

TEST_F(AutomationObject, AFileMonikerBindsThroughTheFilesClassAndIPersistFileLoad) {
    ScratchFolder folder("vk_automation_");
    std::u16string path = utf8ToUtf16(folder.at("sheet.cfb"));
    {
        // The inner scope releases the storage before the bind. It is opened for exclusive use,
        // and the moniker has to open the same file.
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, root.out()),
                  S_OK);
        // The class id written into the root storage is what tells the file moniker which class to
        // create.
        ASSERT_EQ(root->SetClass(CLSID_TestAutomation), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    Ref<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    Ref<IMoniker> parsed;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(bc.get(), path.c_str(), &eaten, parsed.out()), S_OK);
    Ref<IDispatch> object;
    ASSERT_EQ(parsed->BindToObject(bc.get(), nullptr, IID_IDispatch, object.outVoid()), S_OK);
    VARIANT loaded;
    VariantInit(&loaded);
    ASSERT_EQ(invoke(object.get(), u"Path", DISPATCH_PROPERTYGET, {}, &loaded), S_OK);
    // The object knows its path because the bind created it and then had it load the file.
    EXPECT_EQ(textOf(loaded), path);
    VariantClear(&loaded);

    // Once registered as running, the same moniker finds that object instead of loading another.
    DWORD cookie = 0;
    Ref<IRunningObjectTable> rot;
    ASSERT_EQ(GetRunningObjectTable(0, rot.out()), S_OK);
    // Flags of 0 ask for a registration that does not keep the object alive, so object has to stay
    // referenced until the Revoke below.
    ASSERT_EQ(rot->Register(0, object.get(), parsed.get(), &cookie), S_OK);
    Ref<IDispatch> again;
    ASSERT_EQ(parsed->BindToObject(bc.get(), nullptr, IID_IDispatch, again.outVoid()), S_OK);
    EXPECT_EQ(again.get(), object.get());
    EXPECT_EQ(rot->Revoke(cookie), S_OK);
}

TEST_F(AutomationObject, TheActiveObjectOfAClass) {
    Ref<IUnknown> found;
    EXPECT_EQ(GetActiveObject(CLSID_TestAutomation, nullptr, found.out()), MK_E_UNAVAILABLE);
    Ref<IDispatch> object = create();
    DWORD cookie = 0;
    // A strong registration holds a reference of its own, which the revoke gives back.
    ASSERT_EQ(RegisterActiveObject(object.get(), CLSID_TestAutomation, ACTIVEOBJECT_STRONG, &cookie), S_OK);
    ASSERT_EQ(GetActiveObject(CLSID_TestAutomation, nullptr, found.out()), S_OK);
    Ref<IDispatch> same;
    // Both sides are compared as IDispatch, because pointers to different interfaces of one object
    // need not be equal.
    ASSERT_EQ(found->QueryInterface(IID_IDispatch, same.outVoid()), S_OK);
    EXPECT_EQ(same.get(), object.get());
    EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
    // A cookie is good for one revoke; the second is refused and not silently accepted.
    EXPECT_EQ(RevokeActiveObject(cookie, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetActiveObject(CLSID_TestAutomation, nullptr, found.out()), MK_E_UNAVAILABLE);
}

TEST_F(AutomationObject, TheTestObjectsFollowTheIdentityRulesAndRefuseAggregation) {
    Ref<IDispatch> object = create();
    EXPECT_TRUE(followsComIdentityRules(object.get(), {IID_IUnknown, IID_IDispatch, IID_IPersist, IID_IPersistFile}));
    VARIANT items;
    VariantInit(&items);
    ASSERT_EQ(invoke(object.get(), u"Items", DISPATCH_PROPERTYGET, {}, &items), S_OK);
    // The collection is checked for two interfaces, without the persistence ones its parent is
    // checked for.
    EXPECT_TRUE(followsComIdentityRules(items.pdispVal, {IID_IUnknown, IID_IDispatch}));
    VariantClear(&items);
    Ref<IClassFactory> factory;
    ASSERT_EQ(
        CoGetClassObject(CLSID_TestAutomation, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.outVoid()),
        S_OK);
    EXPECT_TRUE(aggregatesByTheRules(factory.get(), IID_IDispatch, false));
}

TEST_F(AutomationObject, APlainFileBindsThroughItsExtensionsClass) {
    ScratchFolder folder("vk_automation_");
    std::string file = folder.at("notes") + utf16ToUtf8(kTestAutomationExtension);
    std::FILE* plain = std::fopen(file.c_str(), "wb");
    ASSERT_NE(plain, nullptr);
    std::fputs("not a compound file", plain);
    // Closing writes out the buffered text and lets go of the file before the bind opens it.
    std::fclose(plain);
    std::u16string path = utf8ToUtf16(file);
    Ref<IMoniker> name;
    ASSERT_EQ(CreateFileMoniker(path.c_str(), name.out()), S_OK);
    Ref<IDispatch> object;
    // There is no storage to hold a class id in this file, so the extension has to lead to the
    // class. BindMoniker supplies its own bind context.
    ASSERT_EQ(BindMoniker(name.get(), 0, IID_IDispatch, object.outVoid()), S_OK);
    VARIANT loaded;
    VariantInit(&loaded);
    ASSERT_EQ(invoke(object.get(), u"Path", DISPATCH_PROPERTYGET, {}, &loaded), S_OK);
    EXPECT_EQ(textOf(loaded), path);
    VariantClear(&loaded);
}

TEST_F(AutomationObject, EchoTypeOfRaiseAndTheCallLog) {
    Ref<IDispatch> object = create();
    // Starts the log empty, so the indexes below count just the calls of this test.
    clearTestAutomationCalls();
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(invoke(object.get(), u"Echo", DISPATCH_METHOD, {text(u"back")}, &result), S_OK);
    EXPECT_EQ(textOf(result), u"back");
    VariantClear(&result);
    LONG value = 5;
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_I4 | VT_BYREF;
    reference.plVal = &value;
    // The VARIANT is copied into the argument list, but the copy still points at value, which has
    // to outlive the call.
    ASSERT_EQ(invoke(object.get(), u"TypeOf", DISPATCH_METHOD, {reference}, &result), S_OK);
    EXPECT_EQ(result.lVal, VT_I4 | VT_BYREF) << "the type as it came";
    // The given code comes back as the result of Invoke itself, not wrapped as DISP_E_EXCEPTION.
    EXPECT_EQ(invoke(object.get(), u"Raise", DISPATCH_METHOD, {longValue(DISP_E_BADCALLEE)}, nullptr),
              DISP_E_BADCALLEE);
    ASSERT_EQ(invoke(object.get(), u"Name", DISPATCH_PROPERTYPUT, {text(u"logged")}, nullptr), S_OK);

    const std::vector<TestAutomationCall>& calls = testAutomationCalls();
    // Entries 0 to 3 are Echo, TypeOf, Raise and the put of Name. Each invoke() also looks up an
    // id, and those lookups are not logged.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].resultAsked);
    EXPECT_FALSE(calls[2].resultAsked);
    EXPECT_EQ(calls[3].flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(calls[3].named, std::vector<DISPID>{DISPID_PROPERTYPUT});
    ASSERT_EQ(calls[3].arguments.size(), 1u);
    // invoke() has already cleared its arguments, so the log must hold a copy of the text.
    EXPECT_EQ(textOf(calls[3].arguments[0]), u"logged");
    clearTestAutomationCalls();
    EXPECT_TRUE(testAutomationCalls().empty());

    // An empty collection is still an object, so Count can be called on it and gives 0, unlike the
    // null object of "Nothing".
    ASSERT_EQ(invoke(object.get(), u"NoItems", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    VARIANT count;
    VariantInit(&count);
    ASSERT_EQ(invoke(result.pdispVal, u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    EXPECT_EQ(count.lVal, 0);
    VariantClear(&result);
}

TEST_F(AutomationObject, ARunningInstanceIsTheActiveObject) {
    DWORD cookie = 0;
    ASSERT_EQ(registerActiveTestAutomationObject(&cookie), S_OK);
    Ref<IUnknown> found;
    ASSERT_EQ(GetActiveObject(CLSID_TestAutomation, nullptr, found.out()), S_OK);
    Ref<IDispatch> running;
    ASSERT_EQ(found->QueryInterface(IID_IDispatch, running.outVoid()), S_OK);
    VARIANT name;
    VariantInit(&name);
    ASSERT_EQ(invoke(running.get(), u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
    EXPECT_EQ(textOf(name), u"running");
    VariantClear(&name);
    // The cookie from the registration is needed here; afterwards the class has no active object
    // again.
    revokeActiveTestAutomationObject(cookie);
    EXPECT_EQ(GetActiveObject(CLSID_TestAutomation, nullptr, found.out()), MK_E_UNAVAILABLE);
}
