// The ten service interfaces a host hands to createEngine. Each is an object whose first word
// points to its operations: here an abstract class whose virtual functions, in declaration order,
// are table positions 0, 1, 2... Positions 0..2 (query, add a reference, release) are those of
// IUnknown on every service; positions no caller uses are reservedN, so later positions stay put.
// No virtual destructor: it would take table positions.
#pragma once
#include <cstdint>
#include "platform/unknown.h"
#include "vkscript/script_error.h"

namespace vkscript {

struct Engine;

// A plain host function handed out by name or ordinal; the caller casts it to its real type.
using HostFunction = void (*)();

// ---- 1. System service -------------------------------------------------------------------------

// "VKEN" in memory order, as the 32-bit tag of the owner interface.
inline constexpr uint32_t ownerInterfaceTag =
    uint32_t('V') | uint32_t('K') << 8 | uint32_t('E') << 16 | uint32_t('N') << 24;

class SystemService : public IUnknown {
public:
    virtual int32_t reserved3() { return 0; }
    virtual int32_t reserved4() { return 0; }
    virtual int32_t reserved5() { return 0; }
    virtual int32_t reserved6() { return 0; }
    virtual int32_t reserved7() { return 0; }
    virtual int32_t reserved8() { return 0; }
    virtual int32_t reserved9() { return 0; }
    virtual int32_t reserved10() { return 0; }
    virtual int32_t reserved11() { return 0; }
    virtual int32_t reserved12() { return 0; }
    virtual int32_t reserved13() { return 0; }
    virtual int32_t reserved14() { return 0; }
    virtual int32_t reserved15() { return 0; }
    virtual int32_t reserved16() { return 0; }
    virtual int32_t reserved17() { return 0; }
    virtual int32_t reserved18() { return 0; }
    virtual int32_t reserved19() { return 0; }
    virtual int32_t reserved20() { return 0; }
    virtual int32_t reserved21() { return 0; }
    virtual int32_t reserved22() { return 0; }
    virtual int32_t reserved23() { return 0; }
    virtual int32_t reserved24() { return 0; }
    // 25: the interface registered under a 4-byte tag, or null. No reference is added for the caller.
    virtual IUnknown* interfaceForTag(uint32_t tag) = 0;
    // 26: the platform code; the result word receives it too.
    virtual uint32_t platformCode(uint32_t* resultWord) = 0;
    virtual int32_t reserved27() { return 0; }
    virtual int32_t reserved28() { return 0; }
    // 29: a plain host function by name (second argument 0), or null.
    virtual HostFunction functionByName(const char* name, uint32_t reserved) = 0;
};

// ---- 2. Memory heap service --------------------------------------------------------------------

// One step of a heap walk: start with all zero.
struct HeapWalkEntry {
    HeapHandle heap = 0;
    void* block = nullptr;
    uint32_t size = 0;
};

// Allocation without raising: a failure answers null and the caller decides.
class MemoryHeapService : public IUnknown {
public:
    virtual int32_t reserved3() { return 0; }
    virtual int32_t reserved4() { return 0; }
    virtual int32_t reserved5() { return 0; }
    // 6: a block of the heap (flags of namespace alloc), or null.
    virtual void* allocate(HeapHandle heap, uint32_t size, uint32_t flags) = 0;
    // 7: the size the block was allocated with.
    virtual uint32_t blockSize(const void* block) = 0;
    // 8: the block grown or shrunk, moved when needed; null (old block kept) on failure.
    virtual void* reallocate(void* block, uint32_t size, uint32_t flags) = 0;
    // 9: frees a block of any heap; null is accepted.
    virtual void freeBlock(void* block) = 0;
    // 10: the first block of a heap walk (entry.heap 0: every heap); 0 when there is none.
    virtual int32_t firstHeapEntry(HeapWalkEntry* entry) = 0;
    virtual int32_t reserved11() { return 0; }
    virtual int32_t reserved12() { return 0; }
    // 13: the next block of the walk; 0 at the end.
    virtual int32_t nextHeapEntry(HeapWalkEntry* entry) = 0;
};

// ---- 3. Error service --------------------------------------------------------------------------

// Called with an attached block when the frame it is attached to ends. It runs while the frame
// is being ended (possibly during unwinding) and must not raise.
using FrameBlockRoutine = void (*)(void* block);

// Memory with frames. allocate raises 14 on failure unless alloc::nullOnFailure is given.
// raise throws ScriptError; the frames are opened and ended by ErrorFrameScope (error_frames.h),
// which tells the host how each ended.
class ErrorService : public IUnknown {
public:
    // 3: a named sub-heap (kind subHeapKind).
    virtual HeapHandle createSubHeap(const char* name, uint32_t kind) = 0;
    virtual int32_t reserved4() { return 0; }
    // 5: destroys a sub-heap with every block still in it.
    virtual void destroySubHeap(HeapHandle heap) = 0;
    // 6: a block of the heap (generalHeap or a sub-heap).
    virtual void* allocate(HeapHandle heap, uint32_t size, uint32_t flags) = 0;
    virtual int32_t reserved7() { return 0; }
    // 8: the block resized; raises 14 unless alloc::nullOnFailure (then null, old block kept).
    virtual void* reallocate(void* block, uint32_t size, uint32_t flags) = 0;
    // 9: frees a block; null is accepted.
    virtual void freeBlock(void* block) = 0;
    virtual int32_t reserved10() { return 0; }
    virtual int32_t reserved11() { return 0; }
    // 12: the routine gets the block when the innermost frame ends (mode 1).
    virtual void attachToFrame(void* block, FrameBlockRoutine routine, uint32_t mode) = 0;
    // 13: opens a clean-up frame: the record becomes the innermost frame.
    virtual void openCleanupFrame(ErrorFrame* frame) = 0;
    // 14: the innermost frame (which must be the one given) ended normally.
    virtual void closeFrame(ErrorFrame* frame) = 0;
    // 15: opens a trapping frame.
    virtual void openTrappingFrame(ErrorFrame* frame) = 0;
    // 16: the innermost frame ended by an error (trapped there, or passing through).
    virtual void endTrappedFrame(ErrorFrame* frame) = 0;
    // 17: throws ScriptError(number); never returns.
    [[noreturn]] virtual void raise(uint32_t number) = 0;
    virtual int32_t reserved18() { return 0; }
    virtual int32_t reserved19() { return 0; }
    // 20: the 32-bit word is restored to its present value when the innermost frame ends by an
    // error (mode 1).
    virtual void guardWord(uint32_t* word, uint32_t mode) = 0;
};

// ---- 4. DLL loader -----------------------------------------------------------------------------

using LibraryHandle = void*;

class LibraryLoader : public IUnknown {
public:
    // 3: loads a library named in host form (flags 16); null when it cannot be had.
    virtual LibraryHandle loadLibrary(const char* name, uint32_t flags) = 0;
    virtual int32_t reserved4() { return 0; }
    virtual int32_t reserved5() { return 0; }
    virtual int32_t reserved6() { return 0; }
    // 7: frees a library loaded through this service.
    virtual int32_t freeLibrary(LibraryHandle library) = 0;
    // 8: an entry by ordinal; 9: by host-form name (flags 16). Null when missing.
    virtual HostFunction entryByOrdinal(LibraryHandle library, uint32_t ordinal, uint32_t flags) = 0;
    virtual HostFunction entryByName(LibraryHandle library, const char* name, uint32_t flags) = 0;
};

// ---- 5. File service ---------------------------------------------------------------------------

// Open values: an access, optionally create (truncating), and a sharing mode, added together.
namespace file_open {
inline constexpr int32_t read = 0;
inline constexpr int32_t write = 1;
inline constexpr int32_t readWrite = 2;
inline constexpr int32_t create = 4;
inline constexpr int32_t shareExclusive = 0x10;
inline constexpr int32_t shareDenyWrite = 0x20;
inline constexpr int32_t shareDenyRead = 0x30;
inline constexpr int32_t shareDenyNone = 0x40;
}  // namespace file_open

// Failure answers of the file service (negative).
namespace file_error {
inline constexpr int32_t generic = -1;
inline constexpr int32_t access = -2;  // access denied, sharing or lock conflict
inline constexpr int32_t notFound = -3;
inline constexpr int32_t crossDevice = -6;  // rename across devices
inline constexpr int32_t exists = -7;       // already exists, or open
inline constexpr int32_t pathNotFound = -8;
}  // namespace file_error

// File attributes.
namespace file_attribute {
inline constexpr uint16_t readOnly = 0x01;
inline constexpr uint16_t hidden = 0x02;
inline constexpr uint16_t system = 0x04;
inline constexpr uint16_t directory = 0x10;
inline constexpr uint16_t archive = 0x20;
}  // namespace file_attribute

// Seek origins of operation 8.
enum class SeekOrigin : int32_t { begin = 0, current = 1, end = 2 };

struct FileDateTime {
    uint16_t year, month, day, hour, minute, second;
};

// Paths are host-form text; both '/' and '\\' separate folders. Buffers the service writes take
// their capacity in bytes, terminator included; a result that does not fit fails (-1).
using FileHandle = int32_t;

class FileService : public IUnknown {
public:
    // 3: a handle (positive), or a negative failure answer.
    virtual FileHandle openFile(const char* path, int32_t openValue) = 0;
    // 4: as 3, trying each folder of the ';'-separated search path when the path has no folder of
    // its own and is not found as given; the full path opened goes to foundPath when given.
    virtual FileHandle openAlongPath(const char* path, int32_t openValue, const char* searchPath, char* foundPath,
                                     uint32_t foundCapacity) = 0;
    // 5: 0 or negative.
    virtual int32_t closeFile(FileHandle file) = 0;
    // 6, 7: the number of bytes transferred, -1 on failure.
    virtual int32_t writeFile(FileHandle file, const void* buffer, uint32_t count) = 0;
    virtual int32_t readFile(FileHandle file, void* buffer, uint32_t count) = 0;
    // 8: the new offset, negative on failure.
    virtual int32_t seekFile(FileHandle file, int32_t offset, SeekOrigin origin) = 0;
    // 9: change the current folder.
    virtual int32_t changeFolder(const char* path) = 0;
    // 10: the current folder of a drive (0: the current one).
    virtual int32_t currentFolder(int32_t drive, char* buffer, uint32_t capacity) = 0;
    // 11: change the current drive (A = 1).
    virtual int32_t changeDrive(int32_t drive) = 0;
    // 12: the current drive's text ("/" here), at most 3 characters.
    virtual int32_t currentDrive(char* buffer, uint32_t capacity) = 0;
    // 13: date and time of last change.
    virtual int32_t fileDateTime(const char* path, FileDateTime* result) = 0;
    // 14: the length of a file, or negative.
    virtual int32_t fileLength(const char* path) = 0;
    // 15, 16: make and remove a folder.
    virtual int32_t makeFolder(const char* path) = 0;
    virtual int32_t removeFolder(const char* path) = 0;
    // 17: delete a file; 18: rename (or move) a file.
    virtual int32_t deleteFile(const char* path) = 0;
    virtual int32_t renameFile(const char* oldPath, const char* newPath) = 0;
    // 19, 20: attributes (file_attribute).
    virtual int32_t getAttributes(const char* path, uint16_t* attributes) = 0;
    virtual int32_t setAttributes(const char* path, uint16_t attributes) = 0;
    // 21: start a search with '*' and '?' (case ignored); 22: continue it. 0 and a name when found,
    // -3 when no (further) name matches.
    virtual int32_t findFirst(const char* pattern, uint16_t attributes, char* name, uint32_t capacity) = 0;
    virtual int32_t findNext(char* name, uint32_t capacity) = 0;
    // 23: nonzero at the end of the file.
    virtual int32_t atEndOfFile(FileHandle file) = 0;
    // 24: lock (lock nonzero) or unlock a byte range; -2 on a conflict.
    virtual int32_t lockRange(FileHandle file, uint32_t start, uint32_t length, int32_t lock) = 0;
    virtual int32_t reserved25() { return 0; }
    // 26: split a path into drive, folder (with its final separator), base name and extension (with
    // its dot); any output may be null; each takes capacity bytes.
    virtual int32_t splitPath(const char* path, char* drive, char* folder, char* base, char* extension,
                              uint32_t capacity) = 0;
    // 27: join the four parts (any may be null) into result.
    virtual int32_t joinPath(char* result, uint32_t capacity, const char* drive, const char* folder, const char* base,
                             const char* extension) = 0;
    virtual int32_t reserved28() { return 0; }
    // 29: cut a path to its folder, in place (the final separator is dropped).
    virtual int32_t cutToFolder(char* path) = 0;
    // 30: append a name to a folder path, in place, with one separator between them.
    virtual int32_t appendName(char* path, uint32_t capacity, const char* name) = 0;
    // 31: the absolute path of a file that need not exist.
    virtual int32_t fullPath(const char* path, char* result, uint32_t capacity) = 0;
};

// ---- 6, 7. Text converters ---------------------------------------------------------------------

// Character sets by tag.
namespace charset {
inline constexpr int32_t hostNative = 0;  // the host's own form (two bytes per character at most)
inline constexpr int32_t engine = 1;      // the engine's UTF-16
inline constexpr int32_t multiByte = 2;   // up to three bytes per character (UTF-8)
inline constexpr int32_t singleByte = 3;  // one byte per character
}  // namespace charset

// Conversion between character sets, case mapping and comparison. mode is set to 1 by the engine
// around the calls that say so and restored after; memory serves the blocks the engine takes
// for comparisons. Counts of operation 7 are characters; of operation 54, bytes.
class TextConverter : public IUnknown {
public:
    virtual int32_t reserved3() { return 0; }
    virtual int32_t reserved4() { return 0; }
    // 5: converts a zero-terminated text from one set to another, terminator included; the
    // number of characters written, negative on failure.
    virtual int32_t convertTerminated(const void* source, void* target, int32_t fromSet, int32_t toSet) = 0;
    virtual int32_t reserved6() { return 0; }
    // 7: converts count characters (16-bit units of sets 0 and 1 and bytes of set 3; code points
    // of a multi-byte set); the number of target units written, negative on failure. The engine
    // gives the target room for the worst case: two 16-bit cells per multi-byte character, three
    // bytes per 16-bit unit and one more into a multi-byte set.
    virtual int32_t convertCount(const void* source, void* target, uint32_t count, int32_t fromSet, int32_t toSet) = 0;
    virtual int32_t reserved8() { return 0; }
    // 9: bytes of a zero-terminated text of the set, terminator excluded.
    virtual int32_t byteLength(const void* text, int32_t set) = 0;
    virtual int32_t reserved10() { return 0; }
    virtual int32_t reserved11() { return 0; }
    // 12: 0 when the two 16-bit texts are equal ignoring case.
    virtual int32_t compareNoCase(const char16_t* a, const char16_t* b) = 0;
    // 13: as 12 over at most count characters.
    virtual int32_t compareNoCaseCount(const char16_t* a, const char16_t* b, uint32_t count) = 0;
    virtual int32_t reserved14() { return 0; }
    // 15: collating order of at most count characters: negative, 0, positive; flag 1 ignores case.
    virtual int32_t collate(const char16_t* a, const char16_t* b, uint32_t count, int32_t flag) = 0;
    // 16, 17: lower- and upper-case a zero-terminated 16-bit text in place.
    virtual int32_t lowerInPlace(char16_t* text) = 0;
    virtual int32_t upperInPlace(char16_t* text) = 0;
    virtual int32_t reserved18() { return 0; }
    virtual int32_t reserved19() { return 0; }
    // 20: the length of a zero-terminated text of the set, in 16-bit characters.
    virtual int32_t measure(const void* text, int32_t set) = 0;
    virtual int32_t reserved21() { return 0; }
    // 22: bytes of a zero-terminated text of the set, terminator included.
    virtual int32_t byteLengthWithTerminator(const void* text, int32_t set) = 0;
    virtual int32_t reserved23() { return 0; }
    virtual int32_t reserved24() { return 0; }
    virtual int32_t reserved25() { return 0; }
    virtual int32_t reserved26() { return 0; }
    virtual int32_t reserved27() { return 0; }
    virtual int32_t reserved28() { return 0; }
    virtual int32_t reserved29() { return 0; }
    virtual int32_t reserved30() { return 0; }
    virtual int32_t reserved31() { return 0; }
    virtual int32_t reserved32() { return 0; }
    virtual int32_t reserved33() { return 0; }
    virtual int32_t reserved34() { return 0; }
    virtual int32_t reserved35() { return 0; }
    virtual int32_t reserved36() { return 0; }
    virtual int32_t reserved37() { return 0; }
    virtual int32_t reserved38() { return 0; }
    virtual int32_t reserved39() { return 0; }
    virtual int32_t reserved40() { return 0; }
    virtual int32_t reserved41() { return 0; }
    virtual int32_t reserved42() { return 0; }
    virtual int32_t reserved43() { return 0; }
    virtual int32_t reserved44() { return 0; }
    virtual int32_t reserved45() { return 0; }
    virtual int32_t reserved46() { return 0; }
    virtual int32_t reserved47() { return 0; }
    virtual int32_t reserved48() { return 0; }
    virtual int32_t reserved49() { return 0; }
    virtual int32_t reserved50() { return 0; }
    virtual int32_t reserved51() { return 0; }
    virtual int32_t reserved52() { return 0; }
    // 53: nonzero when the host's native form (set 0) ends its texts with a zero unit that can be
    // searched for, so a foreign buffer of that set can be measured.
    virtual int32_t nativeFormMeasurable() = 0;
    // 54: converts sourceBytes bytes into a target of targetBytes bytes; bytes written (a
    // terminator within the source bytes is converted and counted), negative on failure (also
    // when the target is too small).
    virtual int32_t convertBytes(const void* source, void* target, uint32_t sourceBytes, uint32_t targetBytes,
                                 int32_t fromSet, int32_t toSet) = 0;

