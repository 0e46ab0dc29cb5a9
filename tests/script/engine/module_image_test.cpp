// Module images through the operation table: the records a save writes, loads of images of both
// byte orders, and the refusals of damaged, cut or foreign images, which leave no module.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/breakpoint.h"
#include "engine/image_test_support.h"
#include "engine/module_compile_fixture.h"
#include "engine/module_image.h"
#include "module/module_records.h"
#include "runtime/instruction_length.h"
#include "support/bytecode_assembler.h"
#include "vkhost/word_tally.h"

namespace vkscript::testing {
namespace {

// Records of several kinds: typed and Variant constants, a stored Double, arrays, a user type,
// functions with parameters and loops, labels, an error handler.
constexpr char16_t ProgramSource[] =
    u"Const Limit = 100000\n"
    u"Const Ratio = 2.5\n"
    u"Const Greeting = \"hello\"\n"
    u"Type Point\n  x As Integer\n  y As Double\nEnd Type\n"
    u"Dim table(4) As Long\n"
    u"Dim where As Point\n"
    u"Print \"top\"; Limit\n"
    u"Function Twice(n As Double) As Double\n  Twice = n * Ratio * 0.8\nEnd Function\n"
    u"Sub Main\n"
    u"  Dim i As Integer\n"
    u"  Dim total As Long\n"
    u"  For i = 0 To 4\n    total = total + i * i\n  Next\n"
    u"  Dim y As Double\n"
    u"  y = Twice(1.25)\n"
    u"  Print Greeting; total; y\n"
    u"  On Error GoTo Failed\n"
    u"  Print 1 / (i - 5)\n"
    u"  Exit Sub\n"
    u"Failed:\n"
    u"  Print \"trapped\"; Err\n"
    u"  Resume Next\n"
    u"End Sub\n";

// Takes modules through save and load by way of MemoryImage, an in-memory stream, so a test can
// compare or damage the bytes in between. The helpers use the engine's operation table, as a host
// would.
class ImageTest : public CompileTest {
protected:
    Module* compiled(const char16_t* name, const char16_t* text) {
        Module* module = nullptr;
        EXPECT_EQ(compileText(name, text, &module), status::ok);
        // Each diagnostic becomes a test failure with its line, and the list is emptied so that
        // the next compile does not report it again.
        for (const SeenDiagnostic& d : diagnostics) ADD_FAILURE() << "line " << d.line << ": " << d.text;
        diagnostics.clear();
        return module;
    }

    std::vector<uint8_t> save(Module* module) {
        MemoryImage image;
        EXPECT_EQ(ops().saveModuleImageToStream(engine, module, &MemoryImage::write, &image), status::ok);
        return image.bytes;
    }

    // With options 0, a module whose name is already loaded is refused; a null name keeps the name
    // stored in the image.
    ApiStatus load(const std::vector<uint8_t>& bytes, Module** module, uint32_t options = 0,
                   const char16_t* name = nullptr) {
        MemoryImage image{bytes};
        return ops().loadModuleImage(engine, &MemoryImage::read, &image, 0, options, name, charset::engine, module);
    }

    // Loads and answers the status, expecting no module to come of a refusal.
    ApiStatus refusal(const std::vector<uint8_t>& bytes) {
        // The pointer starts as a non-null dummy, so finding null afterwards proves that the
        // refused load cleared it. It is never followed.
        Module* module = reinterpret_cast<Module*>(uintptr_t(1));
        // Loading side by side keeps a module of the same name from causing the refusal, so the
        // status tells about the image itself.
        ApiStatus status = load(bytes, &module, image_option::sideBySide);
        if (status != status::ok) EXPECT_EQ(module, nullptr);
        return status;
    }

    std::vector<uint8_t> programImage() {
        Module* module = compiled(u"PROGRAM", ProgramSource);
        EXPECT_NE(module, nullptr);
        std::vector<uint8_t> bytes = module ? save(module) : std::vector<uint8_t>{};
        // The module is deleted after the save, which leaves the name PROGRAM free for tests that
        // load the image with default options.
        if (module) EXPECT_EQ(ops().deleteModule(engine, module), status::ok);
        return bytes;
    }

