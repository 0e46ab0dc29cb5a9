// The Engine record: one independent instance of the script engine. Its first word is the
// operation table, which is all a host sees of it. Every block it owns, the record included,
// comes from the host. Subsystems that fill a field own the type behind its pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include "vkscript.h"

namespace vkscript {

struct ExecContext;
struct Module;
struct KeywordTable;
struct HostClassRegistry;
struct HostObjectRegistry;
struct FileTable;
struct Breakpoint;
struct LocaleNameTable;

inline constexpr size_t contextStackSize = 64;
inline constexpr uint16_t platformConstantCount = 14;

// Hook values besides a routine: none, and "refuse every call with 18".
inline constexpr uintptr_t hookNone = 0;
inline constexpr uintptr_t hookReadOnly = 1;
inline constexpr uintptr_t hookRefuse = 3;

// optionFlags bits.
namespace engine_option {
inline constexpr uint16_t collation = 0x02;
inline constexpr uint16_t oleInitialised = 0x04;
inline constexpr uint16_t oleInitialisedHere = 0x08;
}  // namespace engine_option

// A doubly linked list threaded through one link pair of its members.
struct ModuleList {
    Module* first = nullptr;
    Module* last = nullptr;
};

// A declaration record: its module and 16-bit offset in the module's data area.
struct RecordReference {
    Module* module = nullptr;
    uint16_t offset = 0;
};

// The locale settings read from the date and locale service, kept until read again.
// Text settings hold their size in characters plus a terminator.
struct LocaleCache {
    uint16_t numericRead = 0;  // bits of settings 0..7 already read (255: all)
    uint16_t textRead = 0;     // bits of settings 8..16 already read (511: all)
    int16_t numeric[8] = {};
    char16_t shortTexts[4][3] = {};    // settings 8..11: two characters each
    char16_t mediumTexts[3][17] = {};  // settings 12..14: sixteen each
    char16_t longTexts[2][33] = {};    // settings 15..16: thirty-two each
    uint16_t namesLoaded = 0;          // the localised day, month and calendar texts are loaded
    LocaleNameTable* names = nullptr;
};

// The platform constants of conditional compilation: names (message texts) and defined flags.
struct PlatformConstants {
    uint16_t count = 0;
    char16_t** names = nullptr;
    uint16_t* defined = nullptr;
};

struct Engine {
    const EngineOperationTable* operations;  // first: all a host sees
    HostServices* services;
    uint32_t hostValue1;
    uint32_t hostValue2;
    uint32_t userData;
    HostCallback hostCallback;
    IUnknown* owner;       // one reference held from creation to destruction
    char languageCode[3];  // two characters and a zero (all zero when none was named)
    uint16_t creationWord;
    int32_t requestCharset;  // requests and compile messages
    int32_t outputCharset;   // output statements (requests 50 and 51)
    uint16_t countryCode;
    uint16_t notifyOptions;  // bit 0: announce each host definition
    uint32_t droppedHandleCount;
    uint16_t optionFlags;  // engine_option
    uint16_t restrictions;
    HostFunction collationCallback;
    uintptr_t callHook;  // a routine, hookNone or hookRefuse
    uintptr_t runHook;
    ResourceModuleHandle languageModule;
    ModuleList allModules;        // first link pair of each module
    ModuleList publishedModules;  // second link pair
    ModuleList compilingModules;  // third link pair; a stack
    ExecContext* firstContext;
    ExecContext* lastContext;
    ExecContext* defaultContext;
    ExecContext* currentContext;
    ExecContext* contextStack[contextStackSize];
    Module* globalModule;
    Module* currentModule;
    Module* definitionsModule;
    int16_t contextDepth;
    int16_t globalModuleCount;
    int16_t definitionsModuleCount;
    Breakpoint* breakpoints;
    uint16_t executionMode;
    uint16_t breakRequest;
    uint16_t running;
    FileTable* fileTable;
    LocaleCache locale;
    MemoryHeapService* heapService;
    TextConverter* fileNameConverter;
    TextConverter* stringConverter;
    FileService* fileService;
    ResourceService* resourceService;
    LibraryLoader* libraryLoader;
    LocaleService* localeService;
    LaunchService* launchService;
    HostClassRegistry* classRegistry;
    HostObjectRegistry* objectRegistry;
    HeapHandle auxHeap1;
    uint16_t arraySerial;
    HeapHandle auxHeap2;
    HeapHandle stringHeap;
    char* searchPath;       // host form
    char16_t* versionText;  // ScriptStrings: the address of their first character
    char16_t* emptyString;
    char16_t* nullText;
    char16_t* trueText;
    char16_t* falseText;
    char16_t* positionTemplate;
    char16_t* fallbackMessage;
    char16_t* executeText1;
    char16_t* executeText2;
    char16_t* oleText1;
    char16_t* oleText2;
    uint32_t errorDetail[2];
    int16_t executeDepth;
    RecordReference builtinProcedure;  // the built-in procedure of kind 39
    RecordReference builtinKind40;
    RecordReference placeholderClass;  // objects of unloaded classes are moved to it
    Module* builtinMarkersModule;      // the module of the records of kinds 41 and 42
    uint16_t builtinKind41;
    uint16_t builtinKind42;
    PlatformConstants platformConstants;
    KeywordTable* keywordTable;
    char16_t** typeNames;
    char16_t** typeTemplates;
    uint32_t oleAllowed;
    uint16_t accounting;  // when set, the next three counters are kept
    uint32_t arrayBytes;
    uint32_t listBytes;
    uint32_t stringChars;
    ExecContext* launchWaiter;  // the context a waited-for program stopped, until it ends
    // Browse objects and element descriptions made for the host and not yet released.
    BrowseObject* browseObjects;
    void* browseDescriptions;
};

static_assert(offsetof(Engine, operations) == 0);

// The engine's message texts loaded at creation.
namespace message {
inline constexpr uint16_t fallback = 54023;
inline constexpr uint16_t trueText = 54539;
inline constexpr uint16_t falseText = 54540;
inline constexpr uint16_t nullText = 54632;
inline constexpr uint16_t positionTemplate = 54633;
inline constexpr uint16_t executeText1 = 54634;
inline constexpr uint16_t executeText2 = 54635;
inline constexpr uint16_t oleText1 = 54687;
inline constexpr uint16_t oleText2 = 54223;
inline constexpr uint16_t firstPlatformConstant = 54675;
}  // namespace message

}  // namespace vkscript
