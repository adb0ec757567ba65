// Combining animation files into a skeleton, over in-memory files: which
// file provides a sequence, the checks against the model, nesting, and the
// guards against what files can make of the lists (cycles, too many files
// or events, names that are no relative paths).
#include "Engine/Model/MdlAnimCombine.h"

#include "Engine/Model/MdlSkeleton.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MdlWriter::Bytes;

// 100 is 0x64, so the log names the model itself as 0x000064.
constexpr uint32_t MODEL_ID = 100;

// A skeleton with one bone track and the sequences (key, event count).
MdlWriter::Skeleton SkeletonOf(const std::vector<std::pair<uint32_t, unsigned>>& sequences,
                               unsigned boneTracks = 1) {
    // A combined file needs as many bone tracks as the model. The default of one matches
    // everywhere, and a test passes 2 to provoke the mismatch.
    MdlWriter::Skeleton s;
    s.boneTracks.resize(boneTracks);
    for (const auto& [key, events] : sequences) {
        // A sequence owns the half-open range of events from first to the count after its own are
        // added. With {5, 2} and then {7, 1}, key 5 gets 0 to 2 and key 7 gets 2 to 3. Both ends
        // are stored in 8 bits, so one skeleton made here must stay at 255 events or fewer.
        uint8_t first = uint8_t(s.events.size());
        // The time encodes the key and the event's place in its sequence, so key 5 with two events
        // gives 5000 and 5001. A result then shows whose events were taken, and whether all of
        // them were.
        for (unsigned i = 0; i < events; ++i)
            s.events.push_back({uint32_t(key * 1000 + i), uint8_t(key)});
        s.sequences.push_back({key, 0, 100, first, uint8_t(s.events.size())});
    }
    return s;
}

// An animation file: its expanded skeleton, and its own list (in the same
// container, which serves as stream 0 and stream 2).
Bytes AnimFile(const MdlWriter::Skeleton& s, const std::vector<std::u16string>& list = {}) {
    std::vector<std::pair<uint32_t, Bytes>> chunks = {
        {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(s)}};
    // Without a list the chunk is left out altogether, rather than written empty.
    if (!list.empty())
        chunks.push_back({MDL_CHUNK_C_ANIM_FILES, MdlWriter::AnimList(list)});
    return MdlWriter::Container(MDL_RIFF_TYPE, chunks);
}

// The log prints ids in hex: 201 appears as 0x0000c9 in a path.
std::u16string Id(uint32_t fileId) {
    return CMdlFakeArchive::IdPath(fileId);
}

// One sequence of the result. skelIndex tells which skeleton provided it: 0 is the model, and the
// combined files count from 1 in the order they were accepted.
struct Seq {
    uint32_t skelIndex, key;
    std::vector<uint32_t> eventTimes;
    bool operator==(const Seq&) const = default;
};
// Lets gtest print a readable sequence when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Seq& seq) {
    out << "{" << seq.skelIndex << ", " << seq.key << ", [";
    for (uint32_t t : seq.eventTimes)
        out << t << " ";
    return out << "]}";
}

