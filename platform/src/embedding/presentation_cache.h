// The presentations an object's handler keeps: one node per format, aspect and target device,
// with its data held as bytes (a metafile picture, a bitmap or a global block), so every medium
// handed out is a fresh copy. Nodes are kept in the object's storage as "\2OlePres<nnn>" streams
// so a loaded object draws before it runs.
#pragma once
#include <cstdint>
#include <vector>
#include "platform/ole_objects.h"

namespace embedding {

struct PresentationData {
    bool present = false;
    LONG mm = 0, xExt = 0, yExt = 0;  // a metafile picture
    LONG width = 0, height = 0;       // a bitmap
    WORD planes = 0, bitsPerPixel = 0, rowBytes = 0;
    std::vector<uint8_t> bytes;  // metafile bits, bitmap bits or the global block
};

struct CacheNode {
    DWORD connection = 0;
    FORMATETC format{};  // its target device is the node's own (task memory)
    DWORD advf = 0;
    PresentationData data;
    DWORD sourceConnection = 0;  // the data advise on the running source
};

class PresentationCache {
public:
    PresentationCache() = default;
    PresentationCache(const PresentationCache&) = delete;
    PresentationCache& operator=(const PresentationCache&) = delete;
    ~PresentationCache();

    // A node for the format; CACHE_S_SAMECACHE with the existing node's connection when there is one.
    // A format of 0 asks for the drawing format (a metafile picture).
    HRESULT add(const FORMATETC& format, DWORD advf, DWORD* connection);
    HRESULT remove(DWORD connection);
    std::vector<CacheNode>& nodes() { return nodes_; }
    std::vector<STATDATA> entries() const;
    // Stores a copy of the medium in every node the format answers; DV_E_FORMATETC when none does.
    HRESULT store(const FORMATETC& format, const STGMEDIUM& medium);
    // A fresh medium of the node's data; OLE_E_BLANK without data, DV_E_FORMATETC without a node.
    HRESULT fetch(const FORMATETC& format, STGMEDIUM& medium) const;
    bool holds(const FORMATETC& format) const;
    // Refreshes the nodes from the data source: UPDFCACHE_ONLYIFBLANK only blank ones; nodes
    // asked for ADVF_NODATA only with UPDFCACHE_NODATACACHE. CACHE_E_NOCACHE_UPDATED when every
    // fetch failed.
    HRESULT update(IDataObject* source, DWORD flags);
    // The node that draws the aspect for the device: a metafile picture or a bitmap with data.
    const CacheNode* drawing(DWORD aspect, const DVTARGETDEVICE* device) const;
    HRESULT draw(DWORD aspect, const DVTARGETDEVICE* device, HDC dc, const RECTL* bounds) const;
    HRESULT extent(DWORD aspect, const DVTARGETDEVICE* device, SIZEL* size) const;
    void clearData();

    // Writes every node into the storage and removes the streams of nodes no longer there.
    HRESULT save(IStorage* storage);
    // Replaces the nodes by those kept in the storage; a damaged stream fails the load with its code.
    HRESULT load(IStorage* storage);
    bool dirty() const { return dirty_; }
    void setClean() { dirty_ = false; }

private:
    std::vector<CacheNode> nodes_;
    DWORD lastConnection_ = 0;
    bool dirty_ = false;
};

// A picture or bitmap medium drawn into the rectangle of the context.
HRESULT drawPresentation(const PresentationData& data, CLIPFORMAT format, HDC dc, const RECTL* bounds);
// The size a picture or bitmap presentation shows, in HIMETRIC.
SIZEL presentationExtent(const PresentationData& data, CLIPFORMAT format);
// The data of a medium (its picture, bitmap or block copied), for the cache and static objects.
HRESULT dataOfMedium(CLIPFORMAT format, const STGMEDIUM& medium, PresentationData& data);

}  // namespace embedding
