// vkrun: the reference host program. Compiles a script file into a module, runs its top-level
// code and initializer, then a procedure (Main by default, when the module has one) with the
// remaining arguments as its String arguments (or does the same with a saved module image, or
// writes one); output requests go to stdout, diagnostics and
// run-time errors to stderr as `file:line: message`.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vkhost/reference_host.h"
#include "vkhost/word_tally.h"
#include "vkscript.h"

namespace {

using vkscript::RequestLoadModule;
using vkscript::RequestOutputLine;
using vkscript::RequestOutputText;
using vkscript::RequestReportError;
using vkscript::RequestSliceOver;
using vkscript::RequestUseModule;

// The statuses of a source file that could not be opened or read.
constexpr vkscript::ApiStatus SourceCannotOpen = 27;
constexpr vkscript::ApiStatus SourceReadFailed = 20;

// 130: ended by the interrupt signal, as shells report 128 + SIGINT.
enum ExitCode { ExitOk = 0, ExitRunError = 1, ExitCompileError = 2, ExitEngineFailure = 3, ExitInterrupted = 130 };

const char* scriptPath = "";
bool runErrorSeen = false;
// The sample host class's one object, which scripts reach as the named object (`.Add "word"`).
vkhost::WordTally sampleTally;

// Where a module named by Use is sought: the asking script's folder, then the main script's
// folder and each -I folder. The folder of each module compiled, and of those compiling now.
std::vector<std::string> searchFolders;
std::map<const vkscript::Module*, std::string> moduleFolders;
// The script files compiling now, innermost last, with their modules once a request names them.
struct CompilingFile {
    std::string path;
    std::string upperName;
    vkscript::Module* module;
};
std::vector<CompilingFile> compilingFiles;

std::string upperCased(std::string text) {
    for (char& c : text) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
}

// Set by Ctrl-C; the run stops at its next time slice, as a host's break stops it.
volatile std::sig_atomic_t interruptRequested = 0;
void requestInterrupt(int) { interruptRequested = 1; }

void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = requestInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// Why the script file could not be read, in a user's words; null when the path names a
// readable file (the failure was something else).
const char* fileProblem(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "is a folder, not a file";
    if (access(path, R_OK) != 0) return "cannot be read (no permission)";
    return nullptr;
}

// The engine's 16-bit text as UTF-8.
std::string utf8(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

size_t lengthOf(const char16_t* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

size_t lengthOf(const char16_t* text);
std::string utf8(const char16_t* text, size_t length);
uint16_t reportDiagnostic(vkscript::Engine*, vkscript::Module*, uint16_t includeLine, uint16_t, uint16_t line,
                          const void* messageText, const void* nameText);

#pragma pack(push, 1)
struct UseModuleAnswer {  // the record of requests 55 and 56
    vkscript::Module* result;
    uint16_t checkClash;
    vkscript::Module* asking;
    uint16_t namingChoice;
};
#pragma pack(pop)

bool readable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

// NAME.vks as written, then in lower case, in each folder searched; empty when none is there.
std::string findModuleSource(const std::string& name, const vkscript::Module* asking) {
    std::vector<std::string> folders;
    auto known = moduleFolders.find(asking);
    if (known != moduleFolders.end())
        folders.push_back(known->second);
    else if (!compilingFiles.empty())
        folders.push_back(folderOf(compilingFiles.back().path));
    folders.insert(folders.end(), searchFolders.begin(), searchFolders.end());
    std::string lower = name;
    for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const std::string& folder : folders)
        for (const std::string& base : {name, lower})
            if (readable(folder + "/" + base + ".vks")) return folder + "/" + base + ".vks";
    return {};
}

// A module named by Use: the one loaded under that name, else its source compiled under it.
uint16_t answerUse(vkscript::Engine* engine, const char16_t* name, UseModuleAnswer* answer) {
    const vkscript::EngineOperationTable& ops = *vkscript::operationsOf(engine);
    if (vkscript::Module* loaded = ops.findModuleByName(engine, name, vkscript::charset::engine)) {
        answer->result = loaded;
        return 0;
    }
    std::string text = utf8(name, lengthOf(name));
    // A module name is a plain name: no folder of its own, nothing hidden.
    if (text.empty() || text.find('/') != std::string::npos || text[0] == '.') return 1;
    if (!compilingFiles.empty() && !compilingFiles.back().module) compilingFiles.back().module = answer->asking;
    // A module still compiling is answered as it is: the engine refuses a USE cycle.
    for (const CompilingFile& file : compilingFiles) {
        if (file.module && file.upperName == upperCased(text)) {
            answer->result = file.module;
            return 0;
        }
    }
    std::string path = findModuleSource(text, answer->asking);
    if (path.empty()) return 1;
    std::u16string widePath;
    for (unsigned char c : path) widePath.push_back(char16_t(c));
    std::string base = path.substr(path.rfind('/') + 1);
    compilingFiles.push_back({path, upperCased(base.substr(0, base.size() - 4)), nullptr});
    vkscript::Module* module = nullptr;
    vkscript::ApiStatus status = ops.compileModule(engine, widePath.c_str(), 0, nullptr, nullptr,
                                                   vkscript::sourceFromFile, &reportDiagnostic, 0, &module);
    compilingFiles.pop_back();
    if (status != vkscript::status::ok || !module) return 1;
    moduleFolders[module] = folderOf(path);
    answer->result = module;
    return 0;
}

vkhost::ReferenceHost* theHost = nullptr;

// Message boxes are written to stdout and answered OK (1).
void showMessageBox(vkscript::MessageBoxRecord* box) {
    std::string line;
    if (box->title) line = utf8(box->title, lengthOf(box->title)) + ": ";
    line += utf8(box->text, lengthOf(box->text));
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    box->answer = 1;
}

// An input box prompts on stdout and reads a line of stdin; at its end the default is the answer.
void askInputBox(vkscript::Engine* engine, vkscript::InputBoxRecord* box) {
    std::printf("%s ", utf8(box->prompt, lengthOf(box->prompt)).c_str());
    std::fflush(stdout);
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!any) {
        std::printf("\n");
        if (box->defaultText)
            box->answer = vkscript::operationsOf(engine)->newStringForHost(
                engine, box->defaultText, lengthOf(box->defaultText), vkscript::charset::engine);
        return;
    }
    box->answer = vkscript::operationsOf(engine)->newStringForHost(
        engine, line.data(), static_cast<uint32_t>(line.size()), vkscript::charset::hostNative);
}

uint16_t answerRequests(vkscript::Engine* engine, int32_t request, uintptr_t argument, void* record) {
    const auto* text = reinterpret_cast<const char16_t*>(argument);
    switch (request) {
        case RequestLoadModule:
        case RequestUseModule:
            return answerUse(engine, text, static_cast<UseModuleAnswer*>(record));
        case vkscript::RequestMessageBox:
            showMessageBox(static_cast<vkscript::MessageBoxRecord*>(record));
            return 0;
        case vkscript::RequestInputBox:
            askInputBox(engine, static_cast<vkscript::InputBoxRecord*>(record));
            return 0;
        case vkscript::RequestOtherStop:
            // A run stopped for a program it waits for: wait for the program, whose end lets it go on.
            if (theHost) theHost->launcher.awaitLaunch();
            return interruptRequested ? vkscript::RunStoppedByHost : 0;
        case RequestOutputLine:
        case RequestOutputText: {
            std::string out = utf8(text, reinterpret_cast<uintptr_t>(record));
            if (request == RequestOutputLine) out.push_back('\n');
            std::fwrite(out.data(), 1, out.size(), stdout);
            return 0;
        }
        case RequestSliceOver:
            return interruptRequested ? vkscript::RunStoppedByHost : 0;
        case vkscript::RequestFindNamedObjects:
            return sampleTally.answerNamedObjects(static_cast<vkscript::FindNamedObjectsRecord*>(record));
        case RequestReportError: {
            const auto* report = static_cast<const vkscript::ReportErrorRecord*>(record);
            std::fflush(stdout);
            std::fprintf(stderr, "%s:%u: %s\n", scriptPath, report ? report->statementNumber : 0,
                         utf8(text, lengthOf(text)).c_str());
            runErrorSeen = true;
            return 0;
        }
        default:
            return 0;
    }
}

uint16_t reportDiagnostic(vkscript::Engine*, vkscript::Module*, uint16_t includeLine, uint16_t, uint16_t line,
                          const void* messageText, const void* nameText) {
    const auto* text = static_cast<const char16_t*>(messageText);
    const auto* name = static_cast<const char16_t*>(nameText);
    std::fflush(stdout);
    if (name) {
        std::fprintf(stderr, "%s:%u: %s\n", utf8(name, lengthOf(name)).c_str(), includeLine ? includeLine : line,
                     utf8(text, lengthOf(text)).c_str());
    } else {
        // A module compiled for a Use reports its own file.
        const char* path = compilingFiles.size() > 1 ? compilingFiles.back().path.c_str() : scriptPath;
        std::fprintf(stderr, "%s:%u: %s\n", path, line, utf8(text, lengthOf(text)).c_str());
    }
    return 0;
}

// The owner interface the engine holds for its life: vkrun's own, counted only.
class ProgramOwner final : public vkhost::CountedService<IUnknown> {};

int usage(FILE* to, int code) {
    std::fprintf(to,
                 "usage: vkrun [-I DIR]... FILE [PROCEDURE [ARGS...]]\n"
                 "       vkrun [-I DIR]... --image IMAGE [PROCEDURE [ARGS...]]\n"
                 "       vkrun [-I DIR]... --save-image IMAGE FILE\n"
                 "Compiles the script FILE, runs its top-level code and initializer, then PROCEDURE\n"
                 "(default Main, when the script has one), passing each of ARGS as a String argument.\n"
                 "--image runs a compiled-module image the same way (loading it runs its top-level\n"
                 "code); --save-image compiles FILE and writes its image without running it. These\n"
                 "two reach the engine's own image save and load, for trying them from a shell.\n"
                 "Output goes to stdout; compile diagnostics and run-time errors go to stderr as\n"
                 "FILE:LINE: message.\n"
                 "Script files are UTF-8 text. A module named by Use \"NAME\" is the one loaded under\n"
                 "that name, else NAME.vks (as written, then in lower case) sought in the folder of\n"
                 "the script that uses it, then in FILE's folder and each DIR given with -I, and\n"
                 "compiled under that name; none found is a compile error. Ctrl-C stops the run,\n"
                 "keeping its output.\n"
                 "Scripts reach a sample host object, a WordTally, through its members (.Add word\n"
                 "gives the word's count; .Count(word), .Total (read-only), .Limit, .Tally; the event\n"
                 "Full is raised after the call in which the total reaches the limit); a variable\n"
                 "may be declared with the class's name (Dim t As WordTally).\n"
                 "Exit status: 0 done, 1 run-time error, 2 compile error, 3 engine or file failure,\n"
                 "130 interrupted.\n");
    return code;
}

std::u16string wide(const char* text) {
    std::u16string out;
    for (; *text; ++text) out.push_back(char16_t(static_cast<unsigned char>(*text)));
    return out;
}

// The command-line arguments as engine Strings (UTF-8 text), owned by the call they go to.
bool makeArguments(vkscript::Engine* engine, char** texts, int count, std::vector<vkscript::Value>& out) {
    const vkscript::EngineOperationTable& ops = *vkscript::operationsOf(engine);
    for (int i = 0; i < count; ++i) {
        vkscript::Value cell{};
        cell.type = uint16_t(vkscript::ValueType::String);
        cell.payload.string =
            ops.newStringForHost(engine, texts[i], uint32_t(std::strlen(texts[i])), vkscript::charset::multiByte);
        if (!cell.payload.string) {
            ops.releaseValuesForHost(engine, out.data(), uint32_t(out.size()));
            std::fprintf(stderr, "%s: argument %d is not valid text\n", scriptPath, i + 1);
            return false;
        }
        out.push_back(cell);
    }
    return true;
}

// Compiles the script file into a module; an exit code when that fails.
int compileScript(vkscript::Engine* engine, vkscript::Module** module) {
    const vkscript::EngineOperationTable& ops = *vkscript::operationsOf(engine);
    std::u16string path = wide(scriptPath);
    vkscript::ApiStatus status = ops.compileModule(engine, path.c_str(), 0, nullptr, nullptr, vkscript::sourceFromFile,
                                                   &reportDiagnostic, 0, module);
    if (status == vkscript::status::compileFailed) return ExitCompileError;
    if (status != vkscript::status::ok || !*module) {
        const char* problem =
            status == SourceCannotOpen || status == SourceReadFailed ? fileProblem(scriptPath) : nullptr;
        if (problem)
            std::fprintf(stderr, "%s: %s\n", scriptPath, problem);
        else
            std::fprintf(stderr, "%s: cannot compile (status %u)\n", scriptPath, status);
        return ExitEngineFailure;
    }
    return ExitOk;
}

// What a load status says of the image file, or null for a status of its code's run.
const char* imageProblem(vkscript::ApiStatus status) {
    switch (status) {
        case vkscript::status::imageDamaged:
            return "is damaged or not a module image";
        case vkscript::status::imageVersion:
            return "was written in another image format version";
        case vkscript::status::imageShort:
            return "is cut short";
        case vkscript::status::fileNotOpened:
            return fileProblem(scriptPath) ? fileProblem(scriptPath) : "cannot be opened";
        case vkscript::status::classVersion:
            return "uses a host class this program does not offer";
        case vkscript::status::trapped:
            return "cannot be loaded: the engine ran out of memory";
        case vkscript::status::badArgument:
            return "is no usable image path";
        default:
            return nullptr;
    }
}

// Loads the image file, which runs its top-level code; an exit code when that fails.
int loadScriptImage(vkscript::Engine* engine, vkscript::Module** module) {
    const vkscript::EngineOperationTable& ops = *vkscript::operationsOf(engine);
    std::u16string path = wide(scriptPath);
    vkscript::ApiStatus status =
        ops.loadModuleImageFromFile(engine, path.c_str(), vkscript::charset::engine, 0, 0, module);
    if (status == vkscript::status::ok && *module) return ExitOk;
    std::fflush(stdout);
    if (const char* problem = imageProblem(status)) {
        std::fprintf(stderr, "%s: %s\n", scriptPath, problem);
        return ExitEngineFailure;
    }
    if (!runErrorSeen) std::fprintf(stderr, "%s: its top-level code ended with status %u\n", scriptPath, status);
    return ExitRunError;
}

// Compiles the script file and writes its module as an image, running none of it.
int saveScriptImage(vkscript::Engine* engine, const char* imagePath) {
    vkscript::Module* module = nullptr;
    if (int failed = compileScript(engine, &module)) return failed;
    std::u16string path = wide(imagePath);
    vkscript::ApiStatus status = vkscript::operationsOf(engine)->saveModuleImageToFile(engine, module, path.c_str());
    if (status == vkscript::status::ok) return ExitOk;
    std::fprintf(stderr, "%s: the image cannot be written (status %u)\n", imagePath, status);
    return ExitEngineFailure;
}

int runScript(vkscript::Engine* engine, bool fromImage, const char* procedure, char** argumentTexts,
              int argumentCount) {
    const vkscript::EngineOperationTable& ops = *vkscript::operationsOf(engine);
    vkscript::Module* module = nullptr;
    if (int failed = fromImage ? loadScriptImage(engine, &module) : compileScript(engine, &module)) return failed;
    vkscript::ApiStatus status = vkscript::status::ok;
    std::u16string name = wide(procedure ? procedure : "Main");
    uint16_t record = 0;
    bool found = ops.findSymbolInModule(engine, module, name.c_str(), &record, vkscript::charset::engine) ==
                 vkscript::status::ok;
    if (!found && procedure) {
        std::fprintf(stderr, "%s: no procedure %s\n", scriptPath, procedure);
        return ExitEngineFailure;
    }
    if (!found && argumentCount) {
        std::fprintf(stderr, "%s: arguments given but no procedure Main\n", scriptPath);
        return ExitEngineFailure;
    }
    std::vector<vkscript::Value> arguments;
    if (!makeArguments(engine, argumentTexts, argumentCount, arguments)) return ExitEngineFailure;
    // Without Main the initializer selector runs the top-level code alone.
    status = ops.callModuleProcedure(engine, module, found ? record : 0, uint16_t(arguments.size()),
                                     arguments.empty() ? nullptr : arguments.data(), 0);
    if (status == vkscript::status::ok) sampleTally.raisePendingEvents(engine);
    const char* called = procedure ? procedure : "Main";
    if (status == vkscript::RunTooManyArguments || status == vkscript::status::wrongArgumentCount) {
        std::fprintf(stderr, "%s: %s takes another number of arguments than the %d given\n", scriptPath, called,
                     argumentCount);
        return ExitEngineFailure;
    }
    if (status == vkscript::RunArgumentType) {
        std::fprintf(stderr, "%s: %s must take its command-line arguments as String or Variant parameters\n",
                     scriptPath, called);
        return ExitEngineFailure;
    }
    std::fflush(stdout);
    if (interruptRequested) {
        std::fprintf(stderr, "%s: interrupted\n", scriptPath);
        return ExitInterrupted;
    }
    if (status == vkscript::status::ok || status == vkscript::RunEndedByEnd) return ExitOk;
    if (!runErrorSeen) std::fprintf(stderr, "%s: run ended with status %u\n", scriptPath, status);
    return ExitRunError;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return usage(stdout, ExitOk);
    std::vector<std::string> includeFolders;
    while (argc >= 3 && std::strcmp(argv[1], "-I") == 0) {
        includeFolders.push_back(argv[2]);
        argv += 2;
        argc -= 2;
    }
    bool fromImage = argc >= 2 && std::strcmp(argv[1], "--image") == 0;
    bool saveImage = argc >= 2 && std::strcmp(argv[1], "--save-image") == 0;
    int first = fromImage ? 2 : 1;
    if (argc < first + 1 || (saveImage && argc != 4)) return usage(stderr, ExitEngineFailure);
    scriptPath = saveImage ? argv[3] : argv[first];
    searchFolders.push_back(folderOf(scriptPath));
    searchFolders.insert(searchFolders.end(), includeFolders.begin(), includeFolders.end());
    std::string mainBase = std::string(scriptPath).substr(std::string(scriptPath).rfind('/') + 1);
    compilingFiles.push_back({scriptPath, upperCased(mainBase.substr(0, mainBase.rfind('.'))), nullptr});
    catchInterrupt();
    vkhost::ReferenceHost host;
    theHost = &host;
    ProgramOwner owner;
    vkscript::Engine* engine = nullptr;
    vkscript::ApiStatus status = vkscript::createEngine(0, 0, &answerRequests, "EN", 0, vkscript::charset::engine,
                                                        &engine, host.services(), 0, &owner);
    if (status != vkscript::status::ok || !engine) {
        std::fprintf(stderr, "vkrun: the script engine could not be created (status %u)\n", status);
        return ExitEngineFailure;
    }
    if (!sampleTally.define(engine)) {
        std::fprintf(stderr, "vkrun: the sample host class could not be defined\n");
        vkscript::destroyEngine(engine);
        return ExitEngineFailure;
    }
    int code = saveImage ? saveScriptImage(engine, argv[2])
                         : runScript(engine, fromImage, argc >= first + 2 ? argv[first + 1] : nullptr, argv + first + 2,
                                     argc > first + 2 ? argc - first - 2 : 0);
    vkscript::destroyEngine(engine);
    return code;
}
