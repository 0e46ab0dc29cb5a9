// The object model: interface maps and parts, COmxComBase's IUnknown with aggregation and inner
// objects, the attach family and shut-down guards.
#include <gtest/gtest.h>

#include "oletoolkit/list.h"
#include "oletoolkit/new_delete_hooks.h"
#include "oletoolkit/object_model.h"
#include "oletoolkit/retain_ptr.h"
#include "oletoolkit/shutdown_guard.h"

namespace {

// Checks the toolkit's object model from interface lookup to reference ownership, using small
// classes that live mostly on the stack. Widget's parts enter their interfaces into a static map
// as the object is built; a query looks there first, and on a miss goes on to the inner objects.
// Ownership is judged by arithmetic: Counted does not delete itself, so its count can be read
// after each step and has to return to 1. The later tests cover the holders that keep such
// pointers, the guards that pass locks up to a parent, the intrusive list and the allocation
// hooks.
constexpr IID IID_ITestOne = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_ITestTwo = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr IID IID_ITestBase = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 10}};
// No class here answers this one. The four ids differ in their last byte alone, so a comparison
// that stopped short of it would mix them up.
constexpr IID IID_IMissing = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 11}};

struct ITestBase : IUnknown {
    virtual int Base() = 0;
};
// Derives from ITestBase, so one pointer serves both interfaces, and Widget can register both ids
// for the same part.
struct ITestOne : ITestBase {
    virtual int One() = 0;
};
struct ITestTwo : IUnknown {
    virtual int Two() = 0;
};

// A plain counted object standing for an outside interface.
struct Counted : ITestTwo {
    // Starts with the reference of the test itself; a count back at 1 means that everybody else
    // has let go.
    LONG refs = 1;
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITestTwo)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Does not delete at zero, because the objects are locals of the tests.
    ULONG Release() override { return --refs; }
    int Two() override { return 22; }
};

// The parts are members and so lie at the same offsets in every Widget. That is why one static map
// of offsets can serve all instances.
class Widget : public COmxComBase {
public:
    // Room for exactly the ids the parts register: two from OnePart and one from TwoPart. A
    // further id needs a larger number, since a full map drops what is added to it without a word.
    static COmxInterfaceMapOf<3> map;

    // Members are built in the order of their declaration, so one registers before two. The order
    // matters because the first entry also answers for IUnknown.
    explicit Widget(COmxControl* control, IUnknown* outer = nullptr)
        : COmxComBase(control, &map, outer), one(this), two(this) {}

    struct OnePart : COmxPart<ITestOne> {
        explicit OnePart(Widget* owner) : COmxPart(owner, {&IID_ITestOne, &IID_ITestBase}) {}
        int Base() override { return 10; }
        int One() override { return 1; }
    } one;
    struct TwoPart : COmxPart<ITestTwo> {
        explicit TwoPart(Widget* owner) : COmxPart(owner, {&IID_ITestTwo}) {}
        int Two() override { return 2; }
    } two;

    int lastReleases = 0;
    void OnLastRelease() override { ++lastReleases; }
};
COmxInterfaceMapOf<3> Widget::map;

template <class I>
I* query(IUnknown* unknown, REFIID iid) {
    // Starts as a non-null value, so a query that fails without clearing its result is caught by
    // the check below.
    void* out = reinterpret_cast<void*>(1);
    HRESULT hr = unknown->QueryInterface(iid, &out);
    EXPECT_EQ(hr == S_OK, out != nullptr);
    return static_cast<I*>(out);
}

