// What the tests of OLE objects share: the test server with its registry keys, a compound file
// in memory for the object, and the colour an object draws.
#pragma once
#include "com_ref.h"
#include "leak_check.h"
#include "ole_test_server.h"
#include "platform/compound_file.h"

class OleObjectTest : public LeakCheckTest {
protected:
    const char* registrySeed() const override { return testOleServerRegistry; }
    void SetUp() override;
    void TearDown() override;
    TestOleServer server;
    Ref<IStorage> storage;  // a temporary compound file, made for each test
};

// The colour the object's IViewObject draws at (x, y) of a 64 x 32 raster; -1 when it does not draw.
LONG drawnColour(IUnknown* object, int x = 32, int y = 16, HRESULT* result = nullptr);
