// Moniker and running-object-table chores: registration and revocation, change times, temporary
// file monikers, the first component of a composite, and display names of OLE 1 classes.
#include <string>
#include "oleui/storage_and_monikers.h"
#include "platform/class_ids.h"
#include "platform/code_page.h"
#include "platform/file_time.h"
#include "platform/files.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"

namespace {

// The running object table for the length of a scope.
class RunningTable {
public:
    // The table pointer is declared before the result, so it is set to null first and then filled
    // by this call. With the members swapped, the null initialiser would run afterwards and wipe
    // the pointer.
    RunningTable() : result_(GetRunningObjectTable(0, &table_)) {}
    ~RunningTable() {
        if (table_) table_->Release();
    }
    RunningTable(const RunningTable&) = delete;
    RunningTable& operator=(const RunningTable&) = delete;
    HRESULT result() const { return result_; }
    IRunningObjectTable* operator->() const { return table_; }
    // Test this before using the arrow, which hands out the pointer unchecked.
    explicit operator bool() const { return SUCCEEDED(result_) && table_; }

private:
    IRunningObjectTable* table_ = nullptr;
    HRESULT result_;
};

// The longest prefix of a temporary moniker's name, in bytes with the terminator.
constexpr size_t kPrefixBytes = 260;
// The longest name of a temporary moniker, in characters without the terminator.
constexpr size_t kTempNameChars = OLESTD_TEMP_MONIKER_NAME_CHARS - 1;

// Besides slashes this takes in the colon after a drive and the exclamation mark that joins an
// item to its file in a display name.
bool isPathSeparator(char16_t c) { return c == u'/' || c == u'\\' || c == u'!' || c == u':'; }

// A moniker of no system kind answers S_FALSE, which is not a failure, so the kind the call wrote
// is kept. Only a real failure is turned into MKSYS_NONE.
DWORD systemMonikerKind(IMoniker* moniker) {
    DWORD kind = MKSYS_NONE;
    if (FAILED(moniker->IsSystemMoniker(&kind))) kind = MKSYS_NONE;
    return kind;
}

}  // namespace

// Swaps the registration held in `*registration`. With a null object or moniker it only revokes
// the old one. S_OK does not prove that the object is registered: a refused Register leaves 0 in
// the word, and that is what the caller must look at. Without a table the word and the old
// registration stay as they were.
extern "C" HRESULT OleStdRegisterRunning(IUnknown* object, IMoniker* moniker, DWORD* registration) {
    if (!registration) return E_INVALIDARG;
    RunningTable table;
    if (!table) return FAILED(table.result()) ? table.result() : E_FAIL;
    // The word never keeps a revoked cookie, which could later be another object's.
    DWORD old = *registration, fresh = 0;
    // Flags of 0 ask for a weak registration, which does not keep the object alive; its owner must
    // revoke it before the object goes.
    if (moniker && object && FAILED(table->Register(0, object, moniker, &fresh))) fresh = 0;
    *registration = fresh;
    // The old entry goes only after the new one is in, so a successful swap leaves no moment
    // without a registration.
    if (old != 0) table->Revoke(old);
    return S_OK;
}

// A word of 0 means nothing is registered, so repeated calls do no harm. If the table cannot be
// had, the cookie is kept and a later call can still revoke it.
extern "C" void OleStdRevokeRunning(DWORD* registration) {
    if (!registration || *registration == 0) return;
    RunningTable table;
    if (!table) return;
    table->Revoke(*registration);
    *registration = 0;
}

// Reports the current time as the object's last change; a cookie of 0 is ignored.
extern "C" void OleStdNoteChangeTimeNow(DWORD registration) {
    if (registration == 0) return;
    RunningTable table;
    if (!table) return;
    FILETIME now;
    CoFileTimeNow(&now);
    table->NoteChangeTime(registration, &now);
}

// Reports the file's last write time as the object's change time. It comes from the directory
// entry, so the file need not be opened and may be locked by another program. A missing file or a
// name too long for the ANSI call leaves the table untouched.
extern "C" void OleStdNoteChangeTimeFromFile(LPCOLESTR fileName, DWORD registration) {
    if (registration == 0 || !fileName) return;
    std::string name = wideToAnsi(fileName);
    if (name.size() >= MAX_PATH) return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    RunningTable table;
    if (table) table->NoteChangeTime(registration, &found.ftLastWriteTime);
}

