// The safe save of a root storage: a full copy in a temporary file beside the document, put in
// place of the document's file by one rename, and the file helpers it uses.
#include <string>

#include "oletoolkit/component_folders.h"
#include "oletoolkit/omx_string.h"
#include "oletoolkit/root_storage.h"
#include "platform/files.h"
#include "platform/pointer_probes.h"

namespace {
constexpr int kWidePlatform = 35;
constexpr size_t kPathUnits = 260;

// A temporary file made (empty) in `folder`, or "" when none could be made.
std::u16string temporaryFileIn(const std::u16string& folder) {
    if (OmxPlatformWord() == kWidePlatform) {
        char16_t made[kPathUnits] = {};
        return GetTempFileNameW(folder.c_str(), u"rsc", 0, made) ? std::u16string(made) : std::u16string();
    }
    COmxString ansiFolder;
    char made[kPathUnits] = {};
    if (!ansiFolder.TakeWide(folder.c_str()) || !GetTempFileNameA(ansiFolder.Ansi(), "rsc", 0, made)) return {};
    COmxString wideName;
    return wideName.TakeAnsi(made) ? std::u16string(wideName.Wide()) : std::u16string();
}

std::u16string folderOf(const std::u16string& path) {
    size_t cut = path.find_last_of(u"/\\");
    if (cut == std::u16string::npos) return u".";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}
}  // namespace

BOOL COmxRootStorage::DeleteFile(OMXCREATEBLOCK* record) {
    if (OmxPlatformWord() == kWidePlatform) return DeleteFileW(record->name);
    COmxString name;
    return name.TakeWide(record->name) ? DeleteFileA(name.Ansi()) : FALSE;
}

BOOL COmxRootStorage::MoveFile(OMXCREATEBLOCK* record, const char16_t* to, BOOL replaceExisting) {
    DWORD flags = replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0;
    BOOL moved = FALSE;
    if (OmxPlatformWord() == kWidePlatform) {
        moved = MoveFileExW(record->name, to, flags);
    } else {
        COmxString from, into;
        moved = from.TakeWide(record->name) && into.TakeWide(to) && MoveFileExA(from.Ansi(), into.Ansi(), flags);
    }
    if (moved) record->name = to;
    return moved;
}

BOOL COmxRootStorage::CommitViaTempFile(OMXCREATEBLOCK* block, OMXCREATEBLOCK* used) {
    if (!target) return FALSE;
    if (!block || IsBadReadPtr(block, sizeof *block) || !used || IsBadWritePtr(used, sizeof *used)) return FALSE;
    *used = *block;

    // The document's full name, kept apart from the statistic it comes from.
    std::u16string document;
    {
        COmxElementInfo info;
        if (target->Stat(&info).failed() || !info.name) return FALSE;
        document = info.name;
    }
    std::u16string temporary = temporaryFileIn(folderOf(document));
    if (temporary.empty()) return FALSE;
    used->name = temporary.c_str();
    // The temporary file exists already: its root replaces it.
    used->mode |= STGM_CREATE;

    OMXRESULT result = target->Commit(STGC_DEFAULT);
    IStorage* copyRoot = nullptr;
    if (result.succeeded()) {
        HRESULT hr = CreateRoot(used, &copyRoot);
        if (hr < 0 || !copyRoot) result = OMXRESULT::of(hr < 0 ? hr : E_FAIL, OmxCategory::failure);
    }
    COmxStorage copy(control);
    if (copyRoot) {
        copy.Setup();
        copy.SetMovedInterface(copyRoot);
        result = target->CopyTo(&copy, 0, nullptr, nullptr);
    }
    // The document's file is closed before it is replaced.
    target->Shutdown(TRUE);
    if (result.succeeded()) result = copy.Commit(STGC_OVERWRITE);
    copy.Shutdown(TRUE);

    // One rename replaces the document, so a failure leaves it as it was.
    OMXCREATEBLOCK moving = *used;
    if (result.succeeded() && !MoveFile(&moving, document.c_str(), TRUE)) result = OMXRESULT(0x80704005);
    if (result.failed()) DeleteFile(used);
    // The temporary name dies with this call: the caller's block never keeps it.
    used->name = block->name;
    return result.succeeded();
}
