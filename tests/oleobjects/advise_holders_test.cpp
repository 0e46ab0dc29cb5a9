// Advise holders: cookies, references, order of sends, the data-advise flags, and class data
// read from the registry.
#include <string>
#include <vector>
#include "com_ref.h"
#include "leak_check.h"
#include "ole_test_server.h"
#include "platform/advise_holders.h"
#include "platform/compound_file.h"
#include "platform/global_memory.h"
#include "platform/ole_class_data.h"
#include "platform/registry.h"
#include "platform/task_memory.h"

namespace {

// Runs the advise holders and the registry lookups against small fakes. The sinks append a line to
// this shared list on each notification, so one comparison checks who was told, in what order and
// with or without data. Sinks and data objects live on the stack and only count references, which
// lets a test see what a holder keeps. The class data tests query a seeded registry instead, and
// add keys where they need a class that is registered but has nothing else.
std::vector<std::string> heard;

// refs starts at 1 for the test itself and Release never deletes, so a count of 1 means that
// nobody else holds the sink, and it can be read after the holder is gone.
struct RecordingSink final : IAdviseSink {
    explicit RecordingSink(std::string name) : name(std::move(name)) {}
    std::string name;
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAdviseSink)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnDataChange(FORMATETC*, STGMEDIUM* medium) override {
        // A null medium and one that is not global memory are both logged as "nodata".
        heard.push_back(name + (medium && medium->tymed == TYMED_HGLOBAL ? " data" : " nodata"));
    }
    void OnViewChange(DWORD, LONG) override { heard.push_back(name + " view"); }
    void OnRename(IMoniker*) override { heard.push_back(name + " rename"); }
    void OnSave() override { heard.push_back(name + " save"); }
    void OnClose() override { heard.push_back(name + " close"); }
};

// A data object with one text format in global memory; counts its fetches.
struct TextData final : IDataObject {
    ULONG refs = 1;
    long fetches = 0;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // Only the clipboard format is looked at, here and in QueryGetData. A wrong aspect is
        // therefore accepted, which matters for the bad format in the data holder test.
        if (format->cfFormat != CF_TEXT) return DV_E_FORMATETC;
        ++fetches;
        *medium = STGMEDIUM{};
        medium->tymed = TYMED_HGLOBAL;
        // Every fetch makes a new block, and the medium names no other releaser, so whoever
        // receives it has to free it.
        medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, 4);
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override { return format->cfFormat == CF_TEXT ? S_OK : DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

// The list of notifications is global and would carry over from one test to the next, so it is
// emptied after the base set-up.
class AdviseHolders : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        heard.clear();
    }
};

