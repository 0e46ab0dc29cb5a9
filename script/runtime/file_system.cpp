// Operations on file names and folders: ChDir, ChDrive, CurDir, the current drive, MkDir, RmDir,
// Kill, Name, FileCopy, GetAttr, SetAttr, FileLen, FileDateTime and the Dir search, each with the
// failure numbers of its file-service answers and the engine's restriction bits.
#include <cstring>

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/calendar.h"
#include "runtime/file_operations.h"
#include "runtime/file_routines.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace fe = file_error;
namespace fm = file_mode;

namespace {

constexpr uint32_t NameCapacity = 260;
constexpr uint32_t FolderCapacity = 256;

Value stringValue(char16_t* s) {
    Value v{};
    v.payload.string = s;
    v.type = uint16_t(ValueType::String);
    return v;
}

// Empty host text takes the engine's empty string and skips the conversion.
Value hostTextValue(Engine* engine, const char* text) {
    return stringValue(text[0] ? newStringFromHostText(engine, text, MeasureText) : emptyString(engine));
}

// The drive number of a drive text: A = 1 (5 for a first character that is no letter).
int32_t driveNumber(Engine* engine, const Value* text) {
    // A cell that holds no string is handled as a null text and not converted to one.
    const char16_t* s = valueType(*text) == ValueType::String ? text->payload.string : nullptr;
    if (!stringLength(s)) return 0;
    char16_t c = s[0];
    // Lower-case letters are folded first, so "c:" and "C:" both give 3. Characters after the
    // first are not looked at.
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (c < u'A' || c > u'Z') raiseError(engine, run_error::IllegalFunctionCall);
    return c - u'A' + 1;
}

// Common body of MkDir and RmDir, which differ in the service member they pass. Both change the
// disk, so the engine must allow reading and writing. A missing path has its own error number;
// other nonzero answers become an access error.
uint16_t folderOperation(ExecContext* context, Value* first, int32_t (FileService::*operation)(const char*)) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading | RestrictWriting);
    // hostFileName needs room for the terminator, so a folder name may have at most 255
    // characters; a longer one raises an error and is not shortened.
    char name[FolderCapacity];
    hostFileName(engine, first, name, FolderCapacity);
    int32_t answer = (fileServiceOf(engine)->*operation)(name);
    if (answer == fe::notFound || answer == fe::pathNotFound) return run_error::PathNotFound;
    return answer ? run_error::PathFileAccessError : 0;
}

}  // namespace

uint16_t changeFolderRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    char name[FolderCapacity];
    hostFileName(engine, first, name, FolderCapacity);
    return fileServiceOf(engine)->changeFolder(name) < 0 ? run_error::PathNotFound : 0;
}

uint16_t changeDriveRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    int32_t drive = driveNumber(engine, first);
    // An empty drive text gives 0 and leaves the current drive as it is, without an error.
    if (!drive) return 0;
    return fileServiceOf(engine)->changeDrive(drive) < 0 ? run_error::DeviceUnavailable : 0;
}

uint16_t currentFolderRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    // An omitted operand is sent as drive 0, the number driveNumber also gives for an empty text;
    // letters start at 1, so the two cannot be confused.
    int32_t drive = valueType(*first) == ValueType::Empty ? 0 : driveNumber(engine, first);
    char folder[NameCapacity + 1];
    if (fileServiceOf(engine)->currentFolder(drive, folder, sizeof folder) < 0) return run_error::DeviceUnavailable;
    // The operand cell is overwritten with the result, so the drive has to be read from it before
    // this point.
    setFileResult(context, first, hostTextValue(engine, folder));
    return 0;
}

uint16_t currentDriveRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    char drive[4];
    if (fileServiceOf(engine)->currentDrive(drive, sizeof drive) != 0) return run_error::DeviceUnavailable;
    setFileResult(context, first, hostTextValue(engine, drive));
    return 0;
}

uint16_t makeFolderRoutine(ExecContext* context, Value* first) {
    return folderOperation(context, first, &FileService::makeFolder);
}

uint16_t removeFolderRoutine(ExecContext* context, Value* first) {
    return folderOperation(context, first, &FileService::removeFolder);
}

uint16_t killRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading | RestrictWriting);
    char name[NameCapacity];
    hostFileName(engine, first, name, NameCapacity);
    char full[NameCapacity + 1];
    // The name is expanded to a full path because open files are recorded under their full paths;
    // a relative name would not match in the check below. An empty name is refused before the
    // service sees it.
    if (!name[0] || fileServiceOf(engine)->fullPath(name, full, sizeof full) < 0) return run_error::PathFileAccessError;
    // With false as the last argument a file open in whatever mode counts, so one that is open for
    // reading also blocks the deletion.
    if (isFileNameOpen(engine, full, false)) return run_error::FileAlreadyOpen;
    return fileServiceOf(engine)->deleteFile(full) ? run_error::PathFileAccessError : 0;
}

