// The host class registry and the handle map: ordinals, derivation, version checks, removal,
// growth and shrinking of their bucket arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/class_registry.h"
#include "runtime/object_registry.h"
#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

// Checks the host class registry and the map from handles to host objects, using the instances the
// test engine owns. Class tests build identifiers from small numbers, insert them, and then query
// or remove them by identifier, ordinal or module. The ordinal checks depend on the order of
// calls, since a removal frees a number that the next new class takes. Handle tests store
// addresses of objects owned by the fixture and expect the same addresses back. Both halves fill
// and empty their bucket arrays to see that the size step returns to 0.
GUID classId(uint32_t n) {
    GUID id{};
    std::memcpy(&id, &n, 4);
    // A fixed last byte keeps the identifier from being all zero, even for n = 0.
    reinterpret_cast<uint8_t*>(&id)[15] = 0x5A;
    return id;
}

class ClassRegistryTest : public RuntimeTest {
protected:
    HostClassRegistry* registry() { return engine->classRegistry; }
    ClassRegistryEntry* withOrdinal(uint32_t n, uint16_t ordinal) {
        GUID id = classId(n);
        ClassRegistryEntry* e = registryInsert(registry(), &id);
        // Ordinals are handed out in ascending order; a test that wants a gap removes an entry.
        EXPECT_EQ(registryOrdinal(registry(), e), ordinal);
        return e;
    }
};

TEST_F(ClassRegistryTest, OrdinalsFillTheSmallestGap) {
    withOrdinal(1, 1);
    withOrdinal(2, 2);
    withOrdinal(3, 3);
    withOrdinal(4, 4);
    GUID third = classId(3);
    registryRemove(registry(), &third);
    GUID fifth = classId(5);
    // The fifth class was not inserted beforehand: asking for its ordinal registers it. With 1, 2
    // and 4 taken it receives 3, the number the removed class gave up.
    EXPECT_EQ(registryOrdinalFor(registry(), &fifth), 3) << "3 beside 1, 2 and 4";
    GUID first = classId(1);
    registryRemove(registry(), &first);
    GUID fourthAgain = classId(4);
    registryRemove(registry(), &fourthAgain);
    // Left: 2 and 3.
    GUID sixth = classId(6);
    EXPECT_EQ(registryOrdinalFor(registry(), &sixth), 1) << "1 beside 2 and 3";
    // Ordinal 3 now leads to the fifth class, not to the removed third one.
    EXPECT_EQ(registryFindByOrdinal(registry(), 3), registryLookup(registry(), &fifth));
    EXPECT_EQ(registryFindByOrdinal(registry(), 4), nullptr);
    // An entry keeps its ordinal when asked again.
    EXPECT_EQ(registryOrdinalFor(registry(), &fifth), 3);
}

TEST_F(ClassRegistryTest, DerivationFollowsParentLinks) {
    GUID base = classId(10), middle = classId(11), leaf = classId(12), stranger = classId(13);
    ClassRegistryEntry* b = registryInsert(registry(), &base);
    ClassRegistryEntry* m = registryInsert(registry(), &middle);
    ClassRegistryEntry* l = registryInsert(registry(), &leaf);
    // The links are set by hand, giving the chain leaf, middle, base. The check takes the possible
    // ancestor first and the class to climb from second, so swapping the two changes the answer.
    m->parent = b;
    l->parent = m;
    EXPECT_EQ(classIsSameOrDerived(registry(), &base, &leaf), 1);
    EXPECT_EQ(classIsSameOrDerived(registry(), &middle, &leaf), 1);
    EXPECT_EQ(classIsSameOrDerived(registry(), &leaf, &base), 0);
    EXPECT_EQ(classIsSameOrDerived(registry(), &stranger, &leaf), 0);
    EXPECT_EQ(classIsSameOrDerived(registry(), &base, &stranger), 0) << "an unregistered class has no ancestors";
    EXPECT_EQ(classIsSameOrDerived(registry(), &stranger, &stranger), 1) << "equal identifiers, registered or not";
    // Removing a parent leaves its children without one, never with a freed link.
    registryRemove(registry(), &middle);
    EXPECT_EQ(l->parent, nullptr);
    // The leaf is not relinked to its grandparent: base was middle's parent, yet removing middle
    // ends the leaf's derivation from base too.
    EXPECT_EQ(classIsSameOrDerived(registry(), &base, &leaf), 0);
}

TEST_F(ClassRegistryTest, VersionCheckAsksOnlyForNewerVersions) {
    GUID id = classId(20), unknown = classId(21);
    ClassRegistryEntry* e = registryInsert(registry(), &id);
    registryBindModule(e, 0x77, 5, module, 0);
    // This host would answer yes to a version question, so a 0 below cannot come from the host
    // refusing.
    answer = [](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == MessageSupportsVersion) reinterpret_cast<uint32_t*>(record)[1] = 1;
        return 0;
    };
    EXPECT_EQ(classVersionCheck(engine, &unknown, 1), 0);
    EXPECT_EQ(classVersionCheck(engine, &id, 5), 1);
    // The class is bound with version 5, so 5 is satisfied by equality and 6 is turned down from
    // the registration alone.
    EXPECT_EQ(classVersionCheck(engine, &id, 6), 0);
    EXPECT_TRUE(seen.empty()) << "no message for an unknown, equal or older registration";
}

