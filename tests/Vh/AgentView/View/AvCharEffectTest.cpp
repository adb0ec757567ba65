// Character effects: the reported change at once and the shown change when
// the effect plays, effects waiting for a recorded attack's hit, the shown
// state catching up, reactions left out before a death or a pose, the
// status bits, death and resurrection, the timed pose, and the refusals of
// server data (damage signs, stat indices).
#include "Vh/AgentView/View/AvChar.h"

#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInstance.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

// Idle 2, the attack wait 35, attack 41 (hit at 0.3 s of 1 s), the hit
// reaction 53, and the pose's start 56 and end 58 (0.5 s and 0.25 s; 58's
// sequence also plays the resurrection 34), all of weapon set 0.
MdlWriter::Bytes FxModelFile() {
    using namespace MdlWriter;
    struct Seq {
        uint32_t hash;
        uint32_t end;
        std::vector<Event> events;
    };
    std::vector<Seq> seqs = {
        {0x33e46f23, 100000, {}}, {0x3712868a, 50000, {}}, {0x337c96c1, 100000, {{30000, 1}}},
        {0x338019b5, 40000, {}},  {0x3001eff5, 50000, {}}, {0x33d7112b, 25000, {}}};
    std::sort(seqs.begin(), seqs.end(), [](const Seq& a, const Seq& b) {
        return AvCharAnimKey(a.hash, 0) < AvCharAnimKey(b.hash, 0);
    });
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    for (const Seq& q : seqs) {
        Sequence sequence{AvCharAnimKey(q.hash, 0), 0, q.end};
        sequence.firstEvent = uint8_t(s.events.size());
        for (const Event& e : q.events)
            s.events.push_back(e);
        sequence.endEvent = uint8_t(s.events.size());
        s.sequences.push_back(sequence);
    }
    return Container(MDL_RIFF_TYPE,
                     {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(OneTriangleGeometry(0, 2, 0))},
                      {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                      {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

// A character view that records the hit reactions it plays.
class FxView : public CCharView {
public:
    FxView(uint32_t agentId, uint32_t allegiance) : CCharView(agentId, 1, allegiance, 0) {}
    void HitReaction(CCharView* victim, uint32_t flags, uint32_t arg) override {
        reactions.push_back({victim->m_agentId, flags, arg});
        CCharView::HitReaction(victim, flags, arg);
    }
    struct Reaction {
        uint32_t victim;
        uint32_t flags;
        uint32_t arg;
    };
    std::vector<Reaction> reactions;
};

// What the effects start in the sound and effect-model modules.
std::vector<std::string> s_fxPresented;

class AvCharEffectTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        m_files.PutPath(u"fx.mdl", FxModelFile());
        s_fxPresented.clear();
        static const AvCharPresentProcs procs = {
            [](CCharView* view, uint32_t kind) {
                s_fxPresented.push_back("swing " + std::to_string(view->m_agentId) + " " +
                                        std::to_string(kind));
            },
            [](CCharView* attacker, CCharView* victim, uint32_t result, bool) {
                s_fxPresented.push_back("combo " + std::to_string(attacker->m_agentId) + ">" +
                                        std::to_string(victim->m_agentId) + " " +
                                        std::to_string(result));
            },
            [](CCharView* view, uint32_t model, uint32_t arg, uint32_t kind) {
                s_fxPresented.push_back("model " + std::to_string(view->m_agentId) + " " +
                                        std::to_string(model) + " " + std::to_string(arg) + " " +
                                        std::to_string(kind));
            }};
        AvCharSetPresentProcs(&procs);
    }
    void TearDown() override {
        AvCharSetPresentProcs(nullptr);
        AvShutdown();
        AvMapReset();
        AvAssets = {};
        CAvWorldTest::TearDown();
    }
    FxView* MakeView(uint32_t agentId, uint32_t allegiance = 3) {
        CreateAgent(agentId, 100.0f * float(agentId), 100);
        auto* view = new FxView(agentId, allegiance);
        EXPECT_TRUE(ManagerRegister(view));
        const Coord3f at{0, 0, 0};
        HModel handle = ModelCreate(u"fx.mdl", &at, 0, nullptr);
        EXPECT_NE(handle, nullptr);
        view->SetModel(handle);
        view->m_animData = AvCharAnimGet(handle, true);
        HandleClose(HandleFrom(handle));
        m_log.DrainText();
        return view;
    }
    static float Fill(const CCharData& data, uint32_t stat) {
        const CharStat& s = data.stats[stat];
        return s.ceiling < s.fraction ? s.ceiling : s.fraction;
    }
    // The floating numbers broadcast since the last call {agent, number}.
    std::vector<std::pair<uint32_t, int32_t>> Numbers() {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const RecordedUiMsg& msg : m_ui.TakeLike({}))
            if (msg.n == AV_EVENT_FLOAT_NUMBER - FRAME_MSG_GAME && msg.words.size() >= 2)
                out.push_back({msg.words[0], int32_t(msg.words[1])});
        return out;
    }
    unsigned LogLines(const char16_t* text) {
        unsigned n = 0;
        for (const std::u16string& line : m_log.DrainText())
            n += line.find(text) != std::u16string::npos;
        return n;
    }
    CBroadcastRecorder m_ui{3};
};

// Each code's reported change is made at once; the shown state takes it
// when the effect plays.
TEST_F(AvCharEffectTest, ReportedAtOnceShownWhenPlayed) {
    struct Case {
        const char* name;
        std::function<void(CCharView*)> queue;
        std::function<float(const CCharView*, const CCharData&)> field;
        float before;
        float after;
    };
    const auto health = [](const CCharView*, const CCharData& d) {
        return Fill(d, AV_CHAR_STAT_HEALTH);
    };
    const auto energy = [](const CCharView*, const CCharData& d) {
        return Fill(d, AV_CHAR_STAT_ENERGY);
    };
    const Case cases[] = {
        {"damage", [](CCharView* v) { v->QueueDamage(0, -0.25f, 0, 0); }, health, 1, 0.75f},
        {"stat change", [](CCharView* v) { v->QueueStatChange(0, 1, -0.5f, 0, 0); }, health, 1,
         0.5f},
        {"energy change", [](CCharView* v) { v->QueueEnergyChange(0, -0.75f); }, energy, 1, 0.25f},
        {"stat set", [](CCharView* v) { v->QueueStatSet(1, 0.5f, 0.125f); },
         [](const CCharView*, const CCharData& d) { return d.stats[1].ceilingRate; }, 0, 0.125f},
        {"stat rate", [](CCharView* v) { v->QueueStatRate(0, -0.5f); },
         [](const CCharView*, const CCharData& d) { return d.stats[0].fractionRate; }, 0, -0.5f},
        {"level", [](CCharView* v) { v->QueueLevel(12); },
         [](const CCharView*, const CCharData& d) { return float(d.level); }, 255, 12},
        {"status", [](CCharView* v) { v->QueueStatus(0x2000); },
         [](const CCharView*, const CCharData& d) { return float(d.status); }, 0, 0x2000},
        {"quiet status", [](CCharView* v) { v->QueueStatusQuiet(0x4000); },
         [](const CCharView*, const CCharData& d) { return float(d.status); }, 0, 0x4000},
    };
    uint32_t agent = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FxView* view = MakeView(++agent);
        c.queue(view);
        EXPECT_FLOAT_EQ(c.field(view, *view->m_data), c.after) << "reported at once";
        EXPECT_FLOAT_EQ(c.field(view, view->m_dataVisible), c.before) << "not shown yet";
        view->RunEffects();
        EXPECT_FLOAT_EQ(c.field(view, view->m_dataVisible), c.after) << "shown";
    }
    // The mark and the allegiance are the view's own: changed when played.
    FxView* view = MakeView(30);
    view->QueueUiMark(4);
    view->QueueAllegiance(6);
    EXPECT_EQ(view->m_uiMark, 0);
    EXPECT_EQ(view->m_allegiance, 3u);
    view->RunEffects();
    EXPECT_EQ(view->m_uiMark, 4);
    EXPECT_EQ(view->m_allegiance, 6u);
    // Mark 0 takes back the pending one and clears the mark at once.
    view->QueueUiMark(5);
    view->QueueUiMark(0);
    EXPECT_TRUE(view->m_effectQueue.IsEmpty());
    EXPECT_EQ(view->m_uiMark, 0);
}

