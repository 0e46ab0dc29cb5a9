// Crashes and failures at every write and flush of a commit: a reopen shows the last commit or the new one.
#include <functional>
#include "cask_fixture.h"

namespace {

using Script = std::function<void(CaskTest&, CMWContainer)>;

// Both scripts receive an open container and leave it open; the caller decides how it is
// committed, closed or aborted. The lambdas in scenarios() capture the fixture, so a Scenario must
// not outlive it.
struct Scenario {
    const char* name;
    Script before;  // committed first
    Script change;  // then changed and committed under the fault
};

// Gives repeatable bytes in which misplaced blocks show up. The term i * 7 alone repeats after 256
// bytes; i / 251 shifts it. With seed 'b' (98), byte 0 is 98 and byte 256 is 98 + 1792 + 1, which
// is 99 in one byte instead of 98 again.
std::string pattern(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

// Used for trace messages only; the trailing space separates the word from the number that
// follows.
const char* faultName(uint32_t kind) { return kind == CMW_FAULT_WRITE ? "write " : "flush "; }

}  // namespace

// Replays one change against the same starting bytes again and again, with a fault at a different
// write or flush each time. prepare() builds the starting bytes and the pictures before and after
// the change, count() learns how many faults there are to place, and changeUnderFault() runs one
// trial on the fixture's file. The numbering works only while the change script performs the same
// writes in the same order on each run.
class Recovery : public CaskTest {
protected:
    // The object with the given "name" value, or null.
    CMWObject named(CMWContainer c, const std::string& wanted) {
        CMWProperty p = property(c, "name");
        for (CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, p); o;
             o = CMWFindObjectByProperty(&err, c, o, p)) {
            CMWValue v = value(o, "name", "text");
            bool match = read(v) == wanted;
            // The value is dropped before the result is looked at, so neither path leaves it open.
            CMWDropValue(&err, v);
            // The matching object is returned without being dropped; the caller receives an open
            // handle. Objects that don't match are dropped as the search moves on.
            if (match) return o;
            CMWDropObject(&err, o);
        }
        return nullptr;
    }
    // Adds an object with two values: the name, which named() searches for, and the data, which
    // dataOf() opens.
    void put(CMWContainer c, const std::string& name, const std::string& data) {
        CMWObject o = addObject(c, "name", "text", name);
        CMWValue v = CMWCreateValue(&err, o, property(c, "data"), type(c, "bytes"));
        write(v, data);
        CMWDropValue(&err, v);
        CMWDropObject(&err, o);
    }
    CMWValue dataOf(CMWContainer c, const std::string& name) {
        CMWObject o = named(c, name);
        // EXPECT is used because a fatal ASSERT cannot leave a function that returns a value. A
        // missing object is reported and null goes back to the caller.
        EXPECT_NE(o, nullptr) << name;
        return o ? value(o, "data", "bytes") : nullptr;
    }

    std::vector<Scenario> scenarios() {
        return {
            {"append and add", [this](CaskTest&, CMWContainer c) { put(c, "a", "alpha"); },
             [this](CaskTest&, CMWContainer c) {
                 // "alpha" has 5 bytes, so writing at offset 5 appends and gives "alpha-more".
                 write(dataOf(c, "a"), "-more", 5);
                 put(c, "b", pattern(3000, 'b'));
             }},
            {"overwrite, cut, remove and refer",
             [this](CaskTest&, CMWContainer c) {
                 put(c, "a", pattern(5000, 'a'));
                 put(c, "b", pattern(700, 'b'));
                 put(c, "c", "gone soon");
             },
             [this](CaskTest&, CMWContainer c) {
                 // Replaces 25 bytes, offsets 2000 to 2024, inside a committed value of 5000; the
                 // size stays the same.
                 write(dataOf(c, "a"), "OVERWRITTEN IN THE MIDDLE", 2000);
                 // Takes 300 bytes out of the middle of a committed value, from 700 down to 400.
                 CMWCutValue(&err, dataOf(c, "b"), 100, 300);
                 CMWRemoveObject(&err, named(c, "c"));
                 CMWObject holder = addObject(c, "name", "text", "holder");
                 CMWValue link = CMWCreateValue(&err, holder, property(c, "link"), type(c, "bytes"));
                 uint8_t key[4];
                 // The reference points at the object whose data was overwritten above, so one
                 // commit carries both the changed object and a new link to it.
                 CMWCreateReference(&err, link, named(c, "a"), key);
                 write(link, std::string("REF:") + std::string(reinterpret_cast<char*>(key), 4));
             }},
            {"reuse of freed space",
             [this](CaskTest&, CMWContainer c) {
                 put(c, "big", pattern(200000, 'x'));
                 // The commit in the middle matters: the big value must belong to a committed
                 // state before its removal frees the range. The change script can then reuse it,
                 // as 150000 bytes fit into 200000.
                 CMWCommitContainer(&err, c);
                 CMWRemoveObject(&err, named(c, "big"));
                 put(c, "small", "s");
             },
             [this](CaskTest&, CMWContainer c) {
                 put(c, "reused", pattern(150000, 'r'));  // lands in the range the big value left
                 write(dataOf(c, "small"), "S", 0);
             }},
        };
    }

