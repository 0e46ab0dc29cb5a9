// Numbered files as scripts use them, compiled and run on the reference host's file service in a
// scratch folder: the bytes written, what reads back, and the error each refusal raises.
#include "engine/script_file_fixture.h"
#include "runtime/file_table.h"

namespace vkscript::testing {
namespace {

// One script and what it must leave behind. Output and error are both compared in each row, so a
// row that ends in an error also states what was printed before it. The last two fields may be
// left out, and then no file is looked at.
struct FileCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // It is placed between Sub Main and End Sub, so a row cannot declare procedures or types of
    // its own; the one record type it can use is Person, which runMain puts in front.
    const char* body;            // the body of Sub Main; @ stands for the scratch folder
    // A script may print the bar itself. In InputFieldsIntoVariants the first three bars come from
    // the Print statement and only the last one ends the line. Characters inside a line are kept
    // as they are: InputCharsAndBytes reads the file's own CR and LF as two characters and prints
    // them, giving "\r\n|".
    const char* output;          // the lines printed, each ended by '|'
    uint16_t error;              // the run-time error that ends the run, or 0
    // Set together with bytes, because the check compares the two as soon as file is given.
    const char* file = nullptr;  // a file of the folder whose bytes are checked, as hex
    // Print writes one byte a character ("ab" is 61 62), while Put writes text with two, low byte
    // first. In a random file a two-byte length comes before it: "abc" is 06 00 and then six
    // bytes. In a binary file there is no length, so the position after it is 1 + 6 = 7, and Get
    // reads as many characters as the variable already holds: none into "", two into "..".
    const char* bytes = nullptr;
};

// GoogleTest prints a failing parameter with this; without it the row would appear as raw bytes.
// It must stay in the namespace of FileCase to be found.
std::ostream& operator<<(std::ostream& out, const FileCase& c) { return out << c.name; }

// ScriptFileTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FileStatementTest : public ScriptFileTest, public ::testing::WithParamInterface<FileCase> {
protected:
    FileStatementTest() : ScriptFileTest("file_statements-") {}

    // Compiles and runs Sub Main with the record type the cases use.
    uint16_t runMain(const std::string& body) {
        // The base call needs its qualifier, since this method hides the one of the same name that
        // takes a module name and a whole source. The fixed three-character code is what pads "X"
        // to "X  " in RecordsRoundTrip, and the name alone, seven characters or 14 bytes for
        // "Annabel", is already too long for a record of 8.
        return ScriptFileTest::runMain(
            u"Files", "Type Person\n  name As String\n  age As Integer\n  code As String * 3\nEnd Type\nSub Main\n" +
                          body + "\nEnd Sub\n");
    }
};

TEST_P(FileStatementTest, WritesReadsAndRefusesAsTheLanguageSays) {
    const FileCase& c = GetParam();
    // Without the folder each later check would fail for a reason that has nothing to do with the
    // row, so the test stops here.
    ASSERT_TRUE(folder.made());
    EXPECT_EQ(runMain(c.body), c.error);
    EXPECT_EQ(output(), c.output);
    // Rows that end in an error use this too. OutputWhileOpenForInputTruncatesNothing expects
    // error 55 and still finds 6B 0D 0A, so the refusal came before the file was emptied.
    if (c.file) {
        EXPECT_EQ(hexOf(c.file), c.bytes);
    }
    // Whatever happened, no file stays open after the run ends by an error.
    if (c.error) {
        // Asked only after an error, because several rows that succeed, such as
        // LineInputReadsEachLineAndTheLastWithoutLineEnd, end with a file still open.
        EXPECT_EQ(host.files.openHandles(), 0u);
    }
}

