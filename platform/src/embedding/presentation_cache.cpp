// The presentation cache: nodes, their data as bytes, drawing, and the "\2OlePres<nnn>" streams.
#include "presentation_cache.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "../data_transfer/data_transfer_internal.h"
#include "platform/clipboard.h"
#include "platform/global_memory.h"
#include "platform/task_memory.h"
#include "stream_records.h"

namespace embedding {

namespace {

// Keeps renderings of an object as plain bytes, so that they can be drawn, handed out as new
// handles and written to storage without the object's server. Data comes in through store or
// update, which both convert a medium with dataOfMedium, or through load. It goes out through
// fetch as a rebuilt medium, through draw by way of the node that drawing picks, or through save.
// Nodes own the target device inside their format, and dropping a node means clearing that format
// first. Changes to nodes or their data by add, remove, store and update set the dirty flag, and a
// successful load resets it.
constexpr uint32_t presentationMagic = 0x50504B56;  // "VKPP"
constexpr uint32_t presentationVersion = 1;
constexpr size_t largestPresentation = 64u << 20;
constexpr size_t mostNodes = 1000;

// The number has at least three digits, so index 7 gives "\2OlePres007". With at most 1000 nodes
// the last name ends in 999.
std::u16string streamName(size_t index) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", unsigned(index));
    std::u16string name = u"\2OlePres";
    for (const char* d = digits; *d; ++d) name += char16_t(*d);
    return name;
}

// Identity for add: the medium is not compared, because it follows from the clipboard format.
bool sameNode(const FORMATETC& a, const FORMATETC& b) {
    return a.cfFormat == b.cfFormat && a.dwAspect == b.dwAspect && a.lindex == b.lindex &&
           vkdata::sameTargetDevice(a.ptd, b.ptd);
}

// Looser than sameNode: one shared aspect bit is enough and lindex is not looked at. A node for
// aspect 1 answers a request for aspects 5 (1 and 4), though add would treat the two as different
// nodes.
bool nodeAnswers(const FORMATETC& node, const FORMATETC& asked) {
    return node.cfFormat == asked.cfFormat && (node.dwAspect & asked.dwAspect) != 0 &&
           vkdata::sameTargetDevice(node.ptd, asked.ptd);
}

// The one medium a node of this format uses. add forces it onto new nodes and load rejects a
// record that disagrees.
DWORD mediumOf(CLIPFORMAT format) {
    if (format == CF_METAFILEPICT) return TYMED_MFPICT;
    if (format == CF_BITMAP) return TYMED_GDI;
    return TYMED_HGLOBAL;
}

size_t bitmapBytes(const PresentationData& d) { return size_t(d.rowBytes) * size_t(d.height) * d.planes; }

// Guards bytes read from a stream before CreateBitmap reads from them: rows must be padded to
// whole 16-bit words and the buffer must hold exactly the rows. At 10 pixels of 24 bits, (240 +
// 15) / 16 * 2 gives 30 bytes per row.
bool bitmapShapeSound(const PresentationData& d) {
    if (d.width <= 0 || d.height <= 0 || d.width > 0x4000 || d.height > 0x4000 || d.planes != 1) return false;
    if (d.bitsPerPixel != 1 && d.bitsPerPixel != 4 && d.bitsPerPixel != 8 && d.bitsPerPixel != 24 &&
        d.bitsPerPixel != 32)
        return false;
    return d.rowBytes == (uint32_t(d.width) * d.bitsPerPixel + 15) / 16 * 2 && d.bytes.size() == bitmapBytes(d);
}

// An inch is 2540 HIMETRIC units and is taken as 96 pixels. MulDiv rounds to nearest, so 100
// pixels become 2646.
LONG pixelsToHimetric(LONG pixels) { return MulDiv(pixels, 2540, 96); }

}  // namespace

