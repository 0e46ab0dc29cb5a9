// Random work against a model: after every step the bookkeeping is sound; after commits and reopens
// the container holds exactly what the model does, and an abort goes back to the last commit.
#include <random>
#include "cask_fixture.h"

namespace {

// Does seeded random work on a container and the same work on a list of plain strings, then
// compares the two. Each ModelObject pairs an object's handle with the bytes its value should
// hold. In the tests, model is the present state and committed the one an abort must bring back.
// Handles do not outlive their container, so after each reopening reattach must renew them before
// the model is used again. The first test mixes changes with commits, reopenings and aborts, and
// the second breaks commits off partway.
struct ModelObject {
    CMWObject handle;
    std::string bytes;
};

}  // namespace

class Model : public CaskTest {
protected:
    // Pairs by position: the search must find the objects in the order they were added, which
    // push_back and erase keep in the model.
    void reattach(CMWContainer c, std::vector<ModelObject>& model) {
        CMWProperty p = property(c, "data");
        size_t i = 0;
        for (CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, p); o;
             o = CMWFindObjectByProperty(&err, c, o, p)) {
            // Checked before the index is used, so a surplus object fails the test instead of
            // writing past the model. The check after the loop catches a missing one.
            ASSERT_LT(i, model.size());
            model[i++].handle = o;
        }
        ASSERT_EQ(i, model.size());
    }
    // Gives 0 to n - 1, and 0 for an n of 0, which would otherwise divide by zero.
    uint32_t pick(uint32_t n) { return n ? static_cast<uint32_t>(random() % n) : 0u; }
    // The three kinds of change, done to the container and to the model alike.
    void addRandomObject(CMWContainer c, std::vector<ModelObject>& model, uint32_t maxSize) {
        // The size may be 0, so empty values are tried too.
        std::string bytes(pick(maxSize), '\0');
        for (char& ch : bytes) ch = char('a' + pick(26));
        CMWObject o = CMWCreateObject(&err, c);
        write(CMWCreateValue(&err, o, property(c, "data"), type(c, "bytes")), bytes);
        model.push_back({o, bytes});
    }
    // The model must not be empty, as pick would then give index 0 of nothing. The callers see to
    // it by adding an object whenever the model is empty.
    void overwrite(std::vector<ModelObject>& model, uint32_t maxSize) {
        ModelObject& m = model[pick(static_cast<uint32_t>(model.size()))];
        uint32_t offset = pick(static_cast<uint32_t>(m.bytes.size()) + 200);
        std::string bytes(1 + pick(maxSize), char('A' + pick(26)));
        write(value(m.handle, "data", "bytes"), bytes, offset);
        // An offset past the end leaves a gap of zeros: 10 bytes at 150 in a value of 100 first
        // make it 150 long, then 160.
        if (m.bytes.size() < offset) m.bytes.resize(offset, '\0');
        // The count replaced stops at the old end, while all the new bytes go in: 10 bytes at 95
        // in a value of 100 replace 5 and make it 105 long.
        m.bytes.replace(offset, std::min(bytes.size(), m.bytes.size() - offset), bytes);
    }
    void removeObject(std::vector<ModelObject>& model) {
        size_t at = pick(static_cast<uint32_t>(model.size()));
        CMWRemoveObject(&err, model[at].handle);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::mt19937 random;

    void expectContents(CMWContainer c, const std::vector<ModelObject>& model) {
        for (size_t i = 0; i < model.size(); ++i) {
            CMWValue v = value(model[i].handle, "data", "bytes");
            ASSERT_EQ(read(v), model[i].bytes) << "object " << i;
            CMWDropValue(&err, v);
        }
    }
};