// Damage reported while the attacker's hit is recorded shows (number, shown
// health, the bar) only when the hit is released; without a recording it
// shows at the next frame. Once nothing is pending the shown fills equal the
// reported ones.
TEST_F(AvCharEffectTest, DamageWaitsForTheRecordedHit) {
    FxView* attacker = MakeView(5);
    FxView* victim = MakeView(6);
    attacker->m_stateFlags |= AV_CHAR_FLAG_LOCAL;
    victim->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maxPoints = 200;
    attacker->SetAttackSpeed(1, 1);
    attacker->QueueAttack(6, 0);
    attacker->QueueWaitHit();
    victim->QueueDamage(5, -0.25f, 0, 0);
    ASSERT_NE(victim->m_effectQueue.Head(), nullptr);
    EXPECT_NE(victim->m_effectQueue.Head()->m_action, nullptr) << "attached to the hit";
    AvFrameTick(0.01f);
    EXPECT_FLOAT_EQ(Fill(victim->m_dataVisible, AV_CHAR_STAT_HEALTH), 1);
    EXPECT_TRUE(Numbers().empty());
    const CTrigger* hit = attacker->FindPendingTrigger(TRIGGER_TYPE_HIT);
    ASSERT_NE(hit, nullptr);
    TriggerRunDue(hit->DueTime() - float(TriggerGetClock()) - 0.001f);
    EXPECT_TRUE(Numbers().empty()) << "before the hit";
    TriggerRunDue(0.1f);
    EXPECT_EQ(Numbers(), (std::vector<std::pair<uint32_t, int32_t>>{{6, -50}}));
    EXPECT_FLOAT_EQ(Fill(victim->m_dataVisible, AV_CHAR_STAT_HEALTH), 0.75f);
    EXPECT_TRUE(victim->m_stateFlags & AV_CHAR_FLAG_HIT_FLASH);
    ASSERT_EQ(attacker->reactions.size(), 1u);
    EXPECT_EQ(attacker->reactions[0].victim, 6u);
    AvFrameTick(0.01f);
    EXPECT_FLOAT_EQ(victim->m_barFill, 0.75f) << "the bar follows";

    // No recording: the next frame.
    FxView* other = MakeView(7);
    other->QueueDamage(5, -0.5f, 0, 0);
    EXPECT_FLOAT_EQ(Fill(other->m_dataVisible, AV_CHAR_STAT_HEALTH), 1);
    AvFrameTick(0.01f);
    EXPECT_FLOAT_EQ(Fill(other->m_dataVisible, AV_CHAR_STAT_HEALTH), 0.5f);
    // A reported change whose effect was lost does not leave the shown state
    // behind: once the queue empties the reported fills are shown.
    other->m_data->stats[AV_CHAR_STAT_HEALTH].fraction = 0.3f;
    other->QueueImpactNotice();
    AvFrameTick(0.01f);
    EXPECT_FLOAT_EQ(Fill(other->m_dataVisible, AV_CHAR_STAT_HEALTH), 0.3f);
}