// Everything is gathered in a local first, so the caller's data is untouched on failure. The
// medium stays the caller's to release.
HRESULT dataOfMedium(CLIPFORMAT format, const STGMEDIUM& medium, PresentationData& data) {
    PresentationData d;
    if (format == CF_METAFILEPICT) {
        if (medium.tymed != TYMED_MFPICT) return DV_E_TYMED;
        if (GlobalSize(medium.hMetaFilePict) < sizeof(METAFILEPICT)) return DV_E_STGMEDIUM;
        auto* picture = static_cast<METAFILEPICT*>(GlobalLock(medium.hMetaFilePict));
        if (!picture) return DV_E_STGMEDIUM;
        METAFILEPICT p = *picture;
        GlobalUnlock(medium.hMetaFilePict);
        // The first call only asks for the size; the second must then copy exactly that many
        // bytes.
        UINT size = GetMetaFileBitsEx(p.hMF, 0, nullptr);
        if (!size) return DV_E_STGMEDIUM;
        d.bytes.resize(size);
        if (GetMetaFileBitsEx(p.hMF, size, d.bytes.data()) != size) return DV_E_STGMEDIUM;
        d.mm = p.mm, d.xExt = p.xExt, d.yExt = p.yExt;
    } else if (format == CF_BITMAP) {
        if (medium.tymed != TYMED_GDI) return DV_E_TYMED;
        BITMAP info{};
        if (GetObjectA(medium.hBitmap, sizeof info, &info) != sizeof info) return DV_E_STGMEDIUM;
        d.width = info.bmWidth, d.height = info.bmHeight;
        d.planes = info.bmPlanes, d.bitsPerPixel = info.bmBitsPixel, d.rowBytes = WORD(info.bmWidthBytes);
        d.bytes.resize(bitmapBytes(d));
        if (!d.bytes.empty() && GetBitmapBits(medium.hBitmap, LONG(d.bytes.size()), d.bytes.data()) <= 0)
            return DV_E_STGMEDIUM;
    } else {
        if (medium.tymed != TYMED_HGLOBAL) return DV_E_TYMED;
        // GlobalSize reports the allocated size, which can exceed what was asked for, so the copy
        // may carry some trailing bytes.
        SIZE_T size = GlobalSize(medium.hGlobal);
        const void* bytes = GlobalLock(medium.hGlobal);
        if (!bytes) return DV_E_STGMEDIUM;
        d.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        GlobalUnlock(medium.hGlobal);
    }
    d.present = true;
    data = std::move(d);
    return S_OK;
}

// Any format but CF_BITMAP is played as a metafile, so callers must pass one of the two drawable
// kinds, as drawing guarantees for the cache.
HRESULT drawPresentation(const PresentationData& data, CLIPFORMAT format, HDC dc, const RECTL* bounds) {
    if (!data.present) return OLE_E_BLANK;
    if (!bounds) return E_INVALIDARG;
    int width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
    if (format == CF_BITMAP) {
        HBITMAP bitmap = CreateBitmap(data.width, data.height, data.planes, data.bitsPerPixel, data.bytes.data());
        HDC memory = CreateCompatibleDC(dc);
        if (!bitmap || !memory) {
            if (bitmap) DeleteObject(bitmap);
            if (memory) DeleteDC(memory);
            return E_OUTOFMEMORY;
        }
        HGDIOBJ old = SelectObject(memory, bitmap);
        BOOL drawn =
            StretchBlt(dc, bounds->left, bounds->top, width, height, memory, 0, 0, data.width, data.height, SRCCOPY);
        // The bitmap has to leave the memory context before it is deleted, as GDI does not delete
        // a bitmap that is still selected.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
        return drawn ? S_OK : VIEW_E_DRAW;
    }
    HMETAFILE metafile = SetMetaFileBitsEx(UINT(data.bytes.size()), data.bytes.data());
    if (!metafile) return VIEW_E_DRAW;
    int saved = SaveDC(dc);
    // The mode is set first because GDI ignores extent changes in fixed modes. The picture's
    // extents are then stretched onto the bounds: with extents 5000 by 2500 and bounds
    // (10,20)-(210,120), the point (2500,1250) lands at (110,70). Extents that are not positive
    // fall back to the size of the bounds.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, data.xExt > 0 ? data.xExt : width, data.yExt > 0 ? data.yExt : height, nullptr);
    SetViewportOrgEx(dc, bounds->left, bounds->top, nullptr);
    SetViewportExtEx(dc, width, height, nullptr);
    BOOL played = PlayMetaFile(dc, metafile);
    // Undoes the mapping set above and whatever state the played records left in the caller's
    // context.
    if (saved) RestoreDC(dc, -1);
    DeleteMetaFile(metafile);
    return played ? S_OK : VIEW_E_DRAW;
}

