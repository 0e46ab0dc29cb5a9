// A test object server: an in-process class in the class table with its registry keys, whose
// objects draw a known picture (a filled rectangle of their colour) into metafiles, save their
// colour into a "Contents" stream of their storage (a ".drw" file holds it as four bytes) and tell
// their sinks of changes. It can be
// aggregated (the platform's handler does so).
#pragma once
#include <string>
#include "platform/ole_objects.h"
#include "platform/persist.h"

// {6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}
inline constexpr CLSID CLSID_TestOleServer = {
    0x6B0C7E10, 0x2D4A, 0x4F59, {0x9C, 0x61, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x01}};

// The keys of the class: user types, status bits (OLEMISC_RECOMPOSEONRESIZE, 16 for the icon
// aspect), two verbs, the program id and the ".drw" extension; in the registry's text form.
extern const char* const testOleServerRegistry;
// The extent every test object reports (HIMETRIC).
inline constexpr LONG testOleServerWidth = 2540, testOleServerHeight = 1270;

struct TestOleServerLog {
    long initNew = 0, loads = 0, saves = 0, closes = 0, verbs = 0;
    LONG lastVerb = 0;
    IOleClientSite* lastSite = nullptr;
};

// Registers the class's factory in the class table for as long as it lives.
class TestOleServer {
public:
    TestOleServer();
    ~TestOleServer();
    TestOleServer(const TestOleServer&) = delete;
    TestOleServer& operator=(const TestOleServer&) = delete;
    TestOleServerLog log;
    // The colour new objects start with.
    DWORD startColour = 0x0000FF;

private:
    IClassFactory* factory_;
    DWORD cookie_ = 0;
};

// The colour of a running test object behind any of its interfaces (0xFFFFFFFF: not one).
DWORD testObjectColour(IUnknown* object);
// Changes the colour: the object is dirty and its data sinks are told.
void setTestObjectColour(IUnknown* object, DWORD colour);
// Test objects alive.
long testOleObjectsAlive();
// Writes a drawing file of the colour (what a test object's IPersistFile loads); false on failure.
bool writeTestDrawingFile(const std::string& path, DWORD colour);
// The colour the picture of a metafile shows at its centre, played onto a 64 x 32 raster.
DWORD colourOfPicture(HMETAFILE metafile, LONG xExt, LONG yExt);
