// Host classes served from an outside library: the class callback bound by entry name or by
// ordinal when the first object is made, methods of the class's library called as outside
// procedures, and the errors of a library that does not load or lacks the entry.
#include <cstring>
#include <string>

#include "compiler/codegen_fixture.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "platform/modules.h"
#include "support/host_class_setup.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

const std::string library = VK_OUTSIDE_TEST_LIBRARY;

constexpr GUID nullId{};
// Each case its own class: Counter1, Counter2, ... under identifiers that differ in the last byte.
constexpr GUID counterId(uint8_t n) { return GUID{0x71112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, n}}; }

const uint32_t twiceTypes[] = {2, 0x0802};  // Long counterTwice(ByVal Long)
const uint32_t longResult[] = {2};
constexpr uint16_t InLibrary = 1;  // method kind 1: the class's library, calling form 0
const HostMethodDescription counterMethods[] = {
    {u"counterTwice", 0, twiceTypes, nullptr, 1, InLibrary, 0, 0},  // by its own name
    {u"Numbered", 7, longResult, nullptr, 0, InLibrary, 0, 0},      // by ordinal 7
};

class LibraryHostClassTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        handle = LoadLibraryA(library.c_str());
        ASSERT_NE(handle, nullptr);
        reinterpret_cast<void (*)()>(GetProcAddress(handle, "counterReset"))();
        classMessages = reinterpret_cast<uint32_t (*)()>(GetProcAddress(handle, "counterClassMessages"));
        objectMessages = reinterpret_cast<uint32_t (*)()>(GetProcAddress(handle, "counterObjectMessages"));
        // Requests the host itself answers: a class message here means the library was not used.
        answer = [this](int32_t request, uintptr_t, void*) -> uint16_t {
            if (request >= 257 && request <= 280) ++hostClassMessages;
            return 0;
        };
    }
    void TearDown() override {
        CodegenTest::TearDown();
        FreeLibrary(handle);
    }

    ApiStatus defineCounter(uint8_t n, const std::string& libraryName, const char16_t* entry, uint16_t ordinal) {
        ids[n] = counterId(n);
        const GUID* identifiers[] = {&ids[n], &nullId};
        names[n] = u"Counter" + std::u16string(1, char16_t(u'0' + n));
        HostClassDescription d = hostClassNamed(names[n].c_str(), 0, 1);
        d.methodCount = 2;
        d.methods = counterMethods;
        return ops().defineHostClass(engine, charset::engine, libraryName.c_str(), entry, ordinal, identifiers, &d,
                                     0x66, nullptr);
    }
    // The library's file name alone: it is loaded already, so the loader finds it.
    static std::string fileName() { return library.substr(library.find_last_of('/') + 1); }

    // Makes an object of class Counter<n> and runs `use` on it in Main: the output or error.
    std::string runWith(uint8_t n, const std::string& use) {
        std::string cls = "Counter" + std::to_string(n);
        seen.clear();
        diagnostics.clear();
        return runProgram("Sub Main\n  Dim c As " + cls + "\n  Set c = New " + cls + "\n" + use + "\nEnd Sub\n", {},
                          compile_option::replace);
    }

    HMODULE handle = nullptr;
    uint32_t (*classMessages)() = nullptr;
    uint32_t (*objectMessages)() = nullptr;
    uint32_t hostClassMessages = 0;
    GUID ids[10]{};
    std::u16string names[10];
};

// The callback found by its entry name or by its ordinal makes the objects; the host is never
// asked about the class; the methods run in the library, by name as written and by ordinal.
TEST_F(LibraryHostClassTest, CallbackAndMethodsComeFromTheLibrary) {
    struct Case {
        const char* what;
        uint8_t n;
        const char16_t* entry;
        uint16_t ordinal;
    } cases[] = {{"by entry name", 1, u"counterClass", 0}, {"by ordinal", 2, nullptr, 9}};
    uint32_t creates = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(defineCounter(c.n, fileName(), c.entry, c.ordinal), status::ok);
        uint32_t objectBefore = objectMessages();
        EXPECT_EQ(runWith(c.n, "  Print c.counterTwice(21); c.Numbered()"), " 42  4242 \n");
        EXPECT_EQ(classMessages(), ++creates) << "one Create from the library's callback";
        EXPECT_GT(objectMessages(), objectBefore) << "the object's own handler is told of its end";
        EXPECT_EQ(hostClassMessages, 0u);
        EXPECT_NE(ops().hostClassCallback(engine, &ids[c.n]), 0u);
        EXPECT_NE(ops().hostClassCallback(engine, &ids[c.n]), 1u) << "not served by the host";
    }
}

// The method record keeps its flags apart from the entry name a by-name method binds with.
TEST_F(LibraryHostClassTest, MethodRecordsKeepTheirEntryName) {
    ASSERT_EQ(defineCounter(1, fileName(), u"counterClass", 0), status::ok);
    Module* module = engine->definitionsModule;
    ASSERT_NE(module, nullptr);
    uint16_t classRecord = module->hostClassList;
    ASSERT_NE(classRecord, 0);
    SymbolTable* table = reinterpret_cast<SymbolTable*>(module->dataArea + classRecord + HostClassMembers);
    int methods = 0;
    for (uint16_t at = table->first; at; at = recordWord(module, at, HeadNextInList)) {
        ASSERT_EQ(recordKind(module, at), RecordHostClassMethod);
        ++methods;
        EXPECT_EQ(recordWord(module, at, HostMethodFlags) & HostMethodObject, 0) << "a library method";
        if (recordWord(module, at, DeclaredFlags) & DeclaredByOrdinal) {
            EXPECT_EQ(readDword(module->dataArea + at + DeclaredValue), 7u);
        } else {
            uint16_t name = recordWord(module, at, DeclaredEntryName);
            ASSERT_NE(name, 0);
            EXPECT_EQ(std::u16string(nameText(&module->nameTable, name), nameLength(&module->nameTable, name)),
                      u"counterTwice");
        }
    }
    EXPECT_EQ(methods, 2);
}

// A library that gives no callback leaves the class to the host: this host does not serve it, so
// the creation message fails.
TEST_F(LibraryHostClassTest, ALibraryWithoutTheCallbackLeavesTheClassToTheHost) {
    struct Case {
        const char* what;
        uint8_t n;
        std::string libraryName;
        const char16_t* entry;
        uint16_t ordinal;
    } cases[] = {
        {"a library that does not load", 3, "no_such_library.so", u"counterClass", 0},
        {"no entry of that name", 4, fileName(), u"noSuchClassEntry", 0},
        {"no entry of that ordinal", 5, fileName(), nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(defineCounter(c.n, c.libraryName, c.entry, c.ordinal), status::ok);
        uint32_t asked = hostClassMessages;
        EXPECT_EQ(runWith(c.n, "  Print \"made\""), "error 217 at line 3\n");
        EXPECT_EQ(hostClassMessages, asked + 1) << "the host is asked in the library's place";
        EXPECT_EQ(ops().hostClassCallback(engine, &ids[c.n]), 1u) << "the host's callback is bound";
    }
    EXPECT_EQ(classMessages(), 0u) << "the library is never called";
}

}  // namespace
}  // namespace vkscript::testing