TEST_F(Model, RandomWorkMatchesTheModel) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // Seeding afresh makes each round repeatable by itself from the number in the trace.
        random.seed(seed);
        CMWMemoryFileAssign(file, nullptr, 0);
        CMWContainer c = create(file);
        std::vector<ModelObject> model, committed;
        bool everCommitted = false;
        for (int step = 0; step < 400; ++step) {
            uint32_t op = pick(100);
            if (op < 15 || model.empty()) {
                addRandomObject(c, model, 6000);
            } else if (op < 55) {
                overwrite(model, 4000);
            } else if (op < 70) {
                ModelObject& m = model[pick(static_cast<uint32_t>(model.size()))];
                uint32_t offset = pick(static_cast<uint32_t>(m.bytes.size()) + 10), length = pick(3000);
                CMWCutValue(&err, value(m.handle, "data", "bytes"), offset, length);
                // The offset may lie up to 9 past the end, where erase would throw, so such a cut
                // must change nothing. A length running past the end is shortened by erase.
                if (offset < m.bytes.size()) m.bytes.erase(offset, length);
            } else if (op < 78) {
                removeObject(model);
            } else if (op < 88) {
                CMWCommitContainer(&err, c);
                committed = model;
                everCommitted = true;
            } else if (op < 95) {
                close(c);
                // Closing keeps the changes as a commit does, so a later abort comes back to this
                // state.
                committed = model;
                everCommitted = true;
                c = open(file, true);
                ASSERT_NE(c, nullptr);
                reattach(c, model);
                expectContents(c, model);
            } else {
                CMWAbortContainer(&err, c);
                // Before any commit this empties the model, which fits the new container made
                // below.
                model = committed;
                if (!everCommitted) {  // nothing of it was ever a container: start again
                    CMWMemoryFileAssign(file, nullptr, 0);
                    c = create(file);
                    continue;
                }
                c = open(file, true);
                ASSERT_NE(c, nullptr) << "step " << step;
                reattach(c, model);
                expectContents(c, model);
            }
            ASSERT_EQ(err, CMW_NO_ERROR) << "step " << step << " op " << op;
            ASSERT_TRUE(CMWCheckContainer(c)) << "step " << step << " op " << op;
        }
        expectContents(c, model);
        close(c);
        EXPECT_LT(CMWMemoryFileSize(file), 4u << 20) << "space is not reused";
    }
}

TEST_F(Model, RandomCrashesInCommitsLeaveTheOldOrTheNewState) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        random.seed(seed);
        CMWMemoryFileAssign(file, nullptr, 0);
        CMWFaultArm(CMWMemoryMetahandler, 0, 0, 0);  // passes everything through
        CMWContainer c = create(file, kFaultType);
        std::vector<ModelObject> model, committed;
        // Closing at once puts an empty container in the file, so even the first broken commit has
        // an old state to fall back on.
        close(c);
        c = open(file, true, kFaultType);
        for (int step = 0; step < 150; ++step) {
            uint32_t op = pick(100);
            if (op < 30 || model.empty()) {
                addRandomObject(c, model, 5000);
            } else if (op < 60) {
                overwrite(model, 3000);
            } else if (op < 70) {
                removeObject(model);
            } else if (op < 80) {
                CMWCommitContainer(&err, c);
                committed = model;
            } else {
                // The machine stops at some write of this commit.
                CMWFaultArm(CMWMemoryMetahandler, CMW_FAULT_WRITE, CMW_FAULT_CUT, 1 + pick(8));
                CMWCommitContainer(&err, c);
                // The commit is expected to fail, so its error is cleared before the abort lets
                // the container go.
                err = CMW_NO_ERROR;
                CMWAbortContainer(&err, c);
                // Disarmed before the reopening, so that the fault strikes only the commit and not
                // the recovery.
                CMWFaultArm(CMWMemoryMetahandler, 0, 0, 0);
                c = open(file, true, kFaultType);
                ASSERT_NE(c, nullptr) << "step " << step;
                // The file holds exactly one of the two states.
                std::vector<std::string> seen, before, after;
                CMWProperty p = property(c, "data");
                for (CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, p); o;
                     o = CMWFindObjectByProperty(&err, c, o, p))
                    seen.push_back(read(value(o, "data", "bytes")));
                for (const ModelObject& m : committed) before.push_back(m.bytes);
                for (const ModelObject& m : model) after.push_back(m.bytes);
                ASSERT_TRUE(seen == before || seen == after) << "step " << step << ": neither state";
                // When both states hold the same bytes, either choice is right. The strings
                // decide, since the handles in both lists belong to the container just aborted.
                std::vector<ModelObject>* survivor = seen == after ? &model : &committed;
                model = *survivor;
                committed = model;
                reattach(c, model);
            }
            ASSERT_EQ(err, CMW_NO_ERROR) << "step " << step << " op " << op;
            ASSERT_TRUE(CMWCheckContainer(c)) << "step " << step;
        }
        close(c);
        EXPECT_EQ(pictureOfFile(file).objects.size(), model.size());
    }
}