    // A module whose code is `bytes` bytes: plain statement markers, then the end of the code.
    Module* moduleOfCodeSize(const char16_t* name, uint16_t bytes) {
        Module* module = emptyModule(name);
        if (!module) return nullptr;
        Assembler code(module);
        // Each marker takes one byte and the end opcode one more: for 4089 the loop emits 4088
        // markers, and the check below confirms the total.
        for (int i = 0; i + 1 < bytes; ++i) code.op(opStatementPlain);
        code.op(opEndProcedure);
        code.finish();
        EXPECT_EQ(module->codeSize, bytes);
        return module;
    }

    std::vector<std::string> runMain(Module* module) {
        // Clearing first limits lines() to this run. If the module's top-level code has not run
        // yet, its output comes first in the result.
        seen.clear();
        uint16_t record = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, module, u"Main", &record, charset::engine), status::ok);
        EXPECT_EQ(ops().callModuleProcedure(engine, module, record, 0, nullptr, 0), status::ok);
        // A call can return ok although an error was reported on the way, so any report request
        // fails the test as well. An error the script traps itself is not expected to appear here.
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError)
                ADD_FAILURE() << "error " << r.errorNumber << " at " << r.statementNumber;
        return lines();
    }
};

std::vector<uint8_t> bytesOf(const uint8_t* from, size_t count) { return std::vector<uint8_t>(from, from + count); }

TEST_F(ImageTest, ALargeCodeAreaIsWrittenInPiecesOfAtMost4088Bytes) {
    Module* module = moduleOfCodeSize(u"PIECES", 4089);
    ASSERT_NE(module, nullptr);
    std::vector<uint8_t> first = save(module);

    // A record starts with a type word and a length word, low byte first: here type 1 and 0x012C,
    // which is 300 bytes of header.
    const uint8_t head[] = {0x01, 0x00, 0x2C, 0x01, 0x56, 0x4B, 0x4D, 0x44, 0x03, 0x00, 0x14};
    ASSERT_GT(first.size(), sizeof head);
    EXPECT_EQ(bytesOf(first.data(), sizeof head), bytesOf(head, sizeof head));
    ImageParts parts = ImageParts::parse(first);
    // The code, type 4, appears twice because 4089 bytes exceed one piece by a single byte. Type 5
    // holds the data area and type 2 ends the image.
    EXPECT_EQ(parts.recordTypes, (std::vector<uint16_t>{1, 3, 5, 4, 4, 2}));
    // A code record's length counts four bytes for the piece's offset plus the piece itself. The
    // first has 0x0FFC = 4 + 4088 at offset 0, the second 5 = 4 + 1 at offset 0x0FF8 = 4088.
    const uint8_t codeHead1[] = {0x04, 0x00, 0xFC, 0x0F, 0x00, 0x00, 0x00, 0x00};
    const uint8_t codeHead2[] = {0x04, 0x00, 0x05, 0x00, 0xF8, 0x0F, 0x00, 0x00};
    const uint8_t end[] = {0x02, 0x00, 0x00, 0x00};
    // Counted back from the end: 4 bytes of end record, 9 for the one-byte piece with its head and
    // offset, 4096 for the full piece.
    size_t codeAt = first.size() - 4 - (8 + 1) - (8 + 4088);
    EXPECT_EQ(bytesOf(first.data() + codeAt, 8), bytesOf(codeHead1, 8));
    EXPECT_EQ(bytesOf(first.data() + codeAt + 8 + 4088, 8), bytesOf(codeHead2, 8));
    EXPECT_EQ(first[codeAt + 8 + 4088 + 8], opEndProcedure);
    EXPECT_EQ(bytesOf(first.data() + first.size() - 4, 4), bytesOf(end, 4));

    Module* loaded = nullptr;
    // The original is still loaded under the same name but not in use, so the load replaces it.
    // Its pointer must not be used after this.
    ASSERT_EQ(load(first, &loaded, image_option::replace), status::ok);
    EXPECT_EQ(save(loaded), first);
}

TEST_F(ImageTest, AnAreaOfExactly4088BytesIsOneRecordAndNoAuxiliaryAreaWritesNone) {
    Module* module = moduleOfCodeSize(u"EXACT", 4088);
    ASSERT_NE(module, nullptr);
    ImageParts parts = ImageParts::parse(save(module));
    // One byte less than in the test above, and the second code record disappears: 4088 is still a
    // single piece.
    EXPECT_EQ(parts.recordTypes, (std::vector<uint16_t>{1, 3, 5, 4, 2}));
}

