// The command stream: the walk every back end makes, hostile buffers, the
// interface dispatch, and records round-tripping through the recording
// back end.
#include "Engine/Gr/Ddi.h"

#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A buffer of records built word by word.
struct Stream {
    std::vector<uint32_t> words;

    // Appends a zero-filled record and writes its header, extent first and then type. The
    // reference points into `words`, so a later Add or Raw may reallocate and leave it dangling;
    // fill the record before adding the next. `bytes` has to be a multiple of 4, because the
    // division rounds down.
    template <class T>
    T& Add(uint32_t type, uint32_t bytes = sizeof(T)) {
        size_t at = words.size();
        words.resize(at + bytes / 4);
        auto* record = reinterpret_cast<T*>(&words[at]);
        record->hdr = {bytes, type};
        return *record;
    }
    void Raw(std::initializer_list<uint32_t> more) {
        words.insert(words.end(), more);
    }
    uint32_t Bytes() const {
        return uint32_t(4 * words.size());
    }
    // Bytes() is computed from `words` at the moment of the call, so records added after a run are
    // simply part of the next one.
    uint32_t Run(uint32_t interfaceId = DDI_INTERFACE_GLES3, uint32_t context = 0) const {
        return DdiExecute(interfaceId, context, Bytes(), words.data());
    }
};

// Collects what a walk hands its procedure: type and extent of each record.
struct WalkLog {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    std::vector<uint32_t> answers;  // result per record, 0 when out of answers

    // The index is taken before the record is logged, so answers[0] belongs to the first record.
    // Records beyond the end of `answers` get 0, which lets tests that don't care about results
    // leave the list empty.
    static uint32_t Proc(void* param, const DdiCommand* record, uint32_t extent) {
        auto* self = static_cast<WalkLog*>(param);
        size_t index = self->seen.size();
        self->seen.emplace_back(record->type, extent);
        return index < self->answers.size() ? self->answers[index] : 0;
    }
};

// Each of the three records returns its own scripted answer, and the walk has to fold them into
// one result. FAILED and OUT_OF_VIDMEM from the last record come through, while DEVICE_LOST and
// NEEDS_RESET come back as OK.
TEST(DdiWalk, ExecutesEachRecordOnceAndFoldsLostResults) {
    Stream s;
    s.Add<DdiCmdClear>(DDI_CMD_CLEAR);
    s.Add<DdiCmdEndFrame>(DDI_CMD_END_FRAME);
    s.Add<DdiCmdDestroy>(DDI_CMD_DESTROY);
    struct Case {
        std::vector<uint32_t> answers;
        uint32_t expected;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 0, 0}, DDI_RESULT_OK},
             {{DDI_RESULT_FAILED, 0, 0}, DDI_RESULT_OK},  // the last record decides
             {{0, 0, DDI_RESULT_FAILED}, DDI_RESULT_FAILED},
             {{0, 0, DDI_RESULT_DEVICE_LOST}, DDI_RESULT_OK},
             {{0, 0, DDI_RESULT_NEEDS_RESET}, DDI_RESULT_OK},
             {{0, 0, DDI_RESULT_OUT_OF_VIDMEM}, DDI_RESULT_OUT_OF_VIDMEM},
         }) {
        WalkLog log;
        log.answers = c.answers;
        EXPECT_EQ(DdiWalk(s.words.data(), s.Bytes(), WalkLog::Proc, &log), c.expected);
        // The count stays 3 in each case, including the one whose first record answers FAILED: a
        // failing record does not stop the walk.
        ASSERT_EQ(log.seen.size(), 3u);
        EXPECT_EQ(log.seen[0], std::make_pair(uint32_t(DDI_CMD_CLEAR), 16u));
        EXPECT_EQ(log.seen[2], std::make_pair(uint32_t(DDI_CMD_DESTROY), 8u));
    }
    WalkLog empty;
    // A null pointer is acceptable when the byte count is 0: the result is OK and the procedure is
    // not called.
    EXPECT_EQ(DdiWalk(nullptr, 0, WalkLog::Proc, &empty), DDI_RESULT_OK);
    EXPECT_TRUE(empty.seen.empty());
}

