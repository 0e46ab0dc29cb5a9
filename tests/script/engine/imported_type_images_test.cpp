// Images of a module that imports another module's user types and the record, List and fixed-
// array members of its classes: they load in either byte order and run as the compiled module
// did, binding anew on first use (152 for a type laid out anew, 151 for one gone); damage in
// the copies they hold is refused.
#include <cstring>
#include <string>

#include "engine/image_test_support.h"
#include "engine/module_image.h"
#include "engine/use_module_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

// The used module: a type nested in another, a class with a record, a fixed array of records,
// a fixed array and a List as members, a procedure taking the record by reference.
std::u16string gridText(const char16_t* cellMembers = u"  row As Integer\n  label As String\n") {
    return std::u16string(u"Public Type Cell\n") + cellMembers +
           u"End Type\n"
           u"Public Type Span\n"
           u"  low As Cell\n"
           u"  high As Cell\n"
           u"  width As Long\n"
           u"End Type\n"
           u"Public Class Grid\n"
           u"  Public corner As Cell\n"
           u"  Public counts(2 To 4) As Long\n"
           u"  Public spans(1 To 2) As Span\n"
           u"  Public notes List As String\n"
           u"  Sub New\n"
           u"    corner.row = 3\n"
           u"    corner.label = \"c\"\n"
           u"    counts(3) = 30\n"
           u"    spans(2).high.label = \"h\"\n"
           u"    notes(\"k\") = \"kept\"\n"
           u"  End Sub\n"
           u"End Class\n"
           u"Public Sub Grow(c As Cell)\n"
           u"  c.row = c.row * 2\n"
           u"  c.label = c.label & \"!\"\n"
           u"End Sub\n";
}

// The user: records of the used types of its own (a module-level one, locals, nested), a class
// derived from the used class, and an object of the used class reached from outside.
constexpr char16_t BoardText[] =
    u"Use \"Grid\"\n"
    u"Class Board As Grid\n"
    u"  Function Show() As String\n"
    u"    Show = corner.row & corner.label & \" \" & counts(3) & \" \" & spans(2).high.label & notes(\"k\")\n"
    u"  End Function\n"
    u"  Sub Change\n"
    u"    corner.row = 5\n"
    u"    counts(2) = 20\n"
    u"    spans(1).width = 9\n"
    u"    notes(\"n\") = \"new\"\n"
    u"    Grow corner\n"
    u"    Dim t As String\n"
    u"    ForAll v In counts\n"
    u"      t = t & v & \",\"\n"
    u"    End ForAll\n"
    u"    ForAll n In notes\n"
    u"      t = t & n & \",\"\n"
    u"    End ForAll\n"
    u"    Print t; corner.row; \" \"; corner.label; spans(1).width\n"
    u"  End Sub\n"
    u"End Class\n"
    u"Dim saved As Span\n"
    u"Sub Records\n"
    u"  Dim c As Cell\n"
    u"  c.row = 4\n"
    u"  c.label = \"x\"\n"
    u"  Grow c\n"
    u"  saved.high = c\n"
    u"  saved.width = 12\n"
    u"  Dim s As Span\n"
    u"  s = saved\n"
    u"  Print c.row; \" \"; c.label; s.high.row; \" \"; s.high.label; s.width\n"
    u"End Sub\n"
    u"Sub Derived\n"
    u"  Dim b As New Board\n"
    u"  Print b.Show()\n"
    u"  b.Change\n"
    u"  Print b.corner.row; b.counts(2); \" \"; b.notes(\"n\")\n"
    u"End Sub\n"
    u"Sub Outside\n"
    u"  Dim g As New Grid\n"
    u"  Dim c As Cell\n"
    u"  c = g.corner\n"
    u"  Print c.row; \" \"; c.label; g.counts(3); \" \"; g.spans(2).high.label; g.notes(\"k\")\n"
    u"End Sub\n";

constexpr const char16_t* Procedures[] = {u"Records", u"Derived", u"Outside"};

class ImportedTypeImagesTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }

    Module* moduleNamed(const char16_t* name) { return ops().findModuleByName(engine, name, charset::engine); }

    // What each procedure printed, with the errors the host was told of.
    std::vector<std::string> runAll(Module* module) {
        std::vector<std::string> out;
        for (const char16_t* procedure : Procedures) {
            uint16_t ran = call(module, procedure);
            out.push_back("status " + std::to_string(ran));
            for (uint16_t error : reportedErrors()) out.push_back("error " + std::to_string(error));
            for (const std::string& line : lines()) out.push_back(line);
        }
        return out;
    }

    // The user compiled and run, its image saved, and the user deleted: what it printed.
    std::vector<std::string> compileRunAndSave(std::vector<uint8_t>* image) {
        EXPECT_NE(compiled(u"Grid", gridText().c_str()), nullptr);
        Module* board = compiled(u"Board", BoardText);
        if (!board) return {};
        std::vector<std::string> out = runAll(board);
        MemoryImage saved;
        EXPECT_EQ(ops().saveModuleImageToStream(engine, board, &MemoryImage::write, &saved), status::ok);
        *image = saved.bytes;
        EXPECT_EQ(ops().deleteModule(engine, board), status::ok);
        return out;
    }

    ApiStatus load(const std::vector<uint8_t>& bytes, Module** module) {
        MemoryImage stream{bytes};
        *module = nullptr;
        return ops().loadModuleImage(engine, &MemoryImage::read, &stream, 0, 0, nullptr, charset::engine, module);
    }

    void replaceGrid(const std::u16string& text) {
        ASSERT_EQ(ops().deleteModule(engine, moduleNamed(u"Grid")), status::ok);
        ASSERT_NE(compiled(u"Grid", text.c_str()), nullptr);
    }
};

// The loaded user, from an image of either byte order, prints what the compiled one printed,
// and goes again without touching the used module.
TEST_F(ImportedTypeImagesTest, TheImageOfTheUserRunsAsTheCompiledUserInBothByteOrders) {
    std::vector<uint8_t> image;
    std::vector<std::string> compiledRun = compileRunAndSave(&image);
    const std::vector<std::string> expected = {
        "status 0",     " 8  x! 8  x! 12 ", "status 0",        "3c 30 hkept", "20,30,0,kept,new, 10  c! 9 ",
        " 10  20  new", "status 0",         " 3  c 30  hkept",
    };
    ASSERT_EQ(compiledRun, expected);

    std::string problem;
    std::vector<uint8_t> foreign = otherByteOrder(image, &problem);
    ASSERT_FALSE(foreign.empty()) << problem;
    EXPECT_NE(foreign, image);
    for (const std::vector<uint8_t>* bytes : {&image, &foreign}) {
        const char* order = bytes == &image ? "same order" : "other order";
        Module* board = nullptr;
        ASSERT_EQ(load(*bytes, &board), status::ok) << order;
        EXPECT_EQ(runAll(board), expected) << order;
        EXPECT_EQ(runAll(board), expected) << order << ", again";
        EXPECT_EQ(ops().deleteModule(engine, board), status::ok);
        EXPECT_NE(moduleNamed(u"Grid"), nullptr);
    }
}

// The used module compiled anew before the image loads: the same layout binds; a type laid
// out anew is 152 and a type gone 151 where the loaded code first reaches it, never data read
// with the wrong layout; the image stays loadable either way.
TEST_F(ImportedTypeImagesTest, TheImageBindsAnewToTheUsedModuleAsItIsWhenLoaded) {
    std::vector<uint8_t> image;
    ASSERT_FALSE(compileRunAndSave(&image).empty());
    std::u16string otherBounds = gridText();
    otherBounds.replace(otherBounds.find(u"counts(2 To 4)"), 14, u"counts(1 To 3)");
    std::u16string renamed = gridText();
    for (size_t at = renamed.find(u"Cell"); at != std::u16string::npos; at = renamed.find(u"Cell", at))
        renamed.replace(at, 4, u"Slot");
    struct Case {
        const char* what;
        std::u16string grid;
        const char16_t* procedure;
        uint16_t error;  // 0: runs
    };
    const Case cases[] = {
        {"the same layout", gridText(), u"Records", 0},
        {"members moved", gridText(u"  label As String\n  row As Integer\n"), u"Records", 152},
        {"a member of another type of the same size", gridText(u"  row As Integer\n  label As String * 2\n"),
         u"Records", 152},
        {"a record member of the class laid out anew", gridText(u"  row As Long\n  label As String\n"), u"Derived",
         152},
        {"a fixed array's bounds", otherBounds, u"Derived", 152},
        {"the type gone", renamed, u"Records", 151},
        {"the same layout again", gridText(), u"Derived", 0},
    };
    for (const Case& c : cases) {
        replaceGrid(c.grid);
        Module* board = nullptr;
        ASSERT_EQ(load(image, &board), status::ok) << c.what;
        uint16_t ran = call(board, c.procedure);
        if (c.error) {
            EXPECT_NE(ran, status::ok) << c.what;
            ASSERT_FALSE(reportedErrors().empty()) << c.what;
            EXPECT_EQ(reportedErrors()[0], c.error) << c.what;
        } else {
            EXPECT_EQ(ran, status::ok) << c.what << ::testing::PrintToString(reportedErrors());
            EXPECT_FALSE(lines().empty()) << c.what;
        }
        EXPECT_EQ(ops().deleteModule(engine, board), status::ok) << c.what;
    }
}