TEST_F(ImageTest, ALoadedImageRunsItsTopLevelCodeOnceAndThenAsItsSource) {
    Module* source = compiled(u"PROGRAM", ProgramSource);
    ASSERT_NE(source, nullptr);
    // Saved before anything runs; the last check of this test saves again after a run and expects
    // the same bytes, so running must leave no trace in an image.
    std::vector<uint8_t> bytes = save(source);
    std::vector<std::string> expected = {"top 100000 "};
    // This is the module's first call, so the result starts with the top-level line. Main then
    // adds 0, 1, 4, 9 and 16 to a total of 30, and Twice(1.25) gives 1.25 * 2.5 * 0.8 = 2.5.
    std::vector<std::string> fromSource = runMain(source);
    // The load below uses no options and would be refused while PROGRAM is still loaded.
    ASSERT_EQ(ops().deleteModule(engine, source), status::ok);

    seen.clear();
    Module* loaded = nullptr;
    ASSERT_EQ(load(bytes, &loaded), status::ok);
    // The load itself has run the top-level code. Its flag is then set, so the later call of Main
    // must not print that line again.
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(loaded->flags & ModuleTopLevelDone);
    EXPECT_EQ(textOf(loaded->name), "PROGRAM");
    // The source's run printed its top-level line first.
    fromSource.erase(fromSource.begin());
    EXPECT_EQ(runMain(loaded), fromSource);
    EXPECT_EQ(save(loaded), bytes);
}

TEST_F(ImageTest, AnImageOfTheOtherByteOrderLoadsToTheSameModule) {
    std::vector<uint8_t> bytes = programImage();
    std::string problem;
    std::vector<uint8_t> foreign = otherByteOrder(bytes, &problem);
    ASSERT_FALSE(foreign.empty()) << problem;
    // Without a real difference in the bytes, the comparisons below would prove nothing about
    // converting the byte order.
    EXPECT_NE(foreign, bytes);

    Module* same = nullptr;
    ASSERT_EQ(load(bytes, &same), status::ok);
    std::vector<std::string> sameOutput = runMain(same);
    Module* other = nullptr;
    seen.clear();
    // Both modules stay loaded for the comparison, hence the second name and the side-by-side
    // option.
    ASSERT_EQ(load(foreign, &other, image_option::sideBySide, u"OTHER"), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"top 100000 "}));
    ASSERT_EQ(other->codeSize, same->codeSize);
    ASSERT_EQ(other->dataSize, same->dataSize);
    // Code and data must agree byte for byte once loaded, so every multi-byte value has to be
    // turned on the way in. One missed field would show here even if the program still ran.
    EXPECT_EQ(std::memcmp(other->codeArea, same->codeArea, same->codeSize), 0);
    EXPECT_EQ(std::memcmp(other->dataArea, same->dataArea, same->dataSize), 0);
    // The symbol tables live in the module structure and not in its data area, so they need a
    // comparison of their own.
    EXPECT_EQ(std::memcmp(&other->procedureTable, &same->procedureTable, sizeof(SymbolTable)), 0);
    EXPECT_EQ(std::memcmp(&other->typeTable, &same->typeTable, sizeof(SymbolTable)), 0);
    EXPECT_EQ(runMain(other), sameOutput);
}

