// HIMETRIC conversions and mappings, target devices and the palette, class information in the
// registry, storage conversion and treat-as, and the server command line.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/ole_std.h"
#include "oleui/units_and_classes.h"
#include "platform/class_ids.h"
#include "platform/task_memory.h"
#include "com_ref.h"
#include "leak_check.h"

namespace {

// Resolution and palette are settings of the whole process, not of the fixture. They are put back
// after each test, also after a failed one, since later tests count on 96 dots per inch and a
// screen without a palette.
class OleStdUnits : public LeakCheckTest {
protected:
    void TearDown() override {
        setScreenDpi(96);
        setScreenPalette(false);
        LeakCheckTest::TearDown();
    }
};

TEST_F(OleStdUnits, WidthAndHeightFormsRoundWhereSizeFormsTruncate) {
    // An inch is 2540 HIMETRIC units, so 96 pixels at 96 dots per inch come out without a
    // remainder.
    EXPECT_EQ(XformWidthPixelsToHimetric(nullptr, 96), 2540);
    EXPECT_EQ(XformHeightPixelsToHimetric(nullptr, 96), 2540);
    EXPECT_EQ(XformWidthHimetricToPixels(nullptr, 1000), 38);  // 37.8 rounds up
    EXPECT_EQ(XformHeightHimetricToPixels(nullptr, 1000), 38);
    SIZEL himetric{1000, 1000}, pixels{};
    XformSizeHimetricToPixels(nullptr, &himetric, &pixels);
    // The same 37.8 as above, but the size form cuts the fraction off. Code that mixes the two
    // forms can be one pixel apart.
    EXPECT_EQ(pixels.cx, 37);
    EXPECT_EQ(pixels.cy, 37);
    SIZEL back{};
    SIZEL device{-37, 95};
    XformSizePixelsToHimetric(nullptr, &device, &back);
    EXPECT_EQ(back.cx, -978);  // -978.9 truncates toward zero
    // 95 * 2540 / 96 is 2513.5; rounding would have given 2514.
    EXPECT_EQ(back.cy, 2513);

    // The resolution is read at each call, not remembered: 120 pixels are now one inch. A null
    // context and a real screen context must follow the change alike.
    setScreenDpi(120);
    EXPECT_EQ(XformWidthPixelsToHimetric(nullptr, 120), 2540);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(XformHeightHimetricToPixels(screen, 2540), 120);
    ReleaseDC(nullptr, screen);
}

TEST_F(OleStdUnits, RectanglesComeOutWithYGrowingUpwards) {
    // A square of 96 by 96 pixels away from the origin. The position is dropped and only the size
    // converted: left and bottom become 0, right and top one inch.
    RECT device{10, 20, 106, 116}, himetric{};
    XformRectPixelsToHimetric(nullptr, &device, &himetric);
    EXPECT_EQ(himetric.left, 0);
    EXPECT_EQ(himetric.top, 2540);
    EXPECT_EQ(himetric.right, 2540);
    EXPECT_EQ(himetric.bottom, 0);
    RECT pixels{};
    RECT fromHimetric{0, 0, 1000, 2540};
    // The way back also puts the height in top and 0 in bottom. The width of 1000 gives 38, so
    // rectangles round as the single width and height forms do.
    XformRectHimetricToPixels(nullptr, &fromHimetric, &pixels);
    EXPECT_EQ(pixels.left, 0);
    EXPECT_EQ(pixels.top, 96);
    EXPECT_EQ(pixels.right, 38);
    EXPECT_EQ(pixels.bottom, 0);

    // A metafile context measures with the screen.
    HDC metafile = CreateMetaFileA(nullptr);
    XformRectPixelsToHimetric(metafile, &device, &himetric);
    EXPECT_EQ(himetric.top, 2540);
    // Closing the context yields a metafile handle, which has to be deleted in its turn.
    DeleteMetaFile(CloseMetaFile(metafile));
}

TEST_F(OleStdUnits, HimetricMappingIsSetAndRestored) {
    HDC dc = CreateCompatibleDC(nullptr);
    // An origin other than the default, so that the saved and the restored values can be told from
    // a context that was merely reset.
    SetWindowOrgEx(dc, 3, 4, nullptr);
    RECT device{10, 20, 106, 116}, himetric{};
    OleStdSavedMapping window{}, viewport{};
    // Returns the old mapping mode and fills the two saved mappings. All three are needed by
    // RestoreDCMapping below.
    int previous = SetDCHimetricMappingForRect(dc, &device, &himetric, &window, &viewport);
    EXPECT_EQ(previous, MM_TEXT);
    // The anisotropic mode is what lets the window and viewport extents be set freely, including
    // the negative height.
    EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
    POINT origin{};
    SIZE extent{};
    GetWindowOrgEx(dc, &origin);
    GetWindowExtEx(dc, &extent);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(extent.cx, 2540);
    EXPECT_EQ(extent.cy, 2540);
    GetViewportOrgEx(dc, &origin);
    GetViewportExtEx(dc, &extent);
    EXPECT_EQ(origin.x, 10);
    // The viewport origin is the lower left corner of the device rectangle, and the extent of -96
    // makes Y grow upwards from there.
    EXPECT_EQ(origin.y, 116);
    EXPECT_EQ(extent.cx, 96);
    EXPECT_EQ(extent.cy, -96);
    // One HIMETRIC inch up from the origin lands one pixel inch above the device bottom.
    POINT inch{2540, 2540};
    // Worked through: x is 10 + 2540 * 96 / 2540 = 106, and y is 116 - 2540 * 96 / 2540 = 20, the
    // upper right corner of the rectangle.
    LPtoDP(dc, &inch, 1);
    EXPECT_EQ(inch.x, 106);
    EXPECT_EQ(inch.y, 20);
    EXPECT_EQ(window.origin.x, 3);
    EXPECT_EQ(window.origin.y, 4);

    // The result is the mode that was put back, not the anisotropic one it replaced, which is what
    // SetMapMode would return.
    EXPECT_EQ(RestoreDCMapping(dc, previous, &window, &viewport), MM_TEXT);
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    GetWindowOrgEx(dc, &origin);
    EXPECT_EQ(origin.x, 3);
    EXPECT_EQ(origin.y, 4);
    DeleteDC(dc);

    // Without a context only the rectangle is computed.
    RECT alone{};
    // The places for the saved mappings may be null as well in this case, and MM_TEXT is reported
    // as the previous mode.
    EXPECT_EQ(SetDCHimetricMappingForRect(nullptr, &device, &alone, nullptr, nullptr), MM_TEXT);
    EXPECT_EQ(alone.top, 2540);
}

// A target device: head, then the three names, then a device mode.
std::vector<BYTE> targetDevice(bool withMode) {
    // The head is 12 bytes: the total size in 4, then four offsets of 2 bytes each for driver,
    // device, port and mode.
    std::vector<BYTE> bytes(12);
    // Appends the text with its terminator and returns where it starts. The names thus land at 12,
    // 21 and 27, and the mode, if there is one, at 33.
    auto put = [&](const char* text) {
        WORD offset = WORD(bytes.size());
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return offset;
    };
    WORD driver = put("winspool"), device = put("Laser"), port = put("LPT1:");
    // An offset of 0 says that there is no device mode.
    WORD mode = 0;
    if (withMode) {
        mode = WORD(bytes.size());
        DEVMODEA devMode{};
        devMode.dmSize = sizeof devMode;
        auto* raw = reinterpret_cast<BYTE*>(&devMode);
        bytes.insert(bytes.end(), raw, raw + sizeof devMode);
    }
    // The head is filled last, as the total size and the offsets are known only after everything
    // has been appended.
    DWORD size = DWORD(bytes.size());
    std::memcpy(bytes.data(), &size, 4);
    std::memcpy(bytes.data() + 4, &driver, 2);
    std::memcpy(bytes.data() + 6, &device, 2);
    std::memcpy(bytes.data() + 8, &port, 2);
    std::memcpy(bytes.data() + 10, &mode, 2);
    return bytes;
}

TEST_F(OleStdUnits, ContextsForTargetDevicesReadOnlyWithinTheBlock) {
    // No target device means the screen.
    HDC display = OleStdCreateDCForTarget(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GetDeviceCaps(display, TECHNOLOGY), DT_RASDISPLAY);
    DeleteDC(display);

    for (bool withMode : {true, false}) {
        std::vector<BYTE> bytes = targetDevice(withMode);
        auto* td = reinterpret_cast<DVTARGETDEVICE*>(bytes.data());
        HDC dc = OleStdCreateDCForTarget(td), ic = OleStdCreateICForTarget(td);
        EXPECT_NE(dc, nullptr) << withMode;
        EXPECT_NE(ic, nullptr) << withMode;
        DeleteDC(dc);
        DeleteDC(ic);
    }

    // One 2-byte field of the head is overwritten at the given position, while the rest of the
    // block stays valid, so each refusal has a single cause.
    struct Damage {
        const char* name;
        size_t at;
        WORD value;
    };
    std::vector<BYTE> good = targetDevice(true);
    WORD unterminatedPort = WORD(good.size() - 1);  // the last byte of the mode is not 0 from here on
    // The first offset equals the size and so lies just past the last byte; the second is below 12
    // and points into the head; the third leaves 8 bytes, far too few for a device mode.
    for (Damage damage : {Damage{"driver past the end", 4, WORD(good.size())}, Damage{"device in the head", 6, 8},
                          Damage{"mode running past the end", 10, WORD(good.size() - 8)}}) {
        std::vector<BYTE> bytes = good;
        std::memcpy(bytes.data() + damage.at, &damage.value, 2);
        EXPECT_EQ(OleStdCreateDCForTarget(reinterpret_cast<DVTARGETDEVICE*>(bytes.data())), nullptr) << damage.name;
    }
    std::vector<BYTE> bytes = good;
    // With the port name starting at this last byte, no terminator follows inside the block, and
    // reading on would leave it.
    bytes.back() = 'x';
    std::memcpy(bytes.data() + 8, &unterminatedPort, 2);
    // The device mode is taken out, because its changed last byte should play no part in the
    // refusal.
    std::memset(bytes.data() + 10, 0, 2);
    EXPECT_EQ(OleStdCreateICForTarget(reinterpret_cast<DVTARGETDEVICE*>(bytes.data())), nullptr) << "open name";
    // Less than the 12 bytes of the head, so not even the offsets lie within the stated size.
    DWORD tooShort = 8;
    std::memcpy(bytes.data(), &tooShort, 4);
    EXPECT_EQ(OleStdCreateICForTarget(reinterpret_cast<DVTARGETDEVICE*>(bytes.data())), nullptr) << "short head";
}

// A movable block has to be locked to reach its bytes. The caller owns the handle and frees it.
HGLOBAL globalOf(const void* data, size_t size) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(handle), data, size);
    GlobalUnlock(handle);
    return handle;
}