    // The committed state after `before`, and the state after `change` as well.
    void prepare(const Scenario& s, std::vector<uint8_t>& base, Picture& old, Picture& updated) {
        // Works on a scratch file without faults, so the two pictures show what the library
        // produces when nothing goes wrong.
        CMWMemoryFile* scratch = CMWMemoryFileNew();
        CMWContainer c = create(scratch);
        s.before(*this, c);
        close(c);
        // The bytes are copied before the change runs; each trial later starts from this copy.
        base = bytesOf(scratch);
        old = pictureOfFile(scratch);
        c = open(scratch, true);
        s.change(*this, c);
        close(c);
        updated = pictureOfFile(scratch);
        CMWMemoryFileDelete(scratch);
        // If both states looked alike, a check for "old or new" could not tell a lost commit from
        // a finished one.
        ASSERT_NE(old, updated);
    }

    // Opens `base` through the fault metahandler, armed as given, and runs the change and a commit.
    // Returns whether the commit reported success.
    bool changeUnderFault(const Scenario& s, const std::vector<uint8_t>& base, uint32_t kind, uint32_t mode,
                          uint32_t nth, bool abortAfter = true) {
        // Puts the file back to the starting bytes, which removes whatever the previous trial left
        // behind.
        CMWMemoryFileAssign(file, base.data(), static_cast<uint32_t>(base.size()));
        // Armed before the open, as in count(), so that the nth write or flush here is the same
        // one that was counted there.
        CMWFaultArm(CMWMemoryMetahandler, kind, mode, nth);
        CMWContainer c = open(file, true, kFaultType);
        EXPECT_NE(c, nullptr);
        s.change(*this, c);
        bool changed = err == CMW_NO_ERROR;  // a caller stops at the first failure
        // The commit is skipped when the change itself hit the fault, since half a change must not
        // be committed.
        if (changed) CMWCommitContainer(&err, c);
        // The result is saved before err is cleared, because the abort or the retry needs a clean
        // error word.
        bool ok = err == CMW_NO_ERROR;
        err = CMW_NO_ERROR;
        if (abortAfter) {
            // The abort runs while the fault is still armed, like the work before it; disarming
            // comes last.
            CMWAbortContainer(&err, c);
            CMWFaultDisarm();
        } else {
            // For a retry the order is reversed: the fault is taken away first, so the second
            // commit on the same open container meets a working file and has to succeed.
            CMWFaultDisarm();
            CMWCommitContainer(&err, c);
            EXPECT_EQ(err, CMW_NO_ERROR) << "a retried commit must succeed";
            err = CMW_NO_ERROR;
            CMWCloseContainer(&err, c);
        }
        EXPECT_NO_CASK_ERROR();
        return ok;
    }

    // Counts the writes or flushes of the change and its commit, and those before the commit.
    uint32_t count(const Scenario& s, const std::vector<uint8_t>& base, uint32_t kind, uint32_t& beforeCommit) {
        CMWMemoryFileAssign(file, base.data(), static_cast<uint32_t>(base.size()));
        // The limit is far beyond the number of writes or flushes made here, so the fault never
        // fires and the metahandler just counts.
        CMWFaultArm(CMWMemoryMetahandler, kind, CMW_FAULT_FAIL, 0xFFFFFFFF);
        CMWContainer c = open(file, true, kFaultType);
        s.change(*this, c);
        // Read between the change and the commit. Numbers up to this value fall into the change
        // script, the later ones up to the total into the commit.
        beforeCommit = kind == CMW_FAULT_WRITE ? CMWFaultWriteCount() : CMWFaultFlushCount();
        CMWCommitContainer(&err, c);
        uint32_t total = kind == CMW_FAULT_WRITE ? CMWFaultWriteCount() : CMWFaultFlushCount();
        CMWAbortContainer(&err, c);
        CMWFaultDisarm();
        EXPECT_NO_CASK_ERROR();
        return total;
    }