TEST_F(ImageTest, DamagedRecordsOfEitherByteOrderAreRefused) {
    std::vector<uint8_t> bytes = programImage();
    std::string problem;
    ImageParts foreign = ImageParts::parse(otherByteOrder(bytes, &problem));
    ASSERT_TRUE(problem.empty()) << problem;
    ImageParts same = ImageParts::parse(bytes);
    // The offset is looked up in the image of this byte order and used for both, since changing
    // the byte order leaves records where they are.
    uint16_t shape = findRecordOfKind(same.areas[5], RecordArrayShape);
    ASSERT_NE(shape, 0);

    struct Case {
        const char* what;
        bool otherOrder;
        // A plain function pointer: the lambdas capture nothing and receive the array shape's
        // offset as an argument, which some of them ignore.
        void (*damage)(ImageParts& parts, uint16_t shape);
    };
    // Damage is written in the image's own byte order. The dimension count 0x7FFF goes in as 7F FF
    // for the other order and as FF 7F for this one; likewise a kind's low byte is at offset 5 or
    // 4.
    const Case cases[] = {
        {"a kind-12 record", true, [](ImageParts& p, uint16_t) { p.areas[5][5] = 12, p.areas[5][4] = 0; }},
        {"a kind no table knows", false, [](ImageParts& p, uint16_t) { p.areas[5][4] = 99, p.areas[5][5] = 0; }},
        {"an array shape of 0x7FFF dimensions", true,
         [](ImageParts& p, uint16_t at) { p.areas[5][at + 4] = 0x7F, p.areas[5][at + 5] = 0xFF; }},
        {"an array shape of 0x7FFF dimensions", false,
         [](ImageParts& p, uint16_t at) { p.areas[5][at + 4] = 0xFF, p.areas[5][at + 5] = 0x7F; }},
        {"locals past their procedure's local area", false,
         [](ImageParts& p, uint16_t) {
             // Main is the program's only Sub, so the search finds its record. Its local area
             // becomes zero while its variables keep their offsets, which now lie beyond it.
             uint16_t main = findRecordOfKind(p.areas[5], RecordSub);
             p.areas[5][main + ProcedureLocalSize] = 0, p.areas[5][main + ProcedureLocalSize + 1] = 0;
         }},
        {"a procedure record running past the used size", false,
         [](ImageParts& p, uint16_t) {
             std::vector<uint8_t>& data = p.areas[5];
             // The new used size is taken before the bytes are appended, so the order matters:
             // after the insertion, size() + 4 would count them twice. The area then ends in a
             // procedure record of only four bytes.
             p.setHeaderWord(22, uint16_t(data.size() + 4));
             data.insert(data.end(), {RecordSub, 0, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        // Each case works on a fresh copy, so damage does not add up from one case to the next.
        ImageParts damaged = c.otherOrder ? foreign : same;
        c.damage(damaged, shape);
        EXPECT_EQ(refusal(damaged.write(c.otherOrder)), status::imageDamaged) << c.what;
    }
    // The undamaged parts, written back the same way, still load. The refusals above therefore
    // come from the damage and not from taking the image apart and joining it again.
    EXPECT_EQ(refusal(foreign.write(true)), status::ok);
}

TEST_F(ImageTest, HeadersAndRecordsThatCannotBeAnImageAreRefused) {
    std::vector<uint8_t> bytes = programImage();
    ImageParts parts = ImageParts::parse(bytes);
    // Applies one change to a copy of the parsed image and writes it out whole, so the records
    // around the header stay well formed.
    auto withHeader = [&](void (*change)(ImageParts&)) {
        ImageParts copy = parts;
        change(copy);
        return copy.write(false);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        ApiStatus expected;
    };
    // These four images are damaged in the bytes themselves, because the type and length of the
    // first record lie outside the header that withHeader can change.
    std::vector<uint8_t> firstData = bytes;
    firstData[0] = 5;
    std::vector<uint8_t> type32 = bytes;
    type32[0] = 32;
    std::vector<uint8_t> long4093 = bytes;
    // 0x0FFD is 4093, one more than the 4092 of a full piece with its offset.
    long4093[2] = 0xFD, long4093[3] = 0x0F;
    std::vector<uint8_t> shortHeader = bytes;
    // Only the low byte changes: 0x012C becomes 0x012B, 299 instead of 300.
    shortHeader[2] = 0x2B;
    // A saved header has 3, 0 and 20 in its bytes 4 to 6; changing any of them gives the version
    // status. The other cases, from the magic to sizes and offsets that contradict the contents,
    // count as damage.
    const Case cases[] = {
        {"version 2", withHeader([](ImageParts& p) { p.header[4] = 2; }), status::imageVersion},
        {"byte 6 of 21", withHeader([](ImageParts& p) { p.header[6] = 21; }), status::imageVersion},
        {"byte 5 of 1", withHeader([](ImageParts& p) { p.header[5] = 1; }), status::imageVersion},
        {"no magic", withHeader([](ImageParts& p) { p.header[1] = 'X'; }), status::imageDamaged},
        {"a first record of type 5", firstData, status::imageDamaged},
        {"a first record of type 32", type32, status::imageDamaged},
        {"a first record 4,093 bytes long", long4093, status::imageDamaged},
        {"a header of 299 bytes", shortHeader, status::imageDamaged},
        {"a code area above 65,280 bytes", withHeader([](ImageParts& p) { p.setHeaderWord(16, 65281); }),
         status::imageDamaged},
        {"an initializer that is no procedure", withHeader([](ImageParts& p) { p.setHeaderWord(26, 6); }),
         status::imageDamaged},
        {"an own name outside the names", withHeader([](ImageParts& p) { p.setHeaderWord(12, 0xFFF0); }),
         status::imageDamaged},
        {"a symbol table leading between records", withHeader([](ImageParts& p) { p.setHeaderWord(64, 5); }),
         status::imageDamaged},
        {"variables past their area", withHeader([](ImageParts& p) { p.setHeaderWord(18, 8); }), status::imageDamaged},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.image), c.expected) << c.what;

    // A code piece at 65,000 lies outside the code area its header gives.
    std::vector<uint8_t> piece = bytes;
    // Walks from record to record, 4 bytes of head plus the length each time, and keeps the last
    // one of type 4. Zero can mean "not found" because the first record is the header.
    size_t codeAt = 0;
    for (size_t at = 0; at + 4 <= piece.size(); at += 4u + (piece[at + 2] | piece[at + 3] << 8))
        if (piece[at] == 4) codeAt = at;
    ASSERT_NE(codeAt, 0u);
    // The piece's offset follows the record head; 65000 is 0xFDE8, stored as E8 FD.
    piece[codeAt + 4] = uint8_t(65000 & 0xFF), piece[codeAt + 5] = uint8_t(65000 >> 8);
    EXPECT_EQ(refusal(piece), status::imageDamaged);
}

TEST_F(ImageTest, ACodeAreaThatIsNoCodeIsRefused) {
    std::vector<uint8_t> bytes = programImage();
    ImageParts parts = ImageParts::parse(bytes);
    std::vector<uint8_t>& code = parts.areas[4];
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>& code);
    };
    // The last two cases put an opcode that needs operands into the area's final byte, so decoding
    // it would read past the end of the code.
    const Case cases[] = {
        {"an invalid opcode", [](std::vector<uint8_t>& c) { c[0] = 1; }},
        {"an opcode past the table", [](std::vector<uint8_t>& c) { c[0] = 230; }},
        {"a last instruction running past the end", [](std::vector<uint8_t>& c) { c.back() = opJump; }},
        {"a last built-in call without its sub-code", [](std::vector<uint8_t>& c) { c.back() = opBuiltin; }},
    };
    for (const Case& c : cases) {
        ImageParts damaged = parts;
        c.damage(damaged.areas[4]);
        EXPECT_EQ(refusal(damaged.write(false)), status::imageDamaged) << c.what;
    }
    // A jump out of the code: the first jump of the program aimed past its end.
    for (size_t at = 0; at < code.size(); at += instructionLength(code.data() + at)) {
        // The walk moves by whole instructions, so a byte that matches here is an opcode and not
        // part of an operand.
        if (code[at] == opJump || code[at] == opJumpIfFalse) {
            ImageParts damaged = parts;
            // The jump's operand becomes 0x7FFF, low byte first.
            damaged.areas[4][at + 1] = 0xFF, damaged.areas[4][at + 2] = 0x7F;
            EXPECT_EQ(refusal(damaged.write(false)), status::imageDamaged);
            // One jump is enough. Reaching the failure after the loop means that the program had
            // none and nothing was tested.
            return;
        }
    }
    ADD_FAILURE() << "the program has no jump";
}

TEST_F(ImageTest, CutAndDamagedImagesGiveAnImageStatusAndNoModule) {
    Module* module = compiled(u"SMALL", u"Sub Main\n  Print \"x\"\nEnd Sub\n");
    ASSERT_NE(module, nullptr);
    std::vector<uint8_t> bytes = save(module);
    ASSERT_EQ(ops().deleteModule(engine, module), status::ok);
    // Three bytes do not even hold the four-byte head of a record.
    EXPECT_EQ(refusal(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3)), status::imageShort);
    // Tries each shorter length, including cuts that fall exactly between two records. Even an
    // image that lacks only its four-byte end record has to be reported as short.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_EQ(refusal(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))), status::imageShort) << cut;
    // Whatever single byte changes, the load answers; a module that loads is a whole one.
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<uint8_t> changed = bytes;
        // XOR with a non-zero value alters the byte whatever it was, so no round repeats the
        // original image.
        changed[at] ^= 0x5A;
        Module* loaded = nullptr;
        ApiStatus status = load(changed, &loaded, image_option::sideBySide);
        if (status == status::ok) {
            ASSERT_NE(loaded, nullptr);
            // A change may hit something the loader accepts, such as a character of a text. That
            // module is deleted at once so that it does not remain for the next round.
            EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
        } else {
            EXPECT_EQ(loaded, nullptr);
        }
    }
    // With everything deleted, the list must begin with the global module again; a module left
    // behind by a failed load would show here.
    EXPECT_EQ(engine->allModules.first, engine->globalModule);
}