TEST_F(OleStdUnits, TargetDeviceFromPrintSettingsShiftsTheNameOffsets) {
    // Names: head, "drv", "dev", "out"; the output name is last.
    std::vector<BYTE> names(8);
    // The offsets count from the start of the block: 8 bytes of head, then three names of 4 bytes
    // each, terminator included.
    DEVNAMES head{8, 12, 16, 1};
    std::memcpy(names.data(), &head, 8);
    for (const char* text : {"drv", "dev", "out"}) names.insert(names.end(), text, text + 4);
    names.insert(names.end(), {'p', 'a', 'd'});  // beyond the last name: not copied
    std::vector<BYTE> mode(sizeof(DEVMODEA) + 6, 0);
    auto* devMode = reinterpret_cast<DEVMODEA*>(mode.data());
    std::memcpy(devMode->dmDeviceName, "dev", 4);
    devMode->dmSize = sizeof(DEVMODEA);
    // The driver's private bytes follow directly after dmSize bytes. "extra" and its terminator
    // are the 6, and they must be carried along.
    devMode->dmDriverExtra = 6;
    std::memcpy(mode.data() + sizeof(DEVMODEA), "extra", 6);

    PRINTDLGA print{};
    print.hDevNames = globalOf(names.data(), names.size());
    print.hDevMode = globalOf(mode.data(), mode.size());
    DVTARGETDEVICE* td = OleStdCreateTargetDevice(&print);
    ASSERT_NE(td, nullptr);
    // 8 bytes of head and 3 * 4 bytes of names; the 3 bytes of padding are not counted.
    const DWORD namesPart = 20;
    EXPECT_EQ(td->tdSize, 4 + namesPart + sizeof(DEVMODEA) + 6);
    // The head of a target device is 12 bytes, that of DEVNAMES 8, so each offset moves up by 4:
    // 8, 12 and 16 become 12, 16 and 20. The mode follows the names at 4 + 20 = 24.
    EXPECT_EQ(td->tdDriverNameOffset, 12);
    EXPECT_EQ(td->tdDeviceNameOffset, 16);
    EXPECT_EQ(td->tdPortNameOffset, 20);
    EXPECT_EQ(td->tdExtDevmodeOffset, 4 + namesPart);
    auto* bytes = reinterpret_cast<const char*>(td);
    EXPECT_STREQ(bytes + td->tdDriverNameOffset, "drv");
    EXPECT_STREQ(bytes + td->tdPortNameOffset, "out");
    EXPECT_EQ(std::memcmp(bytes + td->tdExtDevmodeOffset, mode.data(), mode.size()), 0);
    // The block just built must also pass the checks made when a context is created from it.
    HDC ic = OleStdCreateICForTarget(td);
    EXPECT_NE(ic, nullptr);
    DeleteDC(ic);
    OleStdDeleteTargetDevice(td);

    // Damaged settings: a name offset past the block, a mode larger than its block.
    DEVNAMES bad{8, 12, 90, 0};
    std::memcpy(GlobalLock(print.hDevNames), &bad, 8);
    GlobalUnlock(print.hDevNames);
    EXPECT_EQ(OleStdCreateTargetDevice(&print), nullptr);
    std::memcpy(GlobalLock(print.hDevNames), &head, 8);
    GlobalUnlock(print.hDevNames);
    // The mode now claims 7 private bytes while its block has 6, so copying by the claimed size
    // would read one byte too far.
    devMode->dmDriverExtra = 7;
    HGLOBAL longMode = globalOf(mode.data(), mode.size());
    // The good handle is set aside while the damaged one takes its place, because the later cases
    // need it again and it still has to be freed.
    HGLOBAL goodMode = print.hDevMode;
    print.hDevMode = longMode;
    EXPECT_EQ(OleStdCreateTargetDevice(&print), nullptr);
    GlobalFree(longMode);
    print.hDevMode = goodMode;

    // Settings are valid again here, so the null result comes from the failed allocation. The
    // failure is switched off right afterwards.
    taskMemoryFailAfter(1);
    EXPECT_EQ(OleStdCreateTargetDevice(&print), nullptr);
    taskMemoryFailAfter(0);
    GlobalFree(print.hDevMode);
    print.hDevMode = nullptr;
    // Names without a device mode are not enough for a target device.
    EXPECT_EQ(OleStdCreateTargetDevice(&print), nullptr);
    GlobalFree(print.hDevNames);
}