PresentationCache::~PresentationCache() {
    for (CacheNode& node : nodes_) vkdata::clearFormat(node.format);
}

// The caller's tymed is replaced by the one for the format. Numbers count up from 1 and are not
// reused after remove: add twice, remove the first, and the next add gets 3. A connection of 0
// therefore means no node was added or found.
HRESULT PresentationCache::add(const FORMATETC& format, DWORD advf, DWORD* connection) {
    if (connection) *connection = 0;
    FORMATETC wanted = format;
    if (wanted.cfFormat == 0) wanted.cfFormat = CF_METAFILEPICT;
    if (wanted.dwAspect == 0) return DV_E_DVASPECT;
    wanted.tymed = mediumOf(wanted.cfFormat);
    for (const CacheNode& node : nodes_)
        if (sameNode(node.format, wanted)) {
            if (connection) *connection = node.connection;
            return CACHE_S_SAMECACHE;
        }
    if (nodes_.size() >= mostNodes) return E_OUTOFMEMORY;
    CacheNode node;
    // The node needs its own copy of the target device, since the caller's may go away. A failed
    // copy returns before the list, the counter or the dirty flag change.
    HRESULT hr = vkdata::copyFormat(node.format, wanted);
    if (FAILED(hr)) return hr;
    node.advf = advf;
    node.connection = ++lastConnection_;
    nodes_.push_back(std::move(node));
    dirty_ = true;
    if (connection) *connection = lastConnection_;
    return S_OK;
}

HRESULT PresentationCache::remove(DWORD connection) {
    for (auto at = nodes_.begin(); at != nodes_.end(); ++at)
        if (at->connection == connection) {
            // Must come before erase: CacheNode has no destructor that would free the target
            // device.
            vkdata::clearFormat(at->format);
            nodes_.erase(at);
            dirty_ = true;
            return S_OK;
        }
    return OLE_E_NOCONNECTION;
}

// The formats are copied member by member, so each ptd still points at the node's own device. It
// must not be freed through the list and is valid only while the node exists.
std::vector<STATDATA> PresentationCache::entries() const {
    std::vector<STATDATA> list;
    for (const CacheNode& node : nodes_) list.push_back(STATDATA{node.format, node.advf, nullptr, node.connection});
    return list;
}

HRESULT PresentationCache::store(const FORMATETC& format, const STGMEDIUM& medium) {
    bool stored = false;
    // Reported when no node answers. If nodes answer but none can convert the medium, the last
    // conversion error replaces it; one stored copy is enough for success.
    HRESULT failure = DV_E_FORMATETC;
    for (CacheNode& node : nodes_) {
        if (!nodeAnswers(node.format, format)) continue;
        PresentationData data;
        HRESULT hr = dataOfMedium(node.format.cfFormat, medium, data);
        if (FAILED(hr)) {
            failure = hr;
            continue;
        }
        node.data = std::move(data);
        stored = true;
        dirty_ = true;
    }
    return stored ? S_OK : failure;
}

