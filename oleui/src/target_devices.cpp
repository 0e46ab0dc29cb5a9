// Contexts for OLE target devices, target devices built from the print dialog's settings, and the
// standard 256-colour palette.
#include <array>
#include <cstring>
#include <vector>
#include "oleui/ole_std.h"
#include "oleui/units_and_classes.h"
#include "platform/pointer_probes.h"

namespace {

constexpr DWORD kDeviceHead = offsetof(DVTARGETDEVICE, tdData);

// The four parts of a target device, each null when its offset is 0. A device from another
// program is trusted only as far as its own size word: every name must end inside the block and
// the device mode must fit in it.
struct DeviceParts {
    LPCSTR driver = nullptr, device = nullptr, port = nullptr;
    const void* mode = nullptr;
};

bool nameWithin(const DVTARGETDEVICE* td, WORD offset, LPCSTR* name) {
    if (offset == 0) return true;
    if (offset < kDeviceHead || offset >= td->tdSize) return false;
    auto* start = reinterpret_cast<const char*>(td) + offset;
    if (!std::memchr(start, '\0', td->tdSize - offset)) return false;
    *name = start;
    return true;
}

bool splitTargetDevice(const DVTARGETDEVICE* td, DeviceParts* parts) {
    if (IsBadReadPtr(td, kDeviceHead) || td->tdSize < kDeviceHead || IsBadReadPtr(td, td->tdSize)) return false;
    if (!nameWithin(td, td->tdDriverNameOffset, &parts->driver) ||
        !nameWithin(td, td->tdDeviceNameOffset, &parts->device) || !nameWithin(td, td->tdPortNameOffset, &parts->port))
        return false;
    if (WORD offset = td->tdExtDevmodeOffset; offset != 0) {
        if (offset < kDeviceHead || DWORD(offset) + sizeof(DEVMODEA) > td->tdSize) return false;
        parts->mode = reinterpret_cast<const BYTE*>(td) + offset;
    }
    return true;
}

using ContextMaker = HDC (*)(LPCSTR, LPCSTR, LPCSTR, const void*);

HDC contextForTarget(const DVTARGETDEVICE* td, ContextMaker make) {
    if (!td) return make("DISPLAY", nullptr, nullptr, nullptr);
    DeviceParts parts;
    if (!splitTargetDevice(td, &parts)) return nullptr;
    return make(parts.driver, parts.device, parts.port, parts.mode);
}

// Locks a global block for the length of a scope.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL handle)
        : handle_(handle),
          bytes_(handle ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr),
          size_(bytes_ ? GlobalSize(handle) : 0) {}
    ~LockedBlock() {
        if (bytes_) GlobalUnlock(handle_);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    const BYTE* bytes() const { return bytes_; }
    SIZE_T size() const { return size_; }

private:
    HGLOBAL handle_;
    BYTE* bytes_;
    SIZE_T size_;
};

// The device-names block up to the end of its last name, terminator included; 0 when a name
// lies in the head or runs past the block.
SIZE_T namesPartBytes(const LockedBlock& names) {
    if (names.size() < sizeof(DEVNAMES)) return 0;
    DEVNAMES head;
    std::memcpy(&head, names.bytes(), sizeof head);
    SIZE_T end = 0;
    for (WORD offset : {head.wDriverOffset, head.wDeviceOffset, head.wOutputOffset}) {
        if (offset < sizeof(DEVNAMES) || offset >= names.size()) return 0;
        auto* start = names.bytes() + offset;
        auto* terminator = static_cast<const BYTE*>(std::memchr(start, '\0', names.size() - offset));
        if (!terminator) return 0;
        SIZE_T nameEnd = SIZE_T(terminator - names.bytes()) + 1;
        if (nameEnd > end) end = nameEnd;
    }
    return end;
}

// The standard colours the palette puts between the system's reserved entries: the darker
// primaries and greys first, then a 6 x 6 x 6 colour cube, then a grey ramp.
struct Rgb {
    BYTE r, g, b;
};
constexpr std::array<Rgb, 256> standardColours() {
    std::array<Rgb, 256> colours{};
    constexpr Rgb first[] = {{128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                             {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192},
                             {166, 202, 240}, {255, 251, 240}, {160, 160, 164}, {128, 128, 128}};
    size_t n = 0;
    for (Rgb c : first) colours[n++] = c;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) colours[n++] = {BYTE(r * 51), BYTE(g * 51), BYTE(b * 51)};
    for (int grey = 1; n < colours.size(); ++grey) colours[n++] = {BYTE(grey * 8), BYTE(grey * 8), BYTE(grey * 8)};
    return colours;
}
constexpr std::array<Rgb, 256> kStandardColours = standardColours();
constexpr UINT kPaletteEntries = 256;

}  // namespace

