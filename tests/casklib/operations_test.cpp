// The container library's operations: sessions, names, objects, values, references, commits and errors.
#include <cstring>
#include <functional>
#include "cask_fixture.h"

// Drives the container library through its public calls against an in-memory file and checks
// results, error codes and stored bytes. The tests share the fixture's error word, err, which
// holds the first error until someone clears it; tests that provoke a failure and go on therefore
// reset it to CMW_NO_ERROR, or the next check would see the old code. Many tests create, change
// and close a container and then look at the file again, because closing commits and a reopen
// shows what was stored. Handles and tokens belong to one open container and are refused once it
// is closed.
TEST_F(CaskTest, SessionsAreCountedAndRefuseUnknownTypes) {
    // The counters also cover sessions begun outside this test, such as the fixture's, so the
    // checks are relative to the values found here.
    uint32_t begun = CMWSessionsBegun(), stopped = CMWSessionsStopped();
    CMWSession other = CMWBeginSession(&err, CMWPlainSessionMetahandler, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CMWSessionsBegun(), begun + 1);
    EXPECT_EQ(CMWCreateContainer(&err, other, file, kMemoryType, CMW_WRITE_ACCESS, 1, 0), nullptr);
    EXPECT_EQ(err, CMW_ERR_UNKNOWN_TYPE);  // installed in the fixture's session only
    err = CMW_NO_ERROR;
    CMWStopSession(&err, other, nullptr);
    EXPECT_NO_CASK_ERROR();
    EXPECT_EQ(CMWSessionsStopped(), stopped + 1);
    // The handle still has its old pointer value, but the session behind it is gone. The library
    // has to notice that and report it instead of stopping the session twice.
    CMWStopSession(&err, other, nullptr);  // stale
    EXPECT_EQ(err, CMW_ERR_BAD_HANDLE);
    err = CMW_NO_ERROR;
    EXPECT_EQ(CMWBeginSession(&err, nullptr, nullptr), nullptr);
    EXPECT_EQ(err, CMW_ERR_BAD_ARGUMENT);
}

// Stopping a session that still has an open container does two things at once: it reports
// CMW_ERR_SESSION_BUSY and it still ends the container as an abort would. The error is a notice,
// not a refusal, so the checks after it look at the file and at the dead container handle.
TEST_F(CaskTest, StoppingASessionAbortsItsOpenContainers) {
    CMWSession other = CMWBeginSession(&err, CMWPlainSessionMetahandler, nullptr);
    CMWInstallMetahandler(&err, other, kMemoryType, CMWMemoryMetahandler);
    CMWContainer c = CMWCreateContainer(&err, other, file, kMemoryType, CMW_WRITE_ACCESS, 1, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CMWSessionOfContainer(&err, c), other);
    CMWStopSession(&err, other, nullptr);
    EXPECT_EQ(err, CMW_ERR_SESSION_BUSY);
    err = CMW_NO_ERROR;
    // The container was created but never committed, so an abort must leave the file at zero
    // bytes. A stop that closed the container instead would have committed an empty one here.
    EXPECT_EQ(CMWMemoryFileSize(file), 0u);  // nothing was written
    EXPECT_EQ(CMWSessionOfContainer(&err, c), nullptr);
    EXPECT_EQ(err, CMW_ERR_BAD_HANDLE);
}

// Defining a name twice must give back the same token, because the tests compare tokens by pointer
// and use them to look up values. Names are case-sensitive, and the same text used as a property
// and as a type gives two different tokens.
TEST_F(CaskTest, NamesGiveOneTokenPerNameAndKind) {
    CMWContainer c = create(file);
    CMWProperty a = property(c, "name");
    EXPECT_EQ(property(c, "name"), a);
    EXPECT_NE(property(c, "Name"), a);
    CMWType t = type(c, "name");
    EXPECT_NE(t, a);  // properties and types are apart
    EXPECT_NO_CASK_ERROR();
    EXPECT_EQ(property(c, ""), nullptr);
    EXPECT_EQ(err, CMW_ERR_BAD_ARGUMENT);
    err = CMW_NO_ERROR;
    // The object is made after err is cleared, so the error below can come only from the
    // mismatched token. Both tokens passed are valid types; what is refused is the kind of the
    // first one.
    CMWObject o = CMWCreateObject(&err, c);
    EXPECT_EQ(CMWCreateValue(&err, o, t, t), nullptr);  // a type where a property belongs
    EXPECT_EQ(err, CMW_ERR_BAD_ARGUMENT);
    err = CMW_NO_ERROR;
    CMWDropObject(&err, o);
    close(c);
}