// Builds prefix plus number and counts up until no running object has that name. With the prefix
// "Temp", a counter of 3 and Temp3 running, the result is Temp4 and the counter becomes 5. A null
// counter starts at 1. `name` must have room for OLESTD_TEMP_MONIKER_NAME_CHARS characters, and
// the caller releases the moniker.
extern "C" HRESULT OleStdCreateTempFileMoniker(LPCOLESTR prefix, UINT* counter, LPOLESTR name, IMoniker** moniker) {
    if (!name || !moniker) return E_INVALIDARG;
    *moniker = nullptr;
    std::string stem = prefix ? wideToAnsi(prefix) : std::string();
    if (stem.size() > kPrefixBytes - 1) stem.resize(kPrefixBytes - 1);
    UINT number = counter ? *counter : 1;
    // Each try writes the caller's `name` as well as `*moniker`, so the two match when the loop
    // ends.
    auto makeMoniker = [&](UINT n) {
        std::string text = stem + std::to_string(n);
        if (text.size() > kTempNameChars) text.resize(kTempNameChars);
        std::u16string wide = ansiToWide(text);
        if (wide.size() > kTempNameChars) wide.resize(kTempNameChars);
        wide.copy(name, wide.size());
        name[wide.size()] = u'\0';
        return CreateFileMoniker(name, moniker);
    };
    HRESULT hr = makeMoniker(number);
    if (FAILED(hr)) return hr;
    RunningTable table;
    if (table) {
        // IsRunning answers S_FALSE for a free name, which SUCCEEDED would accept too, hence the
        // comparison with S_OK.
        while (table->IsRunning(*moniker) == S_OK) {
            (*moniker)->Release();
            *moniker = nullptr;
            if (FAILED(hr = makeMoniker(++number))) return hr;
        }
        hr = S_OK;
    } else {
        // The moniker was made but could not be checked against running objects. It stays in
        // `*moniker` for the caller to release, although the result is a failure.
        hr = FAILED(table.result()) ? table.result() : E_FAIL;
    }
    if (counter) *counter = number + 1;
    return hr;
}

// The caller owns one reference to whatever comes back. A moniker that is no composite is its own
// first component and gets an AddRef to match; for a file moniker composed with an item, the
// result is the file moniker.
extern "C" IMoniker* OleStdGetFirstComponentMoniker(IMoniker* moniker) {
    if (!moniker) return nullptr;
    if (systemMonikerKind(moniker) != MKSYS_GENERICCOMPOSITE) {
        moniker->AddRef();
        return moniker;
    }
    IEnumMoniker* components = nullptr;
    if (FAILED(moniker->Enum(TRUE, &components)) || !components) return nullptr;
    IMoniker* first = nullptr;
    if (components->Next(1, &first, nullptr) != S_OK) first = nullptr;
    components->Release();
    return first;
}

// Counts characters without the terminator: a file moniker for C:\a.doc gives 8. The answer is 0
// when the first component is no file moniker or a call fails.
extern "C" ULONG OleStdGetMonikerFileNameLength(IMoniker* moniker) {
    IMoniker* first = OleStdGetFirstComponentMoniker(moniker);
    if (!first) return 0;
    ULONG length = 0;
    IBindCtx* bc = nullptr;
    if (systemMonikerKind(first) == MKSYS_FILEMONIKER && SUCCEEDED(CreateBindCtx(0, &bc))) {
        LPOLESTR display = nullptr;
        if (SUCCEEDED(first->GetDisplayName(bc, nullptr, &display)) && display) length = ULONG(wcslen(display));
        // Freed outside the success test, since CoTaskMemFree accepts null.
        CoTaskMemFree(display);
        bc->Release();
    }
    first->Release();
    return length;
}

// For an OLE 1 class the name is first tried as "@ProgID!name", which names the class outright. If
// there is no ProgID or that parse fails, the name is parsed as it was given. A name that already
// begins with @ is not prefixed again.
extern "C" HRESULT OleStdMkParseDisplayName(REFCLSID clsid, IBindCtx* bc, LPOLESTR displayName, ULONG* eaten,
                                            IMoniker** moniker) {
    if (!displayName) return E_INVALIDARG;
    if (!IsEqualGUID(clsid, CLSID_NULL) && CoIsOle1Class(clsid) && displayName[0] != u'@') {
        LPOLESTR progId = nullptr;
        if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) {
            std::u16string ole1Name = u"@" + std::u16string(progId) + u"!" + displayName;
            CoTaskMemFree(progId);
            if (SUCCEEDED(MkParseDisplayName(bc, ole1Name.c_str(), eaten, moniker))) return S_OK;
        }
    }
    return MkParseDisplayName(bc, displayName, eaten, moniker);
}

// Skips leading separators, copies one item and returns how many characters of `displayName` were
// used, so a caller can step through a path. "C:\docs\a.txt" gives "C" and 1; from there
// ":\docs\a.txt" gives "docs" and 6. `count` is the room in `item`, terminator included, and also
// limits how far the name is read.
extern "C" int OleStdGetLeadingPathItem(LPCOLESTR displayName, LPOLESTR item, int count) {
    if (!displayName || !item || count < 1) return 0;
    int at = 0, taken = 0;
    while (at < count && displayName[at] && isPathSeparator(displayName[at])) ++at;
    // An item too long for the buffer comes out in pieces: "abcdef" with a count of 4 gives "abc"
    // and 3, and the next call goes on at "d".
    while (at < count && displayName[at] && !isPathSeparator(displayName[at]) && taken < count - 1)
        item[taken++] = displayName[at++];
    item[taken] = u'\0';
    return at;
}