TEST(DdiWalk, BatchAdvancesByItsWholeExtent) {
    Stream s;
    auto& batch = s.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    s.Add<DdiCmdSetShader>(DDI_CMD_SET_SHADER);
    s.Add<DdiCmdSetTextureSet>(DDI_CMD_SET_TEXTURE_SET);
    s.Add<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
    // The extent is patched through words.data() because the Adds since `batch` was made may have
    // moved the storage. It has to happen before the clear is appended, so that Bytes() covers the
    // batch header and its three nested records only: 16 + 16 + 16 + 52 = 100.
    reinterpret_cast<DdiCmdDrawBatch*>(s.words.data())->batchBytes = s.Bytes();
    (void)batch;
    s.Add<DdiCmdClear>(DDI_CMD_CLEAR);
    WalkLog log;
    EXPECT_EQ(DdiWalk(s.words.data(), s.Bytes(), WalkLog::Proc, &log), DDI_RESULT_OK);
    // Two calls for five records: the walk hands over the batch once with its 100 bytes and goes
    // on at the clear, leaving the nested records to whoever handles the batch.
    ASSERT_EQ(log.seen.size(), 2u);
    EXPECT_EQ(log.seen[0].second, 16u + 16 + 16 + 52);
    EXPECT_EQ(log.seen[1].first, uint32_t(DDI_CMD_CLEAR));
}

TEST(DdiWalk, HostileBuffersAreRefusedWithoutReadingPastThem) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint32_t bytes;   // handed to the walk (0: all words)
        size_t executed;  // records executed before the refusal
    };
    // Each row breaks one rule of the walk. For example, 12 bytes holding an 8-byte record leave
    // 4, too few for the next 8-byte header, so one record runs before the refusal. In the batch
    // rows the fourth word is the batch extent: 64 exceeds the 16 bytes present, and 8 is less
    // than the batch header itself.
    const std::vector<Case> cases = {
        {"zero extent", {0, DDI_CMD_CLEAR, 0, 0}, 0, 0},
        {"extent below a header", {4, DDI_CMD_CLEAR, 0, 0}, 0, 0},
        {"extent not whole words", {14, DDI_CMD_CLEAR, 0, 0}, 0, 0},
        {"extent past the end", {16, DDI_CMD_CLEAR, 0, 0}, 12, 0},
        {"record shorter than its type", {8, DDI_CMD_CLEAR}, 0, 0},
        {"fewer bytes than a header after a record", {8, DDI_CMD_DESTROY, 8}, 12, 1},
        {"batch extent past the end", {16, DDI_CMD_DRAW_BATCH, 0, 64}, 0, 0},
        {"batch extent below its header", {16, DDI_CMD_DRAW_BATCH, 0, 8}, 0, 0},
        {"batch header of another size", {20, DDI_CMD_DRAW_BATCH, 0, 20, 0}, 0, 0},
        {"clip planes beyond the record", {16, DDI_CMD_SET_CLIP_PLANES, 0, 1}, 0, 0},
        {"reference words beyond the record", {12, DDI_CMD_TEXTURE_REFERENCES, 2}, 0, 0},
        {"valid record then a zero extent", {8, DDI_CMD_DESTROY, 0, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        WalkLog walk;
        uint32_t bytes = c.bytes ? c.bytes : uint32_t(4 * c.words.size());
        // A copy exactly as long as the bytes given, so ASan sees any overread.
        std::vector<uint8_t> buffer(bytes);
        std::memcpy(buffer.data(), c.words.data(), bytes);
        EXPECT_EQ(DdiWalk(buffer.data(), bytes, WalkLog::Proc, &walk), DDI_RESULT_FAILED);
        // Records ahead of the broken one have already been executed when the walk refuses, so a
        // caller can't treat FAILED as "nothing happened".
        EXPECT_EQ(walk.seen.size(), c.executed);
        EXPECT_FALSE(log.DrainText().empty());
    }
}

TEST(DdiWalk, NestedRecordsStayInsideTheirBatch) {
    // The batch claims 32 bytes; its one nested record claims 52.
    std::vector<uint32_t> words = {16, DDI_CMD_DRAW_BATCH, 0, 32, 52, DDI_CMD_DRAW_GEOSET, 0, 0};
    // The nested record starts at byte 16 and claims to end at byte 68, past the batch's 32. With
    // 160 bytes of real storage an overrun would not touch foreign memory, so the test relies on
    // the result and on the empty log to notice it.
    words.resize(40, 0);  // bytes after the batch that the nested record must not reach
    struct Nest {
        // Stands in for a back end's procedure: it passes the batch on to DdiWalkBatch, which
        // reports nested records to WalkLog::Proc. Its FAILED becomes the answer of the last
        // top-level record, and so the result of DdiWalk.
        static uint32_t Top(void* param, const DdiCommand* record, uint32_t extent) {
            return DdiWalkBatch(record, extent, WalkLog::Proc, param);
        }
    };
    CLogCapture log;
    WalkLog walk;
    EXPECT_EQ(DdiWalk(words.data(), 32, Nest::Top, &walk), DDI_RESULT_FAILED);
    EXPECT_TRUE(walk.seen.empty());
}

TEST(DdiExecute, NullDeviceAnswersNotSupportedAndUnknownInterfacesAssert) {
    uint32_t words[4] = {16, DDI_CMD_CLEAR, 0, 0};
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_NULL, 0, sizeof(words), words), DDI_RESULT_NOT_SUPPORTED);
    // Five bytes and a null pointer would not make a valid stream, yet the answer is the same: the
    // null device's result does not depend on the buffer.
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_NULL, 0, 5, nullptr), DDI_RESULT_NOT_SUPPORTED);
    // The core names no back end: an interface without a product entry is
    // unavailable.
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_DX9, 0, sizeof(words), words), DDI_RESULT_UNAVAILABLE);
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_GLES3, 0, sizeof(words), words), DDI_RESULT_UNAVAILABLE);
    // Ids 0 and DDI_INTERFACES both lie outside the valid range. They end in an assertion, unlike
    // a valid id without a back end, which is answered UNAVAILABLE.
    EXPECT_DEATH(DdiExecute(0, 0, sizeof(words), words),
                 Literal("No valid case for switch variable 'interfaceId'"));
    EXPECT_DEATH(DdiExecute(DDI_INTERFACES, 0, sizeof(words), words), "interfaceId");
}

