// Status words returned by the engine's host entries, and the export marker of those entries.
#pragma once
#include <cstdint>

#define VKSCRIPT_API __attribute__((visibility("default")))

namespace vkscript {

// The unsigned 16-bit result of every host entry: 0, or one of the refusals below. The module
// entries createEmptyModule, renameModule and deleteModule return the number of an error they
// trapped itself. A run entry (callModuleProcedure, resumeCurrentContext) returns a run status
// (host_requests.h) instead: an error no handler took is reported with request 53 and gives 12
// (RunUntrappedError), an error the entry traps outside the run gives 14. Accessors return what
// they read.
using ApiStatus = uint16_t;

namespace status {
inline constexpr ApiStatus ok = 0;
inline constexpr ApiStatus compileStopped = 12;  // internal answer to the compiler (Execute)
inline constexpr ApiStatus notConvertible = 13;
inline constexpr ApiStatus trapped = 14;         // an error was trapped, or memory ran out
inline constexpr ApiStatus notAvailable = 15;    // no owner, no language module, not running
inline constexpr ApiStatus contextRefused = 16;  // default, busy or missing context
inline constexpr ApiStatus alreadyDefined = 17;
inline constexpr ApiStatus notFound = 18;
inline constexpr ApiStatus compileFailed = 19;
inline constexpr ApiStatus shortSourceRead = 20;
inline constexpr ApiStatus notInitialised = 21;  // also: context stack full
inline constexpr ApiStatus notCallable = 22;
inline constexpr ApiStatus unknownHostObject = 23;
inline constexpr ApiStatus imageDamaged = 24;
inline constexpr ApiStatus imageVersion = 25;
inline constexpr ApiStatus imageShort = 26;
inline constexpr ApiStatus fileNotOpened = 27;
inline constexpr ApiStatus moduleLoaded = 28;
inline constexpr ApiStatus noSuchName = 29;
inline constexpr ApiStatus noStatement = 30;
inline constexpr ApiStatus moduleInUse = 31;
inline constexpr ApiStatus badArgument = 32;
inline constexpr ApiStatus noElement = 33;
inline constexpr ApiStatus outOfRange = 34;
inline constexpr ApiStatus notLive = 35;
inline constexpr ApiStatus arrayWithoutData = 36;
inline constexpr ApiStatus wrongArgumentCount = 38;
inline constexpr ApiStatus parentClassMissing = 41;
inline constexpr ApiStatus typeClassMissing = 42;
inline constexpr ApiStatus typeNotAllowed = 43;
inline constexpr ApiStatus invalidName = 44;
inline constexpr ApiStatus methodKindNotSettable = 45;
inline constexpr ApiStatus classCallbackMissing = 46;
inline constexpr ApiStatus methodTypeNotValid = 47;
// Parameter type words of a definition refused: a fixed-length text (49), a character set on a
// type other than String (50), a form with bit 15 other than a host-class object (51), flags a
// one-word form cannot take (52), array flags with 0x0080 (53), with by value after the second
// word (54), a simple type above 9 (55).
inline constexpr ApiStatus parameterFixedText = 49;
inline constexpr ApiStatus parameterCharset = 50;
inline constexpr ApiStatus parameterForm = 51;
inline constexpr ApiStatus parameterFlags = 52;
inline constexpr ApiStatus parameterArrayFlags = 53;
inline constexpr ApiStatus parameterByValueArray = 54;
inline constexpr ApiStatus parameterType = 55;
inline constexpr ApiStatus eventRefusedType1 = 58;
inline constexpr ApiStatus eventRefusedType2 = 59;
inline constexpr ApiStatus classVersion = 60;
inline constexpr ApiStatus useModuleNotFound = 150;
inline constexpr ApiStatus referencedNameNotFound = 151;
inline constexpr ApiStatus referencedNameKind = 152;
inline constexpr ApiStatus dimensionTooLarge = 171;
inline constexpr ApiStatus useModuleCompiling = 174;
inline constexpr ApiStatus usePublicClash = 175;
inline constexpr ApiStatus useModuleNotSupplied = 178;
inline constexpr ApiStatus notLiveObject = 183;
inline constexpr ApiStatus restricted = 201;
}  // namespace status

}  // namespace vkscript
