// The icon kind of a mission over the character client's bit sets, filled
// by the server's messages (148: the five mission sets, 75: the completed
// quests): the special mission's three marks and the gated missions' locked
// kind. Runs on a property context of its own, as the other connection
// tests of this binary.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "tests/TestUtil/Event/GameThread.h"

namespace {

constexpr uint32_t kSkEffectMission = 100;
constexpr uint32_t kSkEffectOwnKind = 7;
constexpr uint32_t kSkEffectQuest = 32;  // word 1, bit 0

class GmMissionIconKind : public CCharCliFixture {
protected:
    void SetUp() override {
        CGameThread::Stop();
        CCharCliFixture::SetUp();
    }
    void TearDown() override {
        ConstMissionSetTestRow(kSkEffectMission, nullptr);
        CCharCliFixture::TearDown();
        CGameThread::EndAfterOwnContext();
    }
    // Sets 0 (normal completion) and 2 (alternate completion); the others empty.
    void MissionSets(const std::vector<uint32_t>& normal, const std::vector<uint32_t>& alternate) {
        Send({148,
              {NetPeerWordArray(normal), NetPeerWordArray({}), NetPeerWordArray(alternate),
               NetPeerWordArray({}), NetPeerWordArray({})}});
    }
};

// Mission 38 shows the done kind once each of its three marks (bits 20, 21
// and 22 of word 3) is in the normal or the alternate set; a set of fewer
// than four words holds none.
TEST_F(GmMissionIconKind, SpecialMissionNeedsAllThreeMarks) {
    struct Case {
        std::vector<uint32_t> normal, alternate;
        uint32_t kind;
    };
    const Case cases[] = {
        {{}, {}, GM_MISSION_ICON_KIND_LOCKED},
        {{0, 0, 0, 0x700000}, {}, GM_MISSION_ICON_KIND_DONE},
        {{}, {0, 0, 0, 0x700000}, GM_MISSION_ICON_KIND_DONE},
        {{0, 0, 0, 0x300000}, {0, 0, 0, 0x400000}, GM_MISSION_ICON_KIND_DONE},
        {{0, 0, 0, 0x300000}, {}, GM_MISSION_ICON_KIND_LOCKED},
        {{0, 0, 0, 0x300000}, {0, 0, 0x400000}, GM_MISSION_ICON_KIND_LOCKED},
    };
    for (const Case& c : cases) {
        MissionSets(c.normal, c.alternate);
        EXPECT_EQ(GmMissionGetIconKind(GM_MISSION_ICON_SPECIAL), c.kind)
            << c.normal.size() << " " << c.alternate.size();
    }
}

// A mission of kind 4 or 5 with flag 0x100 shows the locked kind while it is
// not completed and the character lacks its required bit; a required bit of
// 1453 is none, and every other row shows its own icon kind.
TEST_F(GmMissionIconKind, GatedMissionsLockUntilTheirBit) {
    struct Case {
        uint32_t kind, flags, requiredBit;
        bool completed, hasBit;
        uint32_t icon;
    };
    const Case cases[] = {
        {4, 0x100, kSkEffectQuest, false, false, GM_MISSION_ICON_KIND_LOCKED},
        {5, 0x100, kSkEffectQuest, false, false, GM_MISSION_ICON_KIND_LOCKED},
        {4, 0x100, kSkEffectQuest, false, true, kSkEffectOwnKind},
        {4, 0x100, kSkEffectQuest, true, false, kSkEffectOwnKind},
        {4, 0x100, GM_MISSION_REQUIRED_BIT_NONE, false, false, kSkEffectOwnKind},
        {4, 0x200, kSkEffectQuest, false, false, kSkEffectOwnKind},
        {3, 0x100, kSkEffectQuest, false, false, kSkEffectOwnKind},
        {4, 0x100, 5000, false, false, GM_MISSION_ICON_KIND_LOCKED},  // past the stored words
    };
    for (const Case& c : cases) {
        ConstMission row = *ConstMissionGetClientData(kSkEffectMission);
        row.world = c.kind;
        row.flags = c.flags;
        row.requiredBit = c.requiredBit;
        row.kind[1] = kSkEffectOwnKind;
        ConstMissionSetTestRow(kSkEffectMission, &row);
        // Mission 100 is bit 4 of word 3.
        MissionSets(c.completed ? std::vector<uint32_t>{0, 0, 0, 0x10} : std::vector<uint32_t>{},
                    {});
        Send({75,
              {NetPeerWordArray(c.hasBit ? std::vector<uint32_t>{0, 0x1}
                                         : std::vector<uint32_t>{})}});
        EXPECT_EQ(GmMissionGetIconKind(kSkEffectMission), c.icon)
            << c.kind << " " << c.flags << " " << c.requiredBit << " " << c.completed << " "
            << c.hasBit;
    }
}

}  // namespace
