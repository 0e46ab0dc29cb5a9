// Subscripts after a property reached by name (`o.Items(2)`): the property's value is read and
// the subscripts apply to it, for script properties, recorded host properties and properties the
// host finds; a property of a type that takes no subscripts is 189.
#include <cstring>

#include "compiler/codegen_fixture.h"
#include "runtime/object_registry.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"
#include "vkscript/host_collections.h"

namespace vkscript::testing {
namespace {

constexpr GUID bagId{0x0BA60101, 0x1, 0x2, {1, 1, 2, 2, 3, 3, 4, 4}};
constexpr GUID shelfId{0x05E10102, 0x1, 0x2, {9, 9, 1, 1, 2, 2, 3, 3}};
constexpr GUID nullId{};
const GUID* const identifiers[] = {&bagId, &nullId, &shelfId};

constexpr uint32_t ContentsMember = 21, BagMember = 22, SizeMember = 23;
// Shelf: Contents (a Variant), Bag (a Bag), Size (a Long).
const HostPropertyDescription shelfProperties[] = {{u"Contents", ContentsMember, definition_type::variant, 0, 0},
                                                   {u"Bag", BagMember, definition_type::hostClass(0), 0, 0},
                                                   {u"Size", SizeMember, definition_type::longInteger, 0, 0}};

class DefaultMemberFrameTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        answer = [this](int32_t request, uintptr_t argument, void* record) {
            return host.answerRequest(engine, request, argument, record);
        };
        HostClassDescription bag{};
        bag.charset = charset::engine;
        bag.name = u"Bag";
        bag.parentIdentifier = 1;
        bag.flags = 0x01;
        bag.itemType = definition_type::longInteger;
        bag.keyType = definition_type::string;
        ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &bag, 1, nullptr),
                  status::ok);
        HostClassDescription shelf{};
        shelf.charset = charset::engine;
        shelf.name = u"Shelf";
        shelf.identifier = 2;
        shelf.parentIdentifier = 1;
        shelf.flags = 0x02;  // members its records lack are asked of the host
        shelf.propertyCount = 3;
        shelf.properties = shelfProperties;
        ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &shelf, 2, nullptr),
                  status::ok);
        // The shelf the host hands over; its Bag and Contents properties both give the bag.
        bagObject = host.newObject();
        bagObject->fillItems(3);
        shelfObject = host.newObject();
        Value bagValue{};
        bagValue.type = uint16_t(ValueType::HostObjectHandle);
        bagValue.payload.words[0] = bagObject->handle();
        bagValue.payload.ref.owner = const_cast<GUID*>(&bagId);
        shelfObject->properties[ContentsMember] = bagValue;
        shelfObject->properties[BagMember] = bagValue;
        shelfObject->properties[ContentsMember + 100] = bagValue;
        host.foundMembers[u"Found"] = {1, ContentsMember + 100, 0, 0, 0};
        host.foundMembers[u"FoundCount"] = {1, SizeMember, 2, 0, 0};
    }

    // Runs Main(s) with the host's shelf as its argument.
    std::string runWithShelf(const std::string& body) {
        seen.clear();
        EXPECT_EQ(compile("Sub Main(s As Variant)\n" + body + "End Sub\n", compile_option::replace), status::ok)
            << diagnosticsText();
        Value shelf{};
        EXPECT_EQ(ops().makeHostObjectValue(engine, shelfObject->handle(), &shelfId, &shelf), status::ok);
        size_t before = output().size();
        ops().callModuleProcedure(engine, program, recordOf("MAIN"), 1, &shelf, 0);
        ops().releaseHostObjectRef(engine, shelf.payload.object);
        return output().substr(before);
    }

    vkhost::TestHostClass host;
    vkhost::TestHostClass::Object* bagObject = nullptr;
    vkhost::TestHostClass::Object* shelfObject = nullptr;
};

TEST_F(DefaultMemberFrameTest, SubscriptsAfterAHostPropertyApplyToItsValue) {
    struct Case {
        const char* what;
        const char* body;
        const char* expected;
    } cases[] = {
        {"a Variant property holding a collection", "  Print s.Contents(\"K2\")\n", " 20 \n"},
        {"a property of a collection class", "  Print s.Bag(\"K3\") + 1\n", " 31 \n"},
        {"a property the host finds", "  Print s.Found(\"K1\")\n", " 10 \n"},
        {"a key the collection lacks", "  On Error Resume Next\n  x = s.Bag(\"K9\")\n  Print Err; IsEmpty(x)\n",
         " 206 True\n"},
        {"read without subscripts", "  Set x = s.Bag\n  Print x Is Nothing; x(\"K1\")\n  Set x = Nothing\n",
         "False 10 \n"},
        {"two keys for a collection", "  On Error Resume Next\n  x = s.Contents(\"K1\", \"K2\")\n  Print Err\n",
         " 204 \n"},
        {"a Long property takes no subscripts", "  On Error Resume Next\n  x = s.Size(1)\n  Print Err\n", " 189 \n"},
        {"nor a Long property the host finds", "  On Error Resume Next\n  x = s.FoundCount(1)\n  Print Err\n",
         " 189 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runWithShelf(c.body), c.expected);
        EXPECT_EQ(engine->objectRegistry->liveObjects, 0) << "nothing the reads made is left";
    }
}

TEST_F(DefaultMemberFrameTest, SubscriptsAfterAScriptPropertyApplyToItsValue) {
    EXPECT_EQ(runProgram("Class Box\n"
                         "  Public Property Get Items\n"
                         "    Dim l List As Integer\n"
                         "    l(\"a\") = 4\n"
                         "    l(\"b\") = 5\n"
                         "    Items = l\n"
                         "  End Property\n"
                         "  Public Property Get Count As Integer\n"
                         "    Count = 2\n"
                         "  End Property\n"
                         "End Class\n"
                         "Sub Main\n"
                         "  Dim v\n"
                         "  Set v = New Box\n"
                         "  Print v.Items(\"b\"); v.Items(\"a\") * 10\n"
                         "  On Error Resume Next\n"
                         "  x = v.Count(1)\n"
                         "  Print Err\n"
                         "End Sub\n"),
              " 5  40 \n 189 \n");
}

}  // namespace
}  // namespace vkscript::testing