uint16_t renameRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading | RestrictWriting);
    char from[NameCapacity], to[NameCapacity];
    hostFileName(engine, first, from, NameCapacity);
    hostFileName(engine, first + 1, to, NameCapacity);
    // Both names go to the service as the script gave them, without expansion to full paths.
    // Answers that have no case of their own end as PermissionDenied.
    switch (fileServiceOf(engine)->renameFile(from, to)) {
        case 0:
            return 0;
        case fe::exists:
            return run_error::FileAlreadyOpen;
        case fe::crossDevice:
            return run_error::CantRenameWithDifferentDrive;
        case fe::notFound:
            return run_error::FileNotFound;
        default:
            return run_error::PermissionDenied;
    }
}

// Copies in blocks through two host handles that never enter the file table, so no file number is
// used up. Both names are expanded first, so that the comparison below sees two spellings such as
// a relative and a full path as one file.
uint16_t fileCopyRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading | RestrictWriting);
    char from[NameCapacity], to[NameCapacity];
    hostFileName(engine, first, from, NameCapacity);
    hostFileName(engine, first + 1, to, NameCapacity);
    char fullFrom[NameCapacity + 1], fullTo[NameCapacity + 1];
    FileService* files = fileServiceOf(engine);
    if (!from[0] || !to[0] || files->fullPath(from, fullFrom, sizeof fullFrom) < 0 ||
        files->fullPath(to, fullTo, sizeof fullTo) < 0)
        return run_error::IllegalFunctionCall;
    // A copy onto itself would truncate its own source.
    if (std::strcmp(fullFrom, fullTo) == 0) return run_error::PermissionDenied;
    // Open answers of 0 or below are failures. A missing file or folder reads as FileNotFound, for
    // the source and for the target alike.
    auto openFailure = [](FileHandle h) -> uint16_t {
        return h == fe::notFound || h == fe::pathNotFound ? run_error::FileNotFound
               : h == fe::access                          ? run_error::PermissionDenied
                                                          : run_error::IllegalFunctionCall;
    };
    FileHandle source = fileServiceOf(engine)->openFile(fullFrom, fm::copySourceOpen);
    if (source <= 0) return openFailure(source);
    FileHandle target = fileServiceOf(engine)->openFile(fullTo, fm::copyTargetOpen);
    if (target <= 0) {
        // The guard below does not exist yet at this point, so the source has to be closed by
        // hand.
        fileServiceOf(engine)->closeFile(source);
        return openFailure(target);
    }
    // From here on, each way out of the function closes both handles and releases the block,
    // including the early error returns of the loop.
    struct Both {
        Engine* engine;
        FileHandle a, b;
        void* block = nullptr;
        ~Both() {
            fileServiceOf(engine)->closeFile(a);
            fileServiceOf(engine)->closeFile(b);
            freeEngineBlock(engine, block);
        }
    } both{engine, source, target};
    constexpr uint32_t Block = 512;
    // The block is stored in the guard right away, so no return can leave it behind.
    both.block = allocateEngineBlock(engine, Block, false);
    if (!both.block) return run_error::OutOfStringSpace;
    for (;;) {
        int32_t read = fileServiceOf(engine)->readFile(source, both.block, Block);
        // A read of 0 bytes is the end of the source. A file of 1300 bytes takes reads of 512, 512
        // and 276 and then one of 0; an empty file ends the loop at once and leaves an empty
        // target.
        if (read == 0) break;
        if (read < 0) return run_error::DeviceIOError;
        int32_t written = fileServiceOf(engine)->writeFile(target, both.block, uint32_t(read));
        // A short write, for example on a full disk, counts as a failure, since going on would
        // leave a gap in the copy.
        if (written != read) return run_error::DeviceIOError;
    }
    return 0;
}

uint16_t getAttrRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    char name[NameCapacity];
    hostFileName(engine, first, name, NameCapacity);
    uint16_t attributes = 0;
    // Whatever the reason for the failure, the script sees FileNotFound.
    if (fileServiceOf(engine)->getAttributes(name, &attributes) != 0) return run_error::FileNotFound;
    Value v{};
    setInteger(v, int16_t(attributes));
    setFileResult(context, first, v);
    return 0;
}

