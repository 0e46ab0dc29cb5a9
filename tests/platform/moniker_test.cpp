// Monikers, bind contexts and the running object table: names, equality, binding through the
// table and through item containers, display-name parsing and stream round trips.
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include "com_ref.h"
#include "com_identity.h"
#include "leak_check.h"
#include "platform/automation.h"
#include "platform/file_time.h"
#include "platform/monikers.h"
#include "platform/task_memory.h"
#include "platform/tick_clock.h"
#include "platform/wide_text.h"
#include "scratch_folder.h"

namespace {

// No class object is registered for this id in these tests; the fake document just reports it.
inline constexpr CLSID CLSID_TestDocument = {0x7E571D0C, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

// How ready an item of the fake document is: what it takes to hand it out.
enum class Readiness { Running, Loaded, Stored };

// A document that loads from a file and hands out named items, checking the bind speed the way
// the toolkit's containers do: a stored item cannot be had immediately, a loaded one not at a
// moderate speed either.
class FakeDocument final : public IPersistFile, public IOleItemContainer {
public:
    // Counts the documents that exist, so TearDown can detect one that a test or a table failed to
    // release.
    static inline long live = 0;
    std::u16string loadedPath;
    DWORD loadMode = 0;
    std::vector<DWORD> speedsSeen;
    // GetObject, GetObjectStorage and IsRunning all look names up here. A name that is absent
    // means no such object, and the lookup is by exact spelling.
    std::map<std::u16string, Readiness> items;

    FakeDocument() { ++live; }
    // Both bases derive from IUnknown, so a plain conversion would be ambiguous. This picks the
    // same pointer that QueryInterface returns for IID_IUnknown, which is the one COM compares for
    // identity.
    IUnknown* unknown() { return static_cast<IPersistFile*>(this); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // IUnknown is answered from one fixed base, so two queries through different interfaces
        // give the same pointer.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistFile)) {
            *ppv = static_cast<IPersistFile*>(this);
        } else if (IsEqualIID(riid, IID_IOleItemContainer) || IsEqualIID(riid, IID_IOleContainer) ||
                   IsEqualIID(riid, IID_IParseDisplayName)) {
            *ppv = static_cast<IOleItemContainer*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // The caller receives its own reference, and just on success; the refusal above returns
        // without counting.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone once the object deletes itself.
        ULONG n = --refs;
        if (!n) {
            --live;
            delete this;
        }
        return n;
    }
    // Starts at 1 for the creator. It is public so that tests can work out who holds the document.
    ULONG refs = 1;

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_TestDocument;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(LPCOLESTR name, DWORD mode) override {
        loadedPath = name;
        loadMode = mode;
        return S_OK;
    }
    HRESULT Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    HRESULT SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
    // The copy lives in task memory and belongs to the caller, who has to free it.
    HRESULT GetCurFile(LPOLESTR* name) override {
        *name = taskMemoryCopy(loadedPath);
        return S_OK;
    }

    HRESULT ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT LockContainer(BOOL) override { return S_OK; }
    // The items are parts of the document itself, so the document answers for them.
    HRESULT GetObject(LPOLESTR item, DWORD speed, IBindCtx*, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // Recorded before the lookup, so a request for an unknown item leaves a trace too. The
        // binding tests use this to count how often the container was asked.
        speedsSeen.push_back(speed);
        auto it = items.find(item);
        if (it == items.end()) return MK_E_NOOBJECT;
        // A stored item is refused at immediate speed alone, a loaded one at all but indefinite
        // speed, and a running one is given out at either. At BINDSPEED_MODERATE, a stored item
        // therefore binds while a loaded one exceeds the deadline.
        if (it->second == Readiness::Stored && speed == BINDSPEED_IMMEDIATE) return MK_E_EXCEEDEDDEADLINE;
        if (it->second == Readiness::Loaded && speed != BINDSPEED_INDEFINITE) return MK_E_EXCEEDEDDEADLINE;
        return QueryInterface(riid, ppv);
    }
    HRESULT GetObjectStorage(LPOLESTR item, IBindCtx*, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // The name is checked before the interface, so an unknown item gives MK_E_NOOBJECT
        // whatever was asked for.
        if (!items.count(item)) return MK_E_NOOBJECT;
        if (!IsEqualIID(riid, IID_IStorage)) return E_FAIL;
        // A null name asks for a temporary compound file, and the new storage's reference goes to
        // the caller.
        return StgCreateDocfile(nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0,
                                reinterpret_cast<IStorage**>(ppv));
    }
    HRESULT IsRunning(LPOLESTR item) override {
        auto it = items.find(item);
        if (it == items.end()) return MK_E_NOOBJECT;
        // S_FALSE is a success code: the item exists but is not running. An unknown name is a
        // failure instead.
        return it->second == Readiness::Running ? S_OK : S_FALSE;
    }

private:
    // Private, so the object cannot live on the stack or be deleted directly; it goes away through
    // Release.
    ~FakeDocument() = default;
};

// Every moniker, bind context, registration, string and task block made in a test is gone at
// its end.
class Monikers : public LeakCheckTest {
protected:
    // By now the test body has finished and its Ref locals have let go. The clock and the
    // allocation hook are restored first, and the base version is called explicitly because this
    // override replaces it.
    void TearDown() override {
        useSystemFileTime();
        taskMemoryFailAfter(0);
        EXPECT_EQ(FakeDocument::live, 0);
        LeakCheckTest::TearDown();
    }

    // The helpers that return a value use EXPECT, since ASSERT works only in functions returning
    // void. A failed creation therefore hands back an empty Ref.
    static Ref<IMoniker> file(const char16_t* path) {
        Ref<IMoniker> m;
        EXPECT_EQ(CreateFileMoniker(path, m.out()), S_OK);
        return m;
    }
    static Ref<IMoniker> item(const char16_t* name, const char16_t* delimiter = u"\\") {
        Ref<IMoniker> m;
        EXPECT_EQ(CreateItemMoniker(delimiter, name, m.out()), S_OK);
        return m;
    }
    // Callers often pass pointers from temporary Refs, which die at the end of the calling
    // statement. The composite has to keep its own references to its parts.
    static Ref<IMoniker> compose(IMoniker* left, IMoniker* right) {
        Ref<IMoniker> m;
        EXPECT_EQ(CreateGenericComposite(left, right, m.out()), S_OK);
        return m;
    }
    static std::u16string displayName(IMoniker* m) {
        Ref<IBindCtx> bc;
        EXPECT_EQ(CreateBindCtx(0, bc.out()), S_OK);
        LPOLESTR name = nullptr;
        EXPECT_EQ(m->GetDisplayName(bc.get(), nullptr, &name), S_OK);
        // Copied before the task memory is freed; a missing name becomes an empty string.
        std::u16string text = name ? name : u"";
        CoTaskMemFree(name);
        return text;
    }
    static DWORD hashOf(IMoniker* m) {
        DWORD h = 0;
        EXPECT_EQ(m->Hash(&h), S_OK);
        return h;
    }
    static DWORD kindOf(IMoniker* m) {
        // Starts at a value that is not an expected kind, so a call that stores nothing shows up
        // in the comparison.
        DWORD k = 99;
        EXPECT_EQ(m->IsSystemMoniker(&k), S_OK);
        return k;
    }
    static std::vector<std::u16string> partNames(IMoniker* m, BOOL forward = TRUE) {
        std::vector<std::u16string> names;
        Ref<IEnumMoniker> parts;
        EXPECT_EQ(m->Enum(forward, parts.out()), S_OK);
        // A moniker without parts succeeds but gives no enumerator; it then counts as its own
        // single part.
        if (!parts) return {displayName(m)};
        IMoniker* part = nullptr;
        while (parts->Next(1, &part, nullptr) == S_OK) {
            names.push_back(displayName(part));
            // Next hands over a reference with each part, so it is released once the name has been
            // copied.
            part->Release();
        }
        return names;
    }
    // The file-name length of a link's moniker: its first part's display name when that is a file.
    static size_t fileNameLength(IMoniker* m) {
        // The result tells where to cut a composite's display name. A composite is judged by its
        // first part, and a simple moniker by itself.
        Ref<IEnumMoniker> parts;
        m->Enum(TRUE, parts.out());
        Ref<IMoniker> first;
        if (parts) {
            if (parts->Next(1, first.out(), nullptr) != S_OK) return 0;
        } else {
            // Writing to the Ref's pointer directly adds no reference, so one is added here to
            // balance the release when it goes out of scope.
            m->AddRef();
            first.p = m;
        }
        // "/data/Budget 1996.cfb" gives 21. A moniker that does not begin with a file gives 0,
        // meaning that there is no file name to cut off.
        return kindOf(first.get()) == MKSYS_FILEMONIKER ? displayName(first.get()).size() : 0;
    }
};

Ref<IRunningObjectTable> runningObjects() {
    Ref<IRunningObjectTable> rot;
    EXPECT_EQ(GetRunningObjectTable(0, rot.out()), S_OK);
    return rot;
}

// A bind context whose deadline lies `milliseconds` ahead of the test clock (0: no deadline).
Ref<IBindCtx> bindContextWithDeadline(LONG milliseconds) {
    Ref<IBindCtx> bc;
    EXPECT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    // Zero skips the call, which leaves the context with its default of no deadline.
    if (milliseconds) {
        DWORD now = GetTickCount();
        // The first field is the structure's own size, which the context checks. A negative
        // distance works through unsigned wrap-around: -5 becomes a tick count five before now.
        BIND_OPTS options{sizeof(BIND_OPTS), 0, STGM_READWRITE, now + static_cast<DWORD>(milliseconds)};
        EXPECT_EQ(bc->SetBindOptions(&options), S_OK);
    }
    return bc;
}

// One byte is enough for a file that just has to exist; the stream closes at the end of the
// statement.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

}  // namespace

// Equal monikers must have equal hashes, or a lookup by hash would miss a name that IsEqual
// accepts. Case is ignored in comparisons, while the display name keeps the spelling given.
TEST_F(Monikers, FileAndItemNamesCompareIgnoringCaseWithHashesThatAgree) {
    Ref<IMoniker> a = file(u"/tmp/Docs/Report.cfb");
    Ref<IMoniker> b = file(u"/TMP/docs/REPORT.cfb");
    Ref<IMoniker> c = file(u"/tmp/Docs/Other.cfb");
    EXPECT_EQ(displayName(a.get()), u"/tmp/Docs/Report.cfb");
    EXPECT_EQ(a->IsEqual(b.get()), S_OK);
    EXPECT_EQ(hashOf(a.get()), hashOf(b.get()));
    EXPECT_EQ(a->IsEqual(c.get()), S_FALSE);
    EXPECT_EQ(kindOf(a.get()), MKSYS_FILEMONIKER);

    Ref<IMoniker> i = item(u"Sheet1");
    // Differs from the first in case and in delimiter. The delimiter shows in the display name but
    // takes no part in equality or in the hash.
    Ref<IMoniker> j = item(u"SHEET1", u"!");
    EXPECT_EQ(displayName(i.get()), u"\\Sheet1");
    EXPECT_EQ(displayName(j.get()), u"!SHEET1");
    EXPECT_EQ(i->IsEqual(j.get()), S_OK);
    EXPECT_EQ(hashOf(i.get()), hashOf(j.get()));
    // Comparing different kinds gives S_FALSE, not an error.
    EXPECT_EQ(i->IsEqual(a.get()), S_FALSE);
    EXPECT_EQ(kindOf(i.get()), MKSYS_ITEMMONIKER);

    Ref<IMoniker> none;
    EXPECT_EQ(CreateFileMoniker(nullptr, none.out()), E_INVALIDARG);
    EXPECT_EQ(CreateItemMoniker(u"\\", nullptr, none.out()), E_INVALIDARG);
}

// A composite's display name is the names of its parts joined without anything between, because an
// item carries its own delimiter. That is why the length of the file's name is enough to separate
// file and item.
TEST_F(Monikers, CompositeDisplayNameSplitsAtTheFileNamesLength) {
    const std::u16string path = u"/data/Budget 1996.cfb";
    Ref<IMoniker> link = compose(file(path.c_str()).get(), item(u"Sheet1").get());
    EXPECT_EQ(kindOf(link.get()), MKSYS_GENERICCOMPOSITE);
    std::u16string name = displayName(link.get());
    EXPECT_EQ(name, path + u"\\Sheet1");
    // The file name takes 21 of the 28 characters; the remaining seven are "\Sheet1".
    size_t length = fileNameLength(link.get());
    ASSERT_EQ(length, path.size());
    EXPECT_EQ(name.substr(0, length), path);
    EXPECT_EQ(name.substr(length), u"\\Sheet1");
    EXPECT_EQ(fileNameLength(item(u"x").get()), 0u);
}

TEST_F(Monikers, CompositesAreFlatCompareByPartAndANullSideGivesTheOther) {
    Ref<IMoniker> f = file(u"/d/book.cfb");
    Ref<IMoniker> left = compose(f.get(), item(u"Sheet1").get());
    // The left side is a composite itself, yet the enumeration below must list three simple parts
    // and no nested one.
    Ref<IMoniker> whole = compose(left.get(), item(u"R1C1", u"!").get());
    EXPECT_EQ(partNames(whole.get()), (std::vector<std::u16string>{u"/d/book.cfb", u"\\Sheet1", u"!R1C1"}));
    // The backward listing reverses the parts, not the text within them.
    EXPECT_EQ(partNames(whole.get(), FALSE), (std::vector<std::u16string>{u"!R1C1", u"\\Sheet1", u"/d/book.cfb"}));

    // Grouped the other way, with other letter case and another delimiter for the last item. It
    // must still equal the first composite and share its hash, so neither may depend on how the
    // parts were put together.
    Ref<IMoniker> same = compose(f.get(), compose(item(u"sheet1").get(), item(u"r1c1").get()).get());
    EXPECT_EQ(whole->IsEqual(same.get()), S_OK);
    EXPECT_EQ(hashOf(whole.get()), hashOf(same.get()));
    // One being the beginning of the other does not make them equal.
    EXPECT_EQ(whole->IsEqual(left.get()), S_FALSE);
    EXPECT_EQ(left->IsEqual(f.get()), S_FALSE);

    Ref<IMoniker> alone;
    // With one side null the other comes back as the very same object, not as a copy or a
    // composite of one.
    ASSERT_EQ(CreateGenericComposite(nullptr, f.get(), alone.out()), S_OK);
    EXPECT_EQ(alone.get(), f.get());
    ASSERT_EQ(CreateGenericComposite(f.get(), nullptr, alone.out()), S_OK);
    EXPECT_EQ(alone.get(), f.get());
    EXPECT_EQ(CreateGenericComposite(nullptr, nullptr, alone.out()), E_INVALIDARG);

    Ref<IMoniker> composed;
    // TRUE asks for a composition that is not generic. A file followed by an item can be joined
    // only generically, so the call says so; FALSE allows it.
    EXPECT_EQ(f->ComposeWith(item(u"x").get(), TRUE, composed.out()), MK_E_NEEDGENERIC);
    EXPECT_EQ(f->ComposeWith(item(u"x").get(), FALSE, composed.out()), S_OK);
    EXPECT_EQ(displayName(composed.get()), u"/d/book.cfb\\x");
    Ref<IMoniker> reduced;
    // There is nothing simpler to reduce to, so the moniker hands itself back under a success code
    // of its own. A null bind context is accepted here.
    EXPECT_EQ(whole->Reduce(nullptr, MKRREDUCE_ALL, nullptr, reduced.out()), MK_S_REDUCED_TO_SELF);
    EXPECT_EQ(reduced.get(), whole.get());
}

TEST_F(Monikers, CommonPrefixesAndRelativePaths) {
    Ref<IMoniker> a = file(u"/projects/secret/docs/chap1.txt");
    Ref<IMoniker> b = file(u"/projects/secret/art/pict1.bmp");
    Ref<IMoniker> out;
    EXPECT_EQ(a->CommonPrefixWith(b.get(), out.out()), S_OK);
    // The prefix ends at a folder boundary, with its slash, not in the middle of a name.
    EXPECT_EQ(displayName(out.get()), u"/projects/secret/");
    EXPECT_EQ(a->RelativePathTo(b.get(), out.out()), S_OK);
    // The file name is dropped, ".." leaves "docs", and the rest leads down to the other file.
    EXPECT_EQ(displayName(out.get()), u"../art/pict1.bmp");
    // The two names differ in case alone, so they are the same moniker and the result says "us"
    // instead of giving a shorter prefix.
    EXPECT_EQ(a->CommonPrefixWith(file(u"/PROJECTS/secret/docs/CHAP1.txt").get(), out.out()), MK_S_US);

    Ref<IMoniker> x = compose(a.get(), item(u"one").get());
    // Holds all of the first composite plus one more item, so the shorter one is the common
    // prefix. The code returned depends on which side is asked.
    Ref<IMoniker> y = compose(compose(a.get(), item(u"one").get()).get(), item(u"two").get());
    EXPECT_EQ(x->CommonPrefixWith(y.get(), out.out()), MK_S_ME);
    EXPECT_EQ(x->IsEqual(out.get()), S_OK);
    EXPECT_EQ(y->CommonPrefixWith(x.get(), out.out()), MK_S_HIM);
    // The files differ, so the comparison stops inside the first part. The equal items after them
    // do not count.
    EXPECT_EQ(x->CommonPrefixWith(compose(b.get(), item(u"one").get()).get(), out.out()), S_OK);
    EXPECT_EQ(displayName(out.get()), u"/projects/secret/");
    EXPECT_EQ(item(u"a")->CommonPrefixWith(item(u"b").get(), out.out()), MK_E_NOPREFIX);
    // Just the file part becomes relative; the target's item is appended unchanged.
    EXPECT_EQ(x->RelativePathTo(compose(b.get(), item(u"two").get()).get(), out.out()), S_OK);
    EXPECT_EQ(displayName(out.get()), u"../art/pict1.bmp\\two");
}

// Checks the reference count after each stage: one reference for the creator and one more for each
// registration in the table.
TEST_F(Monikers, RunningObjectTableHoldsReferencesAndNeverReusesCookies) {
    Ref<IRunningObjectTable> rot = runningObjects();
    auto* doc = new FakeDocument();
    Ref<IMoniker> name = file(u"/docs/a.cfb");
    DWORD first = 0, second = 0;
    // Registered through another interface: the table keeps the object's identity.
    ASSERT_EQ(rot->Register(0, static_cast<IOleItemContainer*>(doc), name.get(), &first), S_OK);
    EXPECT_NE(first, 0u);
    // The creator's reference and the table's.
    EXPECT_EQ(doc->refs, 2u);
    // A second registration under an equal name is allowed and says so with a success code. It has
    // a cookie of its own and needs its own Revoke.
    EXPECT_EQ(rot->Register(0, doc->unknown(), file(u"/DOCS/A.cfb").get(), &second), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(second, first);
    EXPECT_EQ(runningObjectCount(), 2);

    EXPECT_EQ(rot->IsRunning(file(u"/docs/A.CFB").get()), S_OK);
    Ref<IUnknown> found;
    ASSERT_EQ(rot->GetObject(name.get(), found.out()), S_OK);
    // The table was given the container interface but returns the identity pointer, so callers can
    // compare objects.
    EXPECT_EQ(found.get(), doc->unknown());
    // Dropped here so that the count after the revokes shows the creator's reference alone.
    found.reset();

    FILETIME noted{0x1234, 0x01D0};
    FILETIME read{};
    // Being registered is not enough: there is no time to report until one has been noted.
    EXPECT_EQ(rot->GetTimeOfLastChange(name.get(), &read), MK_E_UNAVAILABLE);
    // The time is noted by cookie but read back by name.
    EXPECT_EQ(rot->NoteChangeTime(first, &noted), S_OK);
    EXPECT_EQ(rot->GetTimeOfLastChange(name.get(), &read), S_OK);
    EXPECT_EQ(read.dwLowDateTime, 0x1234u);

    Ref<IEnumMoniker> running;
    ASSERT_EQ(rot->EnumRunning(running.out()), S_OK);
    IMoniker* listed[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the result is S_FALSE. The two that were delivered are
    // valid and must be released.
    EXPECT_EQ(running->Next(3, listed, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG k = 0; k < fetched; ++k) listed[k]->Release();
    running.reset();

    EXPECT_EQ(rot->Revoke(first), S_OK);
    EXPECT_EQ(rot->Revoke(second), S_OK);
    EXPECT_EQ(doc->refs, 1u);
    // A stale cookie touches nobody, and cookies keep counting up.
    EXPECT_EQ(rot->Revoke(first), E_INVALIDARG);
    // The revoked cookie must not reach the other registrations or record a time.
    EXPECT_EQ(rot->NoteChangeTime(first, &noted), E_INVALIDARG);
    EXPECT_EQ(rot->Revoke(0), E_INVALIDARG);
    DWORD third = 0;
    ASSERT_EQ(rot->Register(0, doc->unknown(), name.get(), &third), S_OK);
    // Greater than both earlier cookies although those are free again, so an old cookie cannot
    // name a new registration.
    EXPECT_GT(third, second);
    EXPECT_EQ(rot->Revoke(third), S_OK);
    EXPECT_EQ(rot->IsRunning(name.get()), S_FALSE);
    EXPECT_EQ(rot->GetObject(name.get(), found.out()), MK_E_UNAVAILABLE);
    // Gives up the creator's reference, the last one, which deletes the document.
    doc->Release();
}

TEST_F(Monikers, FileMonikerBindsTheRunningObjectAndTheBindContextHoldsIt) {
    auto* doc = new FakeDocument();
    // The path leads nowhere, so success can come only from the running object table and not from
    // opening a file.
    Ref<IMoniker> name = file(u"/nowhere/running.cfb");  // no such file: the table answers first
    DWORD cookie = 0;
    ASSERT_EQ(runningObjects()->Register(0, doc->unknown(), name.get(), &cookie), S_OK);
    Ref<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    Ref<IOleItemContainer> container;
    ASSERT_EQ(name->BindToObject(bc.get(), nullptr, IID_IOleItemContainer, container.outVoid()), S_OK);
    EXPECT_EQ(container.get(), static_cast<IOleItemContainer*>(doc));
    EXPECT_EQ(doc->refs, 4u);  // the caller, the table, the bind context
    container.reset();
    // The caller's container reference was the fourth. Once it is gone, the bind context still
    // keeps the document, so a bound object outlives the pointer that the bind returned.
    EXPECT_EQ(doc->refs, 3u);
    // Releasing the context gives up the objects it collected while binding.
    bc.reset();
    EXPECT_EQ(doc->refs, 2u);
    // The moniker finds its own entry in the table without a bind context.
    EXPECT_EQ(name->IsRunning(nullptr, nullptr, nullptr), S_OK);
    runningObjects()->Revoke(cookie);
    EXPECT_EQ(name->IsRunning(nullptr, nullptr, nullptr), S_FALSE);
    doc->Release();
}

// Without a running object the moniker has to go to the file. Binding to the object and to its
// storage both report that the file cannot be opened, while asking for its time reports that there
// is no such object.
TEST_F(Monikers, AMissingFileCannotBeOpened) {
    ScratchFolder folder("vk_monikers_");
    std::u16string path = utf8ToUtf16(folder.at("missing.cfb"));
    Ref<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    Ref<IUnknown> object;
    EXPECT_EQ(file(path.c_str())->BindToObject(bc.get(), nullptr, IID_IUnknown, object.outVoid()), MK_E_CANTOPENFILE);
    Ref<IStorage> storage;
    EXPECT_EQ(file(path.c_str())->BindToStorage(bc.get(), nullptr, IID_IStorage, storage.outVoid()), MK_E_CANTOPENFILE);
    FILETIME time;
    EXPECT_EQ(file(path.c_str())->GetTimeOfLastChange(bc.get(), nullptr, &time), MK_E_NOOBJECT);
}

TEST_F(Monikers, ItemsBindThroughTheLeftObjectAtTheDeadlinesBindSpeed) {
    // Holding the clock still keeps the distance to a deadline constant between making the context
    // and binding, so the expected speeds do not depend on how fast the test runs.
    setTestFileTime(FILETIME{0x10000000, 0x01D00000});
    auto* doc = new FakeDocument();
    doc->items = {{u"running", Readiness::Running}, {u"loaded", Readiness::Loaded}, {u"stored", Readiness::Stored}};
    // Registering the document lets the file part bind to it; no such file is needed.
    Ref<IMoniker> docName = file(u"/docs/items.cfb");
    DWORD cookie = 0;
    ASSERT_EQ(runningObjects()->Register(0, doc->unknown(), docName.get(), &cookie), S_OK);

    // One bind: the distance to the deadline in milliseconds, the speed the container should be
    // told, and the outcome. With 60000 ms left the speed is moderate, with 1000 ms or a past
    // deadline it is immediate, and without a deadline it is indefinite.
    struct Case {
        const char* what;
        LONG deadline;
        DWORD speed;
        const char16_t* item;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no deadline", 0, BINDSPEED_INDEFINITE, u"stored", S_OK},
        {"no deadline", 0, BINDSPEED_INDEFINITE, u"loaded", S_OK},
        {"far deadline", 60000, BINDSPEED_MODERATE, u"stored", S_OK},
        {"far deadline", 60000, BINDSPEED_MODERATE, u"loaded", MK_E_EXCEEDEDDEADLINE},
        {"near deadline", 1000, BINDSPEED_IMMEDIATE, u"stored", MK_E_EXCEEDEDDEADLINE},
        {"near deadline", 1000, BINDSPEED_IMMEDIATE, u"running", S_OK},
        {"past deadline", -5, BINDSPEED_IMMEDIATE, u"running", S_OK},
        {"unknown item", 0, BINDSPEED_INDEFINITE, u"absent", MK_E_NOOBJECT},
    };
    for (const Case& c : cases) {
        // A new context for each row, so an object kept by one bind cannot answer the next.
        Ref<IBindCtx> bc = bindContextWithDeadline(c.deadline);
        Ref<IMoniker> whole = compose(docName.get(), item(c.item).get());
        Ref<IUnknown> object;
        doc->speedsSeen.clear();
        EXPECT_EQ(whole->BindToObject(bc.get(), nullptr, IID_IUnknown, object.outVoid()), c.expected) << c.what;
        // Exactly one request, even when it fails: the container is not asked again at another
        // speed. The ASSERT also protects the element access that follows.
        ASSERT_EQ(doc->speedsSeen.size(), 1u) << c.what;
        EXPECT_EQ(doc->speedsSeen[0], c.speed) << c.what;
        // A failed bind must leave the result null, and a successful one must fill it.
        EXPECT_EQ(object.get() != nullptr, SUCCEEDED(c.expected)) << c.what;
    }

    // A composite registered as running is found under its own name, without asking the container.
    Ref<IMoniker> storedItem = compose(docName.get(), item(u"stored").get());
    DWORD itemCookie = 0;
    ASSERT_EQ(runningObjects()->Register(0, doc->unknown(), storedItem.get(), &itemCookie), S_OK);
    {
        // One millisecond means immediate speed, at which the container would refuse a stored
        // item. Success with no speed recorded therefore shows that the table answered.
        Ref<IBindCtx> hurried = bindContextWithDeadline(1);
        Ref<IUnknown> object;
        doc->speedsSeen.clear();
        EXPECT_EQ(storedItem->BindToObject(hurried.get(), nullptr, IID_IUnknown, object.outVoid()), S_OK);
        EXPECT_TRUE(doc->speedsSeen.empty());
        EXPECT_EQ(storedItem->IsRunning(hurried.get(), nullptr, nullptr), S_OK);
    }
    // Removed so that the checks that follow reach the container again.
    runningObjects()->Revoke(itemCookie);

    // Storage and running state come from the same container.
    Ref<IBindCtx> bc = bindContextWithDeadline(0);
    Ref<IStorage> storage;
    EXPECT_EQ(compose(docName.get(), item(u"loaded").get())
                  ->BindToStorage(bc.get(), nullptr, IID_IStorage, storage.outVoid()),
              S_OK);
    EXPECT_TRUE(storage);
    // The temporary storage is released as soon as it has been seen.
    storage.reset();
    EXPECT_EQ(compose(docName.get(), item(u"running").get())->IsRunning(bc.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(compose(docName.get(), item(u"loaded").get())->IsRunning(bc.get(), nullptr, nullptr), S_FALSE);
    Ref<IUnknown> object;
    // An item means something only inside a container, so binding it without a moniker to its left
    // is an argument error.
    EXPECT_EQ(item(u"running")->BindToObject(bc.get(), nullptr, IID_IUnknown, object.outVoid()), E_INVALIDARG);
    // The old context still holds the document it bound. It is dropped before the last check,
    // which must see a document that is no longer in the table.
    bc.reset();
    runningObjects()->Revoke(cookie);
    // With its document no longer running, an item is not running either.
    bc = bindContextWithDeadline(0);
    EXPECT_EQ(compose(docName.get(), item(u"running").get())->IsRunning(bc.get(), nullptr, nullptr), S_FALSE);
    doc->Release();
}

// The text alone is ambiguous, because a file name may contain an item delimiter. The parser
// settles it by looking at which files exist.
TEST_F(Monikers, ParsedDisplayNamesTakeTheLongestExistingFileAndSplitTheRestIntoItems) {
    ScratchFolder folder("vk_monikers_");
    ASSERT_TRUE(folder.made());
    touch(folder.at("book.cfb"));
    // The name contains "!", so it competes with "book.cfb" followed by an item "odd".
    touch(folder.at("book.cfb!odd"));
    std::u16string base = utf8ToUtf16(folder.path());
    struct Case {
        std::u16string name;
        HRESULT expected;
        std::vector<std::u16string> parts;
    };
    // "book.cfb!odd\x" takes the longer existing file and leaves the item "x". No file
    // "book.cfb!other" exists, so that name falls back to "book.cfb" and the item "other". Two
    // delimiters in a row would make an item without a name, which is a syntax error rather than a
    // missing file.
    const Case cases[] = {
        {base + u"/book.cfb", S_OK, {base + u"/book.cfb"}},
        {base + u"/book.cfb\\Sheet1!R1C1", S_OK, {base + u"/book.cfb", u"\\Sheet1", u"!R1C1"}},
        {base + u"/book.cfb!odd\\x", S_OK, {base + u"/book.cfb!odd", u"\\x"}},
        {base + u"/book.cfb!other", S_OK, {base + u"/book.cfb", u"!other"}},
        {base + u"/missing.cfb\\Sheet1", MK_E_CANTOPENFILE, {}},
        {base, MK_E_CANTOPENFILE, {}},  // a folder is not a file
        {base + u"/book.cfb\\\\x", MK_E_SYNTAX, {}},
    };
    for (const Case& c : cases) {
        Ref<IBindCtx> bc;
        ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
        Ref<IMoniker> parsed;
        ULONG eaten = 99;
        EXPECT_EQ(MkParseDisplayName(bc.get(), c.name.c_str(), &eaten, parsed.out()), c.expected)
            << utf16ToUtf8(c.name);
        // After a failure there is no moniker to examine; the result must have stayed null.
        if (FAILED(c.expected)) {
            EXPECT_FALSE(parsed);
            continue;
        }
        // Success means that the whole text was used, not just a readable beginning.
        EXPECT_EQ(eaten, c.name.size());
        EXPECT_EQ(partNames(parsed.get()), c.parts) << utf16ToUtf8(c.name);
        // Joining the parts again gives back the original text, so no delimiter was lost or
        // changed.
        EXPECT_EQ(displayName(parsed.get()), c.name);
    }
}

TEST_F(Monikers, FileTimesComeFromTheTableOrTheFile) {
    ScratchFolder folder("vk_monikers_");
    touch(folder.at("dated.cfb"));
    std::u16string path = utf8ToUtf16(folder.at("dated.cfb"));
    Ref<IMoniker> name = file(path.c_str());
    Ref<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    FILETIME fromFile{}, fromTable{};
    // Nothing is registered yet, so the time comes from the file itself.
    ASSERT_EQ(name->GetTimeOfLastChange(bc.get(), nullptr, &fromFile), S_OK);
    EXPECT_NE(fromFile.dwHighDateTime, 0u);

    auto* doc = new FakeDocument();
    DWORD cookie = 0;
    ASSERT_EQ(runningObjects()->Register(0, doc->unknown(), name.get(), &cookie), S_OK);
    // Small, recognisable values that could not be mistaken for the file's own time.
    FILETIME noted{7, 7};
    runningObjects()->NoteChangeTime(cookie, &noted);
    // The composite is not registered; its file part is. The noted time of that part must be found
    // and take precedence over the time on disk.
    ASSERT_EQ(compose(name.get(), item(u"x").get())->GetTimeOfLastChange(bc.get(), nullptr, &fromTable), S_OK);
    EXPECT_EQ(fromTable.dwLowDateTime, 7u);
    runningObjects()->Revoke(cookie);
    doc->Release();
}

// Writes the three kinds into one compound file, closes it and reads them back from disk, so
// nothing can survive merely in memory.
TEST_F(Monikers, EachKindSavedIntoACompoundFileStreamComesBack) {
    ScratchFolder folder("vk_monikers_");
    std::u16string path = utf8ToUtf16(folder.at("links.cfb"));
    struct Case {
        const char16_t* stream;
        Ref<IMoniker> moniker;
        CLSID clsid;
    };
    Case cases[3];
    // The item's name has a space and its delimiter is not the usual one, so both must be stored.
    cases[0] = {u"file", file(u"/data/Budget.cfb"), CLSID_FileMoniker};
    cases[1] = {u"item", item(u"Sheet 1", u"!"), CLSID_ItemMoniker};
    cases[2] = {
        u"composite",
        compose(compose(file(u"/data/Budget.cfb").get(), item(u"Sheet1").get()).get(), item(u"R1C1:R2C2", u"!").get()),
        CLSID_CompositeMoniker};
    {
        // The inner scope releases the root and its streams before the file is opened again, which
        // the exclusive share mode requires.
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, root.out()),
                  S_OK);
        for (Case& c : cases) {
            Ref<IStream> stream;
            ASSERT_EQ(root->CreateStream(c.stream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.out()), S_OK);
            ASSERT_EQ(OleSaveToStream(c.moniker.get(), stream.get()), S_OK);
            ULARGE_INTEGER size{}, end{};
            c.moniker->GetSizeMax(&size);
            // Seeking by zero from the current position tells how much has been written.
            stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end);
            // OleSaveToStream puts the class id, 16 bytes, before the moniker's own data. The size
            // the moniker announces must therefore be exact here, not just an upper limit.
            EXPECT_EQ(end.QuadPart, size.QuadPart + sizeof(CLSID));
        }
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.out()), S_OK);
    for (Case& c : cases) {
        Ref<IStream> stream;
        ASSERT_EQ(root->OpenStream(c.stream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.out()), S_OK);
        CLSID stored;
        ASSERT_EQ(ReadClassStm(stream.get(), &stored), S_OK);
        EXPECT_EQ(stored, c.clsid);
        // Reading the class id moved the stream past it, and OleLoadFromStream reads it again, so
        // the stream has to go back to the start.
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        Ref<IMoniker> loaded;
        ASSERT_EQ(OleLoadFromStream(stream.get(), IID_IMoniker, loaded.outVoid()), S_OK);
        EXPECT_EQ(loaded->IsEqual(c.moniker.get()), S_OK);
        // IsEqual ignores letter case and delimiters, so the display names are compared too, to
        // catch a change in either.
        EXPECT_EQ(displayName(loaded.get()), displayName(c.moniker.get()));
        CLSID clsid;
        loaded->GetClassID(&clsid);
        EXPECT_EQ(clsid, c.clsid);
    }
}

// Takes one good stream and damages copies of it. A part read before the damage was met must be
// released again, which the fixture's leak check verifies.
TEST_F(Monikers, DamagedMonikerDataGivesAFailureAndLeaksNothing) {
    Ref<IMoniker> whole = compose(file(u"/data/Budget.cfb").get(), item(u"Sheet1").get());
    Ref<IStream> saved;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, saved.out()), S_OK);
    ASSERT_EQ(OleSaveToStream(whole.get(), saved.get()), S_OK);
    STATSTG st{};
    saved->Stat(&st, STATFLAG_NONAME);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.cbSize.QuadPart));
    // Saving left the position at the end, so a read without this would find nothing.
    saved->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    saved->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);

    // Loads from a stream of its own each time and checks that an object comes back exactly when
    // the call succeeds.
    auto load = [](const std::vector<uint8_t>& data) {
        Ref<IStream> stream;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
        stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        Ref<IMoniker> loaded;
        HRESULT hr = OleLoadFromStream(stream.get(), IID_IMoniker, loaded.outVoid());
        EXPECT_EQ(loaded.get() != nullptr, SUCCEEDED(hr));
        return hr;
    };
    // The undamaged bytes must load first; otherwise the failures below would prove nothing.
    ASSERT_EQ(load(bytes), S_OK);
    // Tries each shorter length from 0 to one byte less than the whole, so the data ends once
    // inside or between all its fields.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_TRUE(FAILED(load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)))) << "cut at " << cut;
    }
    // Works on a copy and stores the value with its low byte first: 2 becomes 02 00 00 00. The
    // remaining bytes stay intact, so a failure comes from that one field.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> copy = bytes;
        for (int k = 0; k < 4; ++k) copy[at + k] = uint8_t(value >> (8 * k));
        return copy;
    };
    // Layout: composite class (16), version (4), count (4), then the first part's class (16).
    EXPECT_EQ(load(patched(16, 2)), STG_E_INVALIDHEADER);                             // unknown version
    // Composing with a null side gives the other side back, so a composite has at least two parts
    // and a stored count of 1 is invalid.
    EXPECT_EQ(load(patched(20, 1)), STG_E_INVALIDHEADER);                             // a composite of one part
    EXPECT_EQ(load(patched(20, 0x7FFFFFFF)), STG_E_INVALIDHEADER);                    // a huge count
    // The standard moniker class ids differ in their first word alone, so these four bytes turn
    // the first part's class into the composite's. Composites are flat, so a nested one is
    // refused.
    EXPECT_EQ(load(patched(24, CLSID_CompositeMoniker.Data1)), STG_E_INVALIDHEADER);  // nested
    // The first part's class ends at 24 + 16 = 40, so this changes the second word of the file
    // moniker's data. The length found there is refused.
    EXPECT_EQ(load(patched(44, 0x00100000)), STG_E_INVALIDHEADER);                    // a path longer than any
    std::vector<uint8_t> noClass(16, 0);
    EXPECT_TRUE(FAILED(load(noClass)));
}

