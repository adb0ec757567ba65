// Opening a skill list: the list filled with 300 skills of one agent,
// grouped by attribute (sort method 0) in the row view (argument 2: icon,
// name and stat columns, eight frames a skill) or the large icon view
// (argument 0, the preference's default: two frames a skill), then one frame
// (layout, content with the names' decodes through the string cache and the
// groups' re-sorts, render) on the recording back end; the list's
// destruction after each opening is not timed.
//
// - GmSkListFill300: the whole opening. Target: at most one 60 Hz frame
//   (16 ms) of CPU.
// - PeerFrameListFill300 (peer): the engine's scrolling view of a selecting
//   frame list filled with 300 text rows of the same coded names, sorted by
//   their decoded names, and the same frame: what any list of 300 decoded
//   names costs.
//
// The framework runs on a recorded device as in ChatBench; the string files
// are served from memory (tests/TestUtil/Text/TextFiles.h) and the skills'
// icons (64 x 64 TGA files) from an archive in a temporary folder, both
// cached after the first opening as in a running game.
#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SK_LIST_BENCH_SKILLS = 300;
constexpr uint32_t SK_LIST_BENCH_AGENT = 12;

// A 64 x 64 icon of one colour as an uncompressed 32-bit TGA file.
std::vector<uint8_t> SkListBenchIcon(uint32_t argb) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 32, 0x28};
    for (uint32_t i = 0; i < 64 * 64; ++i)
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(argb >> (8 * b)));
    return out;
}

class CGmSkListBench {
public:
    CGmSkListBench() {
        std::string folder = (std::filesystem::temp_directory_path() / "vhsklistbenchXXXXXX");
        if (mkdtemp(folder.data()))
            m_folder = folder;
        uint32_t error = 0;
        m_archive = FileArchiveOpen((m_folder / "data.dat").u16string().c_str(),
                                    FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (m_archive)
            FileArchiveSetDefault(m_archive);
        PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
        PrefStartup();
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
        // 300 skills with an attribute, each with a name of its own.
        std::map<uint32_t, std::u16string> strings;
        for (uint32_t id = 1; id < SKILLS && m_skills.size() < SK_LIST_BENCH_SKILLS; ++id) {
            const ConstSkill* row = ConstSkillGetData(id);
            if (row->attribute >= CHAR_ATTRIBS || !row->nameTextId || row->nameTextId >= TEXTSTRS ||
                strings.count(row->nameTextId))
                continue;
            m_skills.push_back(id);
            strings[row->nameTextId] = u"Skill " + std::u16string(1, char16_t(u'A' + id % 26)) +
                                       std::u16string(1, char16_t(u'a' + id / 26 % 26));
        }
        for (uint32_t attrib = 0; attrib < CHAR_ATTRIBS; ++attrib)
            strings[ConstAttribGetNameTextId(attrib)] =
                u"Attribute " + std::u16string(1, char16_t(u'a' + attrib % 26));
        strings[GM_CTL_SK_LIST_GROUP_TEXT_HEADER] = u"%str1% (%num1%)";
        m_files.PutStrings(strings);
        for (const uint32_t skill : m_skills) {
            const ConstSkill* row = ConstSkillGetData(skill);
            m_names.push_back(TextEncodeId(row->nameTextId));
            for (const uint32_t file : {row->iconFileId, row->largeIconFileId}) {
                if (!file || !m_archive || FileExists(m_archive, file, 0))
                    continue;
                const std::vector<uint8_t> icon =
                    SkListBenchIcon(0xFF000000 | (skill * 2654435761u));
                if (HFile out = FileOpenArchive(m_archive, file, 0, FILE_OPEN_WRITE, &error)) {
                    FileWrite(out, icon.data(), uint32_t(icon.size()));
                    HandleClose(HandleFrom(out));
                }
            }
        }
        m_owner = FrameCreate(0, 0, 1, FrameDefProc, 0, u"Owner");
        const float offset[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(m_owner, offset, size);
        // The first opening fills the string cache and the icon cache.
        uint32_t count = 0;
        Close(OpenSkillList(&count));
        Close(OpenPeerList(&count));
    }
    ~CGmSkListBench() {
        FrameDestroy(m_owner);
        DrawFrame();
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
        PrefReset();
        PrefSetLocalPath(nullptr);
        if (m_archive)
            HandleClose(HandleFrom(m_archive));
        IoShutdown();
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    CGmSkListBench(const CGmSkListBench&) = delete;
    CGmSkListBench& operator=(const CGmSkListBench&) = delete;

    // The list, filled and drawn once (its groups counted into *groups).
    FrameId OpenSkillList(uint32_t* groups, uint32_t view = GM_CTL_SK_LIST_VIEW_ROW) {
        const FrameId list = FrameCreate(m_owner, 0, 2, GmCtlSkListProc, 0, u"List");
        const float offset[2] = {0, 0}, size[2] = {400, 700};
        FrameSetRect(list, offset, size);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, SK_LIST_BENCH_AGENT, 0);
        const PrefMsgValue row{PREF_VALUE_SKILL_LIST_VIEW_MODE, view};
        FrameSendMsg(list, PREF_MSG_VALUE, reinterpret_cast<uintptr_t>(&row), 0);
        for (const uint32_t skill : m_skills) {
            const GmCtlSkListEntryData entry{skill, 0};
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
        }
        DrawFrame();
        *groups = 0;
        const FrameId page = CtlViewGetPage(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW));
        for (FrameId item = FrameGetFirstChild(page); item; item = FrameGetNextSibling(item))
            ++*groups;
        return list;
    }
    // The peer's view, filled, drawn once and sorted (its rows counted into
    // *rows).
    FrameId OpenPeerList(uint32_t* count) {
        const CtlViewChild page{CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR, CtlFrameListSelectProc, 0};
        const FrameId view = FrameCreate(m_owner, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 3, UiCtlViewProc,
                                         reinterpret_cast<uintptr_t>(&page), u"Peer");
        const float offset[2] = {0, 0}, size[2] = {400, 700};
        FrameSetRect(view, offset, size);
        const FrameId rows = CtlViewGetPage(view);
        CtlFrameListSetSortProc(rows, PeerOrder);
        for (uint32_t i = 0; i < m_names.size(); ++i)
            CtlFrameListAddItem(rows, 0x80100, i + 1, CtlTextProc,
                                reinterpret_cast<uintptr_t>(m_names[i].c_str()));
        DrawFrame();
        CtlFrameListSort(rows);
        *count = 0;
        for (FrameId item = FrameGetFirstChild(rows); item; item = FrameGetNextSibling(item))
            ++*count;
        return view;
    }
    // The decoded name of the first entry of the list's first group.
    static std::u16string FirstName(FrameId list) {
        const FrameId page = CtlViewGetPage(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW));
        const FrameId group = FrameGetFirstChild(page);
        const FrameId entries = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES);
        const FrameId entry = FrameGetFirstChild(entries);
        TArray<char16_t> name;
        if (entry)
            FrameSendMsg(entry, GM_CTL_SK_LIST_ENTRY_MSG_GET_NAME, 0,
                         reinterpret_cast<uintptr_t>(&name));
        return name.Count() ? std::u16string(name.Ptr()) : std::u16string();
    }
    static void Close(FrameId frame) {
        FrameDestroy(frame);
        FrameReleasePendingIds();
    }
    void DrawFrame() {
        FrameLayoutPass();
        FrameContentStep(0.016f);
        FrameCacheRender(0.016f);
        FrameReleasePendingIds();
        m_recorder.Clear();
        GrDeviceEndSubFrame(m_device);
    }
    size_t SkillCount() const {
        return m_skills.size();
    }