class MdlAnimCombine : public ::testing::Test {
protected:
    // Expands the model's skeleton with its list; the sequences of the
    // result with their events, read back through the layout walk.
    std::vector<Seq> Expand(const MdlWriter::Skeleton& model,
                            const std::vector<std::u16string>& list,
                            const std::u16string& fileName = Id(MODEL_ID)) {
        // The skeleton goes in twice, as the chunk handed over directly and inside the container
        // that also holds the list. The container is a local that outlives the handle opened on
        // its bytes.
        Bytes chunk = MdlWriter::CompressedSkeleton(model);
        Bytes container = MdlWriter::Container(
            MDL_RIFF_TYPE,
            {{MDL_CHUNK_C_SKELETON, chunk}, {MDL_CHUNK_C_ANIM_FILES, MdlWriter::AnimList(list)}});
        HRiff source = RiffOpenData(0, uint32_t(container.size()), container.data());
        // Expansion must succeed even when every listed file is refused; the result is then the
        // model's own sequences.
        EXPECT_TRUE(ModelExpandSkeleton(chunk.data(), uint32_t(chunk.size()), fileName.c_str(),
                                        source, &m_out));
        RiffClose(source);
        // Each file opened on the way must be closed again, also those that failed a check.
        EXPECT_EQ(m_files.OpenCount(), 0u);
        MdlSkelEntry entry;
        EXPECT_TRUE(ModelCheckSkeletonLayout(m_out.skeleton.Ptr(), m_out.skeleton.Count(), &entry));
        std::vector<Seq> seqs;
        for (uint32_t i = 0; i < entry.sequenceCount; ++i) {
            // The sequence records lie packed at a stride of BYTES, and each gets a cursor of just
            // its own size.
            CMdlCursor cursor(entry.sequences + i * MdlSequenceExpanded::BYTES,
                              MdlSequenceExpanded::BYTES);
            MdlSequenceExpanded seq{};
            MdlRead(&cursor, &seq);
            Seq got{seq.skelIndex, seq.seq.key, {}};
            EXPECT_LE(seq.seq.firstEvent, seq.seq.endEvent);
            EXPECT_LE(seq.seq.endEvent, entry.eventCount);
            // Event times are a packed table of 32-bit values shared by all sequences, hence the
            // step of 4 bytes per index.
            for (uint32_t e = seq.seq.firstEvent; e < seq.seq.endEvent; ++e)
                got.eventTimes.push_back(CMdlCursor::MdlLoad32(entry.events + 4 * e));
            seqs.push_back(got);
        }
        return seqs;
    }
    // The names of 4008.
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        // When no file was combined there is no table at all, so an empty output stands for no
        // names and is not parsed.
        if (!m_out.animNames.Count())
            return names;
        CMdlCursor cursor(m_out.animNames.Ptr(), m_out.animNames.Count());
        CMdlNameTable table;
        EXPECT_TRUE(MdlReadNameTable(&cursor, &table));
        for (unsigned i = 0; i < table.Count(); ++i)
            names.push_back(table.Name(i));
        // The table holds one name per accepted file, repeats included.
        EXPECT_EQ(m_out.combinedFiles, table.Count());
        return names;
    }

    CMdlFakeArchive m_files;
    CLogCapture m_log;
    // Filled by Expand and read afterwards by Names, so Names must come after Expand. A test that
    // expands several times sees only the last result here.
    MdlSkeletonOutput m_out;
};

// Key 5 is in the model and in 201, key 7 in 201 and in 202. The earlier skeleton wins with its
// own events, so key 5 keeps the model's two and key 7 the two of 201.
TEST_F(MdlAnimCombine, EarliestSkeletonProvidesEachKey) {
    m_files.Put(201, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{5, 1}, {7, 2}})));
    m_files.Put(202, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{7, 1}, {9, 1}, {3, 1}})));
    std::vector<Seq> seqs = Expand(SkeletonOf({{5, 2}}), {Id(201), Id(202)});
    // The result is ordered by key, not by file: key 3 comes first although the last file provides
    // it.
    const std::vector<Seq> want = {
        {2, 3, {3000}}, {0, 5, {5000, 5001}}, {1, 7, {7000, 7001}}, {2, 9, {9000}}};
    EXPECT_EQ(seqs, want);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{Id(201), Id(202)}));
    // Neither file has a compressed source to follow.
    EXPECT_EQ(m_log.DrainText(),
              (std::vector<std::u16string>{u"MdlBloat: unable to find anim file 0xc9",
                                           u"MdlBloat: unable to find anim file 0xca"}));
}

// A repeat side by side is no cycle. The second copy counts as a file and gets a name, but adds
// nothing because key 7 is already provided.
TEST_F(MdlAnimCombine, FileListedTwiceIsAcceptedTwice) {
    m_files.Put(201, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{7, 1}})));
    std::vector<Seq> seqs = Expand(SkeletonOf({{5, 0}}), {Id(201), Id(201)});
    EXPECT_EQ(seqs, (std::vector<Seq>{{0, 5, {}}, {1, 7, {7000}}}));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{Id(201), Id(201)}));
}

