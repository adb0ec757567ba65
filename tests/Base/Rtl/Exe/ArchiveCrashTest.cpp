// Crash safety: a workload runs against an in-memory file that remembers
// what is durable; at every write the state a crash would leave is taken.
// Each such state is then turned into disk images, keeping any subset of
// the writes not yet flushed, also torn into 512-byte pieces (and the
// 16-byte header write into its fields), and each image is opened with a
// fresh engine. It must show the model at the last completed commit or at
// the one in flight, repair only when the header pointer itself was torn,
// and a forced verification must delete nothing.
#include "ArchiveTestIo.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const std::set<uint32_t> kCrashIds = {8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199};
const std::set<uint8_t> kCrashStreams = {0, 1, 2, 3};

constexpr unsigned ALL_SUBSETS_UP_TO = 10;  // pieces; beyond this, subsets are sampled
constexpr unsigned SAMPLED_SUBSETS = 40;
constexpr uint32_t SECTOR = 512;

struct CrashState {
    Bytes durable;
    std::vector<MemWrite> unflushed;
    uint32_t lastCompleted;
};

// Drives the engine and the model together and records every crash state.
class CWorkload {
public:
    CWorkload() {
        m_engine = m_io.Open(true);
        m_io.DeliverAll();
        m_io.lastCompleted = ArchiveEngineGetSequence(m_engine);
        Note();
        m_io.onWrite = [this] {
            states.push_back({m_io.durable, m_io.unflushed, m_io.lastCompleted});
        };
    }

    void Write(uint32_t id, uint8_t stream, size_t bytes, uint16_t extraBytes = 0) {
        Bytes data = SeededBytes(++m_version, bytes);
        if (extraBytes > data.size())
            extraBytes = uint16_t(data.size());
        m_model.Write(id, stream, data, extraBytes);
        ArchiveEngineWriteStream(m_engine, id, stream, data.data(), uint32_t(data.size()),
                                 extraBytes);
        Note();
    }
    void Link(uint32_t linkId, uint32_t existingId) {
        bool expect = m_model.Link(linkId, existingId);
        EXPECT_EQ(ArchiveEngineLink(m_engine, linkId, existingId), expect);
        Note();
    }
    void Delete(uint32_t id) {
        bool expect = m_model.Delete(id);
        EXPECT_EQ(ArchiveEngineDelete(m_engine, id), expect);
        Note();
    }
    void Deliver(unsigned count) {
        for (unsigned i = 0; i < count && m_io.HasCompletion(); ++i) {
            m_io.DeliverOne();
            Note();
        }
    }
    void DeliverAll() {
        Deliver(~0u);
    }
    void AutoCommit(bool on) {
        ArchiveEngineSetAutoCommit(m_engine, on);
        Note();
    }
    // Ends the run: everything committed, and one last state after it.
    void Finish() {
        AutoCommit(true);
        DeliverAll();
        states.push_back({m_io.durable, m_io.unflushed, m_io.lastCompleted});
        EXPECT_TRUE(ArchiveEngineValidate(m_engine));
        EXPECT_TRUE(EngineMatches(m_engine, m_model, kCrashIds, kCrashStreams));
        ArchiveEngineClose(m_engine);
        m_engine = nullptr;
    }

    std::vector<CrashState> states;
    std::map<uint32_t, Model> snapshots;  // the model each commit carries, by sequence

private:
    // A commit that began takes the model as it stands.
    void Note() {
        uint32_t sequence = ArchiveEngineGetSequence(m_engine);
        if (!snapshots.count(sequence))
            snapshots[sequence] = m_model;
    }

    CArchiveMemIo m_io;
    ArchiveEngine* m_engine = nullptr;
    Model m_model;
    uint32_t m_version = 0;
};

struct Piece {
    size_t write;
    uint64_t offset;
    uint32_t bytes;
};

