// Opening a skill list: the list filled with 300 skills of one agent,
// grouped by attribute (sort method 0) in the row view, then one frame
// (layout, content with the names' decodes through the string cache and the
// groups' re-sorts, render) on the recording back end, and the list
// destroyed again.
//
// - GmSkListFill300: the whole opening. Target: at most one 60 Hz frame
//   (16 ms) of CPU.
// - PeerFrameListFill300 (peer): the engine's scrolling view of a selecting
//   frame list filled with 300 text rows of the same coded names, sorted by
//   their decoded names, the same frame and the destruction: what any list
//   of 300 decoded names costs.
//
// The framework runs on a recorded device as in ChatBench; the string files
// are served from memory (tests/TestUtil/Text/TextFiles.h), already cached
// after the first opening as in a running game.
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

#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SK_LIST_BENCH_SKILLS = 300;
constexpr uint32_t SK_LIST_BENCH_AGENT = 12;

class CGmSkListBench {
public:
    CGmSkListBench() {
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
        for (const uint32_t skill : m_skills)
            m_names.push_back(TextEncodeId(ConstSkillGetData(skill)->nameTextId));
        m_owner = FrameCreate(0, 0, 1, FrameDefProc, 0, u"Owner");
        const float offset[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(m_owner, offset, size);
        // The first opening fills the string cache and the icon cache.
        OpenSkillList();
        OpenPeerList();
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
    }
    CGmSkListBench(const CGmSkListBench&) = delete;
    CGmSkListBench& operator=(const CGmSkListBench&) = delete;

    // Returns the number of groups the list showed.
    uint32_t OpenSkillList() {
        const FrameId list = FrameCreate(m_owner, 0, 2, GmCtlSkListProc, 0, u"List");
        const float offset[2] = {0, 0}, size[2] = {400, 700};
        FrameSetRect(list, offset, size);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, SK_LIST_BENCH_AGENT, 0);
        const PrefMsgValue row{PREF_VALUE_SKILL_LIST_VIEW_MODE, GM_CTL_SK_LIST_VIEW_ROW};
        FrameSendMsg(list, PREF_MSG_VALUE, reinterpret_cast<uintptr_t>(&row), 0);
        for (const uint32_t skill : m_skills) {
            const GmCtlSkListEntryData entry{skill, 0};
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
        }
        DrawFrame();
        uint32_t groups = 0;
        const FrameId page = CtlViewGetPage(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW));
        for (FrameId item = FrameGetFirstChild(page); item; item = FrameGetNextSibling(item))
            ++groups;
        FrameDestroy(list);
        FrameReleasePendingIds();
        return groups;
    }
    uint32_t OpenPeerList() {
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
        uint32_t count = 0;
        for (FrameId item = FrameGetFirstChild(rows); item; item = FrameGetNextSibling(item))
            ++count;
        FrameDestroy(view);
        FrameReleasePendingIds();
        return count;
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
    for (auto _ : state)
        groups = bench.OpenSkillList();
    state.counters["groups"] = double(groups);
    state.counters["allocs/open"] = double(s_allocs.load() - before) / double(state.iterations());
}
BENCHMARK(BM_GmSkListFill300)->Unit(benchmark::kMillisecond);

void BM_PeerFrameListFill300(benchmark::State& state) {
    CGmSkListBench bench;
    uint32_t rows = 0;
    const uint64_t before = s_allocs.load();
    for (auto _ : state)
        rows = bench.OpenPeerList();
    state.counters["rows"] = double(rows);
    state.counters["allocs/open"] = double(s_allocs.load() - before) / double(state.iterations());
}
BENCHMARK(BM_PeerFrameListFill300)->Unit(benchmark::kMillisecond);

}  // namespace
