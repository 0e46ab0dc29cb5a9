// Shared test scaffolding of the container library tests.
#include "cask_fixture.h"
#include <algorithm>

// Gives each container test a session with memory and fault handlers plus one memory file, and
// wraps the library calls so that they report into the shared err word. Tests build content with
// create, addObject and write, and must close their containers before TearDown, where stopping the
// session reports any left open. picture turns an open container into plain values that can be
// compared across opens, with references stored as object positions; pictureOfFile does the same
// for a file, opening and closing it itself.
void CaskTest::SetUp() {
    session = CMWBeginSession(&err, CMWPlainSessionMetahandler, nullptr);
    ASSERT_NE(session, nullptr);
    CMWInstallMetahandler(&err, session, kMemoryType, CMWMemoryMetahandler);
    CMWInstallMetahandler(&err, session, kFaultType, CMWFaultMetahandler);
    ASSERT_EQ(err, CMW_NO_ERROR);
    file = CMWMemoryFileNew();
}

void CaskTest::TearDown() {
    // An armed fault could make the shutdown itself fail, so it is disarmed first. err is then
    // cleared so that the check below speaks for CMWStopSession alone, and the file is deleted
    // once the session has stopped using it.
    CMWFaultDisarm();
    err = CMW_NO_ERROR;
    CMWStopSession(&err, session, nullptr);
    EXPECT_EQ(err, CMW_NO_ERROR) << "containers were left open";
    CMWMemoryFileDelete(file);
}

CMWContainer CaskTest::create(CMWMemoryFile* f, const char* t) {
    CMWContainer c = CMWCreateContainer(&err, session, f, t, CMW_WRITE_ACCESS, CMW_FIRST_GENERATION, 0);
    EXPECT_NE(c, nullptr);
    return c;
}

CMWContainer CaskTest::open(CMWMemoryFile* f, bool writable, const char* t) {
    // Failure is not checked here: the result may be null, and the caller decides whether that was
    // expected.
    return CMWOpenExistingContainer(&err, session, f, t, writable ? CMW_WRITE_ACCESS : 0);
}

CMWError CaskTest::openError(CMWMemoryFile* f) {
    // A local word is used, so an expected failure leaves the fixture's err untouched. A container
    // must come with no error, and null must come with one.
    CMWError word = CMW_NO_ERROR;
    CMWContainer c = CMWOpenExistingContainer(&word, session, f, kMemoryType, 0);
    if (c) {
        EXPECT_EQ(word, CMW_NO_ERROR);
        CMWCloseContainer(&word, c);
    } else {
        EXPECT_NE(word, CMW_NO_ERROR);
    }
    return word;
}

void CaskTest::close(CMWContainer c) {
    CMWCloseContainer(&err, c);
    EXPECT_NO_CASK_ERROR();
}

CMWProperty CaskTest::property(CMWContainer c, const char* name) { return CMWDefineProperty(&err, c, name); }
CMWType CaskTest::type(CMWContainer c, const char* name) { return CMWDefineType(&err, c, name); }

CMWObject CaskTest::addObject(CMWContainer c, const char* prop, const char* typ, const std::string& text) {
    CMWObject o = CMWCreateObject(&err, c);
    CMWValue v = CMWCreateValue(&err, o, property(c, prop), type(c, typ));
    write(v, text);
    CMWDropValue(&err, v);
    return o;
}

CMWValue CaskTest::value(CMWObject o, const char* prop, const char* typ) {
    // The container is taken from the object because property and type handles are looked up per
    // container.
    CMWContainer c = CMWContainerOfObject(&err, o);
    return CMWOpenValue(&err, o, property(c, prop), type(c, typ));
}

std::string CaskTest::read(CMWValue v) {
    // The string is sized before the read, so an empty value gives an empty string and a count of
    // 0, which still match.
    std::string text(CMWValueSize(&err, v), '\0');
    uint32_t got = CMWReadValue(&err, v, text.data(), 0, static_cast<uint32_t>(text.size()));
    EXPECT_EQ(got, text.size());
    return text;
}

void CaskTest::write(CMWValue v, const std::string& text, uint32_t offset) {
    CMWWriteValue(&err, v, text.data(), offset, static_cast<uint32_t>(text.size()));
}

Picture CaskTest::picture(CMWContainer c, const std::vector<std::string>& properties,
                          const std::vector<std::string>& types) {
    // Objects in find order, merged over the properties (the order is the order of creation).
    std::vector<CMWObject> order;
    // Objects found by an earlier property come before those found only by a later one. With
    // "name" and "data" listed in that order, an object having just "data" follows one having just
    // "name", even if it was created first. An object having both is kept once, at its first
    // place.
    for (const auto& p : properties) {
        CMWProperty prop = property(c, p.c_str());
        for (CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, prop); o;
             o = CMWFindObjectByProperty(&err, c, o, prop))
            if (std::find(order.begin(), order.end(), o) == order.end()) order.push_back(o);
    }
    // Find order per property is creation order, so sorting by position in the walk of all is stable.
    Picture pic;
    for (CMWObject o : order) {
        std::map<std::string, Picture::ValueData> values;
        for (const auto& p : properties)
            for (const auto& t : types) {
                CMWValue v = CMWOpenValue(&err, o, property(c, p.c_str()), type(c, t.c_str()));
                // Every property and type pair is tried, so a missing value is normal and simply
                // gets no map entry.
                if (!v) continue;
                Picture::ValueData data{read(v), {}};
                // A reference key is stored in the value's first four bytes by the tests that use them.
                if (data.bytes.size() >= 4 && data.bytes.compare(0, 3, "REF") == 0) {
                    uint8_t key[4];
                    memcpy(key, data.bytes.data() + 4, 4);
                    CMWObject target = CMWResolveReference(&err, v, key);
                    auto at = std::find(order.begin(), order.end(), target);
                    // Handles are good for one open only, so the target is stored as its position
                    // in order. An unresolved key gives 0xFFFFFFFF; a target having none of the
                    // listed properties gives order.size(), for example 3 among three objects.
                    data.referenced.push_back(target ? static_cast<uint32_t>(at - order.begin()) : 0xFFFFFFFF);
                }
                values[p + "/" + t] = data;
            }
        // An object is added even if its map is empty, because the reference positions count every
        // entry of order.
        pic.objects.push_back(values);
    }
    return pic;
}

Picture CaskTest::pictureOfFile(CMWMemoryFile* f) {
    CMWContainer c = open(f, false);
    EXPECT_NE(c, nullptr);
    if (!c) return {};
    // Content stored under other property or type names is left out, so two files differing just
    // there give equal pictures.
    Picture pic = picture(c, {"name", "data", "link"}, {"text", "bytes"});
    close(c);
    return pic;
}

// gtest picks this overload up to describe pictures in a failed comparison. Values are shortened
// to their size and first 12 bytes: 3000 times 'd' under "data/bytes" prints as
// data/bytes=3000:dddddddddddd.
void PrintTo(const Picture& picture, std::ostream* out) {
    *out << picture.objects.size() << " objects {";
    for (const auto& object : picture.objects) {
        *out << " [";
        for (const auto& [key, value] : object) {
            *out << " " << key << "=" << value.bytes.size() << ":" << value.bytes.substr(0, 12);
            for (uint32_t r : value.referenced) *out << " ->" << r;
        }
        *out << " ]";
    }
    *out << " }";
}
