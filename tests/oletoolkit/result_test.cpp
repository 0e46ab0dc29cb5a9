// The result word, the toolkit's error texts and the first-failure record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "oletoolkit/control.h"
#include "oletoolkit/error_text.h"
#include "oletoolkit/omx_result.h"
#include "platform/result_codes.h"

namespace {

// Tests the result word, the texts made from result codes and the record of the first failure. A
// result word is a COM code with a category in bits 20 to 22; fromCall and omxFailure put it in,
// and forCom takes it out again. The texts are looked up by the plain COM code, and a control
// remembers only the first failing code it is given.
TEST(OmxResult, CategoryIsOredInAndTheSignDecides) {
    EXPECT_EQ(OMXRESULT::fromCall(S_OK).word(), 0x00100000u);
    EXPECT_EQ(OMXRESULT::fromCall(S_FALSE).word(), 0x00100001u);
    EXPECT_EQ(OMXRESULT::fromCall(E_FAIL).word(), 0x80204005u);
    EXPECT_EQ(OMXRESULT::fromCall(E_FAIL, OmxCategory::embedding).word(), 0x80404005u);
    EXPECT_EQ(omxFailure(OMX_E_SHUTDOWNNOTOK).word(), 0x80290004u);
    // A failure of category 1 is still a failure; a success of category 2 still a success.
    EXPECT_TRUE(OMXRESULT(0x80104005).failed());
    EXPECT_TRUE(OMX_S_UNCHECKED.succeeded());
    EXPECT_EQ(OMXRESULT(0x8077000E).category(), 7u);
}

// Clearing the category gives back the code that went in: 0x80204005 becomes 0x80004005. The
// toolkit's own codes keep their facility.
TEST(OmxResult, ComFaceMasksTheCategory) {
    EXPECT_EQ(OMX_S_OK.forCom(), S_OK);
    EXPECT_EQ(OMX_S_FALSE.forCom(), S_FALSE);
    EXPECT_EQ(omxFailure(OMX_E_SHUTDOWNNOTOK).forCom(), OMX_E_SHUTDOWNNOTOK);
    EXPECT_EQ(OMXRESULT(0x80204005).forCom(), E_FAIL);
}

struct TextCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* label;
    uint32_t code;
    const char* text;
};

// Found by gtest through the argument's type; without it, failure messages would show the struct
// as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class ErrorText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorText, GivesTheFormForTheCode) {
    EXPECT_EQ(std::string(GetErrorText(static_cast<HRESULT>(GetParam().code))), GetParam().text);
}

// Goes from exact texts to ranges to the bare facility. A range text gives the distance from the
// range's start: 0x1EA lies 0xa = 10 after 0x1E0. The sign counts too, as 0x0009000A has a text
// and 0x8009000A has none. A word that still has its category matches nothing, so it needs forCom
// first.
const TextCase kTexts[] = {
    {"SOk", 0x00000000, "S_OK"},
    {"EFail", 0x80004005, "E_FAIL (unspecified error)"},
    {"ClassDiffKeepsTrailingBlank", 0x80040008, "OLE_E_CLASSDIFF (linked object's source class has changed )"},
    {"ToolkitCode", 0x80090004, "OMX_E_SHUTDOWNNOTOK (Shutdown is not possible at this time)"},
    {"ToolkitSuccessCode", 0x0009000A, "OMX_E_LOADEDUSERLANGUAGE (Cannot find resource DLL in User's language)"},
    {"ToolkitCodeWithoutText", 0x80090016, "Error, facility Unknown, code 0x80090016"},
    {"NoSuchToolkitFailure", 0x8009000A, "Error, facility Unknown, code 0x8009000a"},
    {"GenericOleRange", 0x80040012, "code 0x80040012 -> Error, Generic OLE code 0x12=18. (see ole2.h)"},
    {"SuccessFormOfRange", 0x00040100,
     "code 0x40100 -> Success, DRAGDROP code 0x0=0. Interfaces=IDropSource/IDropTarget; see ole2.h"},
    {"MonikerRange", 0x800401EA,
     "code 0x800401ea -> Error, MK code 0xa=10. Interfaces=IMoniker,IBindCtx,IRunningObjectTable,    "
     "IParseDisplayName,IOleContainer,IOleItermContainer,IOleLink;    see moniker.h"},
    {"RangeWithoutText", 0x80040165, "Error, facility Unknown, code 0x80040165"},
    {"WordStillCarryingCategory", 0x80204005, "Error, facility Unknown, code 0x80204005"},
    {"StorageFacility", 0x80030002, "Error, facility STORAGE, code 0x80030002"},
    {"Win32Facility", 0x80070002, "Error, facility WIN32, code 0x80070002"},
    {"ControlFacilitySuccess", 0x000A0001, "Success, facility CONTROL, code 0xa0001"},
};

INSTANTIATE_TEST_SUITE_P(Forms, ErrorText, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// The returned pointer is good only until the next call; a caller that needs the text longer has
// to copy it.
TEST(ErrorText, OneBufferOverwrittenByEachCall) {
    const char* first = GetErrorText(S_OK);
    const char* second = GetErrorText(E_FAIL);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "E_FAIL (unspecified error)");
}

TEST(FailureRecord, KeepsOnlyTheFirstFailure) {
    COmxControl control;
    // S_FALSE is a success code, so nothing is recorded.
    control.RecordError(S_FALSE, "OleRun");
    EXPECT_EQ(control.failedCode, 0);
    EXPECT_EQ(control.failedFunction, nullptr);

    // Static, because the record keeps the address and not a copy, as the comparison of pointers
    // below shows.
    static const IID someInterface = makeOleGuid(0x0000000B);
    // With an interface the name is recorded as a method, without one as a function. The second
    // failure must therefore leave failedFunction null, and the later success must not clear the
    // record.
    control.RecordError(E_FAIL, "CreateStream", &someInterface);
    control.RecordError(E_OUTOFMEMORY, "CoRegisterMessageFilter");
    control.RecordError(S_OK, "QueryInterface", &someInterface);
    EXPECT_EQ(control.failedCode, E_FAIL);
    EXPECT_STREQ(control.failedMethod, "CreateStream");
    EXPECT_EQ(control.failedInterface, &someInterface);
    EXPECT_EQ(control.failedFunction, nullptr);
}

}  // namespace