// The copies an import entry holds name records of the image only where records of the right
// kind stand: a member table, a member's type, a member's array shape, a type or shape that
// leads elsewhere is a damaged image in either byte order.
TEST_F(ImportedTypeImagesTest, DamagedCopiesInImportEntriesAreRefused) {
    std::vector<uint8_t> image;
    ASSERT_FALSE(compileRunAndSave(&image).empty());
    ImageParts same = ImageParts::parse(image);
    const std::vector<uint8_t>& data = same.areas[5];
    auto wordAt = [&](uint32_t at) { return uint16_t(data[at] | data[at + 1] << 8); };

    // A type entry with a member of a used type (Span's), that member; a class member's entry
    // typed by a record and one by a fixed array.
    uint16_t typeEntry = 0, typedMember = 0;
    for (uint16_t entry : recordsOfKind(data, RecordLastImport - 1))
        for (uint16_t m = wordAt(entry + ImportHeadSize + TypeMembers + offsetof(SymbolTable, first));
             m && !typedMember; m = wordAt(m + HeadNextInList))
            if (wordAt(m + HeadType) & DeclaredUserType) typeEntry = entry, typedMember = m;
    ASSERT_NE(typedMember, 0);
    uint16_t recordMember = 0, arrayMember = 0;
    for (uint16_t entry : recordsOfKind(data, RecordFirstImport + 2)) {  // variables with a second type word
        uint16_t type = wordAt(entry + ImportHeadSize + HeadType);
        if ((type & DeclaredUserType) && !(type & DeclaredArray) && !recordMember) recordMember = entry;
        if ((type & DeclaredArray) && wordAt(entry + ImportHeadSize + VariableArrayShape) && !arrayMember)
            arrayMember = entry;
    }
    ASSERT_NE(recordMember, 0);
    ASSERT_NE(arrayMember, 0);
    uint16_t recordShape = 0;  // the copied shape of the array of Spans
    for (uint16_t shape : recordsOfKind(data, RecordArrayShape))
        if (wordAt(shape + ShapeElementType) & DeclaredUserType) recordShape = shape;
    ASSERT_NE(recordShape, 0);

    struct Case {
        const char* what;
        uint32_t at;     // in the data area
        uint16_t value;  // written in the image's byte order
    };
    const uint16_t past = uint16_t(data.size() + 16);
    const Case cases[] = {
        {"a type entry's member list past the data", typeEntry + ImportHeadSize + TypeMembers + 4, past},
        {"a type entry's member list inside a record", typeEntry + ImportHeadSize + TypeMembers + 4,
         uint16_t(typedMember + 2)},
        {"a copied member's type past the data", typedMember + VariableTypeRecord, past},
        {"a copied member's type naming its own type's entry", typedMember + VariableTypeRecord, typeEntry},
        {"a member entry's record type past the data", recordMember + ImportHeadSize + VariableTypeRecord, past},
        {"a member entry's record type naming the entry itself", recordMember + ImportHeadSize + VariableTypeRecord,
         uint16_t(recordMember + ImportHeadSize)},
        {"a member entry's array shape past the data", arrayMember + ImportHeadSize + VariableArrayShape, past},
        {"a member entry's array shape naming a type", arrayMember + ImportHeadSize + VariableArrayShape,
         uint16_t(typeEntry + ImportHeadSize)},
        {"a shape's element type past the data", recordShape + ShapeElementExtra, past},
        {"a shape's element type naming a shape", recordShape + ShapeElementExtra, recordShape},
    };
    std::string problem;
    for (bool otherOrder : {false, true}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes = withDataWord(same, uint32_t(c.at), c.value, otherOrder, &problem);
            ASSERT_FALSE(bytes.empty()) << c.what << ": " << problem;
            Module* board = nullptr;
            EXPECT_EQ(load(bytes, &board), status::imageDamaged) << c.what << (otherOrder ? ", other order" : "");
            EXPECT_EQ(board, nullptr) << c.what;
            if (board) EXPECT_EQ(ops().deleteModule(engine, board), status::ok);
        }
    }
    Module* board = nullptr;
    EXPECT_EQ(load(image, &board), status::ok);
}

}  // namespace
}  // namespace vkscript::testing
