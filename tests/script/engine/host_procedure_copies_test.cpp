// A host procedure a module calls is copied into it with its host word and parameter names
// (names in the module's own name table), and module images carry that list in either byte
// order; an image whose list names no name is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image_test_support.h"
#include "engine/module_compile_fixture.h"
#include "module/host_definition_records.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

// Each test starts with two host procedures defined in the engine, compiles a module that calls
// both, and then reads the copies straight out of that module's records, either at once or after a
// trip through a memory image.
class HostProcedureCopyTest : public CompileTest {
protected:
    void SetUp() override {
        CompileTest::SetUp();
        const uint32_t types[] = {6, 0x0806, 0x0802};  // String Join(ByVal String, ByVal Long)
        const void* names[] = {u"text", u"times"};
        ASSERT_EQ(ops().defineProcedure(engine, charset::engine, u"Join", nullptr, nullptr, 7, 0, 2, types, nullptr,
                                        names, nullptr, 0x1234, nullptr),
                  status::ok);
        // The edge case: no parameters and a null name array, so the copy's list has a host word
        // but no names.
        ASSERT_EQ(ops().defineProcedure(engine, charset::engine, u"Bare", nullptr, nullptr, 8, 0, 0, types, nullptr,
                                        nullptr, nullptr, 0x0042, nullptr),
                  status::ok);
    }

    // The script has to call both procedures, since the calls are what bring the copies in. A
    // failed compile is only recorded here, so callers must check the result for null before using
    // it.
    Module* user() {
        Module* made = nullptr;
        EXPECT_EQ(compileText(u"User", u"Sub Main\n  Print Join(\"a\", 2); Bare()\nEnd Sub\n", &made), status::ok);
        return made;
    }

    // The copy of a host procedure in the module's import table.
    static uint16_t copyOf(const Module* module, const char16_t* upperName) {
        std::u16string name(upperName);
        uint16_t length = uint16_t(name.size());
        uint16_t at = lookupName(&module->nameTable, name.data(), length);
        if (at == NoName) return 0;
        uint8_t* found = findSymbolRecord(&module->importTable, module->dataArea, hashName(name.data(), length), at);
        return found ? uint16_t(found - module->dataArea) : 0;
    }

    // The host word and the parameter names of a copy, as "word: name name".
    static std::string extrasOf(const Module* module, uint16_t copy) {
        uint16_t list = recordWord(module, copy, ProcedureExtras);
        if (!list || recordKind(module, list) != RecordDefinition) return "no list";
        std::string out = std::to_string(recordWord(module, list, ExtrasHostWord)) + ":";
        for (uint16_t i = 0; i < recordWord(module, list, NameListCount); ++i) {
            // Entries are two bytes apart, so the second name is read at NameListFirst + 2. Each
            // entry is resolved through this module's own name table.
            uint16_t name = recordWord(module, list, uint16_t(NameListFirst + 2 * i));
            out +=
                " " +
                textOf(
                    std::u16string(nameText(&module->nameTable, name), nameLength(&module->nameTable, name)).c_str());
        }
        return out;
    }

    std::vector<uint8_t> save(Module* module) {
        MemoryImage image;
        EXPECT_EQ(ops().saveModuleImageToStream(engine, module, &MemoryImage::write, &image), status::ok);
        return image.bytes;
    }
    // The status is returned unchecked because one test expects the load to fail.
    ApiStatus load(const std::vector<uint8_t>& bytes, const char16_t* name, Module** module) {
        MemoryImage image{bytes};
        return ops().loadModuleImage(engine, &MemoryImage::read, &image, 0, image_option::sideBySide, name,
                                     charset::engine, module);
    }
};

TEST_F(HostProcedureCopyTest, TheCopyKeepsTheHostWordAndParameterNames) {
    Module* made = user();
    ASSERT_NE(made, nullptr);
    uint16_t join = copyOf(made, u"JOIN");
    ASSERT_NE(join, 0);
    EXPECT_EQ(recordKind(made, join), RecordHostProcedure);
    EXPECT_EQ(extrasOf(made, join), std::to_string(0x1234) + ": text times");
    uint16_t bare = copyOf(made, u"BARE");
    ASSERT_NE(bare, 0);
    EXPECT_EQ(extrasOf(made, bare), std::to_string(0x42) + ":");
    EXPECT_EQ(recordSize(made, recordWord(made, bare, ProcedureExtras)), 16) << "an empty list ends at its counts";
}

TEST_F(HostProcedureCopyTest, ImagesOfEitherByteOrderCarryTheList) {
    Module* made = user();
    ASSERT_NE(made, nullptr);
    std::vector<uint8_t> bytes = save(made);
    std::string problem;
    std::vector<uint8_t> foreign = otherByteOrder(bytes, &problem);
    ASSERT_FALSE(foreign.empty()) << problem;
    for (const auto& [name, image] : {std::pair{u"SAME", bytes}, std::pair{u"OTHER", foreign}}) {
        Module* loaded = nullptr;
        ASSERT_EQ(load(image, name, &loaded), status::ok) << textOf(name);
        EXPECT_EQ(extrasOf(loaded, copyOf(loaded, u"JOIN")), std::to_string(0x1234) + ": text times") << textOf(name);
        EXPECT_EQ(extrasOf(loaded, copyOf(loaded, u"BARE")), std::to_string(0x42) + ":") << textOf(name);
    }

    // A name of the list pointing into the middle of a name is refused, in either order.
    ImageParts parts = ImageParts::parse(bytes);
    // The offset found in the saved image is used for the swapped one too, which relies on the
    // swap leaving records in place.
    uint16_t list = findRecordOfKind(parts.areas[5], RecordDefinition);
    ASSERT_NE(list, 0);
    for (bool otherOrder : {false, true}) {
        ImageParts damaged = otherOrder ? ImageParts::parse(foreign) : parts;
        uint16_t at = uint16_t(list + NameListFirst);
        // Both branches store the word 3: bytes 3, 0 in the saved order and 0, 3 in the other.
        damaged.areas[5][at] = otherOrder ? 0 : 3;
        damaged.areas[5][at + 1] = otherOrder ? 3 : 0;
        // A non-null start value, never dereferenced, shows that a refused load itself sets the
        // result to null.
        Module* loaded = reinterpret_cast<Module*>(uintptr_t(1));
        EXPECT_EQ(load(damaged.write(otherOrder), u"DAMAGED", &loaded), status::imageDamaged) << otherOrder;
        EXPECT_EQ(loaded, nullptr);
    }
}

}  // namespace
}  // namespace vkscript::testing