    int32_t mode = 0;
    MemoryHeapService* memory = nullptr;
};

// ---- 8. Date and locale service ----------------------------------------------------------------

class LocaleService : public IUnknown {
public:
    // 3..6: the system date and time; setters answer 0 or nonzero on failure.
    virtual int32_t currentDate(uint16_t* year, uint16_t* month, uint16_t* day) = 0;
    virtual int32_t setDate(uint16_t year, uint16_t month, uint16_t day) = 0;
    virtual int32_t currentTime(uint16_t* hour, uint16_t* minute, uint16_t* second, uint16_t* hundredths) = 0;
    virtual int32_t setTime(uint16_t hour, uint16_t minute, uint16_t second) = 0;
    // 7: locale setting n (0..16): numbers 0..7 into value, texts 8..16 into text (host form, at
    // most capacity bytes with the terminator). 0 when the setting is not available.
    virtual int32_t localeSetting(uint16_t number, int16_t* value, char* text, uint32_t capacity) = 0;
    // 8: an environment variable by name, or by index (0..254) when name is null; result receives
    // host text owned by the service, valid until the next call. 0 when there is none.
    virtual int32_t environmentText(uint32_t index, const char* name, const char** result) = 0;
    virtual int32_t reserved9() { return 0; }
    // 10: the country value for a country code.
    virtual uint16_t countryValue(uint16_t countryCode) = 0;
};

// ---- 9. Resource service -----------------------------------------------------------------------

using ResourceModuleHandle = void*;

class ResourceService : public IUnknown {
public:
    // 3: loads a resource module file (kind: a fixed text naming what it is for; flags 16); null
    // when it cannot be loaded.
    virtual ResourceModuleHandle loadModule(const char* kind, const char* fileName, uint32_t flags) = 0;
    // 4: frees it.
    virtual void freeModule(ResourceModuleHandle module) = 0;
    // 5: text number n in host form into buffer (capacity bytes, terminator included, truncated to
    // fit); the length, 0 when absent.
    virtual int32_t loadText(ResourceModuleHandle module, uint32_t number, char* buffer, uint32_t capacity,
                             uint32_t flags) = 0;
};

// ---- 10. Program-launch service ----------------------------------------------------------------

// Called by the host when a program started through operation 3 has ended.
using LaunchEndedRoutine = void (*)(Engine* engine);

class LaunchService : public IUnknown {
public:
    // 3: start a program (host-form command); 0, or negative (-2 no memory, -3 internal, else other).
    virtual int32_t startProgram(const char* command, int32_t show, LaunchEndedRoutine ended, Engine* engine) = 0;
    // 4: forget every launch still waiting (the routines are not called any more).
    virtual void endAllLaunches() = 0;
    // 5: start with a window style; 32 or more is the task number, below 32 a failure code.
    virtual int32_t startWithStyle(const char* command, int32_t style) = 0;
    // 6: activate the window with that title; 0 when there is none.
    virtual int32_t activateWindow(const char* title) = 0;
};

// ---- The table handed to createEngine ----------------------------------------------------------

struct HostServices {
    SystemService* system;
    MemoryHeapService* memory;
    ErrorService* errors;
    LibraryLoader* libraries;
    FileService* files;
    TextConverter* stringConverter;
    TextConverter* fileNameConverter;
    LocaleService* locale;
    ResourceService* resources;
    LaunchService* launcher;
};
static_assert(sizeof(HostServices) == 40);

}  // namespace vkscript