// Seven files each fail in a different way: 201 by its track count, 202 and 203 by a signature,
// 204 by a missing last byte, 205 by being unreadable, 206 by being no container, and 207 by not
// existing. One failure must not stop the files after it.
TEST_F(MdlAnimCombine, MismatchedFilesAreLeftOut) {
    MdlWriter::Skeleton otherModel = SkeletonOf({{8, 0}});
    otherModel.modelSignature = 1;
    MdlWriter::Skeleton otherVis = SkeletonOf({{8, 0}});
    otherVis.visSignature = 1;
    Bytes cut = AnimFile(SkeletonOf({{8, 0}}));
    cut.resize(cut.size() - 1);
    m_files.Put(201, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{8, 0}}, 2)));
    m_files.Put(202, MDL_STREAM_EXPANDED, AnimFile(otherModel));
    m_files.Put(203, MDL_STREAM_EXPANDED, AnimFile(otherVis));
    m_files.Put(204, MDL_STREAM_EXPANDED, cut);
    m_files.PutUnreadable(205, MDL_STREAM_EXPANDED);
    m_files.Put(206, MDL_STREAM_EXPANDED, {1, 2, 3});
    std::vector<Seq> seqs = Expand(SkeletonOf({{5, 0}}),
                                   {Id(201), Id(202), Id(203), Id(204), Id(205), Id(206), Id(207)});
    EXPECT_EQ(seqs, (std::vector<Seq>{{0, 5, {}}}));
    EXPECT_EQ(Names(), std::vector<std::u16string>{});
    std::vector<std::u16string> lines;
    for (auto& [severity, text] : m_log.Drain()) {
        EXPECT_EQ(severity, LOG_ERROR);
        // Other layers may log errors of their own for the broken files; only the combiner's lines
        // are compared.
        if (text.rfind(u"MdlBloat: ", 0) == 0)
            lines.push_back(text);
    }
    auto failed = [](const char16_t* name) {
        return u"MdlBloat: failed to combine skeleton " + std::u16string(name);
    };
    // Each refused file logs two lines, the reason and then its name, in the order of the list.
    EXPECT_EQ(lines,
              (std::vector<std::u16string>{
                  u"MdlBloat: Animation counts differ", failed(u"0x0000c9"),
                  u"MdlBloat: Model signatures differ", failed(u"0x0000ca"),
                  u"MdlBloat: Vis signatures differ", failed(u"0x0000cb"), u"MdlBloat: Parse error",
                  failed(u"0x0000cc"), u"MdlBloat: unable to lock file cd", failed(u"0x0000cd"),
                  u"MdlBloat: failed to create riff", failed(u"0x0000ce"),
                  u"MdlBloat: unable to find anim file 0xcf", failed(u"0x0000cf")}));
}

// From the folder C:\art\m the listed name resolves to C:\art\M\model.mdl, which differs from the
// model's path only in case and slashes. The file exists and holds key 7, so a missed cycle would
// show up as an extra sequence.
TEST_F(MdlAnimCombine, PlainPathCycleIsFoundInAnyForm) {
    // The model names itself in another spelling of its own path.
    m_files.PutPath(u"C:\\art\\m\\model.mdl", AnimFile(SkeletonOf({{7, 0}})));
    std::vector<Seq> seqs =
        Expand(SkeletonOf({{5, 0}}), {u"..\\M\\.\\model.mdl"}, u"C:/art/m/model.mdl");
    EXPECT_EQ(seqs, (std::vector<Seq>{{0, 5, {}}}));
    EXPECT_EQ(m_log.DrainText(),
              (std::vector<std::u16string>{
                  u"MdlBloat: anim file C:\\art\\M\\model.mdl nests itself; skipped"}));
}