HRESULT PresentationCache::fetch(const FORMATETC& format, STGMEDIUM& medium) const {
    // Leaves an empty medium on every failure. The null pUnkForRelease also means that
    // ReleaseStgMedium frees the handles themselves, so the caller owns what it gets.
    medium = STGMEDIUM{};
    for (const CacheNode& node : nodes_) {
        if (!nodeAnswers(node.format, format) || !(format.tymed & node.format.tymed)) continue;
        const PresentationData& d = node.data;
        // The first node that matches decides the result; later ones are not tried.
        if (!d.present) return OLE_E_BLANK;
        if (node.format.cfFormat == CF_METAFILEPICT) {
            HMETAFILE metafile = SetMetaFileBitsEx(UINT(d.bytes.size()), d.bytes.data());
            if (!metafile) return E_OUTOFMEMORY;
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
            auto* picture = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
            // The metafile is not yet part of any medium here, so it has to be deleted along with
            // the block.
            if (!picture) {
                if (block) GlobalFree(block);
                DeleteMetaFile(metafile);
                return E_OUTOFMEMORY;
            }
            *picture = METAFILEPICT{d.mm, d.xExt, d.yExt, metafile};
            GlobalUnlock(block);
            medium.tymed = TYMED_MFPICT;
            medium.hMetaFilePict = block;
        } else if (node.format.cfFormat == CF_BITMAP) {
            medium.hBitmap = CreateBitmap(d.width, d.height, d.planes, d.bitsPerPixel, d.bytes.data());
            if (!medium.hBitmap) return E_OUTOFMEMORY;
            medium.tymed = TYMED_GDI;
        } else {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, d.bytes.size());
            if (!block) return E_OUTOFMEMORY;
            // A movable block of size zero has no memory to lock, so an empty block is handed out
            // without copying.
            if (!d.bytes.empty()) {
                std::memcpy(GlobalLock(block), d.bytes.data(), d.bytes.size());
                GlobalUnlock(block);
            }
            medium.tymed = TYMED_HGLOBAL;
            medium.hGlobal = block;
        }
        return S_OK;
    }
    return DV_E_FORMATETC;
}

bool PresentationCache::holds(const FORMATETC& format) const {
    for (const CacheNode& node : nodes_)
        if (nodeAnswers(node.format, format) && node.data.present) return true;
    return false;
}

HRESULT PresentationCache::update(IDataObject* source, DWORD flags) {
    if (!source) return OLE_E_NOTRUNNING;
    bool tried = false, updated = false;
    for (CacheNode& node : nodes_) {
        if ((flags & UPDFCACHE_ONLYIFBLANK) && node.data.present) continue;
        if ((node.advf & ADVF_NODATA) && !(flags & UPDFCACHE_NODATACACHE)) continue;
        tried = true;
        FORMATETC asked = node.format;
        STGMEDIUM medium{};
        // A node whose fetch or conversion fails keeps its earlier data, and the loop goes on to
        // the others.
        if (FAILED(source->GetData(&asked, &medium))) continue;
        PresentationData data;
        if (SUCCEEDED(dataOfMedium(node.format.cfFormat, medium, data))) {
            node.data = std::move(data);
            updated = true;
            dirty_ = true;
        }
        // Needed after every successful GetData, even if the conversion failed, because the node
        // holds only copied bytes.
        ReleaseStgMedium(&medium);
    }
    // Success if no node was due for a refresh or at least one was refreshed; with three tried and
    // one updated the result is S_OK.
    return !tried || updated ? S_OK : CACHE_E_NOCACHE_UPDATED;
}

// A metafile for the right device wins at once. Otherwise a bitmap for that device replaces an
// earlier candidate, and failing that the first drawable node stays. The pointer refers into the
// node list, so it holds only until the list changes.
const CacheNode* PresentationCache::drawing(DWORD aspect, const DVTARGETDEVICE* device) const {
    const CacheNode* best = nullptr;
    for (const CacheNode& node : nodes_) {
        if (!(node.format.dwAspect & aspect) || !node.data.present) continue;
        if (node.format.cfFormat != CF_METAFILEPICT && node.format.cfFormat != CF_BITMAP) continue;
        bool deviceMatches = vkdata::sameTargetDevice(node.format.ptd, device);
        if (deviceMatches && node.format.cfFormat == CF_METAFILEPICT) return &node;
        if (!best || deviceMatches) best = &node;
    }
    return best;
}