TEST_F(ClassRegistryTest, GrowsAndShrinksWithoutLosingEntries) {
    constexpr uint32_t count = 400;
    for (uint32_t n = 0; n < count; ++n) {
        GUID id = classId(n + 1);
        ASSERT_NE(registryInsert(registry(), &id), nullptr);
    }
    // A step above 0 shows that the array really grew, so the lookups below also cover entries
    // that were moved to new buckets.
    EXPECT_GT(registry()->sizeStep, 0);
    EXPECT_EQ(registry()->entryCount, int32_t(count));
    for (uint32_t n = 0; n < count; ++n) {
        GUID id = classId(n + 1);
        ASSERT_NE(registryLookup(registry(), &id), nullptr) << n;
    }
    for (uint32_t n = 0; n < count; ++n) {
        GUID id = classId(n + 1);
        registryRemove(registry(), &id);
    }
    EXPECT_EQ(registry()->entryCount, 0);
    EXPECT_EQ(registry()->sizeStep, 0);
    // Removing what is not there still runs the shrink check, and changes nothing.
    GUID absent = classId(9999);
    registryRemove(registry(), &absent);
    EXPECT_EQ(registry()->bucketCount, registrySizes[0]);
}

TEST_F(ClassRegistryTest, ModuleRemovalTakesOnlyItsClasses) {
    GUID a = classId(30), b = classId(31), c = classId(32);
    registryBindModule(registryInsert(registry(), &a), 0, 1, module, 4);
    registryBindModule(registryInsert(registry(), &b), 0, 1, module, 8);
    // This class is registered without a module, so it must stay findable by plain lookup, be
    // skipped by the bound lookup, and survive the module's removal.
    registryInsert(registry(), &c);
    EXPECT_NE(classRegistryFindBound(registry(), &a), nullptr);
    EXPECT_EQ(classRegistryFindBound(registry(), &c), nullptr) << "known but unbound";
    EXPECT_EQ(classRegistryFindBound(registry(), nullptr), nullptr);
    registryRemoveModule(registry(), module);
    EXPECT_EQ(registryLookup(registry(), &a), nullptr);
    EXPECT_EQ(registryLookup(registry(), &b), nullptr);
    EXPECT_NE(registryLookup(registry(), &c), nullptr);
}

// ---- Handle map ----------------------------------------------------------------------------

class HandleMapTest : public RuntimeTest {
protected:
    HandleMap& map() { return engine->objectRegistry->handleMap; }
    // The vector gets its full size at once and is never resized, because the map keeps pointers
    // to its elements.
    std::vector<HostObject> objects = std::vector<HostObject>(3000);
};

TEST_F(HandleMapTest, GrowsBelowTheLimitAndShrinksBackToTheFirstSize) {
    for (size_t i = 0; i < objects.size(); ++i) {
        // Both halves of the handle vary and no two handles are equal: i = 0 gives 0x10000, i = 1
        // gives 0x20001, and i = 2999 gives 0x0BB80BB7, which still fits 32 bits.
        objects[i].address.hostHandle = uint32_t(0x10000 * (i + 1) + i);
        ASSERT_EQ(objectMapAdd(&map(), &objects[i]), 1);
    }
    EXPECT_GT(map().sizeStep, 0);
    EXPECT_LT(map().bucketCount, 16320);
    EXPECT_EQ(map().nodeCount, objects.size());
    for (HostObject& o : objects) ASSERT_EQ(objectMapLookup(&map(), o.address.hostHandle), &o);
    // Adding a present handle reports success without a second node; a duplicate would show in the
    // count on the next line.
    EXPECT_EQ(objectMapAdd(&map(), &objects[0]), 1) << "a handle already there";
    EXPECT_EQ(map().nodeCount, objects.size());
    for (HostObject& o : objects) objectMapRemove(&map(), &o);
    EXPECT_EQ(map().nodeCount, 0);
    EXPECT_EQ(map().sizeStep, 0);
    EXPECT_EQ(objectMapLookup(&map(), objects[5].address.hostHandle), nullptr);
}

TEST_F(HandleMapTest, RemovingTheLastNodeAtTheFirstSizeDividesByNothing) {
    objects[0].address.hostHandle = 42;
    ASSERT_EQ(objectMapAdd(&map(), &objects[0]), 1);
    // The map is already at step 0 when its last node goes, so there is no smaller size to move to
    // and the removal must cope with a used count of zero.
    objectMapRemove(&map(), &objects[0]);
    EXPECT_EQ(map().usedBuckets, 0);
    EXPECT_EQ(map().sizeStep, 0);
    EXPECT_FALSE(objectMapContains(&map(), &objects[0]));
}

}  // namespace
}  // namespace vkscript::testing