// A device promises nothing about which unflushed writes land or in what
// order, and a write may land in part, sector by sector. The header's
// 16-byte write is torn into its fields as well (stricter than a disk), to
// check that a torn table pointer is caught.
std::vector<Piece> SplitWrites(const std::vector<MemWrite>& writes) {
    std::vector<Piece> pieces;
    for (size_t w = 0; w < writes.size(); ++w) {
        uint64_t offset = writes[w].offset;
        uint64_t end = offset + writes[w].data.size();
        if (offset == ARCHIVE_HEADER_MUTABLE_OFFSET && end == ARCHIVE_HEADER_BYTES) {
            pieces.push_back({w, 16, 8});
            pieces.push_back({w, 24, 4});
            pieces.push_back({w, 28, 4});
            continue;
        }
        while (offset < end) {
            uint64_t next = std::min<uint64_t>(end, (offset / SECTOR + 1) * SECTOR);
            pieces.push_back({w, offset, uint32_t(next - offset)});
            offset = next;
        }
    }
    return pieces;
}

Bytes BuildImage(const CrashState& state, const std::vector<Piece>& pieces,
                 const std::vector<bool>& keep) {
    Bytes image = state.durable;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!keep[i])
            continue;
        const Piece& piece = pieces[i];
        const MemWrite& write = state.unflushed[piece.write];
        ImagePut(&image, piece.offset, write.data.data() + (piece.offset - write.offset),
                 piece.bytes);
    }
    return image;
}

// The table pointer (header bytes 16..27) is a mix no single write left.
bool PointerIsTorn(const Bytes& image, const CrashState& state) {
    auto pointerOf = [](const uint8_t* mutableBytes) {
        return Bytes(mutableBytes, mutableBytes + 12);
    };
    Bytes pointer = pointerOf(image.data() + ARCHIVE_HEADER_MUTABLE_OFFSET);
    if (state.durable.size() >= ARCHIVE_HEADER_BYTES &&
        pointer == pointerOf(state.durable.data() + ARCHIVE_HEADER_MUTABLE_OFFSET))
        return false;
    for (const MemWrite& write : state.unflushed) {
        if (write.offset == ARCHIVE_HEADER_MUTABLE_OFFSET &&
            pointer == pointerOf(write.data.data()))
            return false;
    }
    return true;
}

// Opens the image read-only and checks it against the models; returns the
// sequence it shows.
uint32_t CheckImage(const Bytes& image, const CrashState& state,
                    const std::map<uint32_t, Model>& snapshots, bool writableToo,
                    const std::string& where) {
    SCOPED_TRACE(where);
    uint32_t sequence = 0;
    {
        CArchiveMemIo io(image, CArchiveMemIo::ReadOnly{});
        ArchiveOpenReport report;
        ArchiveEngine* engine = io.Open(false, &report);
        if (!engine) {
            ADD_FAILURE() << "the image does not open";
            return 0;
        }
        sequence = report.sequence;
        EXPECT_TRUE(sequence == state.lastCompleted || sequence == state.lastCompleted + 1)
            << "shows commit " << sequence << ", last completed " << state.lastCompleted;
        auto model = snapshots.find(sequence);
        if (model == snapshots.end()) {
            ADD_FAILURE() << "no commit " << sequence << " began";
        } else {
            EXPECT_TRUE(EngineMatches(engine, model->second, kCrashIds, kCrashStreams));
        }
        if (report.repaired) {
            EXPECT_TRUE(PointerIsTorn(image, state)) << "repair ran, but the header was whole";
        }
        EXPECT_EQ(report.chainsDeleted, 0u);
        EXPECT_TRUE(ArchiveEngineValidate(engine));
        ArchiveEngineClose(engine);
    }
    {
        // A forced verification reads every committed stream back intact.
        Bytes flagged = image;
        ArchiveHeader header = ImageHeader(flagged);
        header.flags |= HEADER_FLAG_CORRUPT;
        ImageSetHeader(&flagged, header);
        CArchiveMemIo io(std::move(flagged), CArchiveMemIo::ReadOnly{});
        ArchiveOpenReport report;
        ArchiveEngine* engine = io.Open(false, &report);
        if (!engine) {
            ADD_FAILURE() << "the flagged image does not open";
            return sequence;
        }
        EXPECT_TRUE(report.repaired);
        EXPECT_EQ(report.chainsDeleted, 0u) << "verification deleted committed data";
        EXPECT_EQ(report.sequence, sequence);
        ArchiveEngineClose(engine);
    }
    if (writableToo) {
        // Opening for writing (and committing any repair) keeps the state.
        CArchiveMemIo io(image);
        ArchiveEngine* engine = io.Open(true);
        if (!engine) {
            ADD_FAILURE() << "the image does not open for writing";
            return sequence;
        }
        io.DeliverAll();
        ArchiveEngineClose(engine);
        CArchiveMemIo again(std::move(io.image), CArchiveMemIo::ReadOnly{});
        ArchiveOpenReport report;
        engine = again.Open(false, &report);
        if (!engine) {
            ADD_FAILURE() << "the image written by the reopen does not open";
            return sequence;
        }
        EXPECT_FALSE(report.repaired);
        auto model = snapshots.find(sequence);
        if (model != snapshots.end()) {
            EXPECT_TRUE(EngineMatches(engine, model->second, kCrashIds, kCrashStreams));
        }
        ArchiveEngineClose(engine);
    }
    return sequence;
}