    // One scenario prepared, and the counts of one kind of fault in its change and commit.
    struct Trial {
        // The references point at locals of forEachTrial(), so a Trial is valid only while the
        // check runs and must not be kept.
        const Scenario& scenario;
        const std::vector<uint8_t>& base;
        const Picture& old;
        const Picture& updated;
        uint32_t kind;
        uint32_t beforeCommit;
        uint32_t total;
    };
    // Runs the check for every scenario and both kinds of fault, writes and flushes.
    template <class Check>
    void forEachTrial(Check check) {
        for (const Scenario& s : scenarios()) {
            SCOPED_TRACE(s.name);
            std::vector<uint8_t> base;
            Picture old, updated;
            prepare(s, base, old, updated);
            for (uint32_t kind : {CMW_FAULT_WRITE, CMW_FAULT_FLUSH}) {
                // beforeCommit is initialised first and then filled in by count() through its
                // reference parameter.
                uint32_t beforeCommit = 0, total = count(s, base, kind, beforeCommit);
                check(Trial{s, base, old, updated, kind, beforeCommit, total});
            }
        }
    }
};

TEST_F(Recovery, ACutAtEveryWriteOrFlushLeavesTheOldOrTheNewCommit) {
    forEachTrial([&](const Trial& t) {
        ASSERT_GT(t.total, 0u);
        for (uint32_t n = 1; n <= t.total; ++n) {
            SCOPED_TRACE(::testing::Message() << faultName(t.kind) << n << " of " << t.total);
            // The result is ignored, because a cut need not be reported to the caller. What counts
            // is the state of the file.
            changeUnderFault(t.scenario, t.base, t.kind, CMW_FAULT_CUT, n);
            // Proves that the fault was really reached; without it an uncut run would pass as a
            // recovery.
            ASSERT_TRUE(CMWFaultTriggered());
            Picture seen = pictureOfFile(file);
            EXPECT_TRUE(seen == t.old || seen == t.updated);
            // Cut before the label was written: only the old commit can be there.
            if (t.kind == CMW_FAULT_WRITE && n < t.total) {
                EXPECT_EQ(seen, t.old);
            }
            // At the first flush the commit cannot have taken effect yet, so the new state is not
            // accepted.
            if (t.kind == CMW_FAULT_FLUSH && n == 1) {
                EXPECT_EQ(seen, t.old);
            }
        }
    });
}

TEST_F(Recovery, AFailedWriteOrFlushReportsAndAbortKeepsTheOldCommit) {
    forEachTrial([&](const Trial& t) {
        for (uint32_t n = 1; n <= t.total; ++n) {
            SCOPED_TRACE(::testing::Message() << faultName(t.kind) << n);
            err = CMW_NO_ERROR;
            bool ok = changeUnderFault(t.scenario, t.base, t.kind, CMW_FAULT_FAIL, n);
            // Unlike a cut, a failed call must come back to the caller as an error, whether it
            // struck in the change or in the commit.
            EXPECT_FALSE(ok);
            Picture seen = pictureOfFile(file);
            // The last flush fails after the label was written: the new commit may be there.
            if (t.kind == CMW_FAULT_FLUSH && n == t.total) {
                EXPECT_TRUE(seen == t.old || seen == t.updated);
            } else {
                EXPECT_EQ(seen, t.old);
            }
        }
    });
}

TEST_F(Recovery, ARetryAfterAFailedCommitMakesTheNewStateDurable) {
    forEachTrial([&](const Trial& t) {
        // Starts after the writes of the change script, because a retry makes sense only when the
        // change was completed and the commit failed. With 2 before the commit and 6 in total, n
        // runs from 3 to 6.
        for (uint32_t n = t.beforeCommit + 1; n <= t.total; ++n) {
            SCOPED_TRACE(::testing::Message() << faultName(t.kind) << n);
            changeUnderFault(t.scenario, t.base, t.kind, CMW_FAULT_FAIL, n, false);
            // Only the new state is accepted: after a retry that reported success, the old commit
            // would mean lost data.
            EXPECT_EQ(pictureOfFile(file), t.updated);
        }
    });
}

