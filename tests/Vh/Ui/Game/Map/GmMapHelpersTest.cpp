// The world map's access rules against a scripted game state: rows of the
// test's own making, the travel set, the active quest, PvP and observers.
#include "Vh/Ui/Game/Map/GmMapHelpers.h"

#include "Base/Rtl/Array.h"
#include "Vh/Const/ConstWorld.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so rows, travel bits and quest state never reach
// the next test; within one test they stay until overwritten.
class GmMapHelpersTest : public ::testing::Test {
protected:
    GmMapStateFake m_state;

    // A shown mission of world `world` with a marker, not a port.
    ConstMission& Row(uint32_t mission, uint32_t world, uint32_t type) {
        // Writes just the world, type and marker. Flags, successor and limits keep what an earlier
        // call left, so a test that reuses a mission must set those itself.
        ConstMission& row = m_state.Row(mission);
        row.world = world;
        row.kind[1] = type;
        row.x = 100;
        row.y = 200;
        return row;
    }
    std::vector<uint32_t> Ports(uint32_t world) {
        TArray<uint32_t> list;
        // If GmMapGetPorts appended to the list, 12345 would lead each result and the comparisons
        // would fail.
        list.Add(12345);  // emptied first
        GmMapGetPorts(world, &list);
        return std::vector<uint32_t>(list.Ptr(), list.Ptr() + list.Count());
    }
};

TEST_F(GmMapHelpersTest, AccessByTypeLockAndQuest) {
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t flags;
        bool travel;
        bool marker;
        bool questHere;
        uint32_t access;
    };
    // Access is a bit mask: 4 is named, 2 is reachable, and 7 is both plus bit 1. The cases share
    // mission 40, so the loop writes type, flags, marker, travel bit and quest anew for each.
    const Case cases[] = {
        {"open mission", 3, 0, true, true, false, 7},
        {"type 2: named only", 2, 0, true, true, false, 4},
        {"type 14: never shown", 14, 0, true, true, true, 0},
        {"type 17: reachable only", 17, 0, true, true, false, 2},
        {"type 18: reachable only", 18, 0, true, true, false, 2},
        {"not in the travel set", 3, 0, false, true, false, 0},
        {"a port needs no travel bit", 3, GM_MAP_MISSION_FLAG_PORT, false, true, false, 7},
        {"locked on the map", 3, GM_MAP_MISSION_FLAG_LOCKED | GM_MAP_MISSION_FLAG_PORT, true, true,
         false, 0},
        {"reachable without a marker is locked", 3, 0, true, false, false, 0},
        {"type 2 without a marker stays named", 2, 0, true, false, false, 4},
        {"locked quest destination keeps its name", 3, GM_MAP_MISSION_FLAG_LOCKED, true, true, true,
         4},
        {"open quest destination", 3, 0, true, true, true, 7},
    };
    for (const Case& c : cases) {
        ConstMission& row = Row(40, 1, c.type);
        row.flags = c.flags;
        // Position 0, 0 stands for no marker and undoes the 100, 200 that Row has just set.
        if (!c.marker)
            row.x = row.y = 0;
        m_state.travel.SetBit(40, c.travel);
        // MISSIONS serves as the id of no mission, which keeps the quest rule out of the case.
        m_state.questMission = c.questHere ? 40 : MISSIONS;
        EXPECT_EQ(GmMapGetMissionAccess(40), c.access) << c.what;
    }
}

TEST_F(GmMapHelpersTest, SuccessorJudgesTheMission) {
    // The flagged row would be open; its successor is locked and type 2.
    ConstMission& first = Row(40, 1, 3);
    // With type 3, the port flag and its own travel bit, mission 40 would get 7 by itself, so the
    // 0 below has to come from successor 41.
    first.flags = GM_MAP_MISSION_FLAG_SUCCESSOR | GM_MAP_MISSION_FLAG_PORT;
    first.successor = 41;
    Row(41, 1, 17);
    m_state.travel.SetBit(40, true);
    EXPECT_EQ(GmMapGetMissionAccess(40), 0u) << "successor 41 is not in the travel set";
    m_state.travel.SetBit(41, true);
    EXPECT_EQ(GmMapGetMissionAccess(40), GM_MAP_ACCESS_REACHABLE) << "type 17 of the successor";
    // The quest destination is compared with the successor.
    Row(41, 1, 3).flags = GM_MAP_MISSION_FLAG_LOCKED;
    // Mission 40 is judged as 41, so a quest at 40 does not match and the locked successor gives
    // 0. A quest at 41 matches and keeps the name.
    m_state.questMission = 40;
    EXPECT_EQ(GmMapGetMissionAccess(40), 0u);
    m_state.questMission = 41;
    EXPECT_EQ(GmMapGetMissionAccess(40), GM_MAP_ACCESS_NAMED);
}

