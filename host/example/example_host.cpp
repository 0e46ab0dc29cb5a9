// An example host, written as an application developer would write one: it sees only the public
// include tree (vkscript.h and the reference host's vkhost/ headers) and links libvkscript, the
// reference host's services (libvkhost) and libvkplatform. It compiles a module from a string,
// calls a procedure with arguments, routes Print to stdout, reports compile and run-time errors
// with their lines, stops a runaway loop, and destroys the engine with nothing left allocated.
// Exit status 0 when every step went as this host expects.
#include <chrono>
#include <cstdio>
#include <string>

#include "vkhost/reference_host.h"
#include "vkscript.h"

namespace {

using vkscript::ApiStatus;
using vkscript::Engine;
using vkscript::Module;

// The engine's 16-bit text as UTF-8 (enough for this example's texts).
std::string utf8(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string utf8(const char16_t* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return utf8(text, n);
}

// How long a run may go before this host stops it at its next time slice.
constexpr auto runLimit = std::chrono::milliseconds(200);
std::chrono::steady_clock::time_point runStarted;

// The host's request function: output, error reports and time slices; everything else gets 0.
uint16_t answerRequest(Engine*, int32_t request, uintptr_t argument, void* record) {
    switch (request) {
        case vkscript::RequestOutputLine:
        case vkscript::RequestOutputText: {
            // The text is not terminated; the record argument is its length in 16-bit characters.
            std::string text = utf8(reinterpret_cast<const char16_t*>(argument), reinterpret_cast<uintptr_t>(record));
            std::printf("%s%s", text.c_str(), request == vkscript::RequestOutputLine ? "\n" : "");
            return 0;
        }
        case vkscript::RequestReportError: {
            const auto* report = static_cast<const vkscript::ReportErrorRecord*>(record);
            std::printf("run-time error %u at line %u: %s\n", report->errorNumber, report->statementNumber,
                        utf8(reinterpret_cast<const char16_t*>(argument)).c_str());
            return 0;
        }
        case vkscript::RequestSliceOver:
            return std::chrono::steady_clock::now() - runStarted > runLimit ? vkscript::RunStoppedByHost : 0;
        default:
            return 0;
    }
}

// Compile diagnostics: the message with its line; 0 lets the compile report every one.
uint16_t reportCompileError(Engine*, Module*, uint16_t includeLine, uint16_t, uint16_t line, const void* message,
                            const void*) {
    std::printf("compile error at line %u: %s\n", includeLine ? includeLine : line,
                utf8(static_cast<const char16_t*>(message)).c_str());
    return 0;
}

// The owner interface the engine holds a reference to for its life.
class Owner final : public vkhost::CountedService<IUnknown> {};

class ExampleHost {
public:
    bool create() {
        return vkscript::createEngine(0, 0, &answerRequest, "EN", 0, vkscript::charset::engine, &engine_,
                                      host_.services(), 0, &owner_) == vkscript::status::ok;
    }
    ~ExampleHost() { vkscript::destroyEngine(engine_); }

    ApiStatus compile(const char16_t* name, const char16_t* source, Module** module) {
        vkscript::InMemorySource text{source, nullptr, 0};
        return ops().compileModule(engine_, name, 0, &text, nullptr, vkscript::sourceInMemory, &reportCompileError, 0,
                                   module);
    }

    // Runs a procedure of the module by name with the given argument cells (which the call takes).
    ApiStatus call(Module* module, const char16_t* procedure, vkscript::Value* arguments, uint16_t count) {
        uint16_t record = 0;
        ApiStatus found = ops().findSymbolInModule(engine_, module, procedure, &record, vkscript::charset::engine);
        if (found != vkscript::status::ok) return found;
        runStarted = std::chrono::steady_clock::now();
        return ops().callModuleProcedure(engine_, module, record, count, arguments, 0);
    }

    vkscript::Value text(const char* utf8Text) {
        vkscript::Value cell{};
        cell.type = uint16_t(vkscript::ValueType::String);
        cell.payload.string = ops().newStringForHost(
            engine_, utf8Text, uint32_t(std::char_traits<char>::length(utf8Text)), vkscript::charset::multiByte);
        return cell;
    }

    // Destroys the engine; true when it left no block, no sub-heap and no reference behind.
    bool destroyLeavingNothing() {
        vkscript::destroyEngine(engine_);
        engine_ = nullptr;
        return host_.heaps.liveBlocks() == 0 && host_.heaps.liveSubHeaps() == 0 && owner_.references() == 0;
    }

private:
    const vkscript::EngineOperationTable& ops() const { return *vkscript::operationsOf(engine_); }

    vkhost::ReferenceHost host_;
    Owner owner_;
    Engine* engine_ = nullptr;
};

const char16_t* const exampleSource =
    u"Sub Greet(who As String, times As Integer)\n"
    u"  Dim i As Integer\n"
    u"  For i = 1 To times\n"
    u"    Print \"Hello, \"; who; i\n"
    u"  Next\n"
    u"End Sub\n"
    u"Sub Divide\n"
    u"  Dim zero As Integer\n"
    u"  Print 1 / zero\n"
    u"End Sub\n"
    u"Sub Spin\n"
    u"  Dim n As Long\n"
    u"  Do\n"
    u"    n = n + 1\n"
    u"  Loop\n"
    u"End Sub\n";

bool expect(bool ok, const char* step) {
    std::printf("%s: %s\n", step, ok ? "as expected" : "NOT as expected");
    return ok;
}

}  // namespace

int main() {
    bool ok = true;
    ExampleHost host;
    if (!expect(host.create(), "engine created")) return 1;

    Module* broken = nullptr;
    ok &= expect(host.compile(u"Broken", u"Sub Main\n  x = = 1\nEnd Sub\n", &broken) == vkscript::status::compileFailed,
                 "compile error reported");

    Module* module = nullptr;
    ok &= expect(host.compile(u"Example", exampleSource, &module) == vkscript::status::ok, "module compiled");
    if (!module) return 1;

    vkscript::Value arguments[2] = {host.text("world"), {}};
    arguments[1].type = uint16_t(vkscript::ValueType::Integer);
    arguments[1].payload.integer = 2;
    ok &= expect(host.call(module, u"Greet", arguments, 2) == vkscript::RunOk, "procedure called with arguments");

    ok &= expect(host.call(module, u"Divide", nullptr, 0) == vkscript::RunUntrappedError, "run-time error reported");

    ok &= expect(host.call(module, u"Spin", nullptr, 0) == vkscript::RunStoppedByHost, "runaway loop stopped");

    ok &= expect(host.destroyLeavingNothing(), "engine destroyed with nothing left");
    return ok ? 0 : 1;
}