// A damage followed in the victim's queue by a death or a timed pose plays
// no hit reaction when a later effect is released; its swing sound still
// plays.
TEST_F(AvCharEffectTest, DamageBeforeADeathOrAPosePlaysNoReaction) {
    struct Case {
        const char* name;
        std::function<void(CCharView*)> then;
        bool reacts;
    };
    const Case cases[] = {
        {"alone", [](CCharView*) {}, true},
        {"then death", [](CCharView* v) { v->QueueStatusQuiet(CHAR_STATUS_DEAD); }, false},
        {"then pose", [](CCharView* v) { v->QueueTimedPose(2); }, false},
    };
    uint32_t agent = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FxView* first = MakeView(++agent);
        FxView* second = MakeView(++agent);
        FxView* victim = MakeView(++agent);
        // The damage and what follows wait for the first attacker's hit, a
        // notice for the second's, which comes first.
        first->QueueWaitHit();
        victim->QueueDamage(first->m_agentId, -0.75f, 0, 0);  // the swing sound is sure
        c.then(victim);
        second->QueueWaitHit();
        victim->QueueImpactNotice();
        s_fxPresented.clear();
        second->FlushPending();
        EXPECT_TRUE(victim->m_effectQueue.IsEmpty());
        ASSERT_EQ(first->reactions.size(), 1u);
        EXPECT_EQ((first->reactions[0].flags & 0x10000) == 0, c.reacts) << "no reaction flag";
        ASSERT_FALSE(s_fxPresented.empty());
        EXPECT_EQ(s_fxPresented.front(), "swing " + std::to_string(victim->m_agentId) + " 4");
    }
}