TEST_F(MdlAnimCombine, NestedListsAreRelativeToTheTopFile) {
    // The model lists anim\a.mdl; a lists ..\b\b.mdl, relative to its own folder.
    m_files.PutPath(u"C:\\art\\m\\anim\\a.mdl", AnimFile(SkeletonOf({{7, 1}}), {u"..\\b\\b.mdl"}));
    m_files.PutPath(u"C:\\art\\m\\b\\b.mdl", AnimFile(SkeletonOf({{9, 1}})));
    std::vector<Seq> seqs =
        Expand(SkeletonOf({{5, 0}}), {u"anim\\a.mdl"}, u"C:\\art\\m\\model.mdl");
    EXPECT_EQ(seqs, (std::vector<Seq>{{0, 5, {}}, {1, 7, {7000}}, {2, 9, {9000}}}));
    // The names are rewritten relative to the model's folder: ..\b\b.mdl seen from anim becomes
    // .\b\b.mdl.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u".\\anim\\a.mdl", u".\\b\\b.mdl"}));
    EXPECT_TRUE(m_log.Drain().empty());
}

// What files can do to the lists: each case is logged and skipped, and the
// expansion goes on.
TEST_F(MdlAnimCombine, ListsFromFilesAreGuarded) {
    struct Case {
        const char* name;
        std::vector<std::u16string> list;
        MdlWriter::Skeleton model;
        unsigned combined;
        std::vector<Seq> seqs;
        std::u16string line;  // one Error line that must be logged
    };
    // 101 lists the model back: a cycle of two.
    m_files.Put(101, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{7, 0}}), {Id(MODEL_ID)}));
    // For id paths the expanded stream provides the sequences and the source stream the list to
    // follow, so a nesting file needs both.
    m_files.Put(101, MDL_STREAM_SOURCE, AnimFile(SkeletonOf({{7, 0}}), {Id(MODEL_ID)}));
    // 300 files of one sequence each.
    std::vector<std::u16string> many;
    std::vector<Seq> manySeqs = {{0, 5, {}}};
    for (uint32_t id = 1000; id < 1300; ++id) {
        m_files.Put(id, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{id, 0}})));
        many.push_back(Id(id));
        // With a limit of 255, ids 1000 to 1254 are accepted as skeletons 1 to 255. The first one
        // refused is 1255, the 0x0004e7 of the log line.
        if (id - 1000 < MDL_ANIM_MAX_FILES)
            manySeqs.push_back({id - 999, id, {}});
    }
    // A file whose sequence brings 100 events to a model that has 200.
    m_files.Put(102, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{9, 100}, {10, 20}})));
    // A chain of ten files, each listing the next.
    std::vector<Seq> chainSeqs = {{0, 5, {}}};
    // The model's list is the first and those of 400 to 406 make eight, so 407 (0x197) still gives
    // its sequence but its list is not followed. Files 408 and 409 are never reached.
    for (uint32_t id = 400; id < 410; ++id) {
        Bytes file = AnimFile(SkeletonOf({{id, 0}}), {Id(id + 1)});
        m_files.Put(id, MDL_STREAM_EXPANDED, file);
        m_files.Put(id, MDL_STREAM_SOURCE, file);
        if (id < 400 + MDL_ANIM_MAX_DEPTH)
            chainSeqs.push_back({id - 399, id, {}});
    }
    // A file whose only sequence has key 0.
    m_files.Put(103, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{0, 0}})));

    // 200 events and the 100 of key 9 would pass 255, so key 9 stays with none. The 20 of key 10
    // still fit, at 220, and are kept.
    MdlWriter::Skeleton withEvents = SkeletonOf({{5, 200}});
    std::vector<uint32_t> modelEvents, fileEvents;
    for (uint32_t i = 0; i < 200; ++i)
        modelEvents.push_back(5000 + i);
    for (uint32_t i = 0; i < 20; ++i)
        fileEvents.push_back(10000 + i);
    // A file can count as combined and yet provide nothing, as 103 does with its one sequence
    // skipped. Relative names fail below an id path, which has no folder to start from.
    const Case cases[] = {
        {"the model lists itself",
         {Id(MODEL_ID)},
         SkeletonOf({{5, 0}}),
         0,
         {{0, 5, {}}},
         u"MdlBloat: anim file 0x000064 nests itself; skipped"},
        {"a cycle of two",
         {Id(101)},
         SkeletonOf({{5, 0}}),
         1,
         {{0, 5, {}}, {1, 7, {}}},
         u"MdlBloat: anim file 0x000064 nests itself; skipped"},
        {"300 files", many, SkeletonOf({{5, 0}}), MDL_ANIM_MAX_FILES, manySeqs,
         u"MdlBloat: more than 255 anim files; 0x0004e7 and later skipped"},
        {"nesting past 8 lists",
         {Id(400)},
         SkeletonOf({{5, 0}}),
         MDL_ANIM_MAX_DEPTH,
         chainSeqs,
         u"MdlBloat: anim files nest deeper than 8; the list of 0x000197 is not followed"},
        {"300 events",
         {Id(102)},
         withEvents,
         1,
         {{0, 5, modelEvents}, {1, 9, {}}, {1, 10, fileEvents}},
         u"MdlBloat: more than 255 events after combination; sequence 0x9 and later ones past "
         u"the limit keep none"},
        {"an absolute name",
         {u"C:\\art\\x.mdl"},
         SkeletonOf({{5, 0}}),
         0,
         {{0, 5, {}}},
         u"MdlBloat: Parse error"},
        {"a relative name below an id path",
         {u"x.mdl"},
         SkeletonOf({{5, 0}}),
         0,
         {{0, 5, {}}},
         u"MdlBloat: Parse error"},
        {"a sequence of key 0",
         {Id(103)},
         SkeletonOf({{5, 0}}),
         1,
         {{0, 5, {}}},
         u"MdlBloat: sequence 0 of 0x000067 has key 0; skipped"},
        {"no sequence at all", {Id(103)}, SkeletonOf({}), 1, {}, u""},
    };
    // The cases share the archive and the output; draining the log in each round keeps their lines
    // apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Seq> seqs = Expand(c.model, c.list);
        EXPECT_EQ(m_out.combinedFiles, c.combined);
        EXPECT_EQ(seqs, c.seqs);
        std::vector<std::u16string> lines = m_log.DrainText();
        if (!c.line.empty()) {
            // Exactly one: the 45 files past the limit must share a single line. Other lines are
            // allowed, such as those for files without a source stream.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << lines.size();
        }
        EXPECT_EQ(m_files.OpenCount(), 0u);
    }
}