TEST_F(GmMapHelpersTest, Ports) {
    // The index is the chapter, and MISSIONS fills the chapters without a port. 194 in chapter 2
    // never gets its travel bit, so it is missing from the lists below.
    m_state.ports = {248, 55, 194, 449, MISSIONS, MISSIONS};
    Row(248, 0, 3);
    Row(55, 1, 3);
    Row(194, 3, 3);
    Row(449, 4, 3);
    Row(GM_MAP_LATE_PORT, 4, 3);

    // 248 has no travel bit in this test. It is listed once a port of another chapter is, so here
    // the list stays empty.
    EXPECT_EQ(Ports(0), std::vector<uint32_t>{}) << "no chapter port unlocked";
    m_state.travel.SetBit(55, true);
    m_state.travel.SetBit(449, true);
    EXPECT_EQ(Ports(0), (std::vector<uint32_t>{449, 55, 248})) << "chapters 5..1, then chapter 0";
    m_state.travel.SetBit(GM_MAP_LATE_PORT, true);
    EXPECT_EQ(Ports(0), (std::vector<uint32_t>{449, 55, 248, GM_MAP_LATE_PORT}))
        << "857 beside a port of its world";
    // The travel bit of 857 is still set, but 449 was the listed port of world 4, the world of
    // 857's row, so both drop out.
    m_state.travel.SetBit(449, false);
    EXPECT_EQ(Ports(0), (std::vector<uint32_t>{55, 248})) << "no port of 857's world";

    m_state.pvp = true;
    EXPECT_EQ(Ports(0), std::vector<uint32_t>{248}) << "PvP: chapter 0's port only";
    EXPECT_EQ(Ports(GM_MAP_PVP_NO_PORT_WORLD), std::vector<uint32_t>{}) << "PvP in world 3";
    // PvP goes off first so that the empty list comes from the observer rule alone; 55 is still in
    // the travel set.
    m_state.pvp = false;
    m_state.observer = true;
    EXPECT_EQ(Ports(0), std::vector<uint32_t>{}) << "observers";
}

TEST_F(GmMapHelpersTest, FactionIndex) {
    ConstMission& fixed = Row(40, GM_MAP_CONTESTED_WORLD, 3);
    fixed.limitsOpaque[1] = 1;
    ConstMission& contested = Row(41, GM_MAP_CONTESTED_WORLD, 3);
    // limitsOpaque[1] holds a fixed faction. With GM_MAP_FACTION_NONE there, the threshold in
    // limitsOpaque[0] decides: frontier 49 is below 50 and gives 1, while 50 gives 0.
    contested.limitsOpaque[0] = 50;  // frontier threshold
    contested.limitsOpaque[1] = GM_MAP_FACTION_NONE;
    Row(42, GM_MAP_CONTESTED_WORLD, 3).limitsOpaque[1] = GM_MAP_FACTION_NONE;
    Row(43, 1, 3).limitsOpaque[1] = 1;

    EXPECT_EQ(GmMapGetFactionIndex(40), 1u);
    m_state.frontier = 49;
    EXPECT_EQ(GmMapGetFactionIndex(41), 1u) << "below the threshold";
    m_state.frontier = 50;
    EXPECT_EQ(GmMapGetFactionIndex(41), 0u) << "at the threshold";
    EXPECT_EQ(GmMapGetFactionIndex(42), GM_MAP_FACTION_NONE) << "no faction, no threshold";
    EXPECT_EQ(GmMapGetFactionIndex(43), GM_MAP_FACTION_NONE) << "outside the contested world";

    // Factions 0 and 1 have images of their own, 1 and 2; the values 2 and 4 both fall to image 5.
    EXPECT_EQ(std::vector<uint32_t>({GmMapFactionToImageList(0), GmMapFactionToImageList(1),
                                     GmMapFactionToImageList(2), GmMapFactionToImageList(4)}),
              std::vector<uint32_t>({1, 2, 5, 5}));
}

}  // namespace