// In an outpost a new maximum leaves the stat full; elsewhere the points
// stay (100 of 100 points at 0.5 → 200 points: 150 points, 0.75).
TEST_F(AvCharEffectTest, StatMaximumRescalesAndOutpostsFill) {
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    FxView* view = MakeView(5);
    view->QueueStatMax(AV_CHAR_STAT_HEALTH, 100);
    EXPECT_EQ(view->m_dataVisible.stats[1].maxPoints, 100u) << "a first maximum at once";
    view->RunEffects();
    view->QueueDamage(0, -0.5f, 0, 0);
    view->QueueStatMax(AV_CHAR_STAT_HEALTH, 200);
    view->RunEffects();
    EXPECT_FLOAT_EQ(Fill(*view->m_data, AV_CHAR_STAT_HEALTH), 0.75f);
    EXPECT_FLOAT_EQ(Fill(view->m_dataVisible, AV_CHAR_STAT_HEALTH), 0.75f);
    EXPECT_EQ(view->m_dataVisible.stats[1].maxPoints, 200u);

    mission.map = MISSION_MAP_OUTPOST;
    view->QueueDamage(0, -0.5f, 0, 0);
    view->QueueStatMax(AV_CHAR_STAT_HEALTH, 300);
    EXPECT_FLOAT_EQ(Fill(*view->m_data, AV_CHAR_STAT_HEALTH), 1);
    view->RunEffects();
    EXPECT_FLOAT_EQ(Fill(view->m_dataVisible, AV_CHAR_STAT_HEALTH), 1);
}

// Each status bit's animation; the change of the interface's bits is
// broadcast with the bits that changed.
TEST_F(AvCharEffectTest, StatusBitsPlayTheirAnimations) {
    struct Case {
        uint32_t status;
        uint32_t animation;
    };
    const Case cases[] = {{0x1000, 14}, {0, 16}, {0x2000, 10}, {0, 11}, {0x4000, 8}, {0, 9}};
    FxView* view = MakeView(5);
    for (const Case& c : cases) {
        view->QueueStatus(c.status);
        view->RunEffects();
        EXPECT_EQ(view->m_animation, c.animation) << std::hex << c.status;
    }
    m_ui.TakeLike({});
    view->QueueStatus(0x80000002);
    view->RunEffects();
    EXPECT_EQ(m_ui.TakeLike({{9, {5, 0, 0}}}),
              (std::vector<RecordedUiMsg>{{9, {5, 0x80000002, 0x80000002}}}));
}

// Status bit 0x4 puts model effect 3 on the character's model while it is
// shown; bit 0x200 wears the status attachment (link type 6, none without
// an asset). Each goes when its bit clears and leaves the other alone.
TEST_F(AvCharEffectTest, StatusBitsModelEffectAndAttachment) {
    constexpr uint32_t kAttachment = 0x5200;
    m_files.Put(kAttachment, MDL_STREAM_EXPANDED, AvViewModelFile());
    FxView* view = MakeView(5);
    const CModel* model = MdlModelFromHandle(view->m_model);
    ASSERT_NE(model, nullptr);
    const auto shown = [&] {
        std::string out;
        for (uint8_t id : model->m_effectIds)
            if (id)
                out += "effect " + std::to_string(id) + " ";
        for (LinkObject* object : view->m_linkObjects)
            out += "link " + std::to_string(object->type) + (object->models[0] ? "+model " : " ");
        return out;
    };
    struct Case {
        uint32_t status;
        uint32_t asset;
        const char* shown;
    };
    const Case cases[] = {
        {0x4, kAttachment, "effect 3 "},
        {0x204, kAttachment, "effect 3 link 6+model "},
        {0x200, kAttachment, "link 6+model "},
        {0, kAttachment, ""},
        {0x200, 0, ""},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        AvAssets.statusAttachment = c.asset;
        view->QueueStatus(c.status);
        view->RunEffects();
        EXPECT_EQ(view->m_dataVisible.status, c.status);
        EXPECT_EQ(shown(), c.shown) << std::hex << c.status << " asset " << c.asset;
    }
}