// Without a source installed the files come from the archive's streams.
TEST(MdlAnimCombineFiles, TheFileLayerIsTheDefaultSource) {
    // This test stands outside the fixture because the fixture's fake archive would take the place
    // of the default source.
    CUiModelArchive archive;
    archive.Put(301, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{7, 1}})));
    archive.Put(301, MDL_STREAM_SOURCE, AnimFile(SkeletonOf({{7, 1}}), {Id(302), Id(303)}));
    archive.Put(302, MDL_STREAM_EXPANDED, AnimFile(SkeletonOf({{9, 0}})));
    MdlWriter::Skeleton model = SkeletonOf({{5, 0}});
    Bytes chunk = MdlWriter::CompressedSkeleton(model);
    // The container holds only the list, as the skeleton is handed over separately.
    Bytes container = MdlWriter::Container(
        MDL_RIFF_TYPE, {{MDL_CHUNK_C_ANIM_FILES, MdlWriter::AnimList({Id(301)})}});
    HRiff source = RiffOpenData(0, uint32_t(container.size()), container.data());
    CLogCapture log;
    MdlSkeletonOutput out;
    ASSERT_TRUE(ModelExpandSkeleton(chunk.data(), uint32_t(chunk.size()), Id(MODEL_ID).c_str(),
                                    source, &out));
    RiffClose(source);
    // 301 and 302 are combined. A missing source stream costs 302 only its nested list, while 303
    // has no expanded stream and is refused.
    EXPECT_EQ(out.combinedFiles, 2u);
    MdlSkelEntry entry;
    ASSERT_TRUE(ModelCheckSkeletonLayout(out.skeleton.Ptr(), out.skeleton.Count(), &entry));
    EXPECT_EQ(entry.sequenceCount, 3u);
    EXPECT_EQ(entry.eventCount, 1u);
    // 302 has no source of its own; 303 is missing.
    EXPECT_EQ(log.DrainText(),
              (std::vector<std::u16string>{u"MdlBloat: unable to find anim file 0x12e",
                                           u"MdlBloat: unable to find anim file 0x12f",
                                           u"MdlBloat: failed to combine skeleton 0x00012f"}));
}

}  // namespace