TEST_F(OleStdUnits, StandardPaletteOnlyOnPaletteScreens) {
    // The screen has no palette until the next line switches it on, so there is nothing to create.
    EXPECT_EQ(OleStdCreateStandardPalette(), nullptr);
    setScreenPalette(true);
    HPALETTE palette = OleStdCreateStandardPalette();
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[256], system[256];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 256u);
    HDC screen = GetDC(nullptr);
    GetSystemPaletteEntries(screen, 0, 256, system);
    ReleaseDC(nullptr, screen);
    // The edges of the two blocks taken from the system palette, entries 0 to 9 and 246 to 255.
    for (int i : {0, 9, 246, 255}) {
        EXPECT_EQ(entries[i].peRed, system[i].peRed) << i;
        EXPECT_EQ(entries[i].peBlue, system[i].peBlue) << i;
    }
    // The first four entries of the helper's own part, as red, green and blue, which fixes their
    // order from index 10 on.
    const BYTE expected[4][3] = {{128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[10 + i].peRed, expected[i][0]) << i;
        EXPECT_EQ(entries[10 + i].peGreen, expected[i][1]) << i;
        EXPECT_EQ(entries[10 + i].peBlue, expected[i][2]) << i;
    }
    // The flag asks for a palette entry of its own instead of a match with an existing colour. The
    // 236 entries in the middle must carry it.
    for (int i = 10; i < 246; ++i) EXPECT_EQ(entries[i].peFlags, PC_NOCOLLAPSE) << i;
    DeleteObject(palette);
}

