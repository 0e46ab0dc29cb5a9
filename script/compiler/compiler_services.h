// What a compile needs from the engine and the host: texts of the language module, case mapping,
// platform constants, include files, the lookup of procedure names. The engine implements it;
// tests give their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vkscript {

// A source read one 16-bit unit at a time; unit 0 ends the text, unless the stream can tell
// that it is a NUL inside the text (a file's), which is then read as any other character.
class SourceStream {
public:
    virtual ~SourceStream() = default;
    virtual char16_t nextUnit() = 0;
    // Asked after nextUnit answered 0: whether the text has ended there.
    virtual bool ended() { return true; }
    // The line of a sequence in the source that is no character of its encoding, 0 for none.
    virtual std::uint16_t malformedLine() { return 0; }
};

// What a name denotes, as far as the word classifier must know (record kinds of the module store).
enum class NameKind : std::uint8_t {
    None = 0,
    Variable = 3,
    Function = 7,
    Sub = 8,
    DeclaredProcedure = 15,
    HostProcedure = 18,
};

// One delivered diagnostic, as the error callback receives it.
struct CompileDiagnostic {
    std::uint16_t includeLine;
    std::uint16_t id;
    std::uint16_t line;
    std::u16string text;
    std::u16string sourceName;  // empty for the main source
};

// Units of the buffer a keyword text is converted into: the text, its 0 and the converter's room.
inline constexpr std::size_t KeywordTextRoom = 403;

class CompilerServices {
public:
    virtual ~CompilerServices() = default;
    // Text of a message or keyword resource of the language module; empty when it is missing.
    virtual std::u16string loadText(std::uint16_t id) = 0;
    // The keyword resource id (1 to 333) written into buffer (capacity units, at least
    // KeywordTextRoom) with a 0 after it: its length, 0 when missing. Through loadText unless
    // the services convert straight into the buffer.
    virtual std::size_t loadKeywordText(std::uint16_t id, char16_t* buffer, std::size_t capacity);
    // Upper case through the engine's text converter.
    virtual char16_t upperCase(char16_t c);
    // The platform-constant table, then the host (request 52) for names it does not hold.
    virtual bool isPlatformConstantDefined(std::u16string_view name) = 0;
    // Opens an include file through the module manager; null when it cannot be opened.
    virtual std::unique_ptr<SourceStream> openSourceFile(std::u16string_view name) = 0;
    // The kind of record a procedure-call name resolves to (upper-cased name); None when unknown.
    virtual NameKind findName(std::u16string_view upperName);
    // USE of the module named (as written) by the module being compiled, before its
    // declarations: 0 when it is used, else the status of the refusal.
    virtual std::uint16_t useModule(std::u16string_view name);
    // The compile error callback: a nonzero answer ends the compile.
    virtual std::uint16_t compileError(const CompileDiagnostic& diagnostic) = 0;
};

}  // namespace vkscript
