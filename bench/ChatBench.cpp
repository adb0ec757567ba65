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
#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Chat/ChatFilterList.h"
#include "Vh/Const/ConstFilterChat.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Chat/ChatFilterReference.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