// The three identifiers differ in the last byte alone. The first has full entries in the seed
// below, the second is an OLE 1 class, and the third has no entry.
constexpr CLSID kChart = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x01}};
constexpr CLSID kOldChart = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x02}};
constexpr CLSID kUnknown = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x03}};

class OleStdClassInfo : public LeakCheckTest {
protected:
    // Expected names and numbers in this suite come from this text, so a change here has to be
    // followed in the tests. The status value has a space and a tab in front and a stray letter
    // behind, which the number reader must cope with.
    const char* registrySeed() const override {
        return "vkregistry 1\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{11112222-3333-4444-5555-666677778801}]\n"
               "@ = sz:\"Veskor Chart\"\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{11112222-3333-4444-5555-666677778801}\\AuxUserType\\2]\n"
               "@ = hex(1):43,68,61,72,74\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{11112222-3333-4444-5555-666677778801}\\MiscStatus]\n"
               "@ = sz:\" \\x090x1fZ\"\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{11112222-3333-4444-5555-666677778801}\\DataFormats\\DefaultFile]\n"
               "@ = sz:\"49159\"\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{11112222-3333-4444-5555-666677778802}\\Ole1Class]\n"
               "[HKEY_CLASSES_ROOT\\CLSID\\{11112222-3333-4444-5555-666677778802}\\ProgID]\n"
               "@ = sz:\"OldChart\"\n"
               "[HKEY_CLASSES_ROOT\\OldChart]\n"
               "@ = sz:\"Old Chart\"\n";
    }
};

