// An example debugging host, written as an application developer would write one: it sees only
// the public include tree and links libvkscript, the reference host's services and
// libvkplatform. It compiles the script beside its executable, sets a breakpoint in the
// recursive function, and at each stop prints every frame with its locals (name, type, value)
// through browse objects, then lets the run go on. Exit status 0 when every step went as this
// host expects and the engine left nothing behind.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vkhost/reference_host.h"
#include "vkscript.h"

namespace {

using vkscript::ApiStatus;
using vkscript::BrowseObject;
using vkscript::Engine;
using vkscript::EngineOperationTable;
using vkscript::Module;

// The statement the debugger stops at: "Factorial = 1", where the recursion bottoms out.
constexpr uint16_t breakLine = 5;
constexpr uint16_t breakKey = 1;
// Frames of procedures (functions and subs) up to the one the host called.
constexpr uint32_t procedureFrames = 0x01;
// Every variable of a frame: its parameters and locals.
constexpr uint32_t allVariables = 0x40;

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

Engine* engine = nullptr;
const EngineOperationTable& ops() { return *vkscript::operationsOf(engine); }

// A text the engine handed out, as UTF-8; the host releases it.
std::string take(char16_t* text) {
    if (!text) return "(none)";
    std::string out = utf8(text, ops().stringLengthForHost(engine, text));
    ops().releaseStringForHost(engine, text);
    return out;
}

void printLocals(void* frame) {
    BrowseObject* locals = nullptr;
    ApiStatus made =
        ops().createLocalsBrowser(engine, vkscript::currentContextHandle, reinterpret_cast<uintptr_t>(frame),
                                  allVariables, vkscript::charset::engine, &locals);
    if (made == vkscript::status::ok) {
        const vkscript::BrowseOperationTable& op = *locals->operations;
        do {
            std::string name = take(op.nameForHost(locals));
            std::string type = take(op.typeTextForHost(locals));
            std::string value = take(op.valueText(locals));
            std::printf("    %s As %s = %s\n", name.c_str(), type.c_str(), value.c_str());
        } while (op.next(locals) == vkscript::status::ok);
    }
    if (locals) ops().releaseBrowseObject(engine, locals);
}

// At a breakpoint: every frame from the innermost out, each with its locals.
void printStack(uintptr_t context) {
    BrowseObject* frames = nullptr;
    if (ops().createFrameBrowser(engine, context, procedureFrames, vkscript::charset::engine, &frames) !=
        vkscript::status::ok) {
        std::printf("no frames\n");
        if (frames) ops().releaseBrowseObject(engine, frames);
        return;
    }
    const vkscript::BrowseOperationTable& op = *frames->operations;
    int depth = 0;
    do {
        std::string name = take(op.nameForHost(frames));
        std::printf("  #%d %s, line %u\n", depth++, name.c_str(), op.lineOfElement(frames));
        printLocals(op.frameOfElement(frames));
    } while (op.next(frames) == vkscript::status::ok);
    ops().releaseBrowseObject(engine, frames);
}

int stops = 0;

uint16_t answerRequest(Engine*, int32_t request, uintptr_t argument, void* record) {
    switch (request) {
        case vkscript::RequestOutputLine:
        case vkscript::RequestOutputText: {
            std::string text = utf8(reinterpret_cast<const char16_t*>(argument), reinterpret_cast<uintptr_t>(record));
            std::printf("%s%s", text.c_str(), request == vkscript::RequestOutputLine ? "\n" : "");
            return 0;
        }
        case vkscript::RequestBreakpoint:
            ++stops;
            std::printf("stopped at the breakpoint:\n");
            printStack(reinterpret_cast<uintptr_t>(record));
            return 0;  // resume
        default:
            return 0;
    }
}

uint16_t reportCompileError(Engine*, Module*, uint16_t, uint16_t, uint16_t line, const void* message, const void*) {
    const auto* text = static_cast<const char16_t*>(message);
    size_t length = 0;
    while (text && text[length]) ++length;
    std::printf("compile error at line %u: %s\n", line, utf8(text, length).c_str());
    return 0;
}

// The script lies beside the executable.
std::u16string scriptPath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, size_t(n)) : std::string("./debugger_example");
    path = path.substr(0, path.rfind('/') + 1) + "recursion.vks";
    return std::u16string(path.begin(), path.end());
}

class Owner final : public vkhost::CountedService<IUnknown> {};

}  // namespace

int main() {
    vkhost::ReferenceHost host;
    Owner owner;
    if (vkscript::createEngine(0, 0, &answerRequest, "EN", 0, vkscript::charset::engine, &engine, host.services(), 0,
                               &owner) != vkscript::status::ok) {
        std::printf("no engine\n");
        return 1;
    }
    bool ok = true;
    Module* module = nullptr;
    std::u16string path = scriptPath();
    if (ops().compileModule(engine, path.c_str(), 0, nullptr, nullptr, vkscript::sourceFromFile, &reportCompileError, 0,
                            &module) != vkscript::status::ok) {
        std::printf("the script did not compile\n");
        ok = false;
    }
    uint16_t main = 0;
    if (ok &&
        ops().findSymbolInModule(engine, module, u"Main", &main, vkscript::charset::engine) != vkscript::status::ok)
        ok = false;
    if (ok && ops().setBreakpoint(engine, breakKey, module, breakLine, 0) != vkscript::status::ok) {
        std::printf("no breakpoint\n");
        ok = false;
    }
    if (ok) {
        ApiStatus ran = ops().callModuleProcedure(engine, module, main, 0, nullptr, 0);
        std::printf("run ended with status %u after %d stop(s)\n", ran, stops);
        ok = ran == vkscript::RunOk && stops == 1;
    }
    vkscript::destroyEngine(engine);
    bool clean = host.heaps.liveBlocks() == 0 && host.heaps.liveSubHeaps() == 0 && owner.references() == 0;
    std::printf("engine destroyed %s\n", clean ? "with nothing left" : "with blocks left");
    return ok && clean ? 0 : 1;
}
