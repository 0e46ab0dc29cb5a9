// The built-in library by number: one table of descriptors that the compiler emits calls by and
// the dispatcher of opcode 6 runs them by. Numbers are a stored format (compiled code names them):
// never renumber.
#pragma once
#include <cstdint>

namespace vkscript {

// ORDER BUILTINS: number, name, operand count, leading required operands, flags.
// Flags: Y yields a value, F may be evaluated while compiling, T its result is text (a `$` form
// exists), O the first operand is optional (it is left out when fewer operands are given),
// N no routine (the dispatcher yields instead).
#define VK_BUILTINS(X)                  \
    X(0, ActivateApplication, 1, 1, "") \
    X(1, HostSignal, 0, 0, "")          \
    X(2, SetSystemDate, 1, 1, "")       \
    X(3, Yield, 0, 0, "N")              \
    X(4, LeftAlign, 2, 2, "")           \
    X(5, ReplaceMidBytes, 4, 2, "")     \
    X(6, ReplaceMid, 4, 2, "")          \
    X(7, MessageBoxStatement, 3, 1, "") \
    X(8, Randomize, 1, 1, "")           \
    X(9, RightAlign, 2, 2, "")          \
    X(10, RunExternalProgram, 2, 2, "") \
    X(11, SetSystemTime, 1, 1, "")      \
    X(12, LeftText, 2, 2, "YFT")        \
    X(13, RightText, 2, 2, "YFT")       \
    X(14, LeftBytes, 2, 2, "YFT")       \
    X(15, RightBytes, 2, 2, "YFT")      \
    X(16, LeftHostBytes, 2, 2, "YFT")   \
    X(17, RightHostBytes, 2, 2, "YFT")  \
    X(18, MidText, 3, 2, "YFT")         \
    X(19, MidBytes, 3, 2, "YFT")        \
    X(20, MidHostBytes, 3, 2, "YFT")    \
    X(21, YieldValue, 0, 0, "YN")       \
    X(22, LowerCase, 1, 1, "YFT")       \
    X(23, UpperCase, 1, 1, "YFT")       \
    X(24, TrimLeft, 1, 1, "YFT")        \
    X(25, TrimRight, 1, 1, "YFT")       \
    X(26, TrimBoth, 1, 1, "YFT")        \
    X(27, SpaceText, 1, 1, "YFT")       \
    X(28, RepeatHostChar, 2, 2, "YFT")  \
    X(29, RepeatChar, 2, 2, "YFT")      \
    X(30, HostCharText, 1, 1, "YFT")    \
    X(31, CharText, 1, 1, "YFT")        \
    X(32, HostCharCode, 1, 1, "YF")     \
    X(33, CharCode, 1, 1, "YF")         \
    X(34, FindText, 4, 3, "YO")         \
    X(35, FindBytes, 3, 3, "YFO")       \
    X(36, FindHostBytes, 3, 3, "YFO")   \
    X(37, CompareText, 3, 2, "Y")       \
    X(38, TextLength, 1, 1, "Y")        \
    X(39, ByteLength, 1, 1, "Y")        \
    X(40, HostByteLength, 1, 1, "Y")    \
    X(41, IsArrayValue, 1, 1, "Y")      \
    X(42, IsListValue, 1, 1, "Y")       \
    X(43, IsEmptyValue, 1, 1, "Y")      \
    X(44, IsNullValue, 1, 1, "Y")       \
    X(45, IsInterfaceValue, 1, 1, "Y")  \
    X(46, IsObjectValue, 1, 1, "Y")     \
    X(47, IsScalarValue, 1, 1, "Y")     \
    X(48, IsNumericValue, 1, 1, "Y")    \
    X(49, IsDateValue, 1, 1, "Y")       \
    X(50, ValueTypeOf, 1, 1, "Y")       \
    X(51, TypeNameOf, 1, 1, "Y")        \
    X(52, LowerBoundOf, 2, 1, "Y")      \
    X(53, UpperBoundOf, 2, 1, "Y")      \
    X(54, TimerFunction, 0, 0, "Y")     \
    X(55, NumberText, 1, 1, "YFT")      \
    X(56, ParseNumberText, 1, 1, "YF")  \
    X(57, HexText, 1, 1, "YFT")         \
    X(58, OctalText, 1, 1, "YFT")       \
    X(59, BinaryText, 1, 1, "YFT")      \
    X(60, SignOf, 1, 1, "YF")           \
    X(61, ArcCosine, 1, 1, "YF")        \
    X(62, ArcSine, 1, 1, "YF")          \
    X(63, ArcTangent, 1, 1, "YF")       \
    X(64, ArcTangent2, 2, 2, "YF")      \
    X(65, Cosine, 1, 1, "YF")           \
    X(66, Sine, 1, 1, "YF")             \
    X(67, Tangent, 1, 1, "YF")          \
    X(68, Exponential, 1, 1, "YF")      \
    X(69, NaturalLog, 1, 1, "YF")       \
    X(70, SquareRoot, 1, 1, "YF")       \
    X(71, RoundNumber, 2, 1, "YF")      \
    X(72, RandomNumber, 1, 0, "Y")      \
    X(73, YearOf, 1, 1, "Y")            \
    X(74, MonthOf, 1, 1, "Y")           \
    X(75, DayOf, 1, 1, "Y")             \
    X(76, HourOf, 1, 1, "Y")            \
    X(77, MinuteOf, 1, 1, "Y")          \
    X(78, SecondOf, 1, 1, "Y")          \
    X(79, WeekdayOf, 1, 1, "Y")         \
    X(80, DateFromParts, 3, 3, "Y")     \
    X(81, TimeFromParts, 3, 3, "Y")     \
    X(82, DateOfText, 1, 1, "Y")        \
    X(83, TimeOfText, 1, 1, "Y")        \
    X(84, CurrentDate, 0, 0, "Y")       \
    X(85, CurrentTime, 0, 0, "YT")      \
    X(86, CurrentDateTime, 0, 0, "Y")   \
    X(87, CountryValue, 0, 0, "Y")      \
    X(88, FormatBuiltin, 2, 1, "YT")    \
    X(89, HostText, 0, 0, "YT")         \
    X(90, MessageBox, 3, 1, "Y")        \
    X(91, InputBox, 5, 1, "YT")         \
    X(112, EnvironmentText, 1, 1, "YT") \
    X(163, StartProgram, 2, 1, "Y")     \
    X(164, Pause, 1, 1, "")             \
    X(165, Reserved165, 0, 0, "")

namespace builtin {
#define VK_BUILTIN_NUMBER(number, name, ...) name = number,
enum Number : uint8_t { VK_BUILTINS(VK_BUILTIN_NUMBER) };
#undef VK_BUILTIN_NUMBER
}  // namespace builtin

inline constexpr uint8_t BuiltinYields = 0x01;
inline constexpr uint8_t BuiltinTextResult = 0x02;
inline constexpr uint8_t BuiltinFirstOptional = 0x04;
inline constexpr uint8_t BuiltinNoRoutine = 0x08;
inline constexpr uint8_t BuiltinValid = 0x40;
inline constexpr uint8_t BuiltinFoldable = 0x80;

struct BuiltinDescriptor {
    uint8_t flags = 0;         // 0 for a number outside the valid set
    uint8_t operandCount = 0;  // cells taken from the operand stack
    uint8_t required = 0;      // operands the script must give (the rest may be left out: Empty cells)
};

namespace detail {
constexpr uint8_t builtinFlags(const char* letters) {
    uint8_t flags = BuiltinValid;
    for (const char* c = letters; *c; ++c)
        flags |= *c == 'Y'   ? BuiltinYields
                 : *c == 'F' ? BuiltinFoldable
                 : *c == 'T' ? BuiltinTextResult
                 : *c == 'O' ? BuiltinFirstOptional
                 : *c == 'N' ? BuiltinNoRoutine
                             : 0;
    return flags;
}
struct BuiltinTable {
    BuiltinDescriptor entries[256]{};
    constexpr BuiltinTable() {
#define VK_BUILTIN_ENTRY(number, name, count, required, letters) \
    entries[number] = BuiltinDescriptor{builtinFlags(letters), count, required};
        VK_BUILTINS(VK_BUILTIN_ENTRY)
#undef VK_BUILTIN_ENTRY
    }
};
inline constexpr BuiltinTable builtinTable{};
}  // namespace detail

inline constexpr const BuiltinDescriptor& builtinDescriptor(uint8_t number) {
    return detail::builtinTable.entries[number];
}
inline constexpr bool isValidBuiltin(uint32_t number) {
    return number < 256 && (detail::builtinTable.entries[number].flags & BuiltinValid);
}

// The name a script calls built-in n by is message text BuiltinNameBase + n of the language
// module (absent for the statements and for names that are keywords).
inline constexpr uint16_t BuiltinNameBase = 54800;

}  // namespace vkscript