TEST_F(OleStdClassInfo, UserTypesComeFromTheClassKeyCutToTheBuffer) {
    char16_t buffer[64];
    // The result counts the terminator: 12 letters and 1.
    EXPECT_EQ(OleStdGetUserTypeName(kChart, buffer, 64, nullptr), 13u);
    EXPECT_EQ(std::u16string(buffer), u"Veskor Chart");
    // Room for 4 characters holds three letters and the terminator, and the result reports what
    // was written, not the full length.
    EXPECT_EQ(OleStdGetUserTypeName(kChart, buffer, 4, nullptr), 4u);
    EXPECT_EQ(std::u16string(buffer), u"Ves");
    EXPECT_EQ(OleStdGetUserTypeName(kChart, nullptr, 64, nullptr), 0u);

    // Under a key the caller passes.
    HKEY root = nullptr;
    // Opening with no subkey yields a handle to HKEY_CLASSES_ROOT itself. This is the level the
    // user type functions expect, with CLSID still below it.
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, nullptr, &root), ERROR_SUCCESS);
    EXPECT_EQ(OleStdGetUserTypeName(kChart, buffer, 64, root), 13u);
    RegCloseKey(root);

    // Unknown to the registry: the language library's text for an unknown type, here the program's
    // own (which has none); an OLE 1 class the name under its program identifier.
    EXPECT_EQ(OleStdGetUserTypeName(kUnknown, buffer, 64, nullptr), 1u);
    EXPECT_EQ(std::u16string(buffer), u"");
    // The way leads from the class to its ProgID, "OldChart", and from there to the text of that
    // key. Nine characters and the terminator make 10.
    EXPECT_EQ(OleStdGetUserTypeName(kOldChart, buffer, 64, nullptr), 10u);
    EXPECT_EQ(std::u16string(buffer), u"Old Chart");

    // A value stored without its terminator.
    EXPECT_EQ(OleStdGetAuxUserType(kChart, 2, buffer, 64, nullptr), 6u);
    EXPECT_EQ(std::u16string(buffer), u"Chart");
    // Form 3 is not registered for the class, and neither form 2 nor the full name steps in for
    // it.
    EXPECT_EQ(OleStdGetAuxUserType(kChart, 3, buffer, 64, nullptr), 1u);
    EXPECT_EQ(std::u16string(buffer), u"");
}