TEST_F(Monikers, BindContextsHoldBoundObjectsAndParametersUntilReleased) {
    Ref<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    // Filled with 99 so that the defaults checked next must have been written by the call.
    BIND_OPTS options{sizeof(BIND_OPTS), 99, 99, 99};
    ASSERT_EQ(bc->GetBindOptions(&options), S_OK);
    EXPECT_EQ(options.grfFlags, 0u);
    EXPECT_EQ(options.grfMode, static_cast<DWORD>(STGM_READWRITE));
    EXPECT_EQ(options.dwTickCountDeadline, 0u);
    // A size smaller than the structure is refused before its fields are used.
    BIND_OPTS small{8, 0, 0, 0};
    EXPECT_EQ(bc->SetBindOptions(&small), E_INVALIDARG);

    auto* doc = new FakeDocument();
    EXPECT_EQ(bc->RegisterObjectBound(doc->unknown()), S_OK);
    EXPECT_EQ(bc->RegisterObjectBound(doc->unknown()), S_OK);
    // Registering the same object twice takes two references, next to the creator's. Revoking
    // gives back one of them, and ReleaseBoundObjects the rest.
    EXPECT_EQ(doc->refs, 3u);
    EXPECT_EQ(bc->RevokeObjectBound(doc->unknown()), S_OK);
    EXPECT_EQ(doc->refs, 2u);
    EXPECT_EQ(bc->ReleaseBoundObjects(), S_OK);
    EXPECT_EQ(doc->refs, 1u);
    // With nothing bound any more, revoking is an error and must not take the creator's reference.
    EXPECT_EQ(bc->RevokeObjectBound(doc->unknown()), MK_E_NOTBOUND);

    // The interface takes a non-const string, so the literal has to be cast.
    EXPECT_EQ(bc->RegisterObjectParam(const_cast<LPOLESTR>(u"key"), doc->unknown()), S_OK);
    Ref<IUnknown> param;
    EXPECT_EQ(bc->GetObjectParam(const_cast<LPOLESTR>(u"key"), param.out()), S_OK);
    EXPECT_EQ(param.get(), doc->unknown());
    // Dropped so that the count below shows just the creator and the context.
    param.reset();
    Ref<IEnumString> keys;
    ASSERT_EQ(bc->EnumObjectParam(keys.out()), S_OK);
    LPOLESTR key = nullptr;
    ASSERT_EQ(keys->Next(1, &key, nullptr), S_OK);
    EXPECT_EQ(std::u16string(key), u"key");
    // The enumerator hands the key over in task memory, and the caller frees it.
    CoTaskMemFree(key);
    keys.reset();
    // An unknown key must not add a reference, as the unchanged count of 2 shows.
    EXPECT_EQ(bc->GetObjectParam(const_cast<LPOLESTR>(u"other"), param.out()), E_FAIL);
    EXPECT_EQ(doc->refs, 2u);
    bc.reset();  // the parameter goes with the context
    EXPECT_EQ(doc->refs, 1u);
    doc->Release();

    Ref<IRunningObjectTable> one = runningObjects(), two;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    ASSERT_EQ(bc->GetRunningObjectTable(two.out()), S_OK);
    // Identical pointers: the context gives access to the same table as the global function, so a
    // registration made through one is visible through the other.
    EXPECT_EQ(one.get(), two.get());
}