TEST_F(ImageTest, ALoadedNameIsRefusedKeptBesideOrReplacedWhenNotInUse) {
    std::vector<uint8_t> bytes = programImage();
    Module* first = nullptr;
    ASSERT_EQ(load(bytes, &first), status::ok);
    Module* second = nullptr;
    // The default options refuse the second load by name, while the side-by-side option below
    // accepts the same bytes and leaves both modules loaded.
    EXPECT_EQ(load(bytes, &second), status::moduleLoaded);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(load(bytes, &second, image_option::sideBySide), status::ok);
    EXPECT_NE(first, second);
    EXPECT_TRUE(isLoadedModule(engine, first));
    EXPECT_TRUE(isLoadedModule(engine, second));
    EXPECT_EQ(ops().deleteModule(engine, second), status::ok);

    // A module of that name in use is not replaced, and stays.
    Module* busy = emptyModule(u"BUSY");
    uint16_t wait = stoppingSub(busy);
    // The call stops midway and leaves BUSY with a suspended run, which is what makes it count as
    // in use.
    ASSERT_EQ(ops().callModuleProcedure(engine, busy, wait, 0, nullptr, 0), RunStopped);
    Module* replacing = nullptr;
    EXPECT_EQ(load(bytes, &replacing, image_option::replace, u"BUSY"), status::moduleInUse);
    EXPECT_EQ(replacing, nullptr);
    EXPECT_TRUE(isLoadedModule(engine, busy));
    // Finishing the run frees the module, so the same load that was just refused now succeeds.
    EXPECT_EQ(ops().resumeCurrentContext(engine), RunOk);
    ASSERT_EQ(load(bytes, &replacing, image_option::replace, u"BUSY"), status::ok);
    EXPECT_FALSE(isLoadedModule(engine, busy));
    // The name passed to the load wins over PROGRAM, the one stored in the image.
    EXPECT_EQ(textOf(replacing->name), "BUSY");
}

