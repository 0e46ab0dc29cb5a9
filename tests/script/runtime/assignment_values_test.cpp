// Assignment of single values: typed stores by width with their conversions, Variant storage
// by source type with the release of its old content, and whole containers.
#include <cstring>

#include "runtime/arrays.h"
#include "runtime/assignment.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/object_head.h"
#include "value_fixture.h"

namespace vkscript::testing {
namespace {

// Fill byte for the storage under and behind a store: a byte that still holds it afterwards was
// not written.
constexpr uint8_t Guard = 0xAA;

class AssignValueTest : public ValueTest {
protected:
    // The error number the assignment raised (0 when none); the source is consumed either way.
    int assign(Value destination, Value source) {
        Value pair[2] = {destination, source};
        int error = raised([&] { assignVariant(pair, engine); });
        // After a successful store the source's string reference belongs to the destination; after
        // an error it is still in pair[1] and is dropped here. An array cell outlives this step: a
        // later test uses the same cell again after a refused store.
        if (error) releaseOperandCell(engine, &pair[1]);
        return error;
    }
    // Makes the destination cell of a store; flags adds FixedString or ArrayFlag to the reference.
    // Storage may be null at first, but the caller must then fill in the payload before assigning,
    // as the refusal table and the fixed-length test do.
    static Value reference(void* storage, ValueType t, uint16_t flags = 0) {
        Value r = typed(t, ByRef | flags);
        r.payload.ref.target = storage;
        return r;
    }
    static Value dateCell(double serial) {
        Value v = typed(ValueType::Date);
        v.payload.date = serial;
        return v;
    }
    static Value booleanCell(bool b) {
        Value v = typed(ValueType::Boolean);
        // True is held as -1, not 1, which is why the conversion table below expects -1 when a
        // Boolean goes into an Integer.
        v.payload.boolean = b ? -1 : 0;
        return v;
    }
};

// Gives the value as it lies in memory. The size of T also states how many bytes the store may
// write, so T must match the destination type: bytesOf<int16_t>(2) expects two bytes,
// bytesOf<double>(2) would expect eight.
template <class T>
std::vector<uint8_t> bytesOf(T value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

TEST_F(AssignValueTest, TypedScalarsConvertOnlyVariantText) {
    int16_t i = 0;
    ASSERT_EQ(assign(reference(&i, ValueType::Integer), doubleCell(2.5)), 0);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(assign(reference(&i, ValueType::Integer), longCell(40000)), 6);
    EXPECT_EQ(i, 2) << "a failed conversion leaves the destination";
    int32_t l = 0;
    // The InVariant flag decides: the text "12" is refused from a plain String cell and converted
    // to 12 when the cell is marked as a Variant's content. The same split holds for a number
    // going into a String variable further down.
    EXPECT_EQ(assign(reference(&l, ValueType::Long), stringCell(u"12")), 13);
    ASSERT_EQ(assign(reference(&l, ValueType::Long), stringCell(u"12", InVariant)), 0);
    EXPECT_EQ(l, 12);
    char16_t* s = nullptr;
    EXPECT_EQ(assign(reference(&s, ValueType::String), integerCell(5)), 13);
    ASSERT_EQ(assign(reference(&s, ValueType::String), integerCell(5, InVariant)), 0);
    EXPECT_EQ(textOf(s), u"5");
    ASSERT_EQ(assign(reference(&s, ValueType::String), stringCell(u"next")), 0);
    EXPECT_EQ(textOf(s), u"next");
    releaseString(engine, s);
    EXPECT_EQ(assign(integerCell(1), integerCell(2)), 13) << "no reference";
}

TEST_F(AssignValueTest, FixedLengthStringsAreCutOrPadded) {
    char16_t fixed[5];
    // A fixed-length destination carries its characters and their number in payload.fixed, so the
    // store writes in place and no string pointer changes. With a length of 5, ten characters are
    // cut to "abcde" and "abc" gets two spaces; no terminator is written or needed.
    Value destination = reference(nullptr, ValueType::String, FixedString);
    destination.payload.fixed.chars = fixed;
    destination.payload.fixed.length = 5;
    ASSERT_EQ(assign(destination, stringCell(u"abcdefghij")), 0);
    EXPECT_EQ(std::u16string(fixed, 5), u"abcde");
    ASSERT_EQ(assign(destination, stringCell(u"abc")), 0);
    EXPECT_EQ(std::u16string(fixed, 5), u"abc  ");
}

TEST_F(AssignValueTest, VariantStorageTakesTheValueAndReleasesTheOld) {
    Value slot;
    // The store releases what the slot held before, so the slot must hold a valid value first. An
    // unset Value could make it release a stray pointer.
    setEmpty(slot);
    ASSERT_EQ(assign(reference(&slot, ValueType::Variant), stringCell(u"one", InVariant)), 0);
    EXPECT_EQ(slot.type, uint16_t(ValueType::String)) << "stored without InVariant";
    ASSERT_EQ(assign(reference(&slot, ValueType::Variant), integerCell(7, InVariant)), 0);
    EXPECT_EQ(slot.type, uint16_t(ValueType::Integer));
    EXPECT_EQ(slot.payload.integer, 7);
    EXPECT_EQ(assign(reference(&slot, ValueType::Variant), typed(ValueType::RecordRef)), 13);
    EXPECT_EQ(assign(reference(&slot, ValueType::Variant), typed(ValueType::PrintSpace)), 13);
    EXPECT_EQ(slot.payload.integer, 7);
}

TEST_F(AssignValueTest, TypedStoresConvertAndWriteTheirWidthOnly) {
    struct Case {
        const char* what;
        ValueType destination;
        Value source;
        std::vector<uint8_t> stored;
    };
    // Currency payloads count ten-thousandths, so 12500 becomes 1.25 and 1.5 becomes 15000. A
    // source is assigned just once, because a successful store uses up the string reference it may
    // hold.
    const Case cases[] = {
        {"Integer from Integer", ValueType::Integer, integerCell(-7), bytesOf<int16_t>(-7)},
        {"Integer from Double rounds to even", ValueType::Integer, doubleCell(2.5), bytesOf<int16_t>(2)},
        {"Integer from Boolean", ValueType::Integer, booleanCell(true), bytesOf<int16_t>(-1)},
        {"Long from Integer", ValueType::Long, integerCell(-2), bytesOf<int32_t>(-2)},
        {"Long from Empty", ValueType::Long, typed(ValueType::Empty, InVariant), bytesOf<int32_t>(0)},
        {"Long from Variant text", ValueType::Long, stringCell(u"70000", InVariant), bytesOf<int32_t>(70000)},
        {"Single from Long", ValueType::Single, longCell(3), bytesOf<float>(3.0f)},
        {"Double from Single", ValueType::Double, singleCell(0.5f), bytesOf<double>(0.5)},
        {"Double from Currency", ValueType::Double, currencyCell(12500), bytesOf<double>(1.25)},
        {"Currency from Double", ValueType::Currency, doubleCell(1.5), bytesOf<int64_t>(15000)},
        {"Date from Date", ValueType::Date, dateCell(2.25), bytesOf<double>(2.25)},
    };
    for (const Case& c : cases) {
        // The storage is twice as wide as the widest store in the table, eight bytes. For an
        // Integer, bytes 0 and 1 must hold the value and bytes 2 to 15 must still be Guard.
        uint8_t storage[16];
        std::memset(storage, Guard, sizeof storage);
        ASSERT_EQ(assign(reference(storage, c.destination), c.source), 0) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(storage, storage + c.stored.size()), c.stored) << c.what;
        for (size_t i = c.stored.size(); i < sizeof storage; ++i)
            EXPECT_EQ(storage[i], Guard) << c.what << " byte " << i;
    }
}

TEST_F(AssignValueTest, RefusedStoresLeaveTheDestinationAsItWas) {
    int16_t target = 0;
    struct Case {
        const char* what;
        Value destination;
        Value source;
        int error;
    };
    Value list = integerCell(1);
    list.type |= ListFlag;
    // A reference is what a destination has to be, but as a source it is not followed, even though
    // this one leads to an Integer just like the destination's.
    Value byReference = reference(&target, ValueType::Integer);
    const Case cases[] = {
        {"text outside a Variant into a number", reference(nullptr, ValueType::Long), stringCell(u"12"), 13},
        {"Null into a number", reference(nullptr, ValueType::Long), typed(ValueType::Null, InVariant), 94},
        {"out of range", reference(nullptr, ValueType::Integer), longCell(40000), 6},
        {"an object into a number", reference(nullptr, ValueType::Long), typed(ValueType::ScriptObject), 13},
        {"an array destination", reference(nullptr, ValueType::Integer, ArrayFlag), integerCell(1), 13},
        {"a List source", reference(nullptr, ValueType::Long), list, 13},
        {"a reference as the source", reference(nullptr, ValueType::Integer), byReference, 13},
        {"a number into a script-object variable", reference(nullptr, ValueType::ScriptObject), longCell(1), 13},
        {"a host object into a script-object variable", reference(nullptr, ValueType::ScriptObject),
         typed(ValueType::HostObject), 13},
        {"a deferred host property", reference(nullptr, ValueType::DeferredProperty), integerCell(1),
         run_error::InternalError},
        {"a Boolean variable, which declarations never make", reference(nullptr, ValueType::Boolean), booleanCell(true),
         run_error::InternalError},
    };
    for (const Case& c : cases) {
        uint8_t storage[16];
        std::memset(storage, Guard, sizeof storage);
        Value destination = c.destination;
        // The destination gets its storage here, in a copy of the const case. For the
        // script-object cases the guard bytes would read as a pointer to an old object, so the
        // refusal has to come before the old content is released.
        destination.payload.ref.target = storage;
        EXPECT_EQ(assign(destination, c.source), c.error) << c.what;
        for (uint8_t byte : storage) EXPECT_EQ(byte, Guard) << c.what;
    }
}

TEST_F(AssignValueTest, AStringVariableTakesTheSourceStringAndReleasesItsOld) {
    char16_t* old = text(u"old");
    // The string now has two references, one for the slot and one for the test. The store must
    // drop the slot's and leave 1, and the test's own reference keeps the header readable for that
    // check.
    addStringRef(engine, old);  // the test's own reference
    char16_t* slot = old;
    // assign works on copies of the cells, so this one still has the pointer for the comparison
    // below. Its reference has passed to the slot by then, and releasing source as well would free
    // the string too early.
    Value source = stringCell(u"new");
    ASSERT_EQ(assign(reference(&slot, ValueType::String), source), 0);
    EXPECT_EQ(slot, source.payload.string) << "the source's string passes, not a copy";
    EXPECT_EQ(stringHeader(slot)->refCount, 1);
    EXPECT_EQ(stringHeader(old)->refCount, 1);
    releaseString(engine, old);
    // A fixed-length source is copied into a string of its own.
    char16_t fixed[3] = {u'a', u'b', u'c'};
    Value fixedSource = typed(ValueType::String, FixedString);
    fixedSource.payload.fixed.chars = fixed;
    fixedSource.payload.fixed.length = 3;
    ASSERT_EQ(assign(reference(&slot, ValueType::String), fixedSource), 0);
    EXPECT_EQ(textOf(slot), u"abc");
    EXPECT_NE(slot, fixed);
    fixed[0] = u'z';
    EXPECT_EQ(textOf(slot), u"abc");
    releaseString(engine, slot);
}

TEST_F(AssignValueTest, AVariantTakesEveryPlainSourceAsItIs) {
    CountingInterface unknown;
    Value interface = typed(ValueType::Interface, InVariant);
    interface.payload.object = &unknown;
    Value error = typed(ValueType::Error, InVariant);
    error.payload.errorCode = 53;
    // The order matters for the interface: its reference is dropped by the store that comes after
    // it, so it must not be the last source. The closing Object cell has a null payload and leaves
    // the slot owning nothing.
    const Value sources[] = {typed(ValueType::Empty, InVariant),
                             typed(ValueType::Null, InVariant),
                             integerCell(-3, InVariant),
                             longCell(100000, InVariant),
                             singleCell(1.5f, InVariant),
                             doubleCell(-0.25, InVariant),
                             currencyCell(77, InVariant),
                             dateCell(3.5),
                             stringCell(u"text", InVariant),
                             error,
                             booleanCell(true),
                             interface,
                             typed(ValueType::Object)};
    Value slot = integerCell(9);
    for (const Value& source : sources) {
        ASSERT_EQ(assign(reference(&slot, ValueType::Variant), source), 0) << "type " << int(valueType(source));
        EXPECT_EQ(slot.type, uint16_t(valueType(source))) << "InVariant is cleared";
        // The payload is compared as raw bits, so the text and the interface have to arrive as the
        // very same pointers, with their references moved and not copied.
        EXPECT_EQ(slot.payload.bits, source.payload.bits) << "type " << int(valueType(source));
    }
    EXPECT_EQ(unknown.count, 0u) << "the interface's one reference passed in and was released by the next store";
    releaseValue(engine, &slot);
}

TEST_F(AssignValueTest, AVariantReleasesItsOldContent) {
    char16_t* held = text(u"held");
    addStringRef(engine, held);
    Value slot = typed(ValueType::String);
    slot.payload.string = held;
    ASSERT_EQ(assign(reference(&slot, ValueType::Variant), integerCell(1)), 0);
    EXPECT_EQ(stringHeader(held)->refCount, 1);
    releaseString(engine, held);

    CountingInterface unknown;
    // One reference stands for the slot and one for the test, so the store that replaces the
    // interface has to bring the count to exactly 1.
    unknown.count = 2;
    slot = typed(ValueType::Interface);
    slot.payload.object = &unknown;
    ASSERT_EQ(assign(reference(&slot, ValueType::Variant), typed(ValueType::Empty)), 0);
    EXPECT_EQ(unknown.count, 1u);
    EXPECT_EQ(slot.type, uint16_t(ValueType::Empty));
}

TEST_F(AssignValueTest, AVariantRefusesWhatIsNoValue) {
    Value slot = integerCell(9);
    Value heldVariant = integerCell(1);
    Value variantReference = reference(&heldVariant, ValueType::Variant);
    // A script object is an accepted source for a Variant; it is the ClassOnly flag that makes
    // this cell one to refuse. The refused store must also leave the 9 in the slot.
    Value classCell = typed(ValueType::ScriptObject, ClassOnly);
    for (Value source : {typed(ValueType::Variant), typed(ValueType::RecordRef), typed(ValueType::DeferredProperty),
                         typed(ValueType::HostObjectHandle), typed(ValueType::PrintTab), typed(ValueType::PrintZone),
                         typed(ValueType::FrameMark), variantReference, classCell}) {
        EXPECT_EQ(assign(reference(&slot, ValueType::Variant), source), 13) << "type word " << source.type;
        EXPECT_EQ(slot.type, uint16_t(ValueType::Integer));
        EXPECT_EQ(slot.payload.integer, 9);
    }
    EXPECT_EQ(assign(integerCell(1), integerCell(2)), 13) << "a destination that is no reference";
}

// A Variant takes a copy of its own of a whole array; given the container it holds, nothing
// changes; given a number, the copy it held is released (the fixture checks nothing is left).
TEST_F(AssignValueTest, ArraysIntoVariantsAreCopiedAndReleasedWithTheirContent) {
    ArrayDescriptor* source = nullptr;
    ASSERT_EQ(createArray(engine, &source, 1, 6, 0, nullptr), 0);  // String elements
    ArrayBound bounds{1, 2};
    ASSERT_EQ(setArrayBounds(engine, &source, false, &bounds, 1), 0);
    char16_t* kept = text(u"kept");
    // There is room for elements only once the bounds are set. The raw copy moves the single
    // reference of kept into the first element, so from here on the array owns the text and the
    // test must not release it.
    std::memcpy(source->data, &kept, sizeof kept);
    Value array;
    setArrayValue(&array, source);
    Value slot{};
    ASSERT_EQ(assign(reference(&slot, ValueType::Variant), array), 0);
    EXPECT_EQ(slot.type, uint16_t(ValueType::String) | ArrayFlag | ArrayDescriptorFlag);
    auto* copy = static_cast<ArrayDescriptor*>(slot.payload.ref.target);
    ASSERT_NE(copy, source);
    char16_t* copied;
    std::memcpy(&copied, copy->data, sizeof copied);
    EXPECT_EQ(copied, kept) << "the copy shares the text with a reference of its own";
    EXPECT_EQ(stringHeader(kept)->refCount, 2);
    // This is a plain copy of the cell, so both name one descriptor and no reference is added. A
    // store that released the slot's old array before comparing the two would free the very array
    // it is about to store.
    Value same = slot;
    ASSERT_EQ(assign(reference(&slot, ValueType::Variant), same), 0);
    EXPECT_EQ(slot.payload.ref.target, copy) << "the same container assigned again frees nothing";
    ASSERT_EQ(assign(reference(&slot, ValueType::Variant), integerCell(3)), 0);
    EXPECT_EQ(slot.type, uint16_t(ValueType::Integer));
    // Releasing the Variant's array also releases the texts in it, so the count falls from 2 to 1.
    // The last reference is the source array's and goes with releaseArray.
    EXPECT_EQ(stringHeader(kept)->refCount, 1);
    releaseArray(engine, &source);
}

// A typed variable takes no container, and an undimensioned array copies as nothing (200).
TEST_F(AssignValueTest, ContainersAreRefusedByTypedTargetsAndEmptyArraysByVariants) {
    ArrayDescriptor* empty = nullptr;
    // No setArrayBounds follows, so the descriptor exists but has no dimensions. That is enough to
    // make the copy into a Variant fail.
    ASSERT_EQ(createArray(engine, &empty, 1, 2, 0, nullptr), 0);
    Value array;
    setArrayValue(&array, empty);
    int16_t number = 5;
    EXPECT_EQ(assign(reference(&number, ValueType::Integer), array), run_error::TypeMismatch);
    EXPECT_EQ(number, 5);
    Value slot = integerCell(7);
    EXPECT_EQ(assign(reference(&slot, ValueType::Variant), array), run_error::ArrayNotDimensioned);
    EXPECT_EQ(slot.type, uint16_t(ValueType::Integer)) << "a failed copy leaves the old content";
    releaseArray(engine, &empty);
}

TEST_F(AssignValueTest, SameValueMeansTheSameObjectOrContainer) {
    // The two variables merely lend their addresses as distinct object pointers. The comparison
    // must not look inside the objects, because there are none behind these addresses.
    int a = 0;
    int b = 0;
    auto cell = [](ValueType t, void* p, uint16_t flags = 0) {
        Value v = typed(t, flags);
        v.payload.object = p;
        return v;
    };
    Value other = cell(ValueType::ScriptObject, &a);
    other.payload.words[1] = 0x1234;  // the second word is no part of the object
    Value held = cell(ValueType::ScriptObject, &a);
    struct Case {
        const char* what;
        Value destination;
        Value source;
        bool same;
    };
    // For objects, both the pointer and the kind must agree. For arrays the flag has to be set on
    // both sides, and a ByRef source is compared by the cell it points at, which is why held is
    // passed by address.
    const Case cases[] = {
        {"one script object", cell(ValueType::ScriptObject, &a), other, true},
        {"one host object", cell(ValueType::HostObject, &a), cell(ValueType::HostObject, &a), true},
        {"two objects", cell(ValueType::ScriptObject, &a), cell(ValueType::ScriptObject, &b), false},
        {"one pointer as two kinds", cell(ValueType::ScriptObject, &a), cell(ValueType::HostObject, &a), false},
        {"the object read through a reference", held, cell(ValueType::ScriptObject, &held, ByRef), true},
        {"one array", cell(ValueType::Long, &a, ArrayFlag), cell(ValueType::Long, &a, ArrayFlag), true},
        {"an array and a plain value", cell(ValueType::Long, &a, ArrayFlag), cell(ValueType::Long, &a), false},
        {"plain values are never the same", cell(ValueType::Long, &a), cell(ValueType::Long, &a), false},
        {"nor interfaces", cell(ValueType::Interface, &a), cell(ValueType::Interface, &a), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSameValue(c.destination, c.source), c.same) << c.what;
}

}  // namespace
}  // namespace vkscript::testing