// The map is static and stays frozen once Setup has run, so the unfrozen state seen here depends
// on no Widget having been set up earlier in the process.
TEST(InterfaceMap, FirstInstanceFillsTheMapAndSetupFreezesIt) {
    COmxControl control;
    Widget first(&control);
    ASSERT_EQ(Widget::map.EntryCount(), 3);
    EXPECT_FALSE(Widget::map.IsFrozen());
    first.Setup();
    EXPECT_TRUE(Widget::map.IsFrozen());
    Widget second(&control);
    // The second object finds the map frozen and adds nothing, yet its parts are found through the
    // entries of the first.
    EXPECT_EQ(Widget::map.EntryCount(), 3);

    // Each part answers through its own address in its own object.
    ITestOne* one = query<ITestOne>(second.OwnUnknown(), IID_ITestOne);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(static_cast<void*>(one), static_cast<void*>(&second.one));
    EXPECT_EQ(one->One(), 1);
    ITestBase* base = query<ITestBase>(second.OwnUnknown(), IID_ITestBase);
    EXPECT_EQ(base->Base(), 10);
    EXPECT_EQ(query<ITestTwo>(&second.one, IID_ITestTwo)->Two(), 2);
    // IUnknown is the part of the first entry; every count went to the object.
    EXPECT_EQ(query<IUnknown>(second.OwnUnknown(), IID_IUnknown), static_cast<IUnknown*>(&second.one));
    // One reference for each of the four successful queries: ITestOne, ITestBase, ITestTwo and
    // IUnknown. The count of a new object starts at 0.
    EXPECT_EQ(second.ReferenceCount(), 4);
    EXPECT_EQ(query<IUnknown>(second.OwnUnknown(), IID_IMissing), nullptr);
}

// Works on a bare map with made-up offsets; they are stored and handed back, and no object lies
// behind them. Adding an id twice takes two places, so the third Add finds the map of two full.
TEST(InterfaceMap, FullMapTakesNoMoreAndTheLastRegisteredWins) {
    COmxInterfaceMap::Entry entries[2];
    uint8_t hashes[2];
    COmxInterfaceMap map(entries, hashes, 2);
    map.Add(IID_ITestOne, 8);
    map.Add(IID_ITestOne, 16);
    map.Add(IID_ITestTwo, 24);  // past the capacity: silently dropped
    EXPECT_EQ(map.Find(IID_ITestOne), 16);
    EXPECT_EQ(map.Find(IID_ITestTwo), -1);
    // The first entry answers for IUnknown, so the result is 8, although the same id was later
    // registered with 16.
    EXPECT_EQ(map.Find(IID_IUnknown), 8);

    // Shares its arrays with the map above but has had nothing added, so even IUnknown has no
    // first entry to fall back on.
    COmxInterfaceMap empty(entries, hashes, 2);
    EXPECT_EQ(empty.Find(IID_IUnknown), -1);
}

