// The least game windows: every procedure is its own, keeps its frame's
// name, takes no message for itself and passes each to the class below;
// the helpers answer "nothing there".
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/Book/Book.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/Game/Observe/Observe.h"
#include "Vh/Ui/Game/Party/Party.h"
#include "Vh/Ui/Game/Quest/Quest.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"

#include "Base/Os/Io.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> s_gmLeastBelow;

uint32_t GmLeastTestBelow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (hdr->msgId >= FRAME_MSG_EX)
        s_gmLeastBelow.push_back(hdr->msgId + uint32_t(p1));
    return 5;
}

struct GmLeastEntry {
    FrameProcFn proc;
    const char16_t* name;
};
const GmLeastEntry GM_LEAST_ENTRIES[] = {
    {DlgSkillCaptureProc, u"DlgSkillCaptureProc"},
    {DlgSkillPlaceProc, u"DlgSkillPlaceProc"},
    {SkillTomeProc, u"SkillTomeProc"},
    {TemplatesCodeProc, u"TemplatesCodeProc"},
    {TemplatesLoadProc, u"TemplatesLoadProc"},
    {TemplatesManageProc, u"TemplatesManageProc"},
    {TemplatesSaveProc, u"TemplatesSaveProc"},
    {ObserveGameListProc, u"ObserveGameListProc"},
};

class GmLeast : public CFrameHarness {
protected:
    void SetUp() override {
        // A test before may have closed its own last event context, which
        // raises the executive's exit signal: start from a fresh executive,
        // after the binary's game thread, whose idle procedures the
        // executive's shutdown expects gone.
        CGameThread::Stop();
        IoShutdown();
        CFrameHarness::SetUp();
    }
    void TearDown() override {
        CFrameHarness::TearDown();
        // The other tests of this binary start their own executive.
        CGameThread::Stop();
    }
};

TEST_F(GmLeast, EveryProcedureKeepsItsNameAndPassesEverythingOn) {
    std::set<FrameProcFn> distinct;
    Run([&] {
        uint32_t code = 1;
        for (const GmLeastEntry& entry : GM_LEAST_ENTRIES) {
            distinct.insert(entry.proc);
            const FrameId id = FrameCreate(0, 0, code++, GmLeastTestBelow, 0, entry.name);
            ASSERT_NE(id, 0u);
            FramePushClass(id, entry.proc, 0);
            s_gmLeastBelow.clear();
            EXPECT_EQ(FrameSendMsg(id, FRAME_MSG_EX + 3, 4, 0), 5u);
            EXPECT_EQ(s_gmLeastBelow, std::vector<uint32_t>{FRAME_MSG_EX + 7});
            EXPECT_EQ(std::u16string(FrameGetName(id)), entry.name);
            FrameDestroy(id);
        }
    });
    EXPECT_EQ(distinct.size(), std::size(GM_LEAST_ENTRIES)) << "each its own function";
}

TEST(GmLeastHelpers, AnswerNothingThere) {
    EXPECT_EQ(GmCoreActionFor(12), GM_CORE_ACTION_NONE);
    EXPECT_EQ(GmHeroCommanderGet(0), nullptr);
    EXPECT_FALSE(GmItemCanDrop(3));
    EXPECT_TRUE(GmItemEquipMaskIsHeld(0x2));
    EXPECT_FALSE(GmItemEquipMaskIsArmor(0x3));
}

}  // namespace