TEST_F(CaskTest, FindWalksObjectsInCreationOrderAfterAReopen) {
    CMWContainer c = create(file);
    std::vector<CMWObject> made;
    // Even numbers go under "even" and odd ones under "odd": 0, 2, 4 and 1, 3, 5. Removing made[2]
    // takes out the text "2", which leaves "0" and "4" in the first list.
    for (int i = 0; i < 6; ++i) made.push_back(addObject(c, i % 2 ? "odd" : "even", "text", std::to_string(i)));
    CMWRemoveObject(&err, made[2]);
    EXPECT_NO_CASK_ERROR();
    close(c);

    c = open(file, false);
    ASSERT_NE(c, nullptr);
    std::vector<std::string> even, odd;
    for (auto [name, list] : {std::pair{"even", &even}, std::pair{"odd", &odd}}) {
        CMWProperty p = property(c, name);
        // A null start means the search begins at the first object; passing the last hit continues
        // after it. The body drops o before the loop step hands it to the next find, so a dropped
        // object must still serve as a position.
        for (CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, p); o;
             o = CMWFindObjectByProperty(&err, c, o, p)) {
            CMWValue v = value(o, name, "text");
            list->push_back(read(v));
            CMWDropValue(&err, v);
            CMWDropObject(&err, o);
        }
    }
    EXPECT_NO_CASK_ERROR();
    EXPECT_EQ(even, (std::vector<std::string>{"0", "4"}));
    EXPECT_EQ(odd, (std::vector<std::string>{"1", "3", "5"}));
    // A property that no object carries ends the search at once with null, and that is not an
    // error.
    EXPECT_EQ(CMWFindObjectByProperty(&err, c, nullptr, property(c, "absent")), nullptr);
    EXPECT_NO_CASK_ERROR();
    close(c);
}

// Follows one value through writes and cuts, first in a new container and then over committed
// data. The contents go "hello", "Jello", 13 bytes with a gap, 9 bytes after the first cut and 7
// after the second.
TEST_F(CaskTest, ValuesGrowShrinkAndReadAsWritten) {
    CMWContainer c = create(file);
    CMWObject o = CMWCreateObject(&err, c);
    CMWValue v = CMWCreateValue(&err, o, property(c, "data"), type(c, "bytes"));
    // A property and type pair can occur once per object. The second creation returns null and
    // leaves the first value, still held in v, usable for the writes below.
    EXPECT_EQ(CMWCreateValue(&err, o, property(c, "data"), type(c, "bytes")), nullptr);
    EXPECT_EQ(err, CMW_ERR_VALUE_EXISTS);
    err = CMW_NO_ERROR;
    EXPECT_EQ(CMWValueSize(&err, v), 0u);
    write(v, "hello");
    write(v, "J", 0);      // in place
    write(v, "world", 8);  // past the end: a gap of zeros
    // Five bytes of "Jello", three zeros for offsets 5 to 7 and five of "world" make 13. The
    // length is given because the text holds zero bytes, which would otherwise end the string
    // after "Jello".
    EXPECT_EQ(read(v), std::string("Jello\0\0\0world", 13));
    // Removes offsets 2 to 5, that is "llo" and the first zero, and closes the gap: 13 - 4 = 9
    // bytes remain.
    CMWCutValue(&err, v, 2, 4);
    EXPECT_EQ(read(v), std::string("Je\0\0world", 9));
    // Only two bytes lie at or after offset 7, so the request for 100 removes "ld" and leaves 7.
    CMWCutValue(&err, v, 7, 100);  // stops at the end
    EXPECT_EQ(read(v), std::string("Je\0\0wor", 7));
    CMWCutValue(&err, v, 50, 1);  // beyond the end: nothing
    char buffer[8] = {};
    EXPECT_EQ(CMWReadValue(&err, v, buffer, 5, 8), 2u);  // a read past the end gives what there is
    EXPECT_EQ(std::string(buffer, 2), "or");
    // Offset 7 is exactly the end of the 7-byte value. Reading there gives 0 bytes and no error,
    // so a caller can read until it gets 0.
    EXPECT_EQ(CMWReadValue(&err, v, buffer, 7, 8), 0u);
    EXPECT_NO_CASK_ERROR();
    CMWDropValue(&err, v);
    CMWDropObject(&err, o);
    close(c);

    c = open(file, true);
    ASSERT_NE(c, nullptr);
    CMWProperty data = property(c, "data");
    o = CMWFindObjectByProperty(&err, c, nullptr, data);
    v = CMWOpenValue(&err, o, data, type(c, "bytes"));
    EXPECT_EQ(read(v), std::string("Je\0\0wor", 7));
    // Offsets 2 and 3 hold the two zeros left by the gap; filling them gives "Jellwor" without a
    // change of size.
    write(v, "ll", 2);  // over committed bytes: copy-on-write, same result
    EXPECT_EQ(read(v), "Jellwor");
    EXPECT_EQ(CMWOpenValue(&err, o, data, type(c, "text")), nullptr);  // no such value: 0, no error
    EXPECT_NO_CASK_ERROR();
    close(c);
    // The value was changed but not committed explicitly, so this check also shows that close
    // commits pending writes.
    EXPECT_EQ(pictureOfFile(file).objects.at(0).at("data/bytes").bytes, "Jellwor");
}