// The list includes IUnknown itself, and the enumerators are checked along with the objects they
// come from.
TEST_F(Monikers, EveryObjectOfTheAreaFollowsTheIdentityRules) {
    const std::vector<IID> monikerFaces = {IID_IUnknown, IID_IPersist, IID_IPersistStream, IID_IMoniker};
    Ref<IMoniker> f = file(u"/d/a.cfb");
    Ref<IMoniker> i = item(u"x");
    Ref<IMoniker> c = compose(f.get(), i.get());
    for (IMoniker* m : {f.get(), i.get(), c.get()}) EXPECT_TRUE(followsComIdentityRules(m, monikerFaces));
    Ref<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    EXPECT_TRUE(followsComIdentityRules(bc.get(), {IID_IUnknown, IID_IBindCtx}));
    EXPECT_TRUE(followsComIdentityRules(runningObjects().get(), {IID_IUnknown, IID_IRunningObjectTable}));
    Ref<IEnumMoniker> parts;
    ASSERT_EQ(c->Enum(TRUE, parts.out()), S_OK);
    EXPECT_TRUE(followsComIdentityRules(parts.get(), {IID_IUnknown, IID_IEnumMoniker}));
    // Nothing is registered at this point, and an enumerator is still returned; an empty table is
    // not an error.
    ASSERT_EQ(runningObjects()->EnumRunning(parts.out()), S_OK);
    EXPECT_TRUE(followsComIdentityRules(parts.get(), {IID_IUnknown, IID_IEnumMoniker}));
    Ref<IEnumString> keys;
    // The same goes for a context without parameters.
    ASSERT_EQ(bc->EnumObjectParam(keys.out()), S_OK);
    EXPECT_TRUE(followsComIdentityRules(keys.get(), {IID_IUnknown, IID_IEnumString}));
}