TEST_F(ImageTest, HostClassesAreCheckedBeforeAnyCodeRuns) {
    Module* module = compiled(u"CLASSY", u"Print \"ran\"\n");
    ASSERT_NE(module, nullptr);
    // A host-class record, as a module that used a host class holds one.
    uint16_t record = allocModuleRecord(module, 144, 3);
    setRecordWord(module, record, HeadKind, RecordHostClass);
    setRecordWord(module, record, HeadName, NoName);
    std::vector<uint8_t> bytes = save(module);
    ASSERT_EQ(ops().deleteModule(engine, module), status::ok);
    seen.clear();
    // The status names the class problem, not damage. The empty output below shows that the check
    // comes before the top-level Print.
    EXPECT_EQ(refusal(bytes), status::classVersion);
    EXPECT_TRUE(lines().empty());
}

TEST_F(ImageTest, AnImageHoldsNoRunTimeLinksAndKeepsThePublishedMark) {
    Module* module = compiled(u"LINKED", u"Sub Main\nEnd Sub\n");
    ASSERT_NE(module, nullptr);
    // A library record whose library is loaded, as a declared procedure's call leaves it.
    uint16_t library = allocModuleRecord(module, LibraryRecordSize, 3);
    setRecordWord(module, library, HeadKind, RecordLibrary);
    setRecordWord(module, library, LibraryName, NoName);
    // A made-up handle stands in for a loaded library. The save must write zero in its place but
    // leave the live record alone, because the module goes on using it.
    writeDword(module->dataArea + library + LibraryLoadedHandle, 0x5EED);
    publishModule(engine, module);
    std::vector<uint8_t> bytes = save(module);
    EXPECT_EQ(readDword(module->dataArea + library + LibraryLoadedHandle), 0x5EEDu);
    // Cleared before the module is deleted, so that the deletion does not meet a handle that
    // belongs to no library.
    writeDword(module->dataArea + library + LibraryLoadedHandle, 0);
    ImageParts parts = ImageParts::parse(bytes);
    EXPECT_EQ(readDword(parts.areas[5].data() + library + LibraryLoadedHandle), 0u);
    // Byte 7 of the header carries the published mark, and the loaded module must be published
    // again without a call to publishModule.
    EXPECT_EQ(parts.header[7], 2);
    ASSERT_EQ(ops().deleteModule(engine, module), status::ok);
    Module* loaded = nullptr;
    ASSERT_EQ(load(bytes, &loaded), status::ok);
    EXPECT_TRUE(isPublishedModule(engine, loaded));
    // A handle an image of elsewhere carried is never taken for one of this process.
    std::vector<uint8_t>& data = parts.areas[5];
    // Puts the handle into the image itself, so this time the load has to clear it. The offset
    // still fits because records keep their places.
    writeDword(data.data() + library + LibraryLoadedHandle, 0x5EED);
    Module* other = nullptr;
    ASSERT_EQ(load(parts.write(false), &other, image_option::sideBySide), status::ok);
    EXPECT_EQ(readDword(other->dataArea + library + LibraryLoadedHandle), 0u);
}

