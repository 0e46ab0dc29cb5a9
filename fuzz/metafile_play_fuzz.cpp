// Fuzz target: any bits given as a metafile are refused, or enumerated and played without
// reading past them or leaving objects behind.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/live_counts.h"
#include "platform/metafile.h"

namespace {

void play(const uint8_t* data, size_t size) {
    HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(size), data);
    if (!mf) return;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(64, 64, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportExtEx(dc, 64, 64, nullptr);
    PlayMetaFile(dc, mf);
    EnumMetaFile(
        dc, mf,
        [](HDC target, HANDLETABLE* table, METARECORD* record, int objects, LPARAM) {
            PlayMetaFileRecord(target, table, record, static_cast<UINT>(objects));
            return 1;
        },
        0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteMetaFile(mf);
    WindowSystemCounts c = windowSystemCounts();
    if (c.gdiObjects || c.metafiles) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    play(data, size);
    // Most mutations break the header; with a good one in front they reach the records.
    static const uint8_t header[18] = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> framed(header, header + sizeof header);
    framed.insert(framed.end(), data, data + size);
    play(framed.data(), framed.size());
    return 0;
}
