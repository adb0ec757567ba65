// Combat music: the threat around the camera, measured once a second from
// the levels of the enemies near the eye against the allies in combat,
// turns the sound scripts' music mode to combat (2) and back to calm (0);
// and the map's moods pick their themes. See Vh/AgentView/View/AvModules.h.
//
// Invariants:
// - Combat music starts only while an ally is in its combat stance, within
//   30 s of the last blow between an ally and another character, and at a
//   threat of 0.5 or more; it ends 30 s after that blow once no ally is in
//   combat, 5 s after it at a threat of 0.1 or less, or when the combat
//   track's script asks at a threat of 0.2 or less.
// - The scripts' variables follow the mode change that sets them.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"

#include <cmath>

namespace IAgentView {

namespace {

constexpr uint32_t MUSIC_ALLY_FILTER = 0x1f981;
constexpr uint32_t MUSIC_ENEMY_FILTER = 0x1f808;
constexpr float MUSIC_NEAR = 1200.0f;
constexpr float MUSIC_FAR = 2400.0f;
constexpr uint32_t MUSIC_BOSS_WEIGHT = 4;
constexpr uint32_t MUSIC_FAR_DIVISOR = 3;
// Bosses are the characters that glow.
constexpr uint32_t MUSIC_BOSS_FLAG = AV_CHAR_FLAG_GLOW;

constexpr int32_t MUSIC_MODE_CALM = 0;
constexpr int32_t MUSIC_MODE_COMBAT = 2;
constexpr uint32_t MUSIC_VAR_BOSS_NEAR = 0xccbdd8bd;
constexpr uint32_t MUSIC_VAR_HIGH_THREAT = 0x44f40ce5;
constexpr uint32_t MUSIC_VAR_COMBAT = 0x8f249bb0;
constexpr uint32_t MUSIC_CALLBACK_KEY = 0x4f262824;

constexpr double MUSIC_COMBAT_HOLD = 30.0;
constexpr double MUSIC_QUIET_HOLD = 5.0;
constexpr float MUSIC_QUIET_THREAT = 0.1f;
constexpr float MUSIC_START_THREAT = 0.5f;
constexpr float MUSIC_CALLBACK_THREAT = 0.2f;
constexpr float MUSIC_HIGH_THREAT = 1.5f;

struct MoodRow {
    int32_t mode;
    int32_t track;  // 0: the mood has no theme of its own
};
constexpr uint32_t MOODS = 23;
constexpr MoodRow MOOD_TABLE[MOODS] = {
    {4, 811640621},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {4, 1413734861},
    {0, 805308235},
};

float s_threat;
float s_threatTimer;
double s_combatTimer = MUSIC_COMBAT_HOLD;
bool s_combat;
TArray<uint32_t> s_musicEnum;

CCharView* CharOf(uint32_t agentId) {
    CCharView* view = AsChar(ManagerFindChar(agentId));
    ASSERT_TEXT(view, "charAgent");
    return view;
}

uint32_t LevelOf(const CCharView* view) {
    return view->m_data && view->m_data->level != 255 ? view->m_data->level : 0;
}

float Distance(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The enemies' weight near the camera over the allies' levels in combat.
float MeasureThreat(bool* bossNear) {
    s_musicEnum.Trim(0);
    ManagerEnum(MUSIC_ALLY_FILTER, &s_musicEnum);
    uint32_t allies = 0;
    for (uint32_t id : s_musicEnum) {
        const CCharView* view = CharOf(id);
        if (view->m_stateFlags & AV_CHAR_FLAG_COMBAT)
            allies += LevelOf(view);
    }
    if (allies < 2)
        allies = 1;
    s_musicEnum.Trim(0);
    ManagerEnum(MUSIC_ENEMY_FILTER, &s_musicEnum);
    const Coord3f& eye = AvGetCameraEye();
    uint32_t enemies = 0;
    for (uint32_t id : s_musicEnum) {
        const CCharView* view = CharOf(id);
        const float distance = Distance(view->m_pos, eye);
        if (!(distance <= MUSIC_FAR))
            continue;
        uint32_t weight = LevelOf(view);
        if (view->m_stateFlags & MUSIC_BOSS_FLAG) {
            weight *= MUSIC_BOSS_WEIGHT;
            *bossNear = true;
        }
        if (distance > MUSIC_NEAR)
            weight /= MUSIC_FAR_DIVISOR;
        enemies += weight;
    }
    s_musicEnum.Trim(0);
    return float(enemies) / float(allies);
}

void MusicCallback(uint32_t /*key*/, void* /*param*/) {
    if (s_combat && SndGetMusicMode() == MUSIC_MODE_COMBAT && s_threat <= MUSIC_CALLBACK_THREAT) {
        s_combat = false;
        SndSetMusicMode(MUSIC_MODE_CALM, SndGetVar(SND_VAR_MUSIC_PARAM));
    }
}

}  // namespace

void AvMusicInit() {
    s_combatTimer = MUSIC_COMBAT_HOLD;
    s_combat = false;
    s_threat = 0;
    s_threatTimer = 0;
    s_musicEnum.SetAlloc(64, 0);
    SndRegisterCallback(MusicCallback, MUSIC_CALLBACK_KEY, nullptr);
}

void AvMusicShutdown() {
    SndUnregisterCallback(MUSIC_CALLBACK_KEY);
    s_musicEnum.SetAlloc(0, 0);
}

void AvMusicUpdate(float seconds) {
    bool bossNear = false;
    s_threatTimer += seconds;
    if (AvMapGetKind() != 0) {
        if (s_threatTimer >= 1.0f) {
            s_threatTimer = 0;
            s_threat = MeasureThreat(&bossNear);
        }
    } else {
        s_threat = 0;
    }
    s_combatTimer += seconds;
    const bool alert = ManagerAlertActive() != 0;
    if (s_combat) {
        if ((!alert && s_combatTimer >= MUSIC_COMBAT_HOLD) ||
            (s_threat <= MUSIC_QUIET_THREAT && s_combatTimer >= MUSIC_QUIET_HOLD))
            s_combat = false;
    } else if (alert && s_combatTimer < MUSIC_COMBAT_HOLD && s_threat >= MUSIC_START_THREAT) {
        s_combat = true;
    }
    const int32_t mode = SndGetMusicMode();
    if (s_combat && mode == MUSIC_MODE_CALM) {
        SndSetVar(MUSIC_VAR_BOSS_NEAR, 0);
        SndSetVar(MUSIC_VAR_HIGH_THREAT, 0);
        SndSetMusicMode(MUSIC_MODE_COMBAT, SndGetVar(SND_VAR_MUSIC_PARAM));
    } else if (!s_combat && mode == MUSIC_MODE_COMBAT) {
        SndSetVar(MUSIC_VAR_BOSS_NEAR, bossNear ? 1 : 0);
        SndSetVar(MUSIC_VAR_HIGH_THREAT, s_threat >= MUSIC_HIGH_THREAT ? 1 : 0);
        SndSetMusicMode(MUSIC_MODE_CALM, SndGetVar(SND_VAR_MUSIC_PARAM));
    }
    // Unchanged values are not set again: the variable keeps its value.
    const int32_t combat = s_combat ? 1 : 0;
    if (SndGetVar(MUSIC_VAR_COMBAT) != combat)
        SndSetVar(MUSIC_VAR_COMBAT, combat);
}

void AvMusicCombatEvent() {
    s_combatTimer = 0;
}

void AvMusicSetMood(uint32_t mood) {
    if (mood >= MOODS || !MOOD_TABLE[mood].track) {
        LogMsg(LOG_DEBUG, "Music mood %u has no theme, ignored", mood);
        return;
    }
    SndSetMusicMode(MOOD_TABLE[mood].mode, MOOD_TABLE[mood].track);
}

float AvMusicGetThreat() {
    return s_threat;
}

bool AvMusicIsCombat() {
    return s_combat;
}

}  // namespace IAgentView