TEST(ComBase, ClassWithoutMapAnswersNoInterface) {
    COmxControl control;
    COmxComBase plain(&control, nullptr, nullptr);
    // Any non-null start value will do; the variable's own address is at hand and shows whether
    // the failed query clears it.
    void* out = &out;
    EXPECT_EQ(plain.QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(plain.QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
}

// With an outer object given, the parts pass all three IUnknown methods on to it. The widget's own
// count therefore stays at 0 while the outer count moves.
TEST(ComBase, AggregatedPartsReachTheOuterUnknown) {
    COmxControl control;
    Counted outer;
    Widget widget(&control, &outer);
    EXPECT_EQ(widget.ControllingUnknown(), &outer);
    widget.one.AddRef();
    EXPECT_EQ(outer.refs, 2);
    EXPECT_EQ(widget.ReferenceCount(), 0);
    // The part's QueryInterface is the outer object's.
    EXPECT_EQ(query<ITestTwo>(&widget.one, IID_ITestTwo), static_cast<ITestTwo*>(&outer));
    // Two references are open, one from the AddRef and one from the query. The first is given back
    // through the part and the second directly, and both come off the outer count: 3, 2, 1.
    widget.one.Release();
    outer.Release();
    EXPECT_EQ(outer.refs, 1);
}

// Without a map every query misses and goes to the inner object, which hands out its own pointer
// and counts on itself.
TEST(ComBase, MissesGoToInnerObjectsAndFailuresAreRecorded) {
    COmxControl control;
    COmxComBase object(&control, nullptr, nullptr);
    Counted inner;
    EXPECT_EQ(object.SetDelegate(&inner), OMX_S_OK);
    EXPECT_EQ(inner.refs, 2);
    Counted other;
    // The place is taken, so the second inner object is turned down and no reference to it is
    // kept.
    EXPECT_EQ(object.SetDelegate(&other), OMX_S_FALSE);
    EXPECT_EQ(other.refs, 1);

    EXPECT_EQ(query<ITestTwo>(object.OwnUnknown(), IID_ITestTwo), &inner);
    inner.Release();
    EXPECT_EQ(query<IUnknown>(object.OwnUnknown(), IID_IMissing), nullptr);
    // A query that nobody answers leaves its code and the method's name in the control, besides
    // returning the error.
    EXPECT_EQ(control.failedCode, E_NOINTERFACE);
    EXPECT_STREQ(control.failedMethod, "QueryInterface");

    // The last release lets the inner objects go but leaves the object itself.
    object.AddRef();
    // The earlier query counted on the inner object, so this object's count goes from 0 to 1 and
    // back, and its last release drops the reference taken by SetDelegate.
    EXPECT_EQ(object.Release(), 0u);
    EXPECT_EQ(inner.refs, 1);
}

TEST(ComBase, SeveralInnerObjectsAreAskedInOrderAndABadOneUndoesAll) {
    COmxControl control;
    Counted a, b;
    IUnknown* bad[] = {&a, nullptr, &b};
    COmxComBase refused(&control, nullptr, nullptr);
    // The null in the middle spoils the whole call: a stands before it and must be back at 1, with
    // no reference left behind.
    EXPECT_EQ(refused.SetDelegates(3, bad), OMX_E_FAILED);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(refused.SetDelegates(0, bad), OMX_E_FAILED);

    IUnknown* inners[] = {&a, &b};
    {
        COmxComBase object(&control, nullptr, nullptr);
        ASSERT_EQ(object.SetDelegates(2, inners), OMX_S_OK);
        // Both inner objects know ITestTwo; the first in the array gives the answer.
        EXPECT_EQ(query<ITestTwo>(object.OwnUnknown(), IID_ITestTwo), &a);
        a.Release();
        object.AddRef();
        object.Release();
        // The object works on the caller's array and clears it when it lets go, so the array has
        // to outlive the object and cannot be used again unfilled.
        EXPECT_EQ(inners[0], nullptr);
        EXPECT_EQ(inners[1], nullptr);
    }
    // Read after the block, so a second release by the destructor would show as 0.
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 1);
}

// A wrapper of one interface, as the storage wrappers are.
class Holder : public COmxBase {
public:
    using COmxBase::COmxBase;
    COmxRetainPtr held;
    // Lends the address of the holder, not a counted pointer; the attach family stores and reads
    // through it.
    OMXRESULT GetInterface(COmxRetainPtr** holder) override {
        *holder = &held;
        return OMX_S_OK;
    }
    const IID* GetIID() override { return &IID_ITestTwo; }
};

// Follows one count through four holders: 1 at the start, 2 after AttachPointer, 4 after the two
// AttachInterface calls, 5 after the AddRef below, and 1 again once all four have released.
TEST(Attach, EachFormStoresOrRefusesAsTheHolderRules) {
    COmxControl control;
    Counted target;
    Holder source(&control), byQuery(&control), plain(&control), taken(&control);
    COmxBase unwrapped(&control);
    ASSERT_EQ(source.AttachPointer(&target), OMX_S_UNCHECKED);
    EXPECT_EQ(target.refs, 2);
    EXPECT_EQ(source.AttachPointer(&target), OMX_E_FAILED);  // never overwritten
    EXPECT_EQ(target.refs, 2);

    EXPECT_EQ(byQuery.AttachInterface(&source, TRUE), OMX_S_OK);
    EXPECT_EQ(plain.AttachInterface(&source, FALSE), OMX_S_UNCHECKED);
    EXPECT_EQ(target.refs, 4);
    // AttachReference takes over a reference instead of adding one, so the caller has to own one
    // to give; the count stays at 5 across the call.
    target.AddRef();
    EXPECT_EQ(taken.AttachReference(&target), OMX_S_UNCHECKED);
    EXPECT_EQ(target.refs, 5);

    // COmxBase itself has no holder to offer, so there is nowhere to store a pointer, and
    // GetInterface clears its result as it refuses.
    EXPECT_EQ(unwrapped.AttachPointer(&target), OMX_E_NOTIMPLEMENTED);
    COmxRetainPtr* none = reinterpret_cast<COmxRetainPtr*>(1);
    EXPECT_EQ(unwrapped.GetInterface(&none), OMX_E_NOTIMPLEMENTED);
    EXPECT_EQ(none, nullptr);

    for (Holder* h : {&source, &byQuery, &plain, &taken}) EXPECT_EQ(h->ReleaseInterface(), OMX_S_OK);
    EXPECT_EQ(target.refs, 1);
}

// The third argument says whether the holder adds its own reference or takes over the caller's,
// and the fourth whether the interface is checked. A pointer handed over is used up even when it
// is refused, so the caller must not release it again.
TEST(RetainPtr, SetInterfaceChecksAndHandsOverReferences) {
    Counted p;
    COmxRetainPtr holder;
    EXPECT_EQ(holder.SetInterface(&p, &IID_ITestTwo, TRUE, TRUE), OMX_S_UNCHECKED);
    EXPECT_EQ(p.refs, 2);

    // A handed-over reference is released when the holder refuses it.
    p.AddRef();
    // The holder is already full. The count goes from 3 back to 2 because the refused reference is
    // released.
    EXPECT_EQ(holder.SetInterface(&p, nullptr, FALSE, FALSE), OMX_E_FAILED);
    EXPECT_EQ(p.refs, 2);
    EXPECT_EQ(holder.CheckQueryInterface(IID_ITestTwo), OMX_S_UNCHECKED);
    EXPECT_EQ(holder.CheckQueryInterface(IID_IMissing), omxFailure(OMX_E_COULDNOTCHECKINTERFACE));
    // The result 1 also shows that the checks above left no reference behind.
    EXPECT_EQ(holder.Release(), 1u);
    EXPECT_EQ(holder.CheckQueryInterface(IID_ITestTwo), OMX_E_FAILED);

    // A checked interface that does not answer is refused and, handed over, released.
    p.AddRef();
    EXPECT_EQ(holder.SetInterface(&p, &IID_IMissing, FALSE, TRUE), omxFailure(OMX_E_COULDNOTCHECKINTERFACE));
    EXPECT_EQ(p.refs, 1);
    EXPECT_TRUE(holder.IsEmpty());
    // This form queries the object for the id. The result keeps the low word 0x4002 of
    // E_NOINTERFACE, 0x80004002, under a different upper half.
    EXPECT_EQ(holder.SetInterface(static_cast<IUnknown*>(&p), IID_IMissing), OMXRESULT(0x80204002));
}

// An object with a guard that counts the signals it gets. GetContext names the parent, whose own
// guard is locked along with this one.
class Busy : public COmxBase {
public:
    // The guard is declared first and so is built while context is still unset; at that point it
    // may keep the pointer to this object but not ask it for its context.
    Busy(COmxControl* control, COmxBase* context) : COmxBase(control), guard(control, this), context(context) {}
    COmxShutdownGuard guard;
    COmxBase* context;
    int busySignals = 0, idleSignals = 0;
    COmxShutdownGuard* GetGuard() override { return &guard; }
    COmxBase* GetContext() override { return context; }
    void Signal(BOOL idle) override { ++(idle ? idleSignals : busySignals); }
};

TEST(ShutdownGuard, LocksChainToTheContextOncePerFirstLock) {
    COmxControl control;
    Busy parent(&control, nullptr), child(&control, &parent);
    EXPECT_EQ(child.guard.AddLock(), OMX_S_OK);
    EXPECT_EQ(child.guard.AddLock(), OMX_S_OK);
    // Two locks on the child make one on the parent, because only the step from 0 to 1 is passed
    // up. The busy signal follows the same rule.
    EXPECT_EQ(parent.guard.lockCount, 1u);
    EXPECT_EQ(child.busySignals, 1);
    EXPECT_FALSE(child.IsIdle());
    // Two locks are open, so a polite shut-down is refused; TRUE goes ahead regardless, and the
    // locks can still be released afterwards.
    EXPECT_EQ(child.guard.Shutdown(FALSE), omxFailure(OMX_E_SHUTDOWNNOTOK));
    EXPECT_EQ(child.guard.Shutdown(TRUE), OMX_S_OK);
    EXPECT_EQ(child.guard.Release(), 1u);
    EXPECT_EQ(child.guard.Release(), 0u);
    // One release too many stays at 0. It neither wraps round nor signals or reaches the parent a
    // second time, as the counts below show.
    EXPECT_EQ(child.guard.Release(), 0u);
    EXPECT_EQ(parent.guard.lockCount, 0u);
    EXPECT_EQ(child.idleSignals, 1);
    EXPECT_EQ(parent.idleSignals, 1);
    EXPECT_TRUE(child.IsIdle());
}

// The child's first lock needs one from the parent. When that is refused, the child takes over the
// shutting-down state and keeps no lock; Setup clears the state again.
TEST(ShutdownGuard, ParentShuttingDownRefusesAndMarksTheChild) {
    COmxControl control;
    Busy parent(&control, nullptr), child(&control, &parent);
    parent.guard.shuttingDown = true;
    EXPECT_EQ(child.guard.AddLock(), OMX_E_FAILED);
    EXPECT_TRUE(child.guard.shuttingDown);
    EXPECT_EQ(child.guard.lockCount, 0u);
    EXPECT_EQ(child.guard.Setup(), OMX_S_OK);
    EXPECT_FALSE(child.guard.shuttingDown);
}

// The links are inside the item, so the list allocates nothing and does not own its items. They
// have to outlive their time in the list.
struct Item {
    int value;
    COmxListNode link;
};

TEST(List, FrontInsertionCursorWalkAndRemoval) {
    COmxListOf<Item, &Item::link> list;
    Item a{1, {}}, b{2, {}}, c{3, {}};
    EXPECT_TRUE(list.IsEmpty());
    for (Item* item : {&a, &b, &c}) list.Insert(item);
    int seen[3], n = 0;
    // Next serves as start and step at once, as the cursor is kept in the list itself; null ends
    // the walk. Insertion is at the front, so 1, 2, 3 come back as 3, 2, 1.
    for (Item* item = list.Next(); item; item = list.Next()) seen[n++] = item->value;
    ASSERT_EQ(n, 3);
    EXPECT_EQ(seen[0], 3);
    EXPECT_EQ(seen[2], 1);
    // Static: the item's own links are enough to take it out, without naming the list.
    decltype(list)::Remove(&b);
    EXPECT_EQ(b.link.next, nullptr);
    EXPECT_EQ(list.First(), &c);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    // RemoveAll also unlinks the items themselves, so each could be inserted again.
    EXPECT_FALSE(a.link.IsLinked());
    EXPECT_EQ(list.Next(), nullptr);
}

// Both methods use the global operators, so a block goes back to the pair it came from.
struct CountingHooks : COmxNewDeleteHooks {
    using COmxNewDeleteHooks::COmxNewDeleteHooks;
    int allocations = 0, frees = 0;
    void* Allocate(size_t size, uintptr_t ctx) override {
        ++allocations;
        return ::operator new(size);
    }
    void Free(void* block, uintptr_t ctx) override {
        ++frees;
        ::operator delete(block);
    }
};

// The hooks attach themselves when built. The second finds a place already taken and gets no
// calls; once the block has destroyed both, none is attached.
TEST(NewDeleteHooks, ObjectsComeFromTheFirstHooksOfTheThread) {
    COmxControl control;
    EXPECT_EQ(COmxNewDeleteHooks::GetAttached(), nullptr);
    {
        CountingHooks first(7), second(8);
        EXPECT_EQ(COmxNewDeleteHooks::GetAttached(), &first);
        delete new COmxBase(&control);
        EXPECT_EQ(first.allocations, 1);
        EXPECT_EQ(first.frees, 1);
        EXPECT_EQ(second.allocations, 0);
    }
    EXPECT_EQ(COmxNewDeleteHooks::GetAttached(), nullptr);
    delete new COmxBase(&control);  // the run-time library's pair
}

}  // namespace
