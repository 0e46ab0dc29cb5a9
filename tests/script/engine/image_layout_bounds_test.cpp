// Images whose layouts do not hold together: a member past its user type's or class's storage
// size or inside its base's, a record member whose type grew, a shape whose element size is not
// its element type's, a fixed array without its shape. The run time would lay out or copy
// records past their blocks, so the loader refuses each in either byte order; the module's own
// types and the copies behind its import entries alike.
#include <cstring>
#include <string>

#include "engine/image_test_support.h"
#include "engine/module_image.h"
#include "engine/use_module_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

constexpr char16_t PartsText[] =
    u"Public Type Pair\n"
    u"  a As Integer\n"
    u"  b As Long\n"
    u"End Type\n";

// A type nested in another, a fixed array member, fixed text, a derived class with a record of
// the used module's type, and a module-level fixed array of that type.
constexpr char16_t LayoutText[] =
    u"Use \"Parts\"\n"
    u"Type Inner\n"
    u"  x As Integer\n"
    u"  y As Double\n"
    u"End Type\n"
    u"Type Outer\n"
    u"  first As Inner\n"
    u"  cells(1 To 3) As Integer\n"
    u"  last As String * 4\n"
    u"End Type\n"
    u"Class Holder\n"
    u"  Public n As Long\n"
    u"End Class\n"
    u"Class Keeper As Holder\n"
    u"  Public m As Long\n"
    u"  Public p As Pair\n"
    u"End Class\n"
    u"Dim o As Outer\n"
    u"Dim pairs(1 To 2) As Pair\n"
    u"Sub Main\n"
    u"  Dim d As New Keeper\n"
    u"  o.first.y = 2.5\n"
    u"  o.cells(2) = 7\n"
    u"  o.last = \"abcd\"\n"
    u"  pairs(2).b = 9\n"
    u"  d.p.b = 4\n"
    u"  d.n = 1\n"
    u"  d.m = 3\n"
    u"  Print o.first.y; o.cells(2); \" \"; o.last; pairs(2).b; d.p.b; d.n; d.m\n"
    u"End Sub\n";

class ImageLayoutBoundsTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
        ASSERT_NE(compiled(u"Parts", PartsText), nullptr);
        Module* layout = compiled(u"Layout", LayoutText);
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(call(layout, u"Main"), status::ok);
        printed = lines();
        ASSERT_FALSE(printed.empty());
        MemoryImage saved;
        ASSERT_EQ(ops().saveModuleImageToStream(engine, layout, &MemoryImage::write, &saved), status::ok);
        image = saved.bytes;
        ASSERT_EQ(ops().deleteModule(engine, layout), status::ok);
    }

    ApiStatus load(const std::vector<uint8_t>& bytes, Module** module) {
        MemoryImage stream{bytes};
        *module = nullptr;
        return ops().loadModuleImage(engine, &MemoryImage::read, &stream, 0, 0, nullptr, charset::engine, module);
    }

    std::vector<uint8_t> image;
    std::vector<std::string> printed;
};

// The image as written loads and runs as the compiled module did, in either byte order.
TEST_F(ImageLayoutBoundsTest, TheWrittenImageLoadsAndRunsInBothByteOrders) {
    std::string problem;
    std::vector<uint8_t> foreign = otherByteOrder(image, &problem);
    ASSERT_FALSE(foreign.empty()) << problem;
    for (const std::vector<uint8_t>* bytes : {&image, &foreign}) {
        Module* layout = nullptr;
        ASSERT_EQ(load(*bytes, &layout), status::ok);
        EXPECT_EQ(call(layout, u"Main"), status::ok);
        EXPECT_EQ(lines(), printed);
        EXPECT_EQ(ops().deleteModule(engine, layout), status::ok);
    }
}