TEST_F(ImageTest, AnErrorInTheTopLevelCodeLeavesNoModule) {
    Module* module = compiled(u"FAILING", u"d = 0\nPrint 1 / d\n");
    ASSERT_NE(module, nullptr);
    std::vector<uint8_t> bytes = save(module);
    ASSERT_EQ(ops().deleteModule(engine, module), status::ok);
    // The image is sound and loads, but its top-level code divides by zero. The run's status comes
    // back instead of an image status, and refusal checks that no module is handed out.
    EXPECT_EQ(refusal(bytes), RunUntrappedError);
    EXPECT_EQ(count(RequestReportError), 1u);
    EXPECT_EQ(ops().findModuleByName(engine, u"FAILING", charset::engine), nullptr);
}

TEST_F(ImageTest, SavingRefusesWhatIsNoLoadedModuleAndReportsAShortWrite) {
    Module* module = compiled(u"SAVED", u"Sub Main\nEnd Sub\n");
    ASSERT_NE(module, nullptr);
    MemoryImage image;
    EXPECT_EQ(ops().saveModuleImageToStream(engine, nullptr, &MemoryImage::write, &image), status::badArgument);
    // The first record alone takes 304 bytes, a 4-byte head and a 300-byte header, so each of
    // these limits stops the writing before that record is complete.
    for (size_t limit : {size_t(0), size_t(3), size_t(4), size_t(200)}) {
        MemoryImage cut;
        cut.writeLimit = limit;
        EXPECT_EQ(ops().saveModuleImageToStream(engine, module, &MemoryImage::write, &cut), status::imageShort)
            << limit;
    }
}

TEST_F(ImageTest, AnImageSavedWithABreakpointLoadsWithPlainStatementMarkers) {
    Module* module = compiled(u"MARKED", u"Sub Main\n  Print 1\n  Print 2\nEnd Sub\n");
    ASSERT_NE(module, nullptr);
    std::vector<uint8_t> plain = save(module);
    ASSERT_EQ(ops().setBreakpoint(engine, 7, module, 3, 0), status::ok);
    std::vector<uint8_t> marked = save(module);
    // Setting a breakpoint changes a marker in the live code, yet the save has to give the same
    // bytes as before.
    EXPECT_EQ(marked, plain);
    // Even an image that carries a breakpoint marker loads with a plain one.
    ImageParts parts = ImageParts::parse(plain);
    std::vector<uint8_t>& code = parts.areas[4];
    size_t marker = 0;
    // Stepping by instruction length keeps operand bytes from being taken for markers; the last
    // statement marker found is the one used.
    for (size_t at = 0; at < code.size(); at += instructionLength(code.data() + at))
        if (code[at] == opStatement) marker = at;
    code[marker] = opStatementBreakpoint;
    Module* loaded = nullptr;
    ASSERT_EQ(load(parts.write(false), &loaded, image_option::sideBySide, u"LOADED"), status::ok);
    EXPECT_EQ(loaded->codeArea[marker], opStatement);
    // The word after the marker is the statement's line number. Setting a breakpoint on it must
    // work, which shows that the loaded marker is an ordinary one and not already taken.
    EXPECT_EQ(ops().setBreakpoint(engine, 8, loaded, readWord(loaded->codeArea + marker + 1), 0), status::ok);
}