// A reference is a four-byte key issued through the value that will hold it, and resolved through
// that same value. The caller stores the key among the value's own bytes.
TEST_F(CaskTest, ReferencesResolveAfterAReopen) {
    CMWContainer c = create(file);
    CMWObject target = addObject(c, "name", "text", "target");
    CMWObject other = addObject(c, "name", "text", "other");
    CMWObject holder = CMWCreateObject(&err, c);
    CMWValue v = CMWCreateValue(&err, holder, property(c, "link"), type(c, "bytes"));
    uint8_t key[4] = {}, again[4] = {};
    EXPECT_EQ(CMWCreateReference(&err, v, target, key), key);
    EXPECT_NE(memcmp(key, "\0\0\0\0", 4), 0);
    CMWCreateReference(&err, v, target, again);
    EXPECT_EQ(memcmp(key, again, 4), 0);  // one object, one key
    write(v, std::string("REF:") + std::string(reinterpret_cast<char*>(key), 4));
    EXPECT_EQ(CMWResolveReference(&err, v, key), target);
    // A key that was not issued resolves to null without setting err; the check after the next
    // reference would catch an error.
    uint8_t unknown[4] = {0x77, 0x77, 0, 0};
    EXPECT_EQ(CMWResolveReference(&err, v, unknown), nullptr);
    uint8_t otherKey[4];
    CMWCreateReference(&err, v, other, otherKey);
    EXPECT_NO_CASK_ERROR();
    CMWRemoveObject(&err, other);
    EXPECT_EQ(CMWResolveReference(&err, v, otherKey), nullptr);  // removed: resolves to nothing
    EXPECT_NO_CASK_ERROR();
    close(c);

    Picture pic = pictureOfFile(file);
    // Three objects were created and one removed. The target is now at index 0 and the holder at
    // index 1, so the holder's link must list index 0.
    ASSERT_EQ(pic.objects.size(), 2u);
    EXPECT_EQ(pic.objects[1].at("link/bytes").referenced, std::vector<uint32_t>{0});
}

// Two kinds of dead handle are told apart. After a removal in an open container the object and its
// values answer CMW_ERR_REMOVED; after the container is closed its handles answer
// CMW_ERR_BAD_HANDLE.
TEST_F(CaskTest, RemovedObjectsAndClosedContainersRefuseUse) {
    CMWContainer c = create(file);
    CMWObject o = addObject(c, "name", "text", "gone");
    CMWValue v = value(o, "name", "text");
    CMWRemoveObject(&err, o);
    EXPECT_NO_CASK_ERROR();
    EXPECT_EQ(CMWValueSize(&err, v), 0u);
    EXPECT_EQ(err, CMW_ERR_REMOVED);
    err = CMW_NO_ERROR;
    EXPECT_EQ(CMWCreateValue(&err, o, property(c, "x"), type(c, "y")), nullptr);
    EXPECT_EQ(err, CMW_ERR_REMOVED);
    err = CMW_NO_ERROR;
    CMWProperty stale = property(c, "name");
    // The only object with this property was removed, so the search finds nothing even though the
    // token itself is still valid at this point.
    EXPECT_EQ(CMWFindObjectByProperty(&err, c, nullptr, stale), nullptr);
    close(c);
    // A token of a closed container is refused by the next one, whatever its address now holds.
    CMWContainer next = open(file, false);
    EXPECT_EQ(CMWFindObjectByProperty(&err, next, nullptr, stale), nullptr);
    EXPECT_NE(err, CMW_NO_ERROR);
    err = CMW_NO_ERROR;
    close(next);
    // The same value handle that gave CMW_ERR_REMOVED above now gives CMW_ERR_BAD_HANDLE, because
    // closing ended the container it belonged to.
    EXPECT_EQ(CMWValueSize(&err, v), 0u);
    EXPECT_EQ(err, CMW_ERR_BAD_HANDLE);
    err = CMW_NO_ERROR;
    CMWCommitContainer(&err, c);
    EXPECT_EQ(err, CMW_ERR_BAD_HANDLE);
    err = CMW_NO_ERROR;
    int garbage[8] = {};
    CMWDropObject(&err, reinterpret_cast<CMWObject>(garbage));
    EXPECT_EQ(err, CMW_ERR_BAD_HANDLE);
    err = CMW_NO_ERROR;
}