TEST_F(AdviseHolders, OleHolderCountsFromOneHoldsSinksAndSendsInOrder) {
    Ref<IOleAdviseHolder> holder;
    ASSERT_EQ(CreateOleAdviseHolder(holder.out()), S_OK);
    RecordingSink a("a"), b("b");
    DWORD first = 0, second = 0;
    EXPECT_EQ(holder->Advise(&a, &first), S_OK);
    EXPECT_EQ(holder->Advise(&b, &second), S_OK);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // One reference is the test's own and one is the holder's.
    EXPECT_EQ(a.refs, 2u);
    holder->SendOnSave();
    holder->SendOnRename(nullptr);
    holder->SendOnClose();
    EXPECT_EQ(heard, (std::vector<std::string>{"a save", "b save", "a rename", "b rename", "a close", "b close"}));
    Ref<IEnumSTATDATA> entries;
    ASSERT_EQ(holder->EnumAdvise(entries.out()), S_OK);
    STATDATA entry[3]{};
    ULONG fetched = 0;
    // Three entries are asked for and two exist, so the call reports S_FALSE but still fills in
    // two.
    EXPECT_EQ(entries->Next(3, entry, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(entry[1].dwConnection, 2u);
    EXPECT_EQ(entry[1].pAdvSink, &b);
    // Each returned entry carries its own reference to its sink. Without this the count of a could
    // not be back to 1 after Unadvise.
    for (ULONG i = 0; i < fetched; ++i) entry[i].pAdvSink->Release();
    // An enumerator can hold sinks of its own, so it goes before the reference counts are
    // compared.
    entries.reset();
    EXPECT_EQ(holder->Unadvise(first), S_OK);
    EXPECT_EQ(a.refs, 1u);
    // A cookie is dead after its first Unadvise and gets the same answer as 77, which was never
    // given out.
    EXPECT_EQ(holder->Unadvise(first), OLE_E_NOCONNECTION);
    EXPECT_EQ(holder->Unadvise(77), OLE_E_NOCONNECTION);
    holder.reset();
    EXPECT_EQ(b.refs, 1u) << "the holder releases its sinks when it goes";
}

TEST_F(AdviseHolders, DataHolderHonoursItsFlagsAndReleasesEveryMedium) {
    Ref<IDataAdviseHolder> holder;
    ASSERT_EQ(CreateDataAdviseHolder(holder.out()), S_OK);
    TextData data;
    RecordingSink plain("plain"), noData("nodata"), once("once"), stop("stop");
    FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    DWORD c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    EXPECT_EQ(holder->Advise(&data, &text, 0, &plain, &c1), S_OK);
    EXPECT_EQ(holder->Advise(&data, &text, ADVF_NODATA, &noData, &c2), S_OK);
    // The two flags together make a single immediate send: priming delivers the data inside
    // Advise, and that delivery uses up the one notification. The connection is gone on return, so
    // "once" is missing from both later sends and its cookie is unknown to Unadvise.
    EXPECT_EQ(holder->Advise(&data, &text, ADVF_ONLYONCE | ADVF_PRIMEFIRST, &once, &c3), S_OK);
    EXPECT_EQ(heard, (std::vector<std::string>{"once data"})) << "prime-first sends at once";
    EXPECT_EQ(once.refs, 1u) << "only-once ended with its first send";
    // ADVF_NODATA governs ordinary changes, and ADVF_DATAONSTOP makes an exception for the final
    // one. The same sink thus hears "nodata" from the first send below and "data" from the second,
    // which passes ADVF_DATAONSTOP.
    EXPECT_EQ(holder->Advise(&data, &text, ADVF_NODATA | ADVF_DATAONSTOP, &stop, &c4), S_OK);
    heard.clear();
    EXPECT_EQ(holder->SendOnDataChange(&data, 0, 0), S_OK);
    EXPECT_EQ(heard, (std::vector<std::string>{"plain data", "nodata nodata", "stop nodata"}));
    heard.clear();
    EXPECT_EQ(holder->SendOnDataChange(&data, 0, ADVF_DATAONSTOP), S_OK);
    EXPECT_EQ(heard, (std::vector<std::string>{"plain data", "nodata nodata", "stop data"}));
    // Differs from text only in its aspect of 0. TextData would accept it, so the refusal has to
    // come from the holder's own check.
    FORMATETC bad{CF_TEXT, nullptr, 0, -1, TYMED_HGLOBAL};
    DWORD c5 = 0;
    EXPECT_EQ(holder->Advise(&data, &bad, 0, &plain, &c5), DV_E_FORMATETC);
    EXPECT_EQ(holder->Unadvise(c3), OLE_E_NOCONNECTION);
    // Dropping the holder ends the three connections still open; the counts show that it keeps
    // neither sinks nor the data object.
    holder.reset();
    EXPECT_EQ(plain.refs, 1u);
    EXPECT_EQ(data.refs, 1u);
}

class ClassData : public LeakCheckTest {
protected:
    // Supplies the registry text in which the tests below look up CLSID_TestOleServer.
    const char* registrySeed() const override { return testOleServerRegistry; }
};

// {0E0E0E0E-0000-0000-0000-000000000001}: in no registry.
constexpr CLSID unknownClass = {0x0E0E0E0E, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

TEST_F(ClassData, MiscStatusWithAspectOverrides) {
    // 99 is a value no lookup here should give, so a status left unwritten is noticed.
    DWORD status = 99;
    EXPECT_EQ(OleRegGetMiscStatus(CLSID_TestOleServer, DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 1u);
    // The icon aspect has its own value, 16, which takes the place of the general 1.
    EXPECT_EQ(OleRegGetMiscStatus(CLSID_TestOleServer, DVASPECT_ICON, &status), S_OK);
    EXPECT_EQ(status, 16u);
    EXPECT_EQ(OleRegGetMiscStatus(unknownClass, DVASPECT_CONTENT, &status), REGDB_E_CLASSNOTREG);
    // Adds the bare class key, so the class is now registered but has no status. That is success
    // with 0, not an error. Other tests expect this class to be unregistered, so the key must not
    // outlast this test.
    ASSERT_TRUE(registryLoadText("vkregistry 1\n[HKEY_CLASSES_ROOT\\CLSID\\{0E0E0E0E-0000-0000-0000-000000000001}]\n"));
    status = 99;
    EXPECT_EQ(OleRegGetMiscStatus(unknownClass, DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 0u) << "a class without the key";
}

TEST_F(ClassData, UserTypesFallBackToTheFullName) {
    struct Case {
        DWORD form;
        std::u16string expected;
    };
    // The application name is the case that falls back: the expected text is the full name, while
    // the short form has its own.
    for (const Case& c : {Case{USERCLASSTYPE_FULL, u"Test Drawing Object"}, Case{USERCLASSTYPE_SHORT, u"Drawing"},
                          Case{USERCLASSTYPE_APPNAME, u"Test Drawing Object"}}) {
        LPOLESTR text = nullptr;
        ASSERT_EQ(OleRegGetUserType(CLSID_TestOleServer, c.form, &text), S_OK);
        EXPECT_EQ(std::u16string(text), c.expected) << "form " << c.form;
        CoTaskMemFree(text);
    }
    LPOLESTR text = nullptr;
    EXPECT_EQ(OleRegGetUserType(unknownClass, USERCLASSTYPE_FULL, &text), REGDB_E_CLASSNOTREG);
    // On failure the out pointer is null, so there is nothing to free.
    EXPECT_EQ(text, nullptr);
}

TEST_F(ClassData, VerbsComeInNumberOrderOrNotAtAll) {
    Ref<IEnumOLEVERB> verbs;
    ASSERT_EQ(OleRegEnumVerbs(CLSID_TestOleServer, verbs.out()), S_OK);
    OLEVERB got[3]{};
    ULONG fetched = 0;
    // Asking for one more than exist proves that there are exactly two verbs.
    EXPECT_EQ(verbs->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].lVerb, 0);
    EXPECT_EQ(std::u16string(got[0].lpszVerbName), u"&Edit");
    EXPECT_EQ(got[1].lVerb, 1);
    EXPECT_EQ(std::u16string(got[1].lpszVerbName), u"&Open");
    EXPECT_EQ(got[1].grfAttribs, DWORD(OLEVERBATTRIB_ONCONTAINERMENU));
    // The caller owns the name in each verb it fetched, but not the array around them.
    for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(got[i].lpszVerbName);
    ASSERT_TRUE(registryLoadText("vkregistry 1\n[HKEY_CLASSES_ROOT\\CLSID\\{0E0E0E0E-0000-0000-0000-000000000001}]\n"));
    Ref<IEnumOLEVERB> none;
    // A registered class without verbs gives an error of its own, not an empty enumerator, and
    // differs from an unregistered class.
    EXPECT_EQ(OleRegEnumVerbs(unknownClass, none.out()), OLEOBJ_E_NOVERBS);
}

TEST_F(ClassData, VerbListsAreCopiedAndClonedWithTheirPositions) {
    char16_t edit[] = u"&Edit", open[] = u"&Open";
    OLEVERB given[] = {{0, edit, 0, 2}, {1, open, 0, 0}};
    Ref<IEnumOLEVERB> verbs;
    ASSERT_EQ(newVerbEnumerator(given, 2, verbs.out()), S_OK);
    // Turns the caller's text into "&Xdit". The later comparison with "&Edit" would fail if the
    // enumerator had kept the pointer.
    edit[1] = u'X';  // the list keeps its own names
    // Moves to position 1 before cloning, so the clone's first verb shows whether the position was
    // copied too.
    EXPECT_EQ(verbs->Skip(1), S_OK);
    Ref<IEnumOLEVERB> clone;
    ASSERT_EQ(verbs->Clone(clone.out()), S_OK);
    OLEVERB got{};
    ULONG fetched = 0;
    ASSERT_EQ(clone->Next(1, &got, &fetched), S_OK);
    EXPECT_EQ(std::u16string(got.lpszVerbName), u"&Open") << "the clone starts where the original was";
    CoTaskMemFree(got.lpszVerbName);
    // Rewinds the original only; the clone has read its last verb by now, and neither affects the
    // other.
    EXPECT_EQ(verbs->Reset(), S_OK);
    ASSERT_EQ(verbs->Next(1, &got, &fetched), S_OK);
    EXPECT_EQ(std::u16string(got.lpszVerbName), u"&Edit");
    EXPECT_EQ(got.grfAttribs, 2u);
    CoTaskMemFree(got.lpszVerbName);
    // One verb has been read and one is left, so a skip of 5 falls short and stops at the end. The
    // next call has nothing to give and must set fetched, still 1 from before, to 0.
    EXPECT_EQ(verbs->Skip(5), S_FALSE);
    EXPECT_EQ(verbs->Next(1, &got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

}  // namespace