TEST_F(ImageTest, AModuleLoadedWithoutItsTopLevelCodeRunsItAtItsFirstCall) {
    Module* module = compiled(u"LATER", u"Print \"top\"\nSub Main\n  Print \"main\"\nEnd Sub\n");
    ASSERT_NE(module, nullptr);
    std::vector<uint8_t> bytes = save(module);
    ASSERT_EQ(ops().deleteModule(engine, module), status::ok);
    MemoryImage image{bytes};
    Module* loaded = nullptr;
    seen.clear();
    // Calls loadImage directly because its last argument, false, holds back the top-level code;
    // the loads through the operation table in the tests above run it.
    ASSERT_EQ(loadImage(engine, &MemoryImage::read, &image, 0, 0, nullptr, &loaded, false), status::ok);
    EXPECT_TRUE(lines().empty());
    // The first call runs the pending top-level code before Main, so both lines come from a single
    // call.
    EXPECT_EQ(runMain(loaded), (std::vector<std::string>{"top", "main"}));
}

std::filesystem::path repository() {
    // Four steps up from this source file: engine, script, tests and then the root. Moving the
    // file to another depth breaks the path.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

// A file that cannot be opened gives an empty vector and no error, so the caller notices only when
// it uses the bytes.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every example, through an image of each byte order, to the same code and records; the fuzz
// seeds are such images and load as they are.
TEST_F(ImageTest, TheExamplesLoadFromImagesOfBothByteOrders) {
    vkhost::WordTally sampleClass;  // vkrun's sample host class, which an example names
    // Has to be defined before the first compile, since an example that names the class needs it
    // then and again at each load.
    ASSERT_TRUE(sampleClass.define(engine));
    int examples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(repository() / "examples")) {
        if (entry.path().extension() != ".vks") continue;
        ++examples;
        std::vector<uint8_t> text = fileBytes(entry.path());
        // Each byte becomes one 16-bit character without any decoding.
        std::u16string source(text.begin(), text.end());
        Module* module = compiled(u"EXAMPLE", source.c_str());
        ASSERT_NE(module, nullptr) << entry.path();
        std::vector<uint8_t> bytes = save(module);
        std::string problem;
        std::vector<uint8_t> foreign = otherByteOrder(bytes, &problem);
        ASSERT_FALSE(foreign.empty()) << entry.path() << ": " << problem;
        // Both images are compared with the compiled module, which stays loaded meanwhile; hence
        // the separate name and the side-by-side option. The top-level code is held back so that
        // it cannot alter the data before the comparison.
        for (const std::vector<uint8_t>* image : {&bytes, &foreign}) {
            MemoryImage stream{*image};
            Module* loaded = nullptr;
            ASSERT_EQ(
                loadImage(engine, &MemoryImage::read, &stream, 0, image_option::sideBySide, u"LOADED", &loaded, false),
                status::ok)
                << entry.path();
            ASSERT_EQ(loaded->codeSize, module->codeSize);
            EXPECT_EQ(std::memcmp(loaded->codeArea, module->codeArea, module->codeSize), 0) << entry.path();
            ASSERT_EQ(loaded->dataSize, module->dataSize);
            EXPECT_EQ(std::memcmp(loaded->dataArea, module->dataArea, module->dataSize), 0) << entry.path();
            EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
        }
        // Frees the name EXAMPLE for the next file in the loop.
        EXPECT_EQ(ops().deleteModule(engine, module), status::ok);
    }
    // An empty or misplaced directory would otherwise pass without testing anything.
    EXPECT_GT(examples, 0);
    // The seeds are images of examples in both byte orders; examples added later need not have one.
    int seeds = 0, otherOrder = 0;
    for (const auto& entry : std::filesystem::directory_iterator(repository() / "fuzz" / "corpus" / "module_image")) {
        ++seeds;
        // The file name alone tells the byte order; the comparison adds 1 for each seed of the
        // other order.
        otherOrder += entry.path().filename().string().find("-other-order") != std::string::npos;
        MemoryImage stream{fileBytes(entry.path())};
        Module* loaded = nullptr;
        EXPECT_EQ(loadImage(engine, &MemoryImage::read, &stream, 0, image_option::sideBySide, nullptr, &loaded, false),
                  status::ok)
            << entry.path();
        if (loaded) EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
    }
    EXPECT_GT(otherOrder, 0);
    // More seeds than those of the other order means that at least one is in this machine's order,
    // so both kinds were loaded.
    EXPECT_GT(seeds, otherOrder);
}

}  // namespace
}  // namespace vkscript::testing
