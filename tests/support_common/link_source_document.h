// A link-source document for link tests: an object of its own class with named items (objects
// of the test object server), registered as running in the running object table under the file
// moniker of its path while a test says so. Its file moniker composed with an item moniker
// ("\" + name) names an item, as links made by containers do.
#pragma once
#include <string>
#include "platform/monikers.h"
#include "platform/ole_objects.h"

// {6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E02}
inline constexpr CLSID CLSID_TestLinkDocument = {
    0x6B0C7E10, 0x2D4A, 0x4F59, {0x9C, 0x61, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x02}};

// Needs a TestOleServer alive while it makes items.
class TestLinkDocument {
public:
    explicit TestLinkDocument(std::u16string path);
    ~TestLinkDocument();
    TestLinkDocument(const TestLinkDocument&) = delete;
    TestLinkDocument& operator=(const TestLinkDocument&) = delete;

    // An item of the colour; the item's object (no reference given).
    IUnknown* addItem(const std::u16string& name, DWORD colour);
    HRESULT registerRunning();
    void revokeRunning();
    // Tells the running object table the document changed at `time`.
    void noteChange(FILETIME time);
    // The moniker of the document's file composed with the item's (a reference for the caller).
    IMoniker* itemMoniker(const std::u16string& name) const;
    IUnknown* document() const { return document_; }
    long itemLookups() const;

private:
    std::u16string path_;
    IUnknown* document_;
    DWORD cookie_ = 0;
};
