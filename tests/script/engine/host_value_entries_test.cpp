// Engine strings and values in a host's hands: strings made from host text, their references
// and sizes, foreign pointers refused, and values converted in place.
#include "engine_fixture.h"
#include "runtime/script_string.h"
#include "runtime/value.h"

namespace vkscript::testing {
namespace {

// Each test gets an engine of its own, and ops() fetches the operation table through which a host
// would call it.
class HostValueEntries : public EngineTest {
protected:
    void SetUp() override { engine = createOrFail(); }
    void TearDown() override { destroy(engine); }
    const EngineOperationTable& ops() { return *operationsOf(engine); }
    Engine* engine = nullptr;
};

TEST_F(HostValueEntries, StringsFromHostTextCountTheirReferences) {
    // The length is in bytes of the given set: the five bytes hold four characters because the
    // accented letter takes two in UTF-8.
    char16_t* made = ops().newStringForHost(engine, "Zo\xC3\xAB!", 5, charset::multiByte);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ops().stringLengthForHost(engine, made), 4u);
    EXPECT_EQ(std::u16string(made, 4), u"Zoë!");
    // Adding a reference hands back the same pointer and makes two, so the first release leaves
    // the text readable.
    EXPECT_EQ(ops().addStringRefForHost(engine, made), made);
    EXPECT_EQ(ops().releaseStringForHost(engine, made), status::ok);
    EXPECT_EQ(ops().stringLengthForHost(engine, made), 4u) << "one reference is left";
    // Resizing keeps the old characters. From here on the test uses only the returned pointer,
    // which carries the one reference left, and does not release the old one.
    char16_t* longer = ops().resizeStringForHost(engine, made, 6);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(ops().stringLengthForHost(engine, longer), 6u);
    EXPECT_EQ(std::u16string(longer, 4), u"Zoë!");
    EXPECT_EQ(ops().releaseStringForHost(engine, longer), status::ok);

    const char16_t wide[] = u"abc";
    char16_t* copied = ops().newStringForHost(engine, wide, 3, charset::engine);
    ASSERT_NE(copied, nullptr);
    // The converted string packs single bytes behind a char16_t pointer, so its three bytes must
    // be read through a char pointer. It is a string in its own right, and its source still needs
    // a release too.
    char16_t* bytes = ops().newConvertedStringForHost(engine, copied, 3, charset::singleByte);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 3), "abc");
    EXPECT_EQ(ops().releaseStringForHost(engine, bytes), status::ok);
    EXPECT_EQ(ops().releaseStringForHost(engine, copied), status::ok);
}

TEST_F(HostValueEntries, ForeignAndNullStringsAreNeverTouched) {
    char16_t foreign[32] = u"not an engine one";
    EXPECT_EQ(ops().stringLengthForHost(engine, nullptr), 0u);
    EXPECT_EQ(ops().stringLengthForHost(engine, foreign + 5), 0u);
    EXPECT_EQ(ops().addStringRefForHost(engine, foreign + 5), nullptr);
    EXPECT_EQ(ops().releaseStringForHost(engine, foreign + 5), status::badArgument);
    EXPECT_EQ(ops().resizeStringForHost(engine, foreign + 5, 2), nullptr);
    EXPECT_EQ(ops().releaseStringForHost(engine, nullptr), status::badArgument);
}

// The value owns the one reference to its new string, so the caller must release the value or
// convert it into a type that holds no string.
Value stringValue(Engine* engine, const char* text) {
    Value v{};
    v.type = uint16_t(ValueType::String);
    v.payload.string =
        operationsOf(engine)->newStringForHost(engine, text, uint32_t(std::strlen(text)), charset::singleByte);
    return v;
}

TEST_F(HostValueEntries, ValuesConvertInPlaceOrAreRefusedUnchanged) {
    Value text = stringValue(engine, "42");
    EXPECT_EQ(ops().convertValueForHost(engine, &text, uint16_t(ValueType::Long)), status::ok);
    EXPECT_EQ(valueType(text), ValueType::Long);
    EXPECT_EQ(text.payload.longValue, 42);

    Value number{};
    setDouble(number, 2.5);
    EXPECT_EQ(ops().convertValueForHost(engine, &number, uint16_t(ValueType::String)), status::ok);
    ASSERT_EQ(valueType(number), ValueType::String);
    EXPECT_EQ(std::u16string(number.payload.string, stringLength(number.payload.string)), u"2.5");
    ops().releaseValuesForHost(engine, &number, 1);

    struct Refusal {
        const char* text;
        ValueType target;
        ApiStatus expected;
    };
    // "99999" is a number but too large for Integer, which gives a different status from text that
    // is no number or a target that a string cannot become.
    for (const Refusal& r :
         {Refusal{"forty", ValueType::Long, status::notConvertible}, Refusal{"99999", ValueType::Integer, 6},
          Refusal{"1", ValueType::Object, status::notConvertible},
          Refusal{"1", ValueType::Empty, status::notConvertible}}) {
        Value v = stringValue(engine, r.text);
        EXPECT_EQ(ops().convertValueForHost(engine, &v, uint16_t(r.target)), r.expected) << r.text;
        // A refused value still holds its string, so it still has to be released.
        EXPECT_EQ(valueType(v), ValueType::String) << r.text;
        ops().releaseValuesForHost(engine, &v, 1);
    }

    Value same{};
    setLong(same, 7);
    EXPECT_EQ(ops().convertValueForHost(engine, &same, uint16_t(ValueType::Long)), status::ok);
    EXPECT_EQ(same.payload.longValue, 7);
    Value object{};
    // Only the type is set and the payload stays zero: the refusal rests on the type, and there is
    // nothing to release.
    object.type = uint16_t(ValueType::ScriptObject);
    EXPECT_EQ(ops().convertValueForHost(engine, &object, uint16_t(ValueType::String)), status::notConvertible);
}

}  // namespace
}  // namespace vkscript::testing
