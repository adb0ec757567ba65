// The chat filter's lists on one chat line.
//
// The line is 122 characters of listed and unlisted words, some
// capitalised; 3,000 random words of 4-8 letters are split into the
// player's list (1,000 entries) and the archive's list (2,000), every fifth
// a whole-word entry, each list with a few suppress entries that never
// occur (so the line is censored, not emptied).
//
// - ChatFilterLists: both lists applied to the line as ChatFilterText
//   applies them (suppress list, then censor list, per stage). Target: at
//   most 50 us, and at most 10 times ChatFilterTrie.
// - ChatFilterText: the whole call at level 1 with both lists loaded (the
//   built-in table, the clock's check of the player's file, both stages).
// - ChatFilterTrie (peer): the built-in filter's trie (ConstFilterApply)
//   holding the same 3,000 words, on the same line.
// - ChatFilterPlain (peer): the same lists searched the plain way, every
//   entry through the whole line.
// - ChatFilterLongText: one whisper of 30,000 characters against a list of
//   7,000 patterns of 128 characters (under the 1 MB list cap) that share
//   their first 127 characters with the text, which repeats them. Target:
//   at most 50 ms, and at most 20 times ChatFilterLongTextScan.
// - ChatFilterLongTextScan (peer): one search of the text for a single
//   such pattern (std::u16string::find).
#include "Base/Os/UserData.h"
#include "Base/Rtl/TimeClock.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Chat/ChatFilterList.h"
#include "Vh/Const/ConstFilterChat.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Chat/ChatFilterReference.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using ChatFilterReference::Utf16File;

constexpr size_t USER_WORDS = 1000;
constexpr size_t ARCHIVE_WORDS = 2000;
constexpr size_t LINE_CHARS = 122;

struct Fixture {
    Fixture() {
        std::mt19937 rng(122);
        auto word = [&] {
            std::u16string w;
            const size_t len = 4 + rng() % 5;
            for (size_t c = 0; c < len; ++c)
                w += char16_t(u'a' + rng() % 26);
            return w;
        };
        for (size_t i = 0; i < USER_WORDS + ARCHIVE_WORDS; ++i)
            words.push_back(word());
        // The lists as profile files.
        for (size_t i = 0; i < words.size(); ++i) {
            std::u16string& file = i < USER_WORDS ? userFile : archiveFile;
            file += words[i] + (i % 5 ? u"=Censor\r\n" : u"=Censor,Word\r\n");
            if (i % 100 == 0)
                file += u"zq" + word() + u"=Suppress\r\n";
        }
        userFile = u"[ChatFilter]\r\n" + userFile;
        archiveFile = u"[ChatFilter]\r\n" + archiveFile;
        const std::string userBytes = Utf16File(userFile);
        archiveBytes = Utf16File(archiveFile);
        user.Load(userBytes.data(), userBytes.size());
        archive.Load(archiveBytes.data(), archiveBytes.size());

        std::vector<ConstFilterWord> list;
        for (const std::u16string& w : words)
            list.push_back({w.c_str(), {1, 1, 1}});
        uint16_t roots = 0;
        ConstFilterBuild(list.data(), list.size(), &nodes, &roots);
        table = {nodes.Ptr(), nodes.Count(), roots};

        while (line.size() < LINE_CHARS) {
            std::u16string w = rng() % 4 ? words[rng() % words.size()] : u"hello";
            if (rng() % 3 == 0)
                w[0] = char16_t(w[0] - 0x20);
            line += w + u" ";
        }
        line.resize(LINE_CHARS);
    }
    std::vector<std::u16string> words;
    std::u16string userFile;
    std::u16string archiveFile;
    std::string archiveBytes;
    CChatFilterStage user;
    CChatFilterStage archive;
    TArray<ConstFilterNode> nodes;
    ConstFilterTable table{};
    std::u16string line;
};

Fixture& Data() {
    static Fixture s_fixture;
    return s_fixture;
}