uint16_t setAttrRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading | RestrictWriting);
    char name[NameCapacity];
    hostFileName(engine, first, name, NameCapacity);
    int32_t attributes = cellNumber(engine, first + 1);
    // A missing file and a missing folder share one number here, while a refusal by the host is
    // reported separately from an attribute set that cannot be applied.
    switch (fileServiceOf(engine)->setAttributes(name, uint16_t(attributes))) {
        case 0:
            return 0;
        case fe::pathNotFound:
        case fe::notFound:
            return run_error::FileNotFound;
        case fe::access:
            return run_error::PermissionDenied;
        default:
            return run_error::UnableToSetFileAttributes;
    }
}

uint16_t fileLenRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    char name[NameCapacity];
    hostFileName(engine, first, name, NameCapacity);
    uint16_t attributes = 0;
    // A folder has attributes too, so it is sorted out here and reported like a missing file. The
    // length is then asked by name, without opening the file or taking a file number.
    if (fileServiceOf(engine)->getAttributes(name, &attributes) != 0 || (attributes & file_attribute::directory))
        return run_error::FileNotFound;
    int32_t length = fileServiceOf(engine)->fileLength(name);
    if (length < 0) return run_error::FileNotFound;
    Value v{};
    setLong(v, length);
    setFileResult(context, first, v);
    return 0;
}

uint16_t fileDateTimeRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    char name[NameCapacity];
    hostFileName(engine, first, name, NameCapacity);
    FileDateTime when{};
    switch (fileServiceOf(engine)->fileDateTime(name, &when)) {
        case 0:
            break;
        case fe::notFound:
            return run_error::FileNotFound;
        case fe::access:
            return run_error::PermissionDenied;
        default:
            return run_error::IllegalFunctionCall;
    }
    double serial = 0, time = 0;
    // The host's parts are checked by the conversions: a date or time they reject ends in an error
    // and not in a wrong serial.
    if (!datePartsToSerial(engine, when.year, when.month, when.day, &serial) ||
        !timePartsToSerial(when.hour, when.minute, when.second, &time))
        return run_error::IllegalFunctionCall;
    // A Date is a count of days with the time as its fraction, so 18:00 adds 0.75 to the day
    // number.
    serial += time;
    Value v{};
    v.payload.date = serial;
    v.type = uint16_t(ValueType::Date);
    setFileResult(context, first, v);
    return 0;
}

// One search runs per engine. A call with a pattern starts it, calls without operands fetch the
// following names, and dirSearch in the file table remembers between calls whether there is a
// search to continue. The end of the matches is reported as an empty string.
uint16_t dirRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    FileTable* table = engine->fileTable;
    bool hasPattern = valueType(first[0]) != ValueType::Empty;
    bool hasAttributes = valueType(first[1]) != ValueType::Empty;
    int32_t attributes = hasAttributes ? cellNumber(engine, first + 1) : 0;
    // Attributes belong to the start of a search, so they are refused without a pattern. The range
    // 0 to 63 covers the six lowest bits.
    if ((hasAttributes && !hasPattern) || attributes < 0 || attributes > 63) return run_error::IllegalFunctionCall;
    char found[NameCapacity + 1];
    found[0] = 0;
    int32_t answer;
    if (hasPattern) {
        char pattern[NameCapacity];
        hostFileName(engine, first, pattern, NameCapacity);
        // This return comes before dirSearch is touched, so a refused pattern does not change
        // whether an earlier search counts as running.
        if (std::strchr(pattern, '\n')) return run_error::PathNotFound;
        table->dirSearch = 1;
        answer = fileServiceOf(engine)->findFirst(pattern, uint16_t(attributes), found, sizeof found);
    } else {
        // Without a running search there is nothing to continue. This is also what a script meets
        // when it calls again after having received the empty string.
        if (!table->dirSearch) return run_error::IllegalFunctionCall;
        answer = fileServiceOf(engine)->findNext(found, sizeof found);
    }
    if (answer == 0 || answer == fe::notFound) {
        // Running out of matches is a normal result: the buffer is emptied so that the script gets
        // an empty string and no error.
        if (answer != 0) found[0] = 0;
        if (!found[0]) {
            if (!table->dirSearch) return run_error::IllegalFunctionCall;
            // The search is over, including the case where the first call found nothing; another
            // call needs a pattern again.
            table->dirSearch = 0;
        }
        setFileResult(context, first, hostTextValue(engine, found));
        return 0;
    }
    if (answer == fe::pathNotFound) return run_error::PathNotFound;
    return answer == fe::access ? run_error::PathFileAccessError : run_error::IllegalFunctionCall;
}

}  // namespace vkscript