TEST(DdiExecute, InstalledBackEndIsRestored) {
    uint32_t words[4] = {16, DDI_CMD_CLEAR, 0, 0};
    {
        // The recorder takes over the interface for as long as it lives, and the inner scope ends
        // that. Context 1 was never created in it, so its NO_CONTEXT can be told apart from the
        // null device's NOT_SUPPORTED.
        CDdiRecorder recorder(DDI_INTERFACE_NULL);
        EXPECT_EQ(DdiExecute(DDI_INTERFACE_NULL, 1, sizeof(words), words), DDI_RESULT_NO_CONTEXT);
        EXPECT_EQ(recorder.executions, 1u);
    }
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_NULL, 1, sizeof(words), words), DDI_RESULT_NOT_SUPPORTED);
}

TEST(DdiExecute, ProductEntryLiesUnderAnInstalledOne) {
    struct Product {
        static uint32_t Entry(uint32_t, uint32_t, const void*) {
            // A result that neither the recorder nor an empty slot gives in this test, so it shows
            // which entry answered.
            return DDI_RESULT_OUT_OF_VIDMEM;
        }
    };
    uint32_t words[4] = {16, DDI_CMD_CLEAR, 0, 0};
    DdiSetProductEntry(DDI_INTERFACE_GLES3, Product::Entry);
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_GLES3, 0, sizeof(words), words), DDI_RESULT_OUT_OF_VIDMEM);
    {
        CDdiRecorder recorder(DDI_INTERFACE_GLES3);
        EXPECT_EQ(DdiExecute(DDI_INTERFACE_GLES3, 1, sizeof(words), words), DDI_RESULT_NO_CONTEXT);
    }
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_GLES3, 0, sizeof(words), words), DDI_RESULT_OUT_OF_VIDMEM);
    // The product entry outlives the test body unless it is removed. Other tests expect GLES3
    // without a back end to answer UNAVAILABLE, so leaving it set would make them depend on the
    // order of execution.
    DdiSetProductEntry(DDI_INTERFACE_GLES3, nullptr);
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_GLES3, 0, sizeof(words), words), DDI_RESULT_UNAVAILABLE);
}