// Every crash state of the run, each with every (or a sample of) subset of
// its unflushed pieces. Also checks that both outcomes were seen somewhere.
void CheckEveryCrash(const CWorkload& run, uint32_t seed) {
    std::mt19937 random(seed);
    unsigned sawNext = 0;
    unsigned sawTorn = 0;
    for (size_t k = 0; k < run.states.size(); ++k) {
        const CrashState& state = run.states[k];
        std::vector<Piece> pieces = SplitWrites(state.unflushed);
        size_t n = pieces.size();
        std::vector<std::vector<bool>> subsets;
        if (n <= ALL_SUBSETS_UP_TO) {
            for (uint32_t mask = 0; mask < (1u << n); ++mask) {
                std::vector<bool> keep(n);
                for (size_t i = 0; i < n; ++i)
                    keep[i] = (mask >> i) & 1;
                subsets.push_back(keep);
            }
        } else {
            subsets.push_back(std::vector<bool>(n, false));
            subsets.push_back(std::vector<bool>(n, true));
            // Writes landing in issue order, cut anywhere.
            for (size_t cut = 1; cut < n; ++cut) {
                std::vector<bool> keep(n, false);
                for (size_t i = 0; i < cut; ++i)
                    keep[i] = true;
                subsets.push_back(keep);
            }
            for (unsigned s = 0; s < SAMPLED_SUBSETS; ++s) {
                std::vector<bool> keep(n);
                for (size_t i = 0; i < n; ++i)
                    keep[i] = random() & 1;
                subsets.push_back(keep);
            }
        }
        for (size_t s = 0; s < subsets.size(); ++s) {
            Bytes image = BuildImage(state, pieces, subsets[s]);
            bool writableToo = s == 0 || s + 1 == subsets.size();
            std::string where = "crash at write " + std::to_string(k) + ", subset " +
                                std::to_string(s) + " of " + std::to_string(subsets.size());
            uint32_t sequence = CheckImage(image, state, run.snapshots, writableToo, where);
            sawNext += sequence == state.lastCompleted + 1;
            sawTorn += PointerIsTorn(image, state);
            if (testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(sawNext, 0u) << "no crash ever showed the commit in flight";
    EXPECT_GT(sawTorn, 0u) << "no crash ever tore the table pointer";
}

TEST(ArchiveCrash, CommitsOneAtATime) {
    CWorkload run;
    run.Write(8192, 0, 700);
    run.DeliverAll();
    run.Write(8193, 3, 100);
    run.DeliverAll();
    run.Write(8193, 0, 1300);
    run.DeliverAll();
    run.Write(8192, 0, 200);  // rewrite
    run.DeliverAll();
    run.Link(8194, 8193);
    run.DeliverAll();
    run.Delete(8193);
    run.DeliverAll();
    run.Write(8195, 1, 0);  // empty stream
    run.DeliverAll();
    run.Write(8194, 2, 513, 8);
    run.DeliverAll();
    run.Delete(8192);
    run.DeliverAll();
    run.Finish();
    ASSERT_FALSE(testing::Test::HasFailure());
    CheckEveryCrash(run, 1);
}

TEST(ArchiveCrash, ChangesWhileACommitIsInFlight) {
    CWorkload run;
    run.Write(8192, 0, 512);
    run.Write(8193, 0, 100);  // arrives while the first commit is in flight
    run.Write(8193, 1, 2100);
    run.Deliver(1);
    run.Write(8192, 0, 511);  // rewrite between the flushes
    run.Link(8196, 8192);
    run.Deliver(2);  // marker: the next commit starts at once
    run.Delete(8192);
    run.Write(8197, 3, 900, 8);
    run.Deliver(1);
    run.Link(8193, 8196);  // replaces 8193's content
    run.Deliver(3);
    run.Write(8196, 2, 40);
    run.DeliverAll();
    run.Delete(8196);
    run.Write(8198, 0, 1);
    run.Deliver(2);
    run.Write(8198, 0, 1);
    run.DeliverAll();
    run.Write(8199, 0, 1500);
    run.DeliverAll();
    run.Write(8199, 0, 1500);  // the old three blocks wait for this commit
    run.Deliver(1);            // between its flushes...
    run.Write(8195, 0, 1500);  // ...they must not be handed out
    run.Deliver(1);
    run.Write(8195, 1, 1500);  // nor before its marker
    run.Finish();
    ASSERT_FALSE(testing::Test::HasFailure());
    CheckEveryCrash(run, 2);
}

TEST(ArchiveCrash, BatchedCommits) {
    CWorkload run;
    run.AutoCommit(false);
    for (uint32_t i = 0; i < 5; ++i)
        run.Write(8192 + i, uint8_t(i % 4), 300 + 400 * i);
    run.Link(8199, 8194);
    run.AutoCommit(true);  // commits the batch
    run.AutoCommit(false);
    run.Write(8192, 0, 64);  // dirty while in flight, auto-commit off
    run.Delete(8193);
    run.DeliverAll();  // the commit completes; the changes wait
    run.Write(8195, 1, 1024);
    run.AutoCommit(true);    // and go now
    run.Write(8194, 2, 10);  // in flight again
    run.Deliver(1);
    run.AutoCommit(false);
    run.Delete(8199);
    run.Deliver(2);
    run.Write(8196, 3, 700);
    run.Finish();
    ASSERT_FALSE(testing::Test::HasFailure());
    CheckEveryCrash(run, 3);
}

TEST(ArchiveCrash, SeededRandomWorkloads) {
    const size_t sizes[] = {0, 1, 8, 200, 511, 512, 513, 1000, 1600, 2600};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        CWorkload run;
        auto id = [&] { return 8192 + uint32_t(random() % kCrashIds.size()); };
        for (int step = 0; step < 30; ++step) {
            unsigned action = random() % 20;
            if (action < 10) {
                run.Write(id(), uint8_t(random() % 4), sizes[random() % std::size(sizes)],
                          uint16_t(random() % 4 == 0 ? 8 : 0));
            } else if (action < 12) {
                run.Link(id(), id());
            } else if (action < 14) {
                run.Delete(id());
            } else if (action < 19) {
                run.Deliver(random() % 4);
            } else {
                run.AutoCommit(random() % 2);
            }
        }
        run.Finish();
        ASSERT_FALSE(testing::Test::HasFailure());
        CheckEveryCrash(run, 100 + seed);
        ASSERT_FALSE(testing::Test::HasFailure());
    }
}

}  // namespace