TEST_F(Recovery, ACrashDuringTheRetryOfAFailedCommitStillLeavesOldOrNew) {
    Scenario s = scenarios()[1];
    std::vector<uint8_t> base;
    Picture old, updated;
    prepare(s, base, old, updated);
    uint32_t beforeCommit = 0, total = count(s, base, CMW_FAULT_WRITE, beforeCommit);
    for (uint32_t n = beforeCommit + 1; n <= total; ++n) {
        // Each failed write of the first commit is combined with a cut at one of the first four
        // writes of the retry.
        for (uint32_t m = 1; m <= 4; ++m) {
            SCOPED_TRACE(::testing::Message() << "fail write " << n << ", then cut write " << m << " of the retry");
            CMWMemoryFileAssign(file, base.data(), static_cast<uint32_t>(base.size()));
            CMWFaultArm(CMWMemoryMetahandler, CMW_FAULT_WRITE, CMW_FAULT_FAIL, n);
            CMWContainer c = open(file, true, kFaultType);
            s.change(*this, c);
            CMWCommitContainer(&err, c);
            EXPECT_NE(err, CMW_NO_ERROR);
            err = CMW_NO_ERROR;
            // Arming again on the open container replaces the first fault and starts a new count,
            // so m numbers the writes of the retry alone.
            CMWFaultArm(CMWMemoryMetahandler, CMW_FAULT_WRITE, CMW_FAULT_CUT, m);
            // The outcome is not checked, since the cut may or may not be noticed; the error is
            // cleared so that the abort starts clean.
            CMWCommitContainer(&err, c);
            err = CMW_NO_ERROR;
            CMWAbortContainer(&err, c);
            CMWFaultDisarm();
            Picture seen = pictureOfFile(file);
            EXPECT_TRUE(seen == old || seen == updated);
        }
    }
}

TEST_F(Recovery, ACrashedFirstCommitLeavesNoContainerOrTheNewOne) {
    Scenario s = scenarios()[0];
    // This first run has no real fault. It counts the writes of a first commit and yields the
    // picture that a successful one must match.
    CMWFaultArm(CMWMemoryMetahandler, CMW_FAULT_WRITE, CMW_FAULT_FAIL, 0xFFFFFFFF);
    CMWContainer c = create(file, kFaultType);
    s.before(*this, c);
    close(c);
    uint32_t total = CMWFaultWriteCount();
    Picture wanted = pictureOfFile(file);
    for (uint32_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(n);
        // Empties the file, so each round is again a first commit with no older state to fall back
        // on.
        CMWMemoryFileAssign(file, nullptr, 0);
        CMWFaultArm(CMWMemoryMetahandler, CMW_FAULT_WRITE, CMW_FAULT_CUT, n);
        c = create(file, kFaultType);
        s.before(*this, c);
        CMWCommitContainer(&err, c);  // may notice the lost label
        err = CMW_NO_ERROR;
        CMWAbortContainer(&err, c);
        CMWFaultDisarm();
        EXPECT_NO_CASK_ERROR();
        CMWError opened = openError(file);
        if (opened == CMW_NO_ERROR) {
            EXPECT_EQ(pictureOfFile(file), wanted);
        } else {
            // With no earlier commit, a file that is refused is a valid outcome, but only with one
            // of these two codes. If it opens, it has to be complete.
            EXPECT_TRUE(opened == CMW_ERR_NOT_CONTAINER || opened == CMW_ERR_DAMAGED) << opened;
        }
    }
}

TEST_F(Recovery, WorkGoesOnAfterARecoveredCrash) {
    CMWContainer c = create(file);
    put(c, "kept", "committed");
    close(c);
    std::vector<uint8_t> base = bytesOf(file);
    // The before script is left empty because changeUnderFault() runs only the change; calling an
    // empty std::function would throw.
    Scenario lost{"lost", {}, [this](CaskTest&, CMWContainer c) { put(c, "lost", pattern(10000, 'l')); }};
    changeUnderFault(lost, base, CMW_FAULT_WRITE, CMW_FAULT_CUT, 2);
    for (int round = 0; round < 3; ++round) {
        // Opens the file exactly as the crashed change left it, adds an object and commits on top
        // of the recovered state.
        c = open(file, true);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(named(c, "lost"), nullptr);
        put(c, "round" + std::to_string(round), pattern(4000, char('0' + round)));
        close(c);
        // Another crashed change after the good commit.
        std::vector<uint8_t> now = bytesOf(file);
        // Starts from the bytes just committed, so the crash can spoil nothing but the attempt to
        // add "lost" again.
        changeUnderFault(lost, now, CMW_FAULT_WRITE, CMW_FAULT_CUT, 3);
    }
    Picture seen = pictureOfFile(file);
    // One object from the start and one per round make 4. The last has index 3 and was written in
    // round 2, hence the seed '2'.
    ASSERT_EQ(seen.objects.size(), 4u);
    EXPECT_EQ(seen.objects[0].at("data/bytes").bytes, "committed");
    EXPECT_EQ(seen.objects[3].at("data/bytes").bytes, pattern(4000, '2'));
}