private:
    static uint32_t PeerOrder(FrameId a, FrameId b) {
        const std::u16string nameA = CtlTextGetDecodedText(a);
        const std::u16string nameB = CtlTextGetDecodedText(b);
        return StrCmp(nameA.c_str(), nameB.c_str()) > 0 ? 1 : 0;
    }

    std::filesystem::path m_folder;
    HArchive m_archive = nullptr;
    CDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    CTextFiles m_files;
    std::vector<uint32_t> m_skills;
    std::vector<std::u16string> m_names;
    FrameId m_owner = 0;
};

void BM_GmSkListFill300(benchmark::State& state) {
    CGmSkListBench bench;
    if (bench.SkillCount() != SK_LIST_BENCH_SKILLS) {
        state.SkipWithError("the skill table has too few skills with an attribute");
        return;
    }
    uint32_t groups = 0;
    const uint64_t before = s_allocs.load();
    bool decoded = true;
    for (auto _ : state) {
        const FrameId list = bench.OpenSkillList(&groups, uint32_t(state.range(0)));
        state.PauseTiming();
        decoded = decoded && CGmSkListBench::FirstName(list).rfind(u"Skill ", 0) == 0;
        CGmSkListBench::Close(list);
        state.ResumeTiming();
    }
    if (!decoded)
        state.SkipWithError("the names were not decoded in the frame");
    state.counters["groups"] = double(groups);
    state.counters["allocs/open"] = double(s_allocs.load() - before) / double(state.iterations());
}
BENCHMARK(BM_GmSkListFill300)
    ->Arg(GM_CTL_SK_LIST_VIEW_ROW)
    ->Arg(GM_CTL_SK_LIST_VIEW_LARGE)
    ->Unit(benchmark::kMillisecond);

void BM_PeerFrameListFill300(benchmark::State& state) {
    CGmSkListBench bench;
    uint32_t rows = 0;
    const uint64_t before = s_allocs.load();
    for (auto _ : state) {
        const FrameId view = bench.OpenPeerList(&rows);
        state.PauseTiming();
        CGmSkListBench::Close(view);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["allocs/open"] = double(s_allocs.load() - before) / double(state.iterations());
}
BENCHMARK(BM_PeerFrameListFill300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