TEST_F(OleStdClassInfo, MiscStatusAndDefaultFormatReadRegistryNumbers) {
    DWORD status = 0;
    EXPECT_TRUE(OleStdGetClassMiscStatus(kChart, nullptr, &status));
    EXPECT_EQ(status, 0x1Fu);
    // A class without the key gives FALSE, which sets it apart from a status that is present and
    // happens to be 0.
    EXPECT_FALSE(OleStdGetClassMiscStatus(kUnknown, nullptr, &status));
    EXPECT_EQ(OleStdGetDefaultFileFormat(kChart, nullptr), 49159);
    EXPECT_EQ(OleStdGetDefaultFileFormat(kUnknown, nullptr), 0);

    struct Case {
        const char* text;
        DWORD value;
    };
    // Leading blanks are skipped, one minus sign is accepted, and reading stops at the first
    // character that does not fit. Hexadecimal needs a small x: "0X10" stops after the 0 and gives
    // 0. Text without a number still counts as a present status of 0.
    for (Case c : {Case{"12abc", 12}, Case{"-12", DWORD(-12)}, Case{"0X10", 0}, Case{"\n\t 7", 7}, Case{"0xfF", 255},
                   Case{"-0x10", DWORD(-16)}, Case{"x1", 0}, Case{"", 0}}) {
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "CLSID\\{11112222-3333-4444-5555-666677778801}\\MiscStatus", REG_SZ,
                               c.text, DWORD(std::strlen(c.text))),
                  ERROR_SUCCESS);
        HKEY classes = nullptr;
        // Here the caller's key is CLSID, one level deeper than the key given to the user type
        // functions above.
        ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &classes), ERROR_SUCCESS);
        EXPECT_TRUE(OleStdGetClassMiscStatus(kChart, classes, &status)) << c.text;
        EXPECT_EQ(status, c.value) << c.text;
        RegCloseKey(classes);
    }
}

// A compound file in memory holding a class, a format and a user type.
Ref<IStorage> storageOf(const CLSID& clsid, CLIPFORMAT format, LPCOLESTR userType) {
    Ref<ILockBytes> bytes;
    // TRUE frees the memory together with the byte array, which the storage keeps alive after this
    // function returns. The checks are EXPECT because ASSERT works only in functions that return
    // nothing.
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.out()), S_OK);
    Ref<IStorage> storage;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           storage.out()),
              S_OK);
    EXPECT_EQ(WriteClassStg(storage.get(), clsid), S_OK);
    // Without a user type neither format nor type is written, so a reader has to look elsewhere
    // for both.
    if (userType) {
        // The write takes a changeable string, hence the copy. The copy adds no terminator, so it
        // is set by hand; names must stay below 64 characters.
        char16_t type[64];
        std::u16string(userType).copy(type, 63);
        type[std::u16string(userType).size()] = 0;
        EXPECT_EQ(WriteFmtUserTypeStg(storage.get(), format, type), S_OK);
    }
    return storage;
}

TEST_F(OleStdClassInfo, StorageClassInfoPrefersWhatTheStorageCarries) {
    CLSID clsid{};
    CLIPFORMAT format = 0;
    LPOLESTR userType = nullptr;
    Ref<IStorage> carried = storageOf(kChart, 7, u"Carried Chart");
    EXPECT_TRUE(OleStdGetStorageClassInfo(kUnknown, carried.get(), &clsid, &format, &userType));
    EXPECT_TRUE(IsEqualGUID(clsid, kChart));
    EXPECT_EQ(format, 7);
    EXPECT_EQ(std::u16string(userType), u"Carried Chart");
    CoTaskMemFree(userType);
    // The first argument is the class the caller already has. If the storage carries the same one
    // there is nothing new to report, and the result is FALSE.
    EXPECT_FALSE(OleStdGetStorageClassInfo(kChart, carried.get(), &clsid, &format, &userType)) << "same class";

    Ref<IStorage> bare = storageOf(kChart, 0, nullptr);
    EXPECT_TRUE(OleStdGetStorageClassInfo(kUnknown, bare.get(), &clsid, &format, &userType));
    // The storage has a class but no format or type, so both come from the registry entries of
    // that class.
    EXPECT_EQ(format, 49159);
    EXPECT_EQ(std::u16string(userType), u"Veskor Chart");
    CoTaskMemFree(userType);

    Ref<IStorage> nullClass = storageOf(CLSID_NULL, 0, nullptr);
    EXPECT_FALSE(OleStdGetStorageClassInfo(kUnknown, nullClass.get(), &clsid, &format, &userType));
    // The pointer still held the address freed above; a failed call has to clear it so that the
    // caller does not use or free it again.
    EXPECT_EQ(userType, nullptr);
}