TEST(DdiRecorder, DirectRecordsRoundTrip) {
    CDdiRecorder recorder;
    recorder.adapterCount = 2;
    recorder.adapterFlags = 0x12;
    char16_t name[8];
    uint32_t flags = 0;
    const void* adapterRecord = nullptr;
    Stream s;
    auto& e = s.Add<DdiCmdEnumerate>(DDI_CMD_ENUMERATE);
    e.adapter = 1;
    e.nameChars = 8;
    DdiAddrSet(e.name, name);
    DdiAddrSet(e.flags, &flags);
    DdiAddrSet(e.record, &adapterRecord);
    ASSERT_EQ(s.Run(), DDI_RESULT_OK);
    // With room for 8 characters the name is cut to 7 and a terminator, so a caller's buffer is
    // terminated even when the name doesn't fit.
    EXPECT_EQ(std::u16string(name), u"Recordi");
    EXPECT_EQ(flags, 0x12u);
    EXPECT_EQ(adapterRecord, &recorder);
    // Reads the record back as the recorder kept it. The addresses have to survive being stored in
    // the stream's 32-bit words and read out again.
    auto back = recorder.As<DdiCmdEnumerate>(0);
    EXPECT_EQ(back.adapter, 1u);
    EXPECT_EQ(DdiAddrGet<char16_t>(back.name), name);
    EXPECT_EQ(DdiAddrGet<uint32_t>(back.flags), &flags);

    // Unknown adapter, name size 0 and every output absent.
    Stream s2;
    // With adapterCount at 2 the valid indices are 0 and 1, so 2 is the first one past the end.
    s2.Add<DdiCmdEnumerate>(DDI_CMD_ENUMERATE).adapter = 2;
    EXPECT_EQ(s2.Run(), DDI_RESULT_NO_CONTEXT);
    Stream s3;
    s3.Add<DdiCmdEnumerate>(DDI_CMD_ENUMERATE);
    EXPECT_EQ(s3.Run(), DDI_RESULT_OK);

    uint32_t answers[4] = {};
    Stream s4;
    // Adapter and mode stay 0 from the zero-filled record; only the four output addresses are set,
    // and the answers are written through them during Run.
    auto& m = s4.Add<DdiCmdEnumerateMode>(DDI_CMD_ENUMERATE_MODE);
    DdiAddrSet(m.width, &answers[0]);
    DdiAddrSet(m.height, &answers[1]);
    DdiAddrSet(m.colorBits, &answers[2]);
    DdiAddrSet(m.refreshRate, &answers[3]);
    EXPECT_EQ(s4.Run(), DDI_RESULT_OK);
    EXPECT_EQ(answers[0], 1024u);
    EXPECT_EQ(answers[3], 60u);
}

TEST(DdiRecorder, UnknownAndMisplacedRecordsAreAnsweredNotFollowed) {
    CDdiRecorder recorder;
    Stream s;
    s.Raw({8, DDI_CMD_UNUSED_19});
    s.Raw({12, 99, 7});                          // unknown type: answered 9, the walk goes on
    s.Add<DdiCmdSetShader>(DDI_CMD_SET_SHADER);  // outside a batch: skipped with 0
    // The walk's result is that of the last record, the skipped shader command with 0, so the two
    // failures before it show only in the recorder's per-record results.
    EXPECT_EQ(s.Run(), DDI_RESULT_OK);
    ASSERT_EQ(recorder.Count(), 3u);
    EXPECT_EQ(recorder[0].result, DDI_RESULT_FAILED);
    EXPECT_EQ(recorder[1].result, DDI_RESULT_FAILED);
    EXPECT_EQ(recorder[2].result, DDI_RESULT_OK);
    EXPECT_EQ(recorder.violations,
              std::vector<std::string>{"Encountered draw command outside of draw batch"});
    // Commands for a context that was never created.
    Stream s2;
    s2.Add<DdiCmdClear>(DDI_CMD_CLEAR);
    EXPECT_EQ(s2.Run(DDI_INTERFACE_GLES3, 3), DDI_RESULT_NO_CONTEXT);
}

}  // namespace