HRESULT PresentationCache::draw(DWORD aspect, const DVTARGETDEVICE* device, HDC dc, const RECTL* bounds) const {
    const CacheNode* node = drawing(aspect, device);
    if (!node) return OLE_E_BLANK;
    return drawPresentation(node->data, node->format.cfFormat, dc, bounds);
}

HRESULT PresentationCache::extent(DWORD aspect, const DVTARGETDEVICE* device, SIZEL* size) const {
    if (!size) return E_INVALIDARG;
    const CacheNode* node = drawing(aspect, device);
    if (!node) return OLE_E_BLANK;
    *size = presentationExtent(node->data, node->format.cfFormat);
    return S_OK;
}

SIZEL presentationExtent(const PresentationData& data, CLIPFORMAT format) {
    if (format == CF_BITMAP) return SIZEL{pixelsToHimetric(data.width), pixelsToHimetric(data.height)};
    return SIZEL{data.xExt, data.yExt};
}

// Formats, advise flags and connections stay, so a later store or update can fill the same nodes
// again.
void PresentationCache::clearData() {
    for (CacheNode& node : nodes_) node.data = PresentationData{};
}

// The order of the fields is the stream layout and must match load exactly. The dirty flag is left
// alone here; setClean resets it.
HRESULT PresentationCache::save(IStorage* storage) {
    if (!storage) return E_INVALIDARG;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const CacheNode& node = nodes_[i];
        RecordWriter w;
        w.word(presentationMagic);
        w.word(presentationVersion);
        w.word(node.format.cfFormat);
        char name[256] = "";
        // Identifiers from 0xC000 up are registered at run time and can differ in another session,
        // so the name is written for load to register again. Other formats get an empty name.
        int nameLength = node.format.cfFormat >= 0xC000 ? GetClipboardFormatNameA(node.format.cfFormat, name, 256) : 0;
        w.run(name, size_t(nameLength));
        w.word(node.format.dwAspect);
        w.word(uint32_t(node.format.lindex));
        w.word(node.advf);
        w.word(node.format.tymed);
        w.run(node.format.ptd, node.format.ptd ? node.format.ptd->tdSize : 0);
        const PresentationData& d = node.data;
        w.word(d.present ? 1 : 0);
        if (d.present) {
            for (LONG v : {d.mm, d.xExt, d.yExt, d.width, d.height}) w.word(uint32_t(v));
            // Planes go in the low half and bits per pixel in the high half: 1 plane of 24 bits
            // gives 0x00180001.
            w.word(d.planes | uint32_t(d.bitsPerPixel) << 16);
            w.word(d.rowBytes);
            w.run(d.bytes.data(), d.bytes.size());
        }
        HRESULT hr = writeWholeStream(storage, streamName(i).c_str(), w.bytes);
        if (FAILED(hr)) return hr;
    }
    // Load reads on until a number is missing, so leftovers would come back as nodes. Going from
    // five nodes to three removes 003 and 004 and stops at the missing 005.
    for (size_t i = nodes_.size(); i < mostNodes; ++i)
        if (FAILED(storage->DestroyElement(streamName(i).c_str()))) break;
    return S_OK;
}