extern "C" HDC OleStdCreateDCForTarget(const DVTARGETDEVICE* device) { return contextForTarget(device, CreateDCA); }

extern "C" HDC OleStdCreateICForTarget(const DVTARGETDEVICE* device) { return contextForTarget(device, CreateICA); }

extern "C" DVTARGETDEVICE* OleStdCreateTargetDevice(const PRINTDLGA* print) {
    if (!print) return nullptr;
    LockedBlock names(print->hDevNames), mode(print->hDevMode);
    if (!names.bytes() || !mode.bytes()) return nullptr;
    SIZE_T namesBytes = namesPartBytes(names);
    if (namesBytes == 0 || mode.size() < offsetof(DEVMODEA, dmFields)) return nullptr;
    auto* devMode = reinterpret_cast<const DEVMODEA*>(mode.bytes());
    SIZE_T modeBytes = SIZE_T(devMode->dmSize) + devMode->dmDriverExtra;
    if (modeBytes > mode.size()) return nullptr;
    // The offsets are 16-bit: the whole device must stay addressable by them.
    SIZE_T total = sizeof(DWORD) + namesBytes + modeBytes;
    if (sizeof(DWORD) + namesBytes > 0xFFFF) return nullptr;

    auto* td = static_cast<DVTARGETDEVICE*>(OleStdMallocBlock(ULONG(total)));
    if (!td) return nullptr;
    auto* bytes = reinterpret_cast<BYTE*>(td);
    td->tdSize = DWORD(total);
    std::memcpy(bytes + sizeof(DWORD), names.bytes(), namesBytes);
    td->tdDriverNameOffset += sizeof(DWORD);
    td->tdDeviceNameOffset += sizeof(DWORD);
    td->tdPortNameOffset += sizeof(DWORD);
    td->tdExtDevmodeOffset = WORD(sizeof(DWORD) + namesBytes);
    std::memcpy(bytes + td->tdExtDevmodeOffset, mode.bytes(), modeBytes);
    return td;
}

extern "C" HPALETTE OleStdCreateStandardPalette() {
    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    HPALETTE palette = nullptr;
    int reserved = GetDeviceCaps(screen, NUMRESERVED);
    if ((GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) && reserved < GetDeviceCaps(screen, SIZEPALETTE) &&
        reserved >= 0) {
        UINT half = UINT(reserved) / 2;
        if (half > kPaletteEntries / 2) half = kPaletteEntries / 2;
        std::vector<BYTE> block(offsetof(LOGPALETTE, palPalEntry) + kPaletteEntries * sizeof(PALETTEENTRY));
        auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = WORD(kPaletteEntries);
        PALETTEENTRY* entries = logical->palPalEntry;
        GetSystemPaletteEntries(screen, 0, half, entries);
        GetSystemPaletteEntries(screen, kPaletteEntries - half, half, entries + kPaletteEntries - half);
        for (UINT i = half; i < kPaletteEntries - half; ++i) {
            Rgb c = kStandardColours[i - half];
            entries[i] = {c.r, c.g, c.b, PC_NOCOLLAPSE};
        }
        palette = CreatePalette(logical);
    }
    ReleaseDC(nullptr, screen);
    return palette;
}