TEST_F(ImageLayoutBoundsTest, LayoutsThatDoNotHoldTogetherAreRefusedInBothByteOrders) {
    ImageParts same = ImageParts::parse(image);
    const std::vector<uint8_t>& data = same.areas[5];
    auto wordAt = [&](uint32_t at) { return uint16_t(data[at] | data[at + 1] << 8); };
    auto firstMember = [&](uint16_t record) {
        return wordAt(record + TypeMembers + uint16_t(offsetof(SymbolTable, first)));
    };
    // The member of a type or class whose type word has all of `bits` (and none of `without`).
    auto memberWith = [&](uint16_t record, uint16_t bits, uint16_t without) -> uint16_t {
        for (uint16_t m = firstMember(record); m; m = wordAt(m + HeadNextInList))
            if (wordAt(m + HeadKind) == RecordVariable && (wordAt(m + HeadType) & bits) == bits &&
                !(wordAt(m + HeadType) & without))
                return m;
        return 0;
    };

    // Outer: the own type with a record member; Inner, that member's type.
    uint16_t outer = 0, first = 0;
    for (uint16_t type : recordsOfKind(data, RecordUserType))
        if (uint16_t m = memberWith(type, DeclaredUserType, DeclaredArray)) outer = type, first = m;
    ASSERT_NE(outer, 0);
    uint16_t inner = wordAt(first + VariableTypeRecord);
    uint16_t cells = memberWith(outer, DeclaredArray, 0);
    ASSERT_NE(cells, 0);
    uint16_t cellsShape = wordAt(cells + VariableArrayShape);
    ASSERT_NE(cellsShape, 0);
    uint16_t outerSize = wordAt(outer + TypeStorageSize);

    // Derived: the class with a base; its first member.
    uint16_t derived = 0;
    for (uint16_t c : recordsOfKind(data, RecordScriptClass))
        if (wordAt(c + ClassBase)) derived = c;
    ASSERT_NE(derived, 0);
    uint16_t derivedMember = memberWith(derived, 0, DeclaredUserType);
    ASSERT_NE(derivedMember, 0);
    ASSERT_GE(wordAt(derivedMember + VariableStorage), wordAt(wordAt(derived + ClassBase) + TypeStorageSize));

    // The copy of Pair behind its import entry, its last member, and the shape of `pairs`.
    uint16_t pairEntry = findRecordOfKind(data, RecordLastImport - 1);
    ASSERT_NE(pairEntry, 0);
    uint16_t pair = uint16_t(pairEntry + ImportHeadSize);
    uint16_t pairMember = 0;
    for (uint16_t m = firstMember(pair); m; m = wordAt(m + HeadNextInList)) pairMember = m;
    ASSERT_NE(pairMember, 0);
    uint16_t pairsShape = 0, pairsVariable = 0;
    for (uint16_t shape : recordsOfKind(data, RecordArrayShape))
        if (wordAt(shape + ShapeElementType) & DeclaredUserType) pairsShape = shape;
    ASSERT_NE(pairsShape, 0);
    for (uint16_t v : recordsOfKind(data, RecordVariable))
        if (wordAt(v + VariableArrayShape) == pairsShape && (wordAt(v + HeadType) & DeclaredArray)) pairsVariable = v;
    ASSERT_NE(pairsVariable, 0);

    struct Case {
        const char* what;
        int at;          // in the data area
        uint16_t value;  // written in the image's byte order
    };
    const Case cases[] = {
        {"a fixed array member moved past its type's size", cells + VariableStorage, uint16_t(outerSize - 2)},
        {"a fixed text member moved to its type's end", memberWith(outer, DeclaredFixedText, 0) + VariableStorage,
         outerSize},
        {"a record member whose type grew", inner + TypeStorageSize,
         uint16_t(outerSize - wordAt(first + VariableStorage) + 2)},
        {"a type that shrank under its members", outer + TypeStorageSize, uint16_t(outerSize - 4)},
        {"a derived class's member inside its base", derivedMember + VariableStorage, 0},
        {"a class member moved past the class's size", derivedMember + VariableStorage,
         wordAt(derived + TypeStorageSize)},
        {"a copied type's member moved past the copy's size", pairMember + VariableStorage,
         wordAt(pair + TypeStorageSize)},
        {"a shape's element size wrong", cellsShape + ShapeElementSize, 4},
        {"a record shape's element size wrong", pairsShape + ShapeElementSize,
         uint16_t(wordAt(pair + TypeStorageSize) - 2)},
        {"a fixed array member with shape word 0", cells + VariableArrayShape, 0},
        {"a fixed array variable with shape word 0", pairsVariable + VariableArrayShape, 0},
    };
    std::string problem;
    for (bool otherOrder : {false, true}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes = withDataWord(same, uint32_t(c.at), c.value, otherOrder, &problem);
            ASSERT_FALSE(bytes.empty()) << c.what << ": " << problem;
            Module* layout = nullptr;
            EXPECT_EQ(load(bytes, &layout), status::imageDamaged) << c.what << (otherOrder ? ", other order" : "");
            EXPECT_EQ(layout, nullptr) << c.what;
            if (layout) {
                EXPECT_EQ(ops().deleteModule(engine, layout), status::ok);
            }
        }
    }
    Module* layout = nullptr;
    EXPECT_EQ(load(image, &layout), status::ok);
    if (layout) {
        EXPECT_EQ(ops().deleteModule(engine, layout), status::ok);
    }
}

}  // namespace
}  // namespace vkscript::testing
