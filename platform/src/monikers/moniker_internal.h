// What the moniker area's files share: counted objects, the common moniker base, text helpers,
// the stream format primitives and the ways into the running object table.
#pragma once
#include <new>
#include <string>
#include <vector>
#include "platform/monikers.h"
#include "../compound/com_object.h"

namespace monikers {

// The counted base every COM object of the platform shares.
template <class Interface>
using CountedObject = cfb::ComObject<Interface>;

// The part every moniker of this area shares: identity, persistence bookkeeping, the methods
// whose answer does not depend on the kind.
class Moniker : public CountedObject<IMoniker> {
public:
    virtual DWORD kind() const = 0;
    // The moniker's own stream data (after the class identifier).
    virtual HRESULT saveData(IStream* stream) = 0;
    virtual HRESULT loadData(IStream* stream) = 0;
    virtual ULONG dataSize() = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT Reduce(IBindCtx* bc, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) override;
    HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) override;
    HRESULT Inverse(IMoniker** inverse) override;
    HRESULT IsSystemMoniker(DWORD* kind) override;
};

// Our moniker behind an interface pointer, or null for anyone else's.
Moniker* ours(IMoniker* moniker);
// Our moniker of the class read from a stream, empty, with one reference; null for other classes.
Moniker* newMonikerOfClass(REFCLSID clsid);
Moniker* newFileMoniker(std::u16string path);
Moniker* newItemMoniker(std::u16string delimiter, std::u16string item);
// A composite of the parts (each taking one reference of the caller's); composites among them
// are flattened; one part is handed out as itself.
HRESULT composeParts(std::vector<IMoniker*> parts, IMoniker** out);
// The parts of a composite of ours (with a reference each), else the moniker itself.
std::vector<IMoniker*> partsOf(IMoniker* moniker);
void releaseParts(std::vector<IMoniker*>& parts);
// An enumerator over the monikers (taking the caller's references).
HRESULT newMonikerEnumerator(std::vector<IMoniker*> monikers, IEnumMoniker** out);
// The file path of a file moniker of ours; null for anything else.
const std::u16string* filePathOf(IMoniker* moniker);

// Text compared ignoring case, with a hash that agrees.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b);
DWORD hashIgnoringCase(std::u16string_view text, DWORD seed = 2166136261u);
// The text of a task-memory display name, freed.
HRESULT displayNameOf(IMoniker* moniker, IBindCtx* bc, std::u16string& out);

// Stream format: little-endian words and counted 16-bit texts. A short read is
// STG_E_READFAULT; a count past the limit STG_E_INVALIDHEADER.
inline constexpr uint32_t kMaxTextUnits = 0x8000;
HRESULT writeWord(IStream* stream, uint32_t value);
HRESULT readWord(IStream* stream, uint32_t& value);
HRESULT writeText(IStream* stream, std::u16string_view text);
HRESULT readText(IStream* stream, std::u16string& text);
inline ULONG textSize(std::u16string_view text) { return 4 + static_cast<ULONG>(text.size()) * 2; }

// The table object of the process (no reference added).
IRunningObjectTable* table();
// The object registered under the moniker, asked for riid; MK_E_UNAVAILABLE when none.
HRESULT bindThroughTable(IMoniker* moniker, REFIID riid, void** ppv);
// The bind speed the context's deadline asks for.
DWORD bindSpeedOf(IBindCtx* bc);
// Holds the object in the bind context (a failure to do so does not fail the bind).
void holdBound(IBindCtx* bc, void* object);

}  // namespace monikers