TEST_F(OleStdClassInfo, ConvertWritesTheNewClassAndTypeAndRestoresOnFailure) {
    Ref<IStorage> storage = storageOf(kOldChart, 9, u"Old Chart");
    ASSERT_EQ(OleStdDoStorageConvert(storage.get(), kChart), S_OK);
    CLSID clsid{};
    ASSERT_EQ(ReadClassStg(storage.get(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, kChart));
    CLIPFORMAT format = 0;
    LPOLESTR userType = nullptr;
    ASSERT_EQ(ReadFmtUserTypeStg(storage.get(), &format, &userType), S_OK);
    // The format stays as it was: conversion changes the class and the type name, while the data
    // is still in the old format.
    EXPECT_EQ(format, 9);
    EXPECT_EQ(std::u16string(userType), u"Veskor Chart");
    CoTaskMemFree(userType);

    // A storage opened for reading refuses the writes and keeps its class.
    Ref<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.out()), S_OK);
    {
        // The writer must be gone before the same bytes are opened exclusively again, and its
        // commit is what makes the class visible to the reader.
        Ref<IStorage> writer;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                               writer.out()),
                  S_OK);
        WriteClassStg(writer.get(), kOldChart);
        writer->Commit(STGC_DEFAULT);
    }
    Ref<IStorage> reader;
    ASSERT_EQ(
        StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, reader.out()),
        S_OK);
    EXPECT_TRUE(FAILED(OleStdDoStorageConvert(reader.get(), kChart)));
    ASSERT_EQ(ReadClassStg(reader.get(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, kOldChart));
}

TEST_F(OleStdClassInfo, TreatAsCreatesTheMissingClassKeyWithTheUserType) {
    // The class has no key yet and no name is given to create one with, so the call fails.
    EXPECT_TRUE(FAILED(OleStdDoTreatAs(nullptr, kUnknown, kChart)));
    EXPECT_EQ(OleStdDoTreatAs(u"Unknown Thing", kUnknown, kChart), S_OK);
    CLSID treatedAs{};
    EXPECT_EQ(CoGetTreatAsClass(kUnknown, &treatedAs), S_OK);
    EXPECT_TRUE(IsEqualGUID(treatedAs, kChart));
    char16_t buffer[64];
    // Thirteen characters and the terminator. The name is read from the key the call created,
    // under the old class and not under the one that replaces it.
    EXPECT_EQ(OleStdGetUserTypeName(kUnknown, buffer, 64, nullptr), 14u);
    EXPECT_EQ(std::u16string(buffer), u"Unknown Thing");
}

TEST(ParseCommandLine, SwitchAndFileName) {
    struct Case {
        const char* line;
        // Tells whether the caller passes a place for the flag. Without one, the switch is not
        // looked for and remains part of the file name.
        bool askFlag;
        BOOL embedding;
        const char* file;
    };
    // The switch may begin with a hyphen or a slash and must match in case and as a whole word.
    // Another switch is still removed, but the flag stays FALSE. Blanks before the name are
    // dropped, those inside and after it are kept.
    const Case cases[] = {
        {"-Embedding", true, TRUE, ""},
        {" \t/Embedding  ", true, TRUE, ""},
        {"-Embedding my file.doc", true, TRUE, "my file.doc"},
        {"-Automation chart.doc", true, FALSE, "chart.doc"},
        {"-embedding x", true, FALSE, "x"},
        {"-EmbeddingX y", true, FALSE, "y"},
        {"  a b  ", true, FALSE, "a b  "},
        {"-Embedding z", false, FALSE, "-Embedding z"},
        {"", true, FALSE, ""},
    };
    for (const Case& c : cases) {
        // Neither TRUE nor FALSE, so a flag that was never written shows up.
        BOOL flag = 7;
        char file[260];
        ParseCommandLine(c.line, c.askFlag ? &flag : nullptr, file, sizeof file);
        if (c.askFlag) {
            EXPECT_EQ(flag, c.embedding) << c.line;
        }
        EXPECT_STREQ(file, c.file) << c.line;
    }
    char small[5];
    // Five bytes hold four letters and the terminator, so a long name is cut and still ends
    // properly.
    ParseCommandLine("report.doc", nullptr, small, sizeof small);
    EXPECT_STREQ(small, "repo");
}

}  // namespace
