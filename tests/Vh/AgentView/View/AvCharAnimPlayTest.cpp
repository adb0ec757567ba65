// Character animation choice and playback: the movement, idle and rest
// choices, priorities against the walk, the sequence start at collection
// with its footsteps, the attack timing with its triggers, the combat
// stance, skill activations, the relax cycle and the mends for server data
// (attack speeds, special idles, idle variants).
#include "Vh/AgentView/View/AvChar.h"

#include "Engine/Model/MdlFormat.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace IAgentView;

// A sequence of the test model: the animation's default hash with the
// weapon set's letter, its length and its events {time, id} (ticks of
// 10 us).
struct AvPlaySeq {
    uint32_t hash;
    uint32_t end;
    std::vector<MdlWriter::Event> events;
};

// Idle 2, walk 24 (footsteps at 0.25 s and 0.75 s), the attack wait 35,
// attack 41 (hit at 0.3 s of 1 s), attack 43 (hit at 0.6 s, reaction at
// 0.9 s, of 1.2 s) and the pick-up 33 (its moment at 0.4 s of 0.8 s), all of
// weapon set 0.
MdlWriter::Bytes AvPlayModelFile() {
    using namespace MdlWriter;
    std::vector<AvPlaySeq> seqs = {{0x33e46f23, 100000, {}},
                                   {0x365bea51, 100000, {{25000, 2}, {75000, 6}}},
                                   {0x3712868a, 50000, {}},
                                   {0x337c96c1, 100000, {{30000, 1}}},
                                   {0x3011e7b1, 120000, {{60000, 1}, {90000, 21}}},
                                   {0x35b1c59c, 80000, {{40000, 1}}}};
    std::sort(seqs.begin(), seqs.end(), [](const AvPlaySeq& a, const AvPlaySeq& b) {
        return AvCharAnimKey(a.hash, 0) < AvCharAnimKey(b.hash, 0);
    });
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    for (const AvPlaySeq& q : seqs) {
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

// A character view whose record kind flags the test sets.
class AvPlayView : public CCharView {
public:
    AvPlayView(uint32_t agentId, uint32_t playerId) : CCharView(agentId, 1, 3, playerId) {}
    uint32_t KindFlags() const override {
        return m_kind;
    }
    uint32_t m_kind = 0;
};

struct AvPlayTrigger {
    uint32_t type;
    float seconds;  // from now
    bool operator==(const AvPlayTrigger& o) const {
        return type == o.type && std::fabs(seconds - o.seconds) < 1e-4f;
    }
};

void PrintTo(const AvPlayTrigger& t, std::ostream* out) {
    *out << "{" << t.type << ", " << t.seconds << "}";
}

class AvCharPlayTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        m_files.PutPath(u"charplay.mdl", AvPlayModelFile());
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    // A registered view of a new agent, with the test model (or none).
    AvPlayView* MakeView(uint32_t agentId, bool model = true, uint32_t playerId = 0) {
        CreateAgent(agentId, 100.0f * float(agentId), 100);
        auto* view = new AvPlayView(agentId, playerId);
        EXPECT_TRUE(ManagerRegister(view));
        if (model) {
            const Coord3f at{0, 0, 0};
            HModel handle = ModelCreate(u"charplay.mdl", &at, 0, nullptr);
            EXPECT_NE(handle, nullptr);
            view->SetModel(handle);
            view->m_animData = AvCharAnimGet(handle, true);
            HandleClose(HandleFrom(handle));
        }
        m_log.DrainText();
        return view;
    }
    // The view's pending triggers of the attack and skill types, by due time.
    static std::vector<AvPlayTrigger> Pending(const CCharView* view) {
        std::vector<AvPlayTrigger> out;
        const float now = float(TriggerGetClock());
        for (const CTrigger* t : view->m_triggerList)
            if (!t->m_fired && t->m_type != TRIGGER_TYPE_STANCE_END &&
                t->m_type != TRIGGER_TYPE_RELAX && t->m_type != TRIGGER_TYPE_ANIMATION_END)
                out.push_back({t->m_type, t->DueTime() - now});
        std::stable_sort(
            out.begin(), out.end(),
            [](const AvPlayTrigger& a, const AvPlayTrigger& b) { return a.seconds < b.seconds; });
        return out;
    }
    unsigned LogLines(const char16_t* text) {
        unsigned n = 0;
        for (const std::u16string& line : m_log.DrainText())
            n += line.find(text) != std::u16string::npos;
        return n;
    }
};

// What a character shows by its state: dead, status bits, stance, its
// velocity against its facing (eight sectors), whether it is a player
// (running) and how it turns while standing.
TEST_F(AvCharPlayTest, RestChoiceByStateAndMovement) {
    AvPlayView* view = MakeView(5, false);
    struct Case {
        const char* what;
        bool dead;
        uint32_t status;
        bool stance;
        float vx, vy;
        uint32_t player;
        uint32_t turn;
        uint32_t expect;
        uint32_t orElse;  // the stance idles are a random pick of two
    };
    const Case cases[] = {
        {"dead", true, 0, false, 200, 0, 0, 0, 61, 61},
        {"dead and moving", true, 0, true, 200, 0, 7, 0, 61, 61},
        {"status 0x4000", false, 0x4000, false, 0, 0, 0, 0, 0, 0},
        {"status 0x2000", false, 0x2000, false, 0, 0, 0, 0, 1, 1},
        {"plain idle", false, 0, false, 0, 0, 0, 0, 2, 2},
        {"stance idle", false, 0, true, 0, 0, 0, 0, 3, 7},
        {"turning towards larger angles", false, 0, false, 0, 0, 0, AV_FLAG_TURN_POS, 31, 31},
        {"turning the other way", false, 0, false, 0, 0, 0, AV_FLAG_TURN_NEG, 32, 32},
        {"slow ahead", false, 0, false, 100, 0, 0, 0, 17, 17},
        {"slow backwards", false, 0, false, -100, 0, 0, 0, 18, 18},
        {"walk ahead", false, 0, false, 200, 0, 0, 0, 24, 24},
        {"walk ahead in stance", false, 0, true, 200, 0, 0, 0, 21, 21},
        {"walk backwards", false, 0, false, -200, 0, 0, 0, 18, 18},
        {"walk to the side s >= 0", false, 0, false, 0, 200, 0, 0, 25, 25},
        {"walk to the side s < 0", false, 0, false, 0, -200, 0, 0, 26, 26},
        {"walk diagonally ahead", false, 0, false, 150, 150, 0, 0, 27, 27},
        {"walk diagonally ahead, other side", false, 0, false, 150, -150, 0, 0, 28, 28},
        {"walk diagonally back", false, 0, false, -150, 150, 0, 0, 19, 19},
        {"walk diagonally back, other side", false, 0, false, -150, -150, 0, 0, 20, 20},
        {"a player runs", false, 0, false, 400, 0, 7, 0, 30, 30},
        {"a player runs to the side", false, 0, false, 0, -400, 7, 0, 26, 26},
        {"others walk at any speed", false, 0, false, 400, 0, 0, 0, 24, 24},
        {"slowed", false, 0x8, false, 400, 0, 7, 0, 29, 29},
        {"slowed backwards", false, 0x8, false, -400, 0, 7, 0, 18, 18},
    };
    for (const Case& c : cases) {
        view->m_stateFlags = c.dead ? AV_CHAR_FLAG_DEAD : 0;
        if (c.stance)
            view->m_stateFlags |= AV_CHAR_FLAG_COMBAT;
        view->m_dataVisible.status = c.status;
        view->m_velocity = {c.vx, c.vy, 0};
        view->m_facing = {1, 0};
        view->m_playerId = c.player;
        view->m_flags = (view->m_flags & ~(AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG)) | c.turn;
        const uint32_t got = view->ChooseRest();
        EXPECT_TRUE(got == c.expect || got == c.orElse) << c.what << ": " << got;
    }
    view->m_stateFlags = 0;
}

// The walk replaces an idle, a skill release keeps playing while the
// character walks, and the idle takes over when the walk stops. The
// sequence starts at the next collection, with the walk's footsteps (the
// player's own character) and its end.
TEST_F(AvCharPlayTest, WalkReplacesIdlesButNotAHigherPriority) {
    AvPlayView* view = MakeView(5, true, 7);
    view->m_stateFlags |= AV_CHAR_FLAG_LOCAL;
    view->PlayAnimation(2);
    view->m_velocity = {200, 0, 0};
    view->UpdateMovement();
    EXPECT_EQ(view->m_animation, 24u);
    EXPECT_NE(view->m_seqIndex, -1) << "the model's walk";
    TArray<HGrModel> drawn;
    ASSERT_TRUE(view->CollectModels(false, 0, &drawn));
    for (HGrModel model : drawn)
        HandleClose(HandleFrom(model));
    EXPECT_FALSE(view->m_stateFlags & (AV_CHAR_FLAG_SEQ_RESTART | AV_CHAR_FLAG_ANIM_CHANGED));
    std::vector<AvPlayTrigger> steps;
    float end = 0;
    for (const CTrigger* t : view->m_triggerList) {
        if (t->m_type == TRIGGER_TYPE_FOOTSTEP)
            steps.push_back({uint32_t(t->m_value1), t->DueTime() - float(TriggerGetClock())});
        if (t->m_type == TRIGGER_TYPE_ANIMATION_END && t->m_value1 == 24)
            end = t->DueTime() - float(TriggerGetClock());
    }
    EXPECT_EQ(steps, (std::vector<AvPlayTrigger>{{0, 0.25f}, {1, 0.75f}}));
    EXPECT_FLOAT_EQ(end, 1.0f);

    view->PlayAnimation(50);  // a skill release
    view->UpdateMovement();
    EXPECT_EQ(view->m_animation, 50u) << "the release keeps playing";
    view->PlayAnimation(24);
    view->m_velocity = {0, 0, 0};
    view->UpdateMovement();
    EXPECT_EQ(view->m_animation, 2u) << "the walk stopped";
}

// The attack's duration is interval x modifier (x 1.25 critical); its
// triggers follow t = d x 0.5 - 0.1 (0.4 critical): the weapon sound at t,
// the hit at t + 0.05, the release at t + 0.1. A natural hit earlier than
// the release plays the wait animation 35 first and the attack sequence
// after the difference; a later one plays the attack at once, scaled.
TEST_F(AvCharPlayTest, AttackTimingByTheSequencesHit) {
    struct Case {
        const char* what;
        uint32_t agent;
        uint32_t kind;
        uint32_t pendingHit;
        uint32_t firstAnimation;
        uint32_t attack;
        float scale;
        std::vector<AvPlayTrigger> triggers;
    };
    const uint32_t WS = TRIGGER_TYPE_WEAPON_SOUND, HIT = TRIGGER_TYPE_HIT,
                   REL = TRIGGER_TYPE_RELEASE, REACT = TRIGGER_TYPE_REACT,
                   STREAK = TRIGGER_TYPE_ANIMATION_STREAK;
    const Case cases[] = {
        {"hit at 0.3 s: the wait first",
         5,
         0,
         0,
         35,
         41,
         1,
         {{STREAK, 0.2f}, {WS, 0.4f}, {HIT, 0.45f}, {REL, 0.5f}}},
        {"hit at 0.6 s: at once, 1.2 s over 1 s",
         6,
         1,
         0,
         43,
         43,
         1.2f,
         {{WS, 0.4f}, {HIT, 0.45f}, {REL, 0.5f}, {WS, 0.7f}, {REACT, 0.75f}}},
        {"critical: 1.25 s, the reaction 0.3 d after the release, moved by the wait",
         7,
         0,
         1,
         35,
         42,
         1,
         {{STREAK, 0.2f}, {WS, 0.4f}, {HIT, 0.45f}, {REL, 0.5f}, {WS, 1.025f}, {REACT, 1.075f}}},
    };
    for (const Case& c : cases) {
        AvPlayView* view = MakeView(c.agent);
        view->SetAttackSpeed(1, 1);
        AvCharSetPendingHit(c.pendingHit);
        view->QueueAttack(9, c.kind);
        view->RunActions();
        EXPECT_EQ(view->m_animation, c.firstAnimation) << c.what;
        EXPECT_FLOAT_EQ(view->m_animScale, c.scale) << c.what;
        EXPECT_EQ(Pending(view), c.triggers) << c.what;
        if (c.firstAnimation == 35) {
            const CTrigger* streak = view->FindPendingTrigger(STREAK);
            ASSERT_NE(streak, nullptr) << c.what;
            EXPECT_EQ(streak->m_value2 >> 24, c.attack) << c.what;
        }
    }
    // The waits end: the attacks' own sequences play.
    TriggerRunDue(0.25f);
    EXPECT_EQ(AsChar(ManagerFindAgent(5))->m_animation, 41u);
    EXPECT_EQ(AsChar(ManagerFindAgent(7))->m_animation, 42u);
    EXPECT_TRUE(AsChar(ManagerFindAgent(5))->m_animFlags & 0x20) << "the last was an attack";
}

// The pick-up action plays the pick-up animation and hands the picked items
// over at its sequence's moment; without a model at once.
TEST_F(AvCharPlayTest, PickUpHandsTheItemsOverAtItsMoment) {
    AvPlayView* picker = MakeView(5);
    AvPlayView* plain = MakeView(6, false);
    for (uint32_t item : {20u, 21u}) {
        CreateAgent(item, 0, 0);
        AvItemCreate(item, 9999);
        AvItemStartPickUp(item, item - 15);
    }
    m_log.DrainText();
    picker->QueuePickUp();
    picker->RunActions();
    plain->QueuePickUp();
    plain->RunActions();
    EXPECT_EQ(picker->m_animation, 33u);
    EXPECT_EQ(Pending(picker), (std::vector<AvPlayTrigger>{{TRIGGER_TYPE_PICK_UP, 0.4f}}));
    EXPECT_EQ(Pending(plain), (std::vector<AvPlayTrigger>{{TRIGGER_TYPE_PICK_UP, 0}}));
    TriggerRunDue(0.01f);
    EXPECT_EQ(ManagerFindItem(21), nullptr) << "no model: at once";
    EXPECT_NE(ManagerFindItem(20), nullptr) << "before the moment";
    TriggerRunDue(0.4f);
    EXPECT_EQ(ManagerFindItem(20), nullptr);

    // An attack outranks the pick-up animation: the moment is the playing
    // sequence's (the attack's hit at 0.3 s).
    CreateAgent(22, 0, 0);
    AvItemCreate(22, 9999);
    AvItemStartPickUp(22, 5);
    m_log.DrainText();
    picker->PlayAnimation(41);
    picker->QueuePickUp();
    picker->RunActions();
    EXPECT_EQ(picker->m_animation, 41u);
    EXPECT_EQ(Pending(picker), (std::vector<AvPlayTrigger>{{TRIGGER_TYPE_PICK_UP, 0.3f}}));
    TriggerRunDue(0.31f);
    EXPECT_EQ(ManagerFindItem(22), nullptr);
}

// The stance ends 4 s after the last hostile event; each event pushes the
// end out. A counted character moves the alert count; the idles follow.
TEST_F(AvCharPlayTest, StanceEndsFourSecondsAfterTheLastEvent) {
    AvPlayView* view = MakeView(5);
    view->m_stateFlags |= AV_CHAR_FLAG_COUNTED;
    view->PlayAnimation(2);
    view->EnterCombatStance();
    EXPECT_EQ(ManagerAlertActive(), 1u);
    EXPECT_EQ(view->m_animation, 3u);
    TriggerRunDue(3);
    view->EnterCombatStance();
    EXPECT_EQ(ManagerAlertActive(), 1u) << "counted once";
    TriggerRunDue(3.9f);
    EXPECT_TRUE(view->m_stateFlags & AV_CHAR_FLAG_COMBAT) << "pushed out to 7 s";
    TriggerRunDue(0.2f);
    EXPECT_FALSE(view->m_stateFlags & AV_CHAR_FLAG_COMBAT);
    EXPECT_EQ(ManagerAlertActive(), 0u);
    EXPECT_EQ(view->m_animation, 2u);
}

// Skill activations by activation time T and target: below 0.1 s only the
// release; otherwise the loop plays until T - hit and the release
// animation follows (a view without a model: its sequences' hit is 0).
TEST_F(AvCharPlayTest, SkillActivationByTimeAndTarget) {
    struct Case {
        float seconds;
        uint32_t target;
        uint32_t loop;
        uint32_t release;
    };
    const Case cases[] = {
        {0.05f, 0, CHAR_ANIM_NONE, 0},
        {0.5f, 0, 36, 52},
        {0.5f, 9, 37, 52},
        {1.0f, 5, 36, 50},
        {1.0f, 9, 37, 51},
        {1.5f, 0, 36, 50},
        {2.0f, 0, 36, 48},
        {2.0f, 9, 37, 49},
    };
    AvPlayView* view = MakeView(5, false);
    for (const Case& c : cases) {
        view->FlushActions();
        view->PlayAnimation(2);
        view->QueueActivationTime(c.seconds);
        view->QueueSkillActivate(c.target, 1);
        view->RunActions();
        const CTrigger* release = view->FindPendingTrigger(TRIGGER_TYPE_RELEASE);
        ASSERT_NE(release, nullptr) << c.seconds;
        EXPECT_NEAR(release->DueTime() - TriggerGetClock(), c.seconds, 1e-4) << c.seconds;
        const CTrigger* next = view->FindPendingTrigger(TRIGGER_TYPE_ANIMATION);
        if (c.loop == CHAR_ANIM_NONE) {
            EXPECT_EQ(view->m_animation, 2u) << c.seconds;
            EXPECT_EQ(next, nullptr) << c.seconds;
            continue;
        }
        EXPECT_EQ(view->m_animation, c.loop) << c.seconds << " " << c.target;
        ASSERT_NE(next, nullptr) << c.seconds;
        EXPECT_EQ((next->m_value2 >> 16) & 0xff, c.release) << c.seconds << " " << c.target;
    }
    // A channelled skill: release 46 or 47 with loop 38 or 39.
    for (uint32_t skill = 0; skill < SKILLS; ++skill) {
        const ConstSkill* row = ConstSkillGetData(skill);
        if (!row || !(row->flags & 0x100) || row->activation < 0.5f)
            continue;
        view->FlushActions();
        view->QueueSkillActivate(9, skill);
        view->RunActions();
        const bool type22 = row->type == 22;
        EXPECT_EQ(view->m_animation, type22 ? 38u : 39u) << skill;
        const CTrigger* next = view->FindPendingTrigger(TRIGGER_TYPE_ANIMATION);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ((next->m_value2 >> 16) & 0xff, type22 ? 46u : 47u) << skill;
        break;
    }
}

// Attack speeds come from the server: an attack before any plays over its
// sequence's natural length (one line per view); a speed of 0 is refused
// and the old one kept.
TEST_F(AvCharPlayTest, AttackSpeedsFromTheServerAreChecked) {
    AvPlayView* view = MakeView(5);
    view->QueueAttack(9, 1);  // animation 43, 1.2 s with its hit at 0.6 s
    view->RunActions();
    EXPECT_EQ(view->m_animation, 43u);
    EXPECT_FLOAT_EQ(view->m_animScale, 1.0f) << "its natural length";
    const CTrigger* hit = view->FindPendingTrigger(TRIGGER_TYPE_HIT);
    ASSERT_NE(hit, nullptr);
    EXPECT_NEAR(hit->DueTime() - TriggerGetClock(), 0.55, 1e-4);
    view->FlushActions();
    view->QueueAttack(9, 1);
    view->RunActions();
    EXPECT_EQ(LogLines(u"before any attack speed"), 1u) << "once per view";

    view->SetAttackSpeed(1.5f, 0.5f);
    view->SetAttackSpeed(0, 1);
    view->SetAttackSpeed(1, 0);
    EXPECT_EQ(view->m_attackInterval, 1.5f);
    EXPECT_EQ(view->m_attackModifier, 0.5f);
    EXPECT_EQ(LogLines(u"attack speed"), 2u);
}

// The relax trigger: idles 0 and 1 play their variations; the plain idle
// of a long-relaxing character its special sequence, or animation 6 when
// the model lacks it (one line per file); every firing schedules the next.
TEST_F(AvCharPlayTest, RelaxVariationsAndAMissingSpecialIdle) {
    AvPlayView* view = MakeView(5);
    view->m_kind = 0x200;
    const uint32_t special = 0x30000000u + 23u * 5u + 4u;
    CCharAnimData* lacking =
        AvCharAnimGetKeys(u"lacking", &special, 1, nullptr, 0, /*character=*/true);
    AvCharAnimRelease(view->m_animData);
    view->m_animData = lacking;
    const struct {
        uint32_t from;
        uint32_t to;
    } cases[] = {{1, 5}, {0, 4}, {2, 6}, {2, 6}, {3, 3}};
    for (const auto& c : cases) {
        view->m_animation = c.from;
        view->OnRelax();
        EXPECT_EQ(view->m_animation, c.to) << c.from;
        EXPECT_NE(view->FindPendingTrigger(TRIGGER_TYPE_RELAX), nullptr);
    }
    EXPECT_EQ(LogLines(u"lacks its special idle"), 1u);
}

// The special idle pose: variants 1..5 name sequences; a variant above 5
// counts as 0 (animation 16).
TEST_F(AvCharPlayTest, SpecialIdleVariantsAboveFiveCountAsZero) {
    AvPlayView* view = MakeView(5);
    for (uint32_t variant : {0u, 3u, 9u}) {
        view->m_dataVisible.idleVariant = uint8_t(variant);
        view->m_animation = 2;
        view->StartSpecialIdle();
        EXPECT_EQ(view->m_animation, 16u) << variant;
        EXPECT_TRUE(view->m_stateFlags & AV_CHAR_FLAG_SPECIAL_IDLE);
    }
}

}  // namespace