// Numbers worth tracing: with a width of 3, "cd" after "ab" would reach column 4, so it starts a
// new line. "hello" and its line end make LOF 7, and Seek 3 leaves "llo". Record 2 of 128 bytes
// starts after byte 128, so a two-byte Integer there makes LOF 130. "abc" with its length takes 8
// bytes and does not fit Len = 4. File numbers run from 1 to 255, hence error 98 for 0 and 256,
// and 51 once all are open. Doubling "a" nine times makes a name of 512 characters.
const FileCase Cases[] = {
    // Text output and input.
    {"PrintAndWriteEndLinesWithCrLf",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"x\"; 5\nWrite #1, \"a\", 1, 2.5\nClose #1", "", 0, "a.txt",
     "78 20 35 20 0D 0A 22 61 22 2C 31 2C 32 2E 35 0D 0A"},
    {"PrintEndingWithASeparatorGoesOnTheSameLine",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"a\";\nPrint #1, \"b\"\nClose", "", 0, "a.txt", "61 62 0D 0A"},
    {"WidthBreaksLines", "Open \"@/a.txt\" For Output As #1\nWidth #1, 3\nPrint #1, \"ab\"; \"cd\"\nClose", "", 0,
     "a.txt", "61 62 0D 0A 63 64 0D 0A"},
    {"ZoneStaysOnTheLineWhereTheColumnFits",
     "Open \"@/a.txt\" For Output As #1\nWidth #1, 20\nPrint #1, \"a\", \"b\"\nClose", "", 0, "a.txt",
     "61 20 20 20 20 20 20 20 20 20 20 20 20 62 0D 0A"},
    {"LineInputReadsEachLineAndTheLastWithoutLineEnd",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"one\"\nPrint #1, \"two\";\nClose\n"
     "Open \"@/a.txt\" For Input As #1\nDo While Not EOF(1)\nLine Input #1, s$\nPrint \"[\" & s$ & \"]\"\nLoop",
     "[one]|[two]|", 0},
    {"LineInputOfAnEmptyFileIsPastTheEnd",
     "Open \"@/e.txt\" For Output As #1\nClose\nOpen \"@/e.txt\" For Input As #1\nLine Input #1, s$", "", 62},
    {"InputFieldsIntoVariants",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"12.5,\"\"a,b\"\",#2020-01-02#, word\"\nClose\n"
     "Open \"@/a.txt\" For Input As #1\nInput #1, a, b, c, d\nPrint a; \"|\"; b; \"|\"; c; \"|\"; d",
     " 12.5 |a,b|2020-01-02|word|", 0},
    {"InputFieldsIntoTypedVariables",
     "Dim n As Integer, t As String\nOpen \"@/a.txt\" For Output As #1\nPrint #1, \"7 x, next\"\nClose\n"
     "Open \"@/a.txt\" For Input As #1\nInput #1, n, t\nPrint n; \"[\"; t; \"]\"",
     " 7 [x]|", 0},
    {"InputEndsTheLastFieldAtTheEndOfData",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"3\";\nClose\nOpen \"@/a.txt\" For Input As #1\nInput #1, n\n"
     "Print n\nInput #1, m",
     " 3 |", 62},
    {"InputCharsAndBytes",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"abcdef\"\nClose\nOpen \"@/a.txt\" For Input As #1\n"
     "Print Input$(2, #1); \"-\"; Input(2, 1)\nb = InputB(2, #1)\nPrint Input$(2, #1)\nPrint Input$(9, #1)",
     "ab-cd|\r\n|", 62},
    // Positions and state.
    {"EofLofLocAndSeek",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"hello\"\nClose\nOpen \"@/a.txt\" For Input As #1\n"
     "Print CInt(EOF(1)); LOF(1); Loc(1); Seek(1)\nSeek #1, 3\nLine Input #1, s$\nPrint s$; CInt(EOF(1))",
     " 0  7  0  1 |llo-1 |", 0},
    {"FileAttrGivesModeCodes",
     "Open \"@/r\" For Random As #1\nOpen \"@/b\" For Binary As #2\nOpen \"@/o\" For Output As #3\n"
     "Open \"@/p\" For Append As #4\nOpen \"@/o2\" For Output As #5\nClose #5\nOpen \"@/o2\" For Input As #5\n"
     "Print FileAttr(1, 1); FileAttr(2, 1); FileAttr(5, 1); FileAttr(3, 1); FileAttr(4, 1)",
     " 4  32  1  2  8 |", 0},
    {"FileAttrOfAnythingElse", "Open \"@/r\" For Random As #1\nx = FileAttr(1, 3)", "", 104},
    {"FreeFileGivesTheLowestFreeNumber",
     "Open \"@/a\" For Random As #1\nOpen \"@/b\" For Random As #3\nPrint FreeFile\nClose #1\nPrint FreeFile",
     " 2 | 1 |", 0},
    {"AppendWritesAtTheEnd",
     "Open \"@/a.txt\" For Output As #1\nPrint #1, \"a\"\nClose\nOpen \"@/a.txt\" For Append As #1\n"
     "Print #1, \"b\"\nClose",
     "", 0, "a.txt", "61 0D 0A 62 0D 0A"},
    {"RandomWithoutLenHas128ByteRecords",
     "Open \"@/r\" For Random As #1\nPut #1, 2, x%\nPrint LOF(1); Loc(1)\nOpen \"@/i\" For Output As #2\n"
     "Print #2, \"q\"\nClose #2\nOpen \"@/i\" For Input As #2\nLine Input #2, s$\nPrint Loc(2)",
     " 130  2 | 0 |", 0},
    // Binary records.
    {"VariantIntegerIsItsTagAndValue", "Open \"@/b\" For Binary As #1\nv = 7\nPut #1, 1, v\nClose", "", 0, "b",
     "02 00 07 00"},
    {"TextInARandomRecordIsCounted",
     "Open \"@/r\" For Random As #1 Len = 16\ns$ = \"abc\"\nPut #1, 1, s$\nPrint Seek(1)\nClose", " 2 |", 0, "r",
     "06 00 61 00 62 00 63 00"},
    {"TextAtTheTopOfABinaryFileIsNotCounted",
     "Open \"@/b\" For Binary As #1\ns$ = \"abc\"\nPut #1, 1, s$\nPrint Seek(1)\nClose", " 7 |", 0, "b",
     "61 00 62 00 63 00"},
    {"GetIntoAnEmptyStringReadsNothing",
     "Open \"@/b\" For Binary As #1\ns$ = \"abc\"\nPut #1, 1, s$\nt$ = \"\"\nGet #1, 1, t$\nPrint \"[\"; t$; \"]\"; "
     "Seek(1)\nu$ = \"..\"\nGet #1, 1, u$\nPrint u$",
     "[] 1 |ab|", 0},
    {"PutWithoutPositionInsideARecordWritesThatRecord",
     "Open \"@/r\" For Random As #1 Len = 4\nFor i% = 1 To 3\nPut #1, i%, i%\nNext\nSeek #1, 3\n"
     "Dim b As Integer\nGet #1, , b\nPrint b; Seek(1)\nx% = 9\nPut #1, 3, x%\nGet #1, 3, b\nPrint b; Seek(1)",
     " 3  4 | 9  4 |", 0},
    {"RecordsRoundTrip",
     "Dim p As Person, q As Person\nOpen \"@/r\" For Random As #1 Len = 40\np.name = \"Ann\"\np.age = 30\n"
     "p.code = \"X\"\nPut #1, 2, p\nGet #1, 2, q\nPrint q.name; q.age; \"[\"; q.code; \"]\"",
     "Ann 30 [X  ]|", 0},
    {"ARecordLongerThanTheRecordLength",
     "Dim p As Person\nOpen \"@/r\" For Random As #1 Len = 8\np.name = \"Annabel\"\nPut #1, 1, p", "", 59},
    {"AStringLongerThanTheRecordLength", "Open \"@/r\" For Random As #1 Len = 4\ns$ = \"abc\"\nPut #1, 1, s$", "", 59},
    // File names and folders.
    {"DirListsMatchesThenEndsOnceThenRefuses",
     "Open \"@/a.dat\" For Output As #1\nOpen \"@/b.dat\" For Output As #2\nClose\nPrint Dir(\"@/*.dat\")\n"
     "Print Dir\nPrint \"[\"; Dir; \"]\"\nx = Dir",
     "a.dat|b.dat|[]|", 5},
    {"DirWithoutAPatternBeforeAnySearch", "x = Dir()", "", 5},
    {"FolderAndFileOperations",
     "MkDir \"@/sub\"\nOpen \"@/sub/f\" For Output As #1\nPrint #1, \"abc\"\nClose\nFileCopy \"@/sub/f\", \"@/g\"\n"
     "Print FileLen(\"@/g\"); GetAttr(\"@/sub\")\nName \"@/g\" As \"@/h\"\nKill \"@/sub/f\"\nRmDir \"@/sub\"\n"
     "Print FileLen(\"@/h\")",
     " 5  16 | 5 |", 0},
    {"FileCopyOntoItselfIsRefusedAndKeepsTheFile",
     "Open \"@/f\" For Output As #1\nPrint #1, \"abc\"\nClose\nFileCopy \"@/f\", \"@/f\"", "", 70, "f",
     "61 62 63 0D 0A"},
    {"ChDriveOfANonLetter", "ChDrive \"1\"", "", 5},
    // Refusals.
    {"NumberZero", "Open \"@/a\" For Output As #0", "", 98},
    {"Number256", "Open \"@/a\" For Output As #256", "", 98},
    {"CloseOfAnyOtherNumberDoesNothing", "Close #300\nPrint \"ok\"", "ok|", 0},
    {"NumberInUse", "Open \"@/a\" For Output As #1\nOpen \"@/b\" For Output As #1", "", 55},
    {"SecondOpenForInputWorks",
     "Open \"@/a\" For Output As #1\nClose\nOpen \"@/a\" For Input As #1\nOpen \"@/a\" For Input As #2\nPrint \"ok\"",
     "ok|", 0},
    {"OutputWhileOpenForInputTruncatesNothing",
     "Open \"@/a\" For Output As #1\nPrint #1, \"k\"\nClose\nOpen \"@/a\" For Input As #1\n"
     "Open \"@/a\" For Output As #2",
     "", 55, "a", "6B 0D 0A"},
    {"ModeAndAccessDoNotMatch", "Open \"@/a\" For Input Access Write As #1", "", 100},
    {"HostCannotOpen", "Open \"@/none/a\" For Input As #1", "", 101},
    {"RecordLengthZero", "Open \"@/a\" For Random As #1 Len = 0", "", 5},
    {"PrintToAnInputFile", "Open \"@/a\" For Output As #1\nClose\nOpen \"@/a\" For Input As #1\nPrint #1, 1", "", 54},
    {"PrintToABinaryFile", "Open \"@/a\" For Binary As #1\nPrint #1, 1", "", 102},
    {"GetFromAnOutputFile", "Open \"@/a\" For Output As #1\nGet #1, 1, x", "", 102},
    {"GetWithoutReadAccess", "Open \"@/a\" For Binary Access Write As #1\nGet #1, 1, x", "", 75},
    {"SeekToZero", "Open \"@/a\" For Binary As #1\nSeek #1, 0", "", 63},
    {"PutAtRecordZero", "Open \"@/a\" For Binary As #1\nPut #1, 0, x", "", 63},
    {"LockRangeBackwards", "Open \"@/a\" For Binary As #1\nLock #1, 5 To 2", "", 63},
    {"NotOpen", "x = EOF(3)", "", 99},
    {"WidthOutOfRange", "Open \"@/a\" For Output As #1\nWidth #1, 256", "", 5},
    {"InputCountOutOfRange", "Open \"@/a\" For Output As #1\nClose\nOpen \"@/a\" For Input As #1\nx = Input$(-1, #1)",
     "", 5},
    {"FreeFileWithAllOpen", "For i% = 1 To 255\nOpen \"@/f\" & i% For Output As #i%\nNext\nx = FreeFile", "", 51},
    {"KillOfAnOpenFile", "Open \"@/a\" For Output As #1\nKill \"@/a\"", "", 55},
    {"KillOfAMissingFile", "Kill \"@/missing\"", "", 75},
    {"NameOfAMissingFile", "Name \"@/missing\" As \"@/other\"", "", 53},
    {"GetAttrOfAMissingFile", "x = GetAttr(\"@/missing\")", "", 53},
    {"FileLenOfAFolder", "MkDir \"@/d\"\nx = FileLen(\"@/d\")", "", 53},
    {"ChDirToAMissingFolder", "ChDir \"@/missing\"", "", 76},
    {"MkDirOfAnExistingFolder", "MkDir \"@/d\"\nMkDir \"@/d\"", "", 75},
    {"RmDirOfAMissingFolder", "RmDir \"@/missing\"", "", 76},
    {"FileCopyOfAMissingFile", "FileCopy \"@/missing\", \"@/b\"", "", 53},
    {"SetAttrOfAMissingFile", "SetAttr \"@/missing\", 1", "", 53},
    {"NameOntoAnExistingFile",
     "Open \"@/a\" For Output As #1\nOpen \"@/b\" For Output As #2\nClose\nName \"@/a\" As \"@/b\"", "", 55},
    {"DirAttributesWithoutAPattern", "x = Dir(, 2)", "", 5},
    {"ANameTooLongIsRefusedNotCut",
     "n$ = \"a\"\nFor i% = 1 To 9\nn$ = n$ & n$\nNext\nOpen \"@/\" & n$ For Output As #1", "", 52},
};

INSTANTIATE_TEST_SUITE_P(Scripts, FileStatementTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vkscript::testing