// Death: the shown stats empty, the monster drops its weapons, the death
// plays at the next pump. Resurrection with health left logs it, plays
// animation 34 and, for the focus character, tells the interface.
TEST_F(AvCharEffectTest, DeathAndResurrection) {
    CCpsGameFake game;
    ItemData sword{};
    sword.type = 2;
    game.items[10] = sword;
    FxView* view = MakeView(5);
    view->Equip(0, 10);
    ASSERT_EQ(view->m_weaponClass, 2);
    view->QueueStatus(CHAR_STATUS_DEAD);
    EXPECT_TRUE(view->m_stateFlags & AV_CHAR_FLAG_DEAD) << "reported at once";
    EXPECT_FLOAT_EQ(Fill(*view->m_data, AV_CHAR_STAT_HEALTH), 0);
    AvFrameTick(0.01f);
    EXPECT_FLOAT_EQ(Fill(view->m_dataVisible, AV_CHAR_STAT_HEALTH), 0);
    EXPECT_EQ(view->m_weaponClass, 46) << "the monster dropped its weapon";
    EXPECT_EQ(view->m_weaponItem, 0);
    AvFrameTick(0.01f);
    EXPECT_EQ(view->m_animation, 62u) << "the death plays";

    view->m_stateFlags |= AV_CHAR_FLAG_PRIORITY;
    view->SetStatFraction(AV_CHAR_STAT_HEALTH, 0.5f);
    m_ui.TakeLike({});
    view->QueueStatus(0);
    view->RunEffects();
    EXPECT_EQ(LogLines(u"Health non-zero on resurrect"), 1u);
    EXPECT_EQ(view->m_animation, 34u);
    EXPECT_FALSE(view->m_stateFlags & (AV_CHAR_FLAG_DEAD | AV_CHAR_FLAG_DYING));
    EXPECT_FALSE(view->m_flags & AV_FLAG_GROUND_ALIGN);
    const std::vector<uint32_t> ids = m_ui.TakeIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x8eu), ids.end());
}

// The pose starts with 56 and ends with 58 at its end; a pose shorter than
// both sequences scales them.
TEST_F(AvCharEffectTest, TimedPoseStartsAndEnds) {
    FxView* view = MakeView(5);
    view->QueueTimedPose(2);
    view->RunEffects();
    EXPECT_EQ(view->m_animation, 56u);
    const CTrigger* end = view->FindPendingTrigger(TRIGGER_TYPE_POSE_END);
    ASSERT_NE(end, nullptr);
    EXPECT_NEAR(end->DueTime() - float(TriggerGetClock()), 1.75f, 1e-4f);
    TriggerRunDue(1.8f);
    EXPECT_EQ(view->m_animation, 58u);

    FxView* quick = MakeView(6);
    quick->QueueTimedPose(0.375f);  // half of 0.5 + 0.25
    quick->RunEffects();
    const CTrigger* quickEnd = quick->FindPendingTrigger(TRIGGER_TYPE_POSE_END);
    ASSERT_NE(quickEnd, nullptr);
    EXPECT_NEAR(quickEnd->DueTime() - float(TriggerGetClock()), 0.25f, 1e-4f);
}

// Damage signs and stat indices come from the server: refused with one line,
// nothing reported or shown.
TEST_F(AvCharEffectTest, ServerSignsAndIndicesAreRefused) {
    FxView* view = MakeView(5);
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"positive damage", [] { AvCharQueueDamage(5, 0, 0.25f, 0, 0); }},
        {"positive damage on the view", [view] { view->QueueDamage(0, 0.25f, 0, 0); }},
        {"stat 2", [view] { view->QueueStatChange(0, 2, -0.5f, 0, 0); }},
        {"stat 2 ceiling", [view] { view->QueueStatSet(2, 0.5f, 0); }},
        {"stat 2 maximum", [view] { view->QueueStatMax(2, 100); }},
        {"stat 2 rate", [view] { view->QueueStatRate(2, 0.5f); }},
        {"energy change of the health", [view] { view->QueueEnergyChange(1, -0.5f); }},
        {"stat 2 through the entry", [] { AvCharQueueStatChange(5, 0, 2, -0.5f, 0, 0); }},
    };
    const CCharData before = *view->m_data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(m_log.DrainText().size(), 1u);
        EXPECT_TRUE(view->m_effectQueue.IsEmpty());
        EXPECT_EQ(std::memcmp(view->m_data, &before, sizeof(before)), 0);
    }
    // A heal may be positive.
    view->QueueDamage(0, 0.25f, 0, 0x2);
    EXPECT_FALSE(view->m_effectQueue.IsEmpty());
}

}  // namespace