// Each changing call must fail with CMW_ERR_READ_ONLY, while defining a new name is allowed since
// a reader needs tokens to search with. The byte comparison at the end proves that neither the new
// name nor a refused change reached the file.
TEST_F(CaskTest, ReadOnlyContainersRefuseChangesAndKeepNewNamesInMemory) {
    CMWContainer c = create(file);
    CMWDropObject(&err, addObject(c, "name", "text", "kept"));
    close(c);
    std::vector<uint8_t> before = bytesOf(file);

    c = open(file, false);
    ASSERT_NE(c, nullptr);
    CMWProperty fresh = property(c, "never-written");  // a warning only
    EXPECT_NE(fresh, nullptr);
    EXPECT_NO_CASK_ERROR();
    EXPECT_EQ(CMWCreateObject(&err, c), nullptr);
    EXPECT_EQ(err, CMW_ERR_READ_ONLY);
    err = CMW_NO_ERROR;
    CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, property(c, "name"));
    CMWValue v = value(o, "name", "text");
    write(v, "changed");
    EXPECT_EQ(err, CMW_ERR_READ_ONLY);
    err = CMW_NO_ERROR;
    CMWCutValue(&err, v, 0, 1);
    EXPECT_EQ(err, CMW_ERR_READ_ONLY);
    err = CMW_NO_ERROR;
    CMWRemoveObject(&err, o);
    EXPECT_EQ(err, CMW_ERR_READ_ONLY);
    err = CMW_NO_ERROR;
    // The new name is the only thing that differs from the file. Commit must succeed here and
    // still write nothing.
    CMWCommitContainer(&err, c);
    EXPECT_NO_CASK_ERROR();
    close(c);
    EXPECT_EQ(bytesOf(file), before);
}

TEST_F(CaskTest, NothingIsWrittenWhenNothingChanged) {
    CMWContainer c = create(file);
    CMWDropObject(&err, addObject(c, "name", "text", "x"));
    CMWCommitContainer(&err, c);
    std::vector<uint8_t> committed = bytesOf(file);
    // No change was made since the last commit, so this one must leave the file byte for byte as
    // it was. The close after it is held to the same rule.
    CMWCommitContainer(&err, c);
    EXPECT_EQ(bytesOf(file), committed);
    close(c);
    EXPECT_EQ(bytesOf(file), committed);

    // Opening for writing, looking up existing names and reading a value must not count as
    // changes, or the close would write a new commit.
    c = open(file, true);
    CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, property(c, "name"));
    CMWValue v = value(o, "name", "text");
    EXPECT_EQ(read(v), "x");
    CMWDropValue(&err, v);
    CMWDropObject(&err, o);
    close(c);
    EXPECT_NO_CASK_ERROR();
    EXPECT_EQ(bytesOf(file), committed);
}

TEST_F(CaskTest, AbortLeavesTheLastCommittedState) {
    CMWContainer c = create(file);
    CMWObject o = addObject(c, "name", "text", "first");
    CMWCommitContainer(&err, c);
    // The picture is taken from the live container right after the commit and before the next
    // changes, so it can be compared with the file after the abort.
    Picture committed = picture(c, {"name"}, {"text"});
    CMWValue v = value(o, "name", "text");
    // A longer text forces the value to grow, and the extra object below adds a second kind of
    // change. The abort has to discard both.
    write(v, "second, much longer than the first");
    CMWDropObject(&err, addObject(c, "name", "text", "another"));
    EXPECT_NO_CASK_ERROR();
    CMWAbortContainer(&err, c);
    EXPECT_NO_CASK_ERROR();
    EXPECT_EQ(pictureOfFile(file), committed);
    EXPECT_EQ(committed.objects.size(), 1u);
}