void BM_ChatFilterLists(benchmark::State& state) {
    Fixture& f = Data();
    std::u16string text;
    for (auto _ : state) {
        text = f.line;
        f.user.Apply(text.data());
        f.archive.Apply(text.data());
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["entries"] = double(f.user.censor.Count() + f.user.suppress.Count() +
                                       f.archive.censor.Count() + f.archive.suppress.Count());
}
BENCHMARK(BM_ChatFilterLists)->Unit(benchmark::kMicrosecond);

// A clock that stands still, so the timed loop never looks at the file again.
uint32_t FixedMs() {
    return 1;
}
uint64_t FixedFileTime() {
    return 0;
}
int32_t DownloadEnded() {
    return 0;
}
bool ArchiveList(TArray<uint8_t>* data) {
    const std::string& bytes = Data().archiveBytes;
    data->Trim(0);
    data->Append(reinterpret_cast<const uint8_t*>(bytes.data()), unsigned(bytes.size()));
    return true;
}

void BM_ChatFilterText(benchmark::State& state) {
    Fixture& f = Data();
    std::string folder = (std::filesystem::temp_directory_path() / "vhchatbenchXXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        std::ofstream out(folder + "/ChatFilter.ini", std::ios::binary);
        out << Utf16File(f.userFile);
    }
    OsResetUserDataDir();
    const std::u16string wide(folder.begin(), folder.end());
    OsSetUserDataDir(wide.c_str());
    static constexpr TimeClock CLOCK{FixedMs, FixedFileTime};
    const TimeClock previousClock = TimeGetClock();
    TimeSetClock(&CLOCK);
    static const ChatFilterHost host{DownloadEnded, ArchiveList};
    ChatFilterSetHost(&host);
    ChatFilterReset();
    std::u16string text = f.line;
    ChatFilterText(text.data(), 1);  // reads both lists
    for (auto _ : state) {
        text = f.line;
        ChatFilterText(text.data(), 1);
        benchmark::DoNotOptimize(text.data());
    }
    ChatFilterReset();
    ChatFilterSetHost(nullptr);
    TimeSetClock(previousClock.getMs ? &previousClock : nullptr);
    OsResetUserDataDir();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ChatFilterText)->Unit(benchmark::kMicrosecond);

void BM_ChatFilterTrie(benchmark::State& state) {
    const Fixture& f = Data();
    std::u16string text;
    for (auto _ : state) {
        text = f.line;
        ConstFilterApply(f.table, text.data(), 1);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["nodes"] = double(f.table.nodeCount);
}
BENCHMARK(BM_ChatFilterTrie)->Unit(benchmark::kMicrosecond);

void BM_ChatFilterPlain(benchmark::State& state) {
    const Fixture& f = Data();
    std::u16string text;
    for (auto _ : state) {
        text = f.line;
        ChatFilterReference::ApplyStage(f.user, text);
        ChatFilterReference::ApplyStage(f.archive, text);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ChatFilterPlain)->Unit(benchmark::kMicrosecond);

// The long whisper: "aaa...a" with a 'z' every 1,000 characters, and
// patterns of 127 'a' and one other letter, 'b' to 'y'; none occurs, every
// one could start almost anywhere.
struct LongText {
    LongText() {
        text.assign(30000, u'a');
        for (size_t i = 999; i < text.size(); i += 1000)
            text[i] = u'z';
        for (size_t i = 0; i < 7000; ++i) {
            std::u16string pattern(127, u'a');
            pattern += char16_t(u'b' + i % 24);
            list.Add(pattern.c_str(), i % 5 == 0);
        }
    }
    std::u16string text;
    CChatFilterList list;
};

LongText& Long() {
    static LongText s_long;
    return s_long;
}

void BM_ChatFilterLongText(benchmark::State& state) {
    LongText& f = Long();
    std::u16string text;
    for (auto _ : state) {
        text = f.text;
        f.list.Apply(text.data(), unsigned(text.size()), false);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["steps"] = double(f.list.LastApplySteps());
}
BENCHMARK(BM_ChatFilterLongText)->Unit(benchmark::kMillisecond);

void BM_ChatFilterLongTextScan(benchmark::State& state) {
    const LongText& f = Long();
    const std::u16string pattern = std::u16string(127, u'a') + u'b';
    for (auto _ : state)
        benchmark::DoNotOptimize(f.text.find(pattern));
}
BENCHMARK(BM_ChatFilterLongTextScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// ---------------------------------------------------------------------------
// - ChatLogLine: the chat log's line: the coded line of a message (prefix, message) and the
// rewrite of its decoded text (unquoting, quoting again, the link scan and
// the censoring at level 0), as each incoming chat line costs before its
// frame shows it. Target: well under 0.1 ms a line, no allocation once the
// buffers have grown for a line without brackets (arg 0); a bracketed pair
// (arg 1) costs the account code reader's own buffers.
namespace {

const char16_t* ChatBenchDisclaimer(void*, uint32_t type) {
    return type ? u"Equipment" : u"Skills";
}

void BM_ChatLogLine(benchmark::State& state) {
    // Arg 1: with a bracketed pair that the code reader refuses.
    const std::u16string message =
        state.range(0) ? u"anyone up for the northern crossing? bring [Bow;xx] and a healer, meet"
                       : u"anyone up for the northern crossing? bring a bow and a healer, meet";
    const std::string count = std::to_string(message.size());
    const std::u16string decoded = u"<a=1><quote=6>Archer</a>: <quote><quote=" +
                                   std::u16string(count.begin(), count.end()) + u">" + message;
    const std::u16string coded =
        TextEncodeFormat(1643, {TextStr(7, u"Archer"), TextStr(8, message.c_str())});
    TArray<char16_t> line(128), out(128);
    TArray<GmChatLogLink> links(6);
    const GmChatLogRewriteEnv env{0, ChatBenchDisclaimer, nullptr};
    for (int i = 0; i < 4; ++i) {
        GmChatLogFormatLine(&line, 0, coded.c_str(), 0, false);
        GmChatLogRewrite(0, decoded.c_str(), uint32_t(decoded.size()), env, &out, &links);
    }
    const uint64_t before = s_allocs.load();
    for (auto _ : state) {
        GmChatLogFormatLine(&line, 0, coded.c_str(), 0, false);
        GmChatLogRewrite(0, decoded.c_str(), uint32_t(decoded.size()), env, &out, &links);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["allocs/line"] = double(s_allocs.load() - before) / double(state.iterations());
}
BENCHMARK(BM_ChatLogLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---------------------------------------------------------------------------
// - ChatLogAddLine: one message (a sender line, the three channels in turn)
//   added to a full log of CHAT_LOG_SIZE lines, so the oldest line frame is
//   reused, and the frame that shows it (layout, content with the line's
//   decode and rewrite, render) on the recording back end with the built-in
//   font. Target: at most 0.1 ms a line; no allocation per reused line.
//   Counters layout_us and content_us: the layout pass (every line frame
//   of the full log moves up by the new line, at once with its children)
//   and the content step (the new line's decode and glyphs) of each frame.
// - ChatLogBurst: 100 such messages within one frame, then that frame.
//   Target: at most 4 ms.
// - ChatLogIdleFrame (peer): the same frame of the full log without a new
//   line, the part of the rows above that any frame costs.
namespace {

constexpr uint32_t CHAT_LOG_BURST = 100;
constexpr uint32_t CHAT_LOG_BENCH_MSG = 300;

// The framework, a recorded device, the string files and a full log.
class CChatLogBench {
public:
    CChatLogBench() {
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        FrameSetRoot(root);
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
        m_recorder.traceCalls = false;
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(m_device);
        m_recorder.playCallbacks = false;
        FrameMainSetDevice(m_device);
        FrameLayoutApplyScreen(1024, 768, 1.0f);
        FrameSetTextTables(nullptr);
        FrameSetFontEngine(nullptr);
        const std::map<uint32_t, std::u16string> strings = {
            {GM_CHAT_TEXT_EMPTY, u""},
            {GM_CHAT_TEXT_SPACE, u"%str1%"},
            {GM_CHAT_TEXT_SENDER_LINE, u"<a=1>%str1%</a>: <quote>%str2%"},
            {GM_CHAT_TEXT_NOTICE, u"! "},
            {GM_CHAT_TEXT_DISCLAIMER_SKILLS, u"Skills"},
            {GM_CHAT_TEXT_DISCLAIMER_EQUIPMENT, u"Gear"},
            {CHAT_LOG_BENCH_MSG, u"%str1%"},
        };
        std::map<uint32_t, std::map<unsigned, TextBytes>> byFile;
        for (const auto& [id, text] : strings)
            byFile[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
        const uint32_t fileCount = GM_CHAT_TEXT_DISCLAIMER_SKILLS / TEXT_STRINGS_PER_FILE + 1;
        m_files.SetLanguage(0, 1000, fileCount);
        for (uint32_t f = 0; f < fileCount; ++f)
            m_files.Put(1000 + f, TextStringFile(byFile[f]));
        const char16_t* texts[] = {
            u"anyone up for the northern crossing? bring a bow and a healer",
            u"selling two dyes and a shield, whisper me an offer",
            u"the guild hall opens at nine, bring your banners",
        };
        for (const char16_t* text : texts)
            m_messages.push_back(TextEncodeFormat(CHAT_LOG_BENCH_MSG, {TextStr(7, text)}));
        m_log = FrameCreate(0, 0, 1, GmChatLogProc, 0, u"Log");
        const float offset[2] = {0, 0}, size[2] = {400, 200};
        FrameSetRect(m_log, offset, size);
        for (uint32_t i = 0; i < CHAT_LOG_SIZE + 8; ++i) {
            Say();
            if (i % 16 == 0)
                DrawFrame();
        }
        for (int i = 0; i < 4; ++i)
            DrawFrame();
    }
    ~CChatLogBench() {
        FrameDestroy(m_log);
        FrameReleasePendingIds();
        FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
        FrameDestroyRecord(FrameRoot());
        FrameMsgReset();
        FrameResetRecordState();
        FrameSetTextTables(nullptr);
        FrameSetFontEngine(nullptr);
        FrameMainSetDevice(nullptr);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        TextRecycleScratch();
    }
    CChatLogBench(const CChatLogBench&) = delete;
    CChatLogBench& operator=(const CChatLogBench&) = delete;

    // One message of the next channel (0, 3, 9 in turn), as the character
    // client hands it to the log.
    void Say() {
        static const uint32_t channels[] = {0, 3, 9};
        const uint32_t n = m_said++ % 3;
        const CharUiSpeechSender msg{channels[n], m_messages[n].c_str(), u"Archer", u""};
        FrameSendMsg(m_log, GM_UI_CHAT_SENDER, reinterpret_cast<uintptr_t>(&msg), 0);
    }
    // One frame as the framework's frame pass runs it: the text scratch
    // handed back, layout, content (decodes, timers, fades) and render; the
    // recorded commands and the device's sub-frame dropped. The time of the
    // layout and of the content steps is added to the phase sums.
    void DrawFrame() {
        TextRecycleScratch();
        const auto start = std::chrono::steady_clock::now();
        FrameLayoutPass();
        const auto laidOut = std::chrono::steady_clock::now();
        FrameContentStep(0.016f);
        const auto built = std::chrono::steady_clock::now();
        m_layoutUs += std::chrono::duration<double, std::micro>(laidOut - start).count();
        m_contentUs += std::chrono::duration<double, std::micro>(built - laidOut).count();
        FrameCacheRender(0.016f);
        FrameReleasePendingIds();
        m_recorder.Clear();
        GrDeviceEndSubFrame(m_device);
    }
    // The decoded text of the newest line.
    std::u16string Newest() const {
        const FrameId page = CtlViewGetPage(FrameGetChild(m_log, 0));
        FrameId item = 0;
        uint32_t code = 0;
        if (!CtlFrameListFindItem(page, CTL_FRAME_LIST_LAST, 0, &item, &code))
            return u"";
        TArray<char16_t> decoded;
        CtlTextMlGetDecodedText(FrameGetChild(item, 0), &decoded);
        return decoded.Ptr() ? decoded.Ptr() : u"";
    }

    // The phase sums since the last call, per frame of n.
    void TakePhases(benchmark::State& state, double n) {
        state.counters["layout_us"] = m_layoutUs / n;
        state.counters["content_us"] = m_contentUs / n;
        m_layoutUs = m_contentUs = 0;
    }

private:
    double m_layoutUs = 0, m_contentUs = 0;
    CDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    CTextFiles m_files;
    std::vector<std::u16string> m_messages;
    FrameId m_log = 0;
    uint32_t m_said = 0;
};

void ChatLogBenchCheck(benchmark::State& state, const CChatLogBench& bench) {
    const std::u16string newest = bench.Newest();
    if (newest.find(u"Archer") == std::u16string::npos)
        state.SkipWithError("the newest line did not decode");
}

void BM_ChatLogAddLine(benchmark::State& state) {
    CChatLogBench bench;
    // Three more rounds of the log: every line frame has shown each of the
    // three messages, so its buffers have grown to the longest; what the
    // loop counts is a reused line's steady cost. The rounds' own
    // allocations are counted apart (warm_allocs/line).
    const uint64_t warm = s_allocs.load();
    for (uint32_t i = 0; i < 3 * CHAT_LOG_SIZE; ++i) {
        bench.Say();
        bench.DrawFrame();
    }
    state.counters["warm_allocs/line"] = double(s_allocs.load() - warm) / double(3 * CHAT_LOG_SIZE);
    bench.TakePhases(state, 1);
    const uint64_t before = s_allocs.load();
    for (auto _ : state) {
        bench.Say();
        bench.DrawFrame();
    }
    bench.TakePhases(state, double(state.iterations()));
    state.counters["allocs/line"] = double(s_allocs.load() - before) / double(state.iterations());
    ChatLogBenchCheck(state, bench);
}
BENCHMARK(BM_ChatLogAddLine)->Unit(benchmark::kMicrosecond);

void BM_ChatLogBurst(benchmark::State& state) {
    CChatLogBench bench;
    const uint64_t before = s_allocs.load();
    for (auto _ : state) {
        for (uint32_t i = 0; i < CHAT_LOG_BURST; ++i)
            bench.Say();
        bench.DrawFrame();
    }
    state.counters["allocs/line"] =
        double(s_allocs.load() - before) / double(state.iterations() * CHAT_LOG_BURST);
    ChatLogBenchCheck(state, bench);
}
BENCHMARK(BM_ChatLogBurst)->Unit(benchmark::kMillisecond);

void BM_ChatLogIdleFrame(benchmark::State& state) {
    CChatLogBench bench;
    const uint64_t before = s_allocs.load();
    for (auto _ : state)
        bench.DrawFrame();
    state.counters["allocs/frame"] = double(s_allocs.load() - before) / double(state.iterations());
}
BENCHMARK(BM_ChatLogIdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