// Builds a separate list and swaps it in only once every stream has proved sound, so a failed load
// leaves the present nodes, counter and dirty flag as they were.
HRESULT PresentationCache::load(IStorage* storage) {
    if (!storage) return E_INVALIDARG;
    std::vector<CacheNode> loaded;
    auto dropLoaded = [&loaded] {
        for (CacheNode& node : loaded) vkdata::clearFormat(node.format);
    };
    for (size_t i = 0; i < mostNodes; ++i) {
        std::vector<uint8_t> bytes;
        HRESULT hr = readWholeStream(storage, streamName(i).c_str(), largestPresentation, bytes);
        if (hr == STG_E_FILENOTFOUND) break;
        if (FAILED(hr)) return dropLoaded(), hr;
        RecordReader r{bytes.data(), bytes.size()};
        CacheNode node;
        // A wrong magic number skips reading the version, which shifts the later fields, but the
        // record is already refused by then.
        bool sound = r.word() == presentationMagic && r.word() == presentationVersion;
        uint32_t format = r.word();
        std::vector<uint8_t> name = r.run(255);
        node.format.dwAspect = r.word();
        node.format.lindex = LONG(r.word());
        node.advf = r.word();
        node.format.tymed = r.word();
        std::vector<uint8_t> device = r.run(0x10000);
        uint32_t present = r.word();
        // One check covers all the reads above, since a failed reader stays failed and returns
        // zeros or empty runs.
        sound = sound && !r.failed && format != 0 && format <= 0xFFFF && node.format.dwAspect != 0 && present <= 1;
        if (sound && !name.empty()) {
            std::string text(name.begin(), name.end());
            // A name with a zero inside would be cut short by c_str and register a different
            // format, so it is refused.
            format = text.find('\0') == std::string::npos ? RegisterClipboardFormatA(text.c_str()) : 0;
            sound = format != 0;
        }
        node.format.cfFormat = CLIPFORMAT(format);
        sound = sound && node.format.tymed == mediumOf(node.format.cfFormat);
        if (sound && !device.empty()) {
            auto* ptd = reinterpret_cast<const DVTARGETDEVICE*>(device.data());
            // The length is checked first so that tdSize can be read at all. It must then equal
            // the bytes present, or copying by tdSize could run past the buffer.
            sound = device.size() >= offsetof(DVTARGETDEVICE, tdData) && ptd->tdSize == device.size();
            if (sound) node.format.ptd = vkdata::copyTargetDevice(ptd);
            sound = sound && node.format.ptd;
        }
        if (sound && present) {
            PresentationData& d = node.data;
            d.mm = LONG(r.word()), d.xExt = LONG(r.word()), d.yExt = LONG(r.word());
            d.width = LONG(r.word()), d.height = LONG(r.word());
            uint32_t shape = r.word();
            d.planes = WORD(shape), d.bitsPerPixel = WORD(shape >> 16);
            uint32_t rowBytes = r.word();
            d.rowBytes = WORD(rowBytes);
            d.bytes = r.run(largestPresentation);
            sound = !r.failed && rowBytes <= 0xFFFF;
            if (sound && node.format.cfFormat == CF_METAFILEPICT) {
                // A trial conversion finds damaged metafile bits now rather than at the first
                // draw.
                HMETAFILE check = SetMetaFileBitsEx(UINT(d.bytes.size()), d.bytes.data());
                sound = check != nullptr;
                if (check) DeleteMetaFile(check);
            } else if (sound && node.format.cfFormat == CF_BITMAP) {
                sound = bitmapShapeSound(d);
            }
            d.present = sound;
        }
        // Bytes left over count as damage too. This node is not in the loaded list yet, so its
        // device is freed separately from dropLoaded.
        if (!sound || r.left != 0) {
            vkdata::clearFormat(node.format);
            return dropLoaded(), STG_E_DOCFILECORRUPT;
        }
        // Connections are not stored but renumbered from 1 in stream order, so numbers given out
        // before a load no longer apply. After loading three nodes, the next add gets 4.
        node.connection = DWORD(i + 1);
        loaded.push_back(std::move(node));
    }
    for (CacheNode& node : nodes_) vkdata::clearFormat(node.format);
    nodes_ = std::move(loaded);
    lastConnection_ = DWORD(nodes_.size());
    dirty_ = false;
    return S_OK;
}

}  // namespace embedding