TEST_F(CaskTest, AnEmptyNewContainerIsStillAContainer) {
    // Closing commits even though no object was added, so the file must open again as a valid
    // container.
    close(create(file));
    EXPECT_GT(CMWMemoryFileSize(file), 24u);
    EXPECT_EQ(openError(file), CMW_NO_ERROR);
    CMWMemoryFile* never = CMWMemoryFileNew();
    CMWAbortContainer(&err, create(never));  // aborted before any commit: nothing written
    EXPECT_EQ(CMWMemoryFileSize(never), 0u);
    EXPECT_EQ(openError(never), CMW_ERR_NOT_CONTAINER);
    CMWMemoryFileDelete(never);
    EXPECT_NO_CASK_ERROR();
}

TEST_F(CaskTest, ErrorWordKeepsTheFirstError) {
    CMWContainer c = create(file);
    // Leaves CMW_ERR_BAD_HANDLE in err on purpose, and it is not cleared before the next failing
    // call.
    EXPECT_EQ(CMWCreateObject(&err, nullptr), nullptr);
    EXPECT_EQ(err, CMW_ERR_BAD_HANDLE);
    EXPECT_EQ(CMWDefineType(&err, c, nullptr), nullptr);  // a second failure does not overwrite it
    EXPECT_EQ(err, CMW_ERR_BAD_HANDLE);
    err = CMW_NO_ERROR;
    CMWReportError(77);  // no operation in progress: nowhere to write, nothing breaks
    EXPECT_EQ(err, CMW_NO_ERROR);
    CMWCreateObject(nullptr, c);  // no error word at all
    close(c);
}

TEST_F(CaskTest, OperationsWithNullArgumentsFailCleanly) {
    CMWContainer c = create(file);
    CMWObject o = addObject(c, "name", "text", "abc");
    CMWValue v = value(o, "name", "text");
    // A null or missing handle or token is expected to give CMW_ERR_BAD_HANDLE; a null buffer,
    // key, type name or metahandler gives CMW_ERR_BAD_ARGUMENT. In the last case the write would
    // end at 0x7FFFFFFE + 2 = 0x80000000, which is exactly 2 GiB, and must be refused as
    // CMW_ERR_FULL.
    struct Case {
        const char* what;
        std::function<void()> call;
        CMWError expected;
    } cases[] = {
        {"read into null", [&] { CMWReadValue(&err, v, nullptr, 0, 3); }, CMW_ERR_BAD_ARGUMENT},
        {"write from null", [&] { CMWWriteValue(&err, v, nullptr, 0, 3); }, CMW_ERR_BAD_ARGUMENT},
        {"reference into null", [&] { CMWCreateReference(&err, v, o, nullptr); }, CMW_ERR_BAD_ARGUMENT},
        {"resolve null key", [&] { CMWResolveReference(&err, v, nullptr); }, CMW_ERR_BAD_ARGUMENT},
        {"value of null object", [&] { CMWCreateValue(&err, nullptr, nullptr, nullptr); }, CMW_ERR_BAD_HANDLE},
        {"size of null", [&] { CMWValueSize(&err, nullptr); }, CMW_ERR_BAD_HANDLE},
        {"find with null property", [&] { CMWFindObjectByProperty(&err, c, nullptr, nullptr); }, CMW_ERR_BAD_HANDLE},
        {"install null", [&] { CMWInstallMetahandler(&err, session, "x", nullptr); }, CMW_ERR_BAD_ARGUMENT},
        {"open null type", [&] { CMWOpenExistingContainer(&err, session, file, nullptr, 0); }, CMW_ERR_BAD_ARGUMENT},
        {"write past 2 GiB", [&] { CMWWriteValue(&err, v, "xy", 0x7FFFFFFE, 2); }, CMW_ERR_FULL},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Without this reset the first failing case would hide the codes of those after it.
        err = CMW_NO_ERROR;
        test.call();
        EXPECT_EQ(err, test.expected);
    }
    err = CMW_NO_ERROR;
    // The failed writes used this same value, so its text must be unchanged and the handle still
    // usable.
    EXPECT_EQ(read(v), "abc");
    EXPECT_NO_CASK_ERROR();
    close(c);
}