namespace {

// An id of its own, so that loading depends on whether the factory below is registered.
inline constexpr CLSID CLSID_TestCounter = {0x7E571D0C, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

// An object of another class that saves one word into a stream.
class SavedCounter final : public IPersistStream {
public:
    // Lets the test show that the loaded object is gone before the fixture ends.
    static inline long live = 0;
    DWORD value = 0;
    SavedCounter() { ++live; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStream)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // Kept in a local, since the member no longer exists after the delete.
        ULONG n = --refs_;
        if (!n) {
            --live;
            delete this;
        }
        return n;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_TestCounter;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        ULONG read = 0;
        HRESULT hr = stream->Read(&value, sizeof value, &read);
        // A stream may end early without a failure code, so the number of bytes read is compared
        // with the four needed. A real failure code is passed on unchanged.
        return FAILED(hr) ? hr : read == sizeof value ? S_OK : STG_E_READFAULT;
    }
    HRESULT Save(IStream* stream, BOOL) override { return stream->Write(&value, sizeof value, nullptr); }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = sizeof value;
        return S_OK;
    }

private:
    ULONG refs_ = 1;
};

// Lives on the test's stack, so it must not delete itself. The reference counts are constants, and
// QueryInterface can hand out the object without counting.
struct SavedCounterFactory final : IClassFactory {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        // The new object starts with one reference and the query adds the caller's. Releasing the
        // first leaves the caller as owner or, if the query failed, deletes the object.
        auto* made = new SavedCounter();
        HRESULT hr = made->QueryInterface(riid, ppv);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

TEST_F(Monikers, ObjectsOfOtherClassesAreRecreatedThroughTheClassTable) {
    Ref<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
    auto* saved = new SavedCounter();
    saved->value = 0xC0FFEE;
    ASSERT_EQ(OleSaveToStream(saved, stream.get()), S_OK);
    // The original is deleted before loading, so the object found later can only be a new one.
    saved->Release();
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    Ref<IPersistStream> loaded;
    // The class is not registered yet, so the id is read but nobody can create the object.
    EXPECT_EQ(OleLoadFromStream(stream.get(), IID_IPersistStream, loaded.outVoid()), REGDB_E_CLASSNOTREG);

    // Declared outside the registration's lifetime: it must stay alive until the cookie is revoked
    // at the end of the test.
    SavedCounterFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestCounter, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // The failed attempt has already moved the stream, so it is rewound before the second try.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(OleLoadFromStream(stream.get(), IID_IPersistStream, loaded.outVoid()), S_OK);
    // The cast is valid because the object was made in this process by the factory above, without
    // a proxy between.
    EXPECT_EQ(static_cast<SavedCounter*>(loaded.get())->value, 0xC0FFEEu);
    loaded.reset();
    EXPECT_EQ(SavedCounter::live, 0);
    // Revoked before the factory leaves the stack, so the class table does not keep a pointer to a
    // dead object.
    CoRevokeClassObject(cookie);
}
