// The engine's single operation table: the host reaches every entry but createEngine and
// destroyEngine through it, and the engine calls a few entries through it too, which fixes their
// positions. Every entry takes the Engine first. Positions not yet claimed hold
// reservedEngineEntry, which refuses with 32; a position changes meaning only together with every
// caller (grep "ORDER ENGINE ENTRIES").
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/guid.h"
#include "vkscript/api_status.h"
#include "vkscript/browse.h"
#include "vkscript/host_callback.h"
#include "vkscript/host_services.h"

struct VARIANT;  // platform/automation.h

namespace vkscript {

struct Engine;
struct ExecContext;
struct Module;
struct Value;
struct BrowseObject;
struct HostObjectAddress;

// The source reader of compileModule: (engine, module, reader record) -> the next 16-bit
// character, 0 at the end of the text. Reader values 0 and 1 are not routines: 0 means the
// record is an InMemorySource, 1 that the name argument is a file path.
using SourceReader = char16_t (*)(Engine* engine, Module* module, void* record);
inline const SourceReader sourceInMemory = nullptr;
inline const SourceReader sourceFromFile = reinterpret_cast<SourceReader>(uintptr_t(1));

// The text record of an in-memory compile: the host sets text (16-bit, ending with a zero);
// the engine sets position and marker before it compiles.
struct InMemorySource {
    const char16_t* text;
    const char16_t* position;
    uint16_t marker;
};
static_assert(offsetof(InMemorySource, position) == 4 && offsetof(InMemorySource, marker) == 8);

// Compile diagnostics for the host: (engine, module, include line, message number, line,
// message text, name text) -> nonzero stops the compile. Texts are in the host's request set.
using CompileErrorCallback = uint16_t (*)(Engine* engine, Module* module, uint16_t includeLine, uint16_t messageNumber,
                                          uint16_t line, const void* messageText, const void* nameText);

// compileModule options.
namespace compile_option {
// intoExisting compiles into the given (or the current) module; 31 while its code runs or another
// compile fills it, since the compile may move its areas.
inline constexpr uint32_t intoExisting = 0x02;
// replace unloads a loaded module of the same name first, so the name is free during the compile;
// a replacement that fails leaves neither the old module nor the new one.
inline constexpr uint32_t replace = 0x04;
inline constexpr uint32_t option08 = 0x08;
inline constexpr uint32_t immediate = 0x10;  // each module-level statement runs as it is compiled
inline constexpr uint32_t option20 = 0x20;
inline constexpr uint32_t includeAtStatement = 0x40;
inline constexpr uint32_t byteSwapped = 0x80;  // source units in the other byte order (not with a file)
inline constexpr uint32_t gateA = 0x100;
inline constexpr uint32_t gateB = 0x200;
}  // namespace compile_option

inline constexpr size_t engineOperationCount = 190;

// An entry whose owner has not given it its type yet; callers cast to the owner's type.
using EngineEntry = void (*)();
using ReservedEntry = ApiStatus (*)(Engine* engine);

using StringLengthForHostEntry = uint32_t (*)(Engine* engine, const char16_t* text);
using NewStringForHostEntry = char16_t* (*)(Engine* engine, const void* text, uint32_t length, int32_t charset);
using NewConvertedStringForHostEntry = char16_t* (*)(Engine* engine, const char16_t* text, uint32_t length,
                                                     int32_t targetCharset);
using AddStringRefForHostEntry = char16_t* (*)(Engine* engine, char16_t* string);
using ReleaseStringForHostEntry = ApiStatus (*)(Engine* engine, char16_t* string);
using ResizeStringForHostEntry = char16_t* (*)(Engine* engine, char16_t* string, uint32_t length);
using MakeHostObjectValueEntry = ApiStatus (*)(Engine* engine, uint32_t hostHandle, const GUID* classId, Value* result);
using HostObjectRefEntry = ApiStatus (*)(Engine* engine, void* object);
using FireHostObjectEventEntry = ApiStatus (*)(Engine* engine, uint32_t hostHandle, uint32_t eventSource,
                                               uint16_t count, Value* arguments, uint16_t eventType);
using DefineHostClassEntry = ApiStatus (*)(Engine* engine, int32_t messageCharset, const void* libraryName,
                                           const void* entryName, uint16_t ordinal, const GUID* const* identifiers,
                                           const void* description, uint32_t classValue, Module* module);
// Host definitions: names up to 40 characters in the given set, upper-cased; a null module is the
// engine's definitions module. Type words: see host_class_description.h.
using DefineConstantEntry = ApiStatus (*)(Engine* engine, int32_t charset, const void* name, uint16_t type,
                                          uint16_t flags, const void* value, uint32_t ignored, Module* module);
using DefineVariableEntry = ApiStatus (*)(Engine* engine, int32_t charset, const void* name, uint32_t typeWord,
                                          uint32_t storage, uint16_t kind, const GUID* const* identifiers,
                                          const void* secondName, uint16_t hostWord, Module* module);
using DefineProcedureEntry = ApiStatus (*)(Engine* engine, int32_t charset, const void* name, const void* libraryName,
                                           const void* entryName, uint16_t number, uint16_t flags,
                                           uint16_t parameterCount, const uint32_t* types,
                                           const GUID* const* identifiers, const void* const* parameterNames,
                                           const void* secondName, uint16_t hostWord, Module* module);
using GetObjectFromValueEntry = ApiStatus (*)(Engine* engine, const Value* value, uint32_t* handle, GUID* classId);
using HostClassQueryEntry = uint32_t (*)(Engine* engine, const GUID* id);
using HostClassNameEntry = const char16_t* (*)(Engine* engine, const GUID* id);
using HostClassBaseIdEntry = const GUID* (*)(Engine* engine, const GUID* id);
using HostClassCallbackQueryEntry = uintptr_t (*)(Engine* engine, const GUID* id);
// The engine's object of a host handle, as a class message addressed it: a property read or set
// through the class (18: no object has the handle, or an error was trapped), the handle dropped.
using HostObjectPropertyEntry = ApiStatus (*)(Engine* engine, const HostObjectAddress* address, uint32_t member,
                                              Value* value);
using ReleaseHostObjectHandleEntry = ApiStatus (*)(Engine* engine, const uint32_t* handle);
using ParseDateForHostEntry = ApiStatus (*)(Engine* engine, const void* dateText, const void* timeText, uint32_t option,
                                            Value* result, int32_t charset);
using FormatDateForHostEntry = ApiStatus (*)(Engine* engine, double serial, const void* format, uint32_t bufferSize,
                                             void* buffer, int32_t charset);
// Date parts of a host's serial conversions; months and days past their range move on.
struct HostDateParts {
    int16_t year, month, day;
};
struct HostTimeParts {
    int16_t hour, minute, second;
};
using SetLocaleSettingEntry = ApiStatus (*)(Engine* engine, uint32_t number, uintptr_t value);
using GetLocaleSettingEntry = ApiStatus (*)(Engine* engine, uint32_t number, uintptr_t* value);
using SerialToDatePartsForHostEntry = ApiStatus (*)(Engine* engine, double serial, HostDateParts* parts);
using SerialToTimePartsForHostEntry = ApiStatus (*)(Engine* engine, double serial, HostTimeParts* parts);
using DatePartsToSerialForHostEntry = ApiStatus (*)(Engine* engine, const HostDateParts* parts, double* serial);
using TimePartsToSerialForHostEntry = ApiStatus (*)(Engine* engine, const HostTimeParts* parts, double* serial);
using ReleaseValuesForHostEntry = ApiStatus (*)(Engine* engine, Value* values, uint32_t count);
// Automation conversions: Values first to last into VARIANTs last to first, and back; 18 while OLE
// is not usable in the engine, else 0 or the run-time error of the conversion.
using ValuesToVariantsForHostEntry = ApiStatus (*)(Engine* engine, const Value* values, VARIANT* variants,
                                                   uint32_t count);
using VariantsToValuesForHostEntry = ApiStatus (*)(Engine* engine, const VARIANT* variants, Value* values,
                                                   uint32_t count);
using ConvertValueForHostEntry = ApiStatus (*)(Engine* engine, Value* value, uint16_t targetType);

// Arrays a host makes and hands to scripts (entries 44 to 48). An array is opaque to the host.
struct ArrayDescriptor;
struct HostArrayBounds {
    int16_t lower;
    int16_t upper;
};
// elementType: the declared type word in the low half; with 0x200 (a host class) the high half
// indexes classIds.
struct HostArrayDescription {
    uint32_t elementType;
    const GUID* classIds;
    uint16_t dimensionCount;
    HostArrayBounds bounds[8];
};
using NewArrayForHostEntry = ApiStatus (*)(Engine* engine, const HostArrayDescription* description, uint32_t options,
                                           ArrayDescriptor** result);
using RedimArrayForHostEntry = ApiStatus (*)(Engine* engine, ArrayDescriptor** array, uint32_t preserve,
                                             uint16_t dimensionCount, const HostArrayBounds* bounds);
// A Value holding *array; with byReference one that refers to the slot `array` itself.
using WrapValueForHostEntry = ApiStatus (*)(Engine* engine, ArrayDescriptor** array, Value* result,
                                            uint32_t byReference);
using ReleaseValueForHostEntry = ApiStatus (*)(Engine* engine, Value* value);
using DeleteArrayForHostEntry = ApiStatus (*)(Engine* engine, ArrayDescriptor** array);
using GetEngineUserDataEntry = uint32_t (*)(Engine* engine);
using SetEngineUserDataEntry = uint32_t (*)(Engine* engine, uint32_t value);
using CallModuleProcedureEntry = ApiStatus (*)(Engine* engine, Module* module, uint32_t selector,
                                               uint16_t argumentCount, Value* arguments, uint32_t options);
using ResumeCurrentContextEntry = ApiStatus (*)(Engine* engine);
using SetRunHookEntry = uintptr_t (*)(Engine* engine, uintptr_t hook);
using RunThroughHookEntry = ApiStatus (*)(Engine* engine, Module* module, uint32_t selector, uint16_t argumentCount,
                                          Value* arguments, uint32_t options, uint32_t extra);
using SetCallHookEntry = uintptr_t (*)(Engine* engine, uintptr_t hook);
using RaiseErrorForHostEntry = ApiStatus (*)(Engine* engine, uintptr_t context, uint16_t errorNumber, const void* text,
                                             int32_t charset);
using RunWithHookEntry = RaiseErrorForHostEntry;
using CreateExecContextEntry = ApiStatus (*)(Engine* engine, ExecContext** result);
using ReleaseBrowseObjectEntry = ApiStatus (*)(Engine* engine, BrowseObject* object);
// useList: null, or a null-terminated array of module names (host's request set) to USE first.
using CompileModuleEntry = ApiStatus (*)(Engine* engine, const void* nameOrPath, uint32_t hostData, void* readerRecord,
                                         const void* useList, SourceReader reader, CompileErrorCallback errorCallback,
                                         uint32_t options, Module** module);
using CreateEmptyModuleEntry = ApiStatus (*)(Engine* engine, int32_t charset, const void* name, Module** module);
using GetModuleHostDataEntry = uint32_t (*)(Engine* engine, Module* module);
using SetModuleHostDataEntry = uint32_t (*)(Engine* engine, Module* module, uint32_t value);
using RefreshModuleNamePointerEntry = const char16_t* (*)(Engine* engine, Module* module);
using RenameModuleEntry = ApiStatus (*)(Engine* engine, Module* module, const void* name, int32_t charset);
using FindModuleByNameEntry = Module* (*)(Engine* engine, const void* name, int32_t charset);
using FindModuleByFileNameEntry = Module* (*)(Engine* engine, const void* path, int32_t charset);
using DeleteModuleEntry = ApiStatus (*)(Engine* engine, Module* module);
using DeleteModuleByNameEntry = ApiStatus (*)(Engine* engine, const void* name, int32_t charset);
using FindSymbolInModuleEntry = ApiStatus (*)(Engine* engine, Module* module, const void* name, uint16_t* recordOffset,
                                              int32_t charset);
using FindSymbolByKindEntry = ApiStatus (*)(Engine* engine, Module** module, uint16_t flags, const char16_t* name,
                                            uint16_t* recordOffset);
// Module images: the host's stream callbacks, (callback record, byte count, buffer) -> bytes
// done; a count of 0 is never asked. Loading an image runs its top-level code.
using ImageWriteCallback = uint32_t (*)(void* record, uint32_t count, const void* buffer);
using ImageReadCallback = uint32_t (*)(void* record, uint32_t count, void* buffer);
namespace image_option {
inline constexpr uint32_t sideBySide = 0x02;  // a loaded module of the same name stays beside the new one
// replace unloads a loaded module of the same name first (31 while it runs); a replacement that
// then fails leaves neither.
inline constexpr uint32_t replace = 0x04;
}  // namespace image_option
using SaveModuleImageToStreamEntry = ApiStatus (*)(Engine* engine, Module* module, ImageWriteCallback write,
                                                   void* record);
using SaveModuleImageToFileEntry = ApiStatus (*)(Engine* engine, Module* module, const char16_t* path);
using LoadModuleImageEntry = ApiStatus (*)(Engine* engine, ImageReadCallback read, void* record, uint32_t hostData,
                                           uint32_t options, const void* name, int32_t charset, Module** module);
using LoadModuleImageFromStreamEntry = ApiStatus (*)(Engine* engine, ImageReadCallback read, void* record,
                                                     uint32_t hostData, uint32_t options, Module** module);
using LoadModuleImageFromFileEntry = ApiStatus (*)(Engine* engine, const void* path, int32_t charset, uint32_t hostData,
                                                   uint32_t options, Module** module);

// The debugger: host execution modes 0 (run), 1 (step into calls), 2 (step over calls), 3 (step
// out), 4 (break at the next run); breakpoints by the host's key.
struct BreakpointInfo {
    Module* module;
    uint16_t statement;
    uint16_t enabled;  // 1 or 0
    uint16_t key;
};
inline constexpr uint16_t noBreakpointKey = 0x7FFF;
namespace breakpoint_option {
inline constexpr uint16_t nextStatement = 0x01;  // a statement without code takes the next one
}
using SetExecutionModeEntry = uint16_t (*)(Engine* engine, uint16_t mode);
using GetExecutionModeEntry = uint16_t (*)(Engine* engine);
using SetBreakpointEntry = ApiStatus (*)(Engine* engine, uint16_t key, Module* module, uint16_t statement,
                                         uint16_t option);
using ClearBreakpointEntry = ApiStatus (*)(Engine* engine, uint16_t key);
using EnableBreakpointEntry = ApiStatus (*)(Engine* engine, uint16_t key, uint16_t enable);
using GetBreakpointEntry = ApiStatus (*)(Engine* engine, uint16_t key, BreakpointInfo* info);
using FindBreakpointKeyEntry = uint16_t (*)(Engine* engine, Module* module, uint16_t statement);

using GetNotifyOptionsEntry = uint16_t (*)(Engine* engine);
using SetNotifyOptionsEntry = uint16_t (*)(Engine* engine, uint16_t options);

// Engine options and accessors; each setter answers the old value.
using GetHostCallbackEntry = HostCallback (*)(Engine* engine);
using SetHostCallbackEntry = HostCallback (*)(Engine* engine, HostCallback callback);
using GetCountryCodeEntry = uint16_t (*)(Engine* engine);
using SetCountryCodeEntry = ApiStatus (*)(Engine* engine, uint16_t code);
// The search path of source and image files, in host form (null: none).
using GetSearchPathEntry = const char* (*)(Engine* engine);
using SetSearchPathEntry = ApiStatus (*)(Engine* engine, const char* path);
using SetCollationCallbackEntry = ApiStatus (*)(Engine* engine, HostFunction routine);
// Restriction bits: a restricted operation fails with 201.
namespace restriction {
inline constexpr uint16_t readFiles = 0x01;
inline constexpr uint16_t writeFiles = 0x02;
inline constexpr uint16_t startPrograms = 0x10;
inline constexpr uint16_t oleObjects = 0x20;
inline constexpr uint16_t useByName = 0x40;             // USE by name refused
inline constexpr uint16_t useByMarkedNameOnly = 0x100;  // USE by name only of names beginning "*" or "!"
}  // namespace restriction
using AddRestrictionsEntry = ApiStatus (*)(Engine* engine, uint16_t bits);
using GetCreationWordEntry = uint16_t (*)(Engine* engine);
using GetLanguageCodeEntry = const char* (*)(Engine* engine);  // two letters and a zero
struct EngineVersion {
    uint32_t numbers[5];
    uint8_t blank;  // a space
};
using GetEngineVersionEntry = const char16_t* (*)(Engine* engine, EngineVersion* version);
using CurrentResultValueEntry = Value* (*)(Engine* engine);  // the current context's result cell

// Runs, contexts and errors. A context handle is an ExecContext, or 0 the current context, 1 the
// default one.
using CallProcedureRecordEntry = ApiStatus (*)(Engine* engine, Module* module, uint16_t record, void* object,
                                               uint16_t argumentCount, Value* arguments);
using DeleteExecContextEntry = ApiStatus (*)(Engine* engine, uintptr_t context);
// option 0 stops every frame, else those up to the first frame entered from the host.
using StopExecContextEntry = ApiStatus (*)(Engine* engine, uintptr_t context, uint32_t option);
using SelectExecContextEntry = ExecContext* (*)(Engine* engine, uintptr_t context);  // the previous current one
using GetContextUserDataEntry = uint32_t (*)(Engine* engine, uintptr_t context);
using SetContextUserDataEntry = uint32_t (*)(Engine* engine, uintptr_t context, uint32_t value);
using ResolveExecContextEntry = ExecContext* (*)(Engine* engine, uintptr_t context);
using IsEngineContextEntry = uint32_t (*)(Engine* engine, const void* pointer);  // 1 or 0
using IsLoadedModuleEntry = uint32_t (*)(Engine* engine, const void* pointer);   // 1 or 0
using RaiseIfRunningEntry = ApiStatus (*)(Engine* engine, uint32_t, uint32_t);
// 1 when a handler of the key (or of every error) is active in the context's frames; a nonzero
// option looks at the innermost frame only.
using ContextHasHandlerEntry = uint32_t (*)(Engine* engine, uintptr_t context, uint16_t key, uint32_t option);
// A record whose first word is a host failure code: 1, 2, 5 and 3 raise fatal errors, 4 and 6
// answer 1, others 0.
using HandleHostFailureCodeEntry = uint32_t (*)(const uint32_t* record);

// ORDER ENGINE ENTRIES
struct EngineOperationTable {
    ReservedEntry reserved0;
    ReservedEntry reserved1;
    ReservedEntry reserved2;
    ReservedEntry reserved3;
    ReservedEntry reserved4;
    ReservedEntry reserved5;
    ReservedEntry reserved6;
    ReservedEntry reserved7;
    ReservedEntry reserved8;
    ReservedEntry reserved9;
    StringLengthForHostEntry stringLengthForHost;  // 10: length in characters of an engine string, 0 for null
    NewStringForHostEntry newStringForHost;  // 11: a new engine string from text in a character set; null when trapped
    NewConvertedStringForHostEntry newConvertedStringForHost;  // 12: engine text as a new string in another set
    AddStringRefForHostEntry addStringRefForHost;    // 13: one more reference; the string, null for a foreign one
    ReleaseStringForHostEntry releaseStringForHost;  // 14: drops a reference; 32 for a foreign string
    ResizeStringForHostEntry resizeStringForHost;    // 15: the string at a new length (it may move), null when trapped
    // 16: locale setting 0..16 (a 16-bit number or a 16-bit text) kept over the service's; 15 otherwise
    SetLocaleSettingEntry setLocaleSetting;
    // 17: a number (0..6) or the address of a text (8..16); 18 otherwise
    GetLocaleSettingEntry getLocaleSetting;
    HostClassCallbackQueryEntry hostClassCallback;  // 18: a bound class's callback once bound, else 0
    HostClassQueryEntry hostClassUserData;          // 19: a bound class's value, else 0
    MakeHostObjectValueEntry makeHostObjectValue;   // 20: a HostObject Value for a host handle of a bound class
    HostObjectRefEntry addHostObjectRef;            // 21: one more reference the host holds (183: not live)
    HostObjectRefEntry releaseHostObjectRef;        // 22: one reference fewer; the last destroys the object
    // 23: runs the handlers bound to an event of the object of a handle (58/59 while a call runs)
    FireHostObjectEventEntry fireHostObjectEvent;
    DefineConstantEntry defineConstant;    // 24: a constant of type 1..6 (flags bit 0: public)
    DefineVariableEntry defineVariable;    // 25: a variable held by the host (kind 1 public, 2 private)
    DefineProcedureEntry defineProcedure;  // 26: a procedure the host serves (request 36) or a DLL's
    // 27: a host class with its properties, methods and events (HostClassDescription)
    DefineHostClassEntry defineHostClass;
    GetObjectFromValueEntry getObjectFromValue;              // 28: the host handle and class of an object Value
    HostClassQueryEntry isHostClassRegistered;               // 29: 1 when the class is bound
    HostClassNameEntry hostClassName;                        // 30: the class name (the empty string when unknown)
    HostClassBaseIdEntry hostClassBaseId;                    // 31: the parent's identifier, or the null identifier
    ParseDateForHostEntry parseDateForHost;                  // 32: date and time texts to a Date Value
    FormatDateForHostEntry formatDateForHost;                // 33: a Date's text by a format into a buffer
    SerialToDatePartsForHostEntry serialToDatePartsForHost;  // 34: year, month, day of a Date serial
    SerialToTimePartsForHostEntry serialToTimePartsForHost;  // 35: hour, minute, second of its fraction
    DatePartsToSerialForHostEntry datePartsToSerialForHost;  // 36: 32 when the parts give no valid date
    TimePartsToSerialForHostEntry timePartsToSerialForHost;  // 37: 32 outside 0..23, 0..59, 0..59
    ValuesToVariantsForHostEntry valuesToVariantsForHost;    // 38: Values as automation arguments
    VariantsToValuesForHostEntry variantsToValuesForHost;    // 39: automation VARIANTs as Values
    ReleaseValuesForHostEntry releaseValuesForHost;          // 40: releases argument Values (a refused call)
    HostObjectPropertyEntry getHostObjectProperty;           // 41: a property of the object of a handle
    HostObjectPropertyEntry setHostObjectProperty;           // 42: assigns one
    ConvertValueForHostEntry convertValueForHost;            // 43: converts a Value in place
    NewArrayForHostEntry newArrayForHost;                    // 44: a new array of the described type and bounds
    RedimArrayForHostEntry redimArrayForHost;                // 45: new bounds for a host's array, kept or cleared
    WrapValueForHostEntry wrapValueForHost;                  // 46: a Value holding or referring to a host's array
    ReleaseValueForHostEntry releaseValueForHost;            // 47: releases what a Value the host holds owns
    DeleteArrayForHostEntry deleteArrayForHost;              // 48: frees a host's array and clears its address
    // 49: the host drops a handle (the engine's object stays, without it)
    ReleaseHostObjectHandleEntry releaseHostObjectHandle;
    ReservedEntry reserved50;
    ReservedEntry reserved51;
    ReservedEntry reserved52;
    ReservedEntry reserved53;
    ReservedEntry reserved54;
    ReservedEntry reserved55;
    ReservedEntry reserved56;
    ReservedEntry reserved57;
    ReservedEntry reserved58;
    ReservedEntry reserved59;
    ReservedEntry reserved60;
    ReservedEntry reserved61;
    ReservedEntry reserved62;
    ReservedEntry reserved63;
    ReservedEntry reserved64;
    ReservedEntry reserved65;
    ReservedEntry reserved66;
    ReservedEntry reserved67;
    ReservedEntry reserved68;
    ReservedEntry reserved69;
    ReservedEntry reserved70;
    ReservedEntry reserved71;
    ReservedEntry reserved72;
    ReservedEntry reserved73;
    ReservedEntry reserved74;
    ReservedEntry reserved75;
    GetEngineUserDataEntry
        getEngineUserData;  // 76: the host's own value (the factory's fifth operation applies this entry)
    SetEngineUserDataEntry setEngineUserData;  // 77: stores the host's own value; the old one
    // 78: the host callback
    GetHostCallbackEntry getHostCallback;
    // 79: a new host callback; the old one
    SetHostCallbackEntry setHostCallback;
    // 80: the country code of dates and numbers
    GetCountryCodeEntry getCountryCode;
    // 81: a new country code; names are read again
    SetCountryCodeEntry setCountryCode;
    // 82: the search path (host form)
    GetSearchPathEntry getSearchPath;
    // 83: a copy of a new search path; null keeps it
    SetSearchPathEntry setSearchPath;
    // 84: the host's text collation, or null
    SetCollationCallbackEntry setCollationCallback;
    // 85: more restriction bits
    AddRestrictionsEntry addRestrictions;
    // 86: the word given at creation
    GetCreationWordEntry getCreationWord;
    CallModuleProcedureEntry
        callModuleProcedure;  // 87: runs a procedure (0 initializer, 1 terminator, else a record offset)
    ResumeCurrentContextEntry resumeCurrentContext;  // 88: lets a suspended run go on
    RunThroughHookEntry runThroughHook;  // 89: a run through the run hook (3: 18), else entry 87 resumed by 88
    RunWithHookEntry runWithHook;        // 90: the arguments of entry 101 through the call hook (3: 18), else 101
    // 91: runs a procedure or property record
    CallProcedureRecordEntry callProcedureRecord;
    SaveModuleImageToStreamEntry saveModuleImageToStream;  // 92: writes a module image (no callback: a path)
    ReservedEntry reserved93;
    ReservedEntry reserved94;
    ReservedEntry reserved95;
    ReservedEntry reserved96;
    ReservedEntry reserved97;
    ReservedEntry reserved98;
    SetRunHookEntry setRunHook;                // 99: run hook; 1 only reads, 3 refuses every hooked run; the old value
    SetCallHookEntry setCallHook;              // 100: call hook, as setRunHook
    RaiseErrorForHostEntry raiseErrorForHost;  // 101: raises an error in the running code of a context
    CompileModuleEntry compileModule;          // 102: compiles a module from text, a reader or a file
    CreateEmptyModuleEntry createEmptyModule;  // 103: a loaded module with no code
    GetModuleHostDataEntry getModuleHostData;  // 104: the host's value of a module (0 for null)
    RefreshModuleNamePointerEntry refreshModuleNamePointer;  // 105: points a module's name at its name table; the name
    SetModuleHostDataEntry setModuleHostData;                // 106: stores the host's value of a module; the old one
    FindModuleByNameEntry findModuleByName;                  // 107: a loaded module by name, or null
    RenameModuleEntry renameModule;                          // 108: gives a module a new name
    DeleteModuleEntry deleteModule;                  // 109: unloads a module that is not in use (31 while it is)
    FindModuleByFileNameEntry findModuleByFileName;  // 110: the loaded module named after a path's base name
    CreateExecContextEntry createExecContext;        // 111: a new execution context linked into the engine
    FindSymbolInModuleEntry findSymbolInModule;      // 112: a procedure or variable record of a module by name
    FindSymbolByKindEntry findSymbolByKind;          // 113: a class or type record by name, in one module or all
    DeleteModuleByNameEntry deleteModuleByName;      // 114: entries 107 and 109 on a name
    // 115: frees a context (16: default or busy)
    DeleteExecContextEntry deleteExecContext;
    // 116: ends a context's frames
    StopExecContextEntry stopExecContext;
    // 117: makes a context current
    SelectExecContextEntry selectExecContext;
    // 118: the host's value of a context
    GetContextUserDataEntry getContextUserData;
    // 119: stores it; the old one
    SetContextUserDataEntry setContextUserData;
    // 120: the context a handle names
    ResolveExecContextEntry resolveExecContext;
    // 121: 1 for a context of the engine
    IsEngineContextEntry isEngineContext;
    // 122: 1 for a loaded module of the engine
    IsLoadedModuleEntry isLoadedModule;
    // 123: raises 6 in running code; 0
    RaiseIfRunningEntry raiseIfRunning;
    // 124: 1 when an error handler would take the key
    ContextHasHandlerEntry contextHasHandler;
    // 125: a host failure code raised or answered
    HandleHostFailureCodeEntry handleHostFailureCode;
    // 126: the two-letter language code
    GetLanguageCodeEntry getLanguageCode;
    // 127: the version text and numbers
    GetEngineVersionEntry getEngineVersion;
    // 128: the current context's result cell
    CurrentResultValueEntry currentResultValue;
    ReleaseDescriptionEntry releaseDescription;            // 129: frees a description the engine made (32 for others)
    DescribeModuleEntry describeModule;                    // 130: module description (24 bytes)
    DescribeContextEntry describeContext;                  // 131: context description (30 bytes)
    DescribeFrameEntry describeFrame;                      // 132: frame description (28 bytes)
    DescribeProcedureEntry describeProcedure;              // 133: procedure description (300 bytes)
    DescribeVariableEntry describeVariable;                // 134: variable description (28 bytes)
    DescribeMemberEntry describeMember;                    // 135: class member description (330 bytes)
    TypeNameForHostEntry typeNameForHost;                  // 136: the text of a full type, null when none
    ClassIdentifierOfRecordEntry classIdentifierOfRecord;  // 137: a host class record's identifier, else the null one
    DescribeHostClassEntry describeHostClass;              // 138: host class description (90 bytes)
    CallHostClassByIdEntry callHostClassById;              // 139: the class browser of a registered host class
    ReleaseBrowseObjectEntry releaseBrowseObject;          // 140: destroys a browse object
    CreateModuleBrowserEntry createModuleBrowser;          // 141: bit 0 all, 1 compiling, 2 published modules
    CreateDependencyBrowserEntry createDependencyBrowser;  // 142: mode 1 the modules used, else the users
    CreateContextBrowserEntry createContextBrowser;        // 143: bit 0 the current and saved contexts
    CreateFrameBrowserEntry createFrameBrowser;            // 144: the frames of a context, innermost first
    CreateSymbolBrowserEntry createSymbolBrowser;          // 145: procedures and variables of a module
    CreateSymbolBrowserEntry createTypeSymbolBrowser;      // 146: classes and types of a module
    CreateRecordMemberBrowserEntry createRecordMemberBrowser;  // 147: the local symbols of one record
    CreateClassBrowserEntry createClassBrowser;    // 148: the members of a class or type, its parents' after
    CreateLocalsBrowserEntry createLocalsBrowser;  // 149: the locals of a frame (a method's object first)
    CreateArrayElementBrowserEntry createArrayElementBrowser;  // 150: the elements of an array Value
    CreateCollectionBrowserEntry createCollectionBrowser;      // 151: the elements of a host collection object
    CreateObjectScopeBrowserEntry createObjectScopeBrowser;    // 152: the members of a script or host object
    CreateRecordValueBrowserEntry createRecordValueBrowser;    // 153: the members of one user-type value
    DescribeArrayEntry describeArray;                          // 154: array description (type 7)
    CreateListElementBrowserEntry createListElementBrowser;    // 155: the elements of a List, in insertion order
    DescribeListEntry describeList;                            // 156: List description (type 8)
    LoadModuleImageEntry loadModuleImage;  // 157: loads a module image (no callback: the name is a path)
    LoadModuleImageFromStreamEntry loadModuleImageFromStream;  // 158: entry 157 without a name
    LoadModuleImageFromFileEntry loadModuleImageFromFile;      // 159: loads the image file of a path
    SaveModuleImageToFileEntry saveModuleImageToFile;          // 160: writes a module image file
    SetExecutionModeEntry setExecutionMode;                    // 161: the previous host mode, 32 outside 0..4
    GetExecutionModeEntry getExecutionMode;                    // 162: the current context's host mode
    SetBreakpointEntry setBreakpoint;                          // 163: a breakpoint at a statement
    ClearBreakpointEntry clearBreakpoint;                      // 164: removes a breakpoint, restoring the code
    EnableBreakpointEntry enableBreakpoint;                    // 165: enables or disables a breakpoint
    GetBreakpointEntry getBreakpoint;                          // 166: describes a breakpoint
    FindBreakpointKeyEntry findBreakpointKey;                  // 167: the key at a statement, or 0x7FFF
    ReservedEntry reserved168;
    ReservedEntry reserved169;
    ReservedEntry reserved170;
    ReservedEntry reserved171;
    ReservedEntry reserved172;
    ReservedEntry reserved173;
    ReservedEntry reserved174;
    ReservedEntry reserved175;
    ReservedEntry reserved176;
    ReservedEntry reserved177;
    ReservedEntry reserved178;
    InvokeObjectValueEntry invokeObjectValue;  // 179: the member browser of an object or record Value
    GetNotifyOptionsEntry getNotifyOptions;    // 180: bit 0: announce host definitions (requests 18..21)
    SetNotifyOptionsEntry setNotifyOptions;    // 181: stores the notify options; the old ones
    ReservedEntry reserved182;
    ReservedEntry reserved183;
    ReservedEntry reserved184;
    ReservedEntry reserved185;
    ReservedEntry reserved186;
    ReservedEntry reserved187;
    ReservedEntry reserved188;
    ReservedEntry reserved189;
};

static_assert(sizeof(EngineOperationTable) == engineOperationCount * sizeof(void*));
static_assert(offsetof(EngineOperationTable, stringLengthForHost) == 10 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, resizeStringForHost) == 15 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, makeHostObjectValue) == 20 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, fireHostObjectEvent) == 23 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, hostClassCallback) == 18 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, defineConstant) == 24 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, defineProcedure) == 26 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, defineHostClass) == 27 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, hostClassBaseId) == 31 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, parseDateForHost) == 32 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, releaseValuesForHost) == 40 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, getHostObjectProperty) == 41 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, releaseHostObjectHandle) == 49 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, convertValueForHost) == 43 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, deleteArrayForHost) == 48 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, getEngineUserData) == 76 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, setEngineUserData) == 77 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, callModuleProcedure) == 87 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, resumeCurrentContext) == 88 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, runThroughHook) == 89 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, runWithHook) == 90 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, saveModuleImageToStream) == 92 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, setRunHook) == 99 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, setCallHook) == 100 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, raiseErrorForHost) == 101 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, compileModule) == 102 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, createEmptyModule) == 103 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, setModuleHostData) == 106 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, findModuleByFileName) == 110 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, deleteModuleByName) == 114 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, refreshModuleNamePointer) == 105 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, findModuleByName) == 107 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, deleteModule) == 109 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, createExecContext) == 111 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, releaseDescription) == 129 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, describeModule) == 130 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, describeContext) == 131 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, describeFrame) == 132 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, describeProcedure) == 133 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, describeVariable) == 134 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, describeMember) == 135 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, describeHostClass) == 138 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, releaseBrowseObject) == 140 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, createClassBrowser) == 148 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, createCollectionBrowser) == 151 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, createObjectScopeBrowser) == 152 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, createRecordValueBrowser) == 153 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, createListElementBrowser) == 155 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, loadModuleImage) == 157 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, saveModuleImageToFile) == 160 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, findBreakpointKey) == 167 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, callHostClassById) == 139 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, invokeObjectValue) == 179 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, getNotifyOptions) == 180 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, setNotifyOptions) == 181 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, getHostCallback) == 78 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, getCreationWord) == 86 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, callProcedureRecord) == 91 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, deleteExecContext) == 115 * sizeof(void*));
static_assert(offsetof(EngineOperationTable, currentResultValue) == 128 * sizeof(void*));

// The placeholder of unclaimed positions: does nothing and refuses with 32.
ApiStatus reservedEngineEntry(Engine* engine);

}  // namespace vkscript
