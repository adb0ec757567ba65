// The cinematic script player: playback, tracks, the camera channels, the
// actions and the script's teardown. See Vh/Cinematic/Cli/CinematicCli.h.
#include "Vh/Cinematic/Cli/CinematicCliInt.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Mission/MissionCli.h"

#include <algorithm>
#include <cmath>

namespace {

// Limits of the field of view in radians: 30 and 180 degrees bound what the player keeps as its
// state, and 135 degrees is the widest the camera user receives.
constexpr float FOV_MIN = 0.5235988f;
constexpr float FOV_MAX = 3.1415927f;
constexpr float FOV_OUTPUT_MAX = 2.3561945f;
constexpr uint32_t SOUND_FLAG_CINEMATIC = 0x2000;
// PlaySound adds this to a sound aimed at a character when neither of the two low flag bits is
// set, as for statement 19 but not for statement 15.
constexpr uint32_t SOUND_FLAG_CHARACTER = 0x10000;
constexpr uint32_t SOUND_STOP_FADE_MS = 500;
constexpr uint32_t SOUND_SCALE_RETURN_MS = 250;
// Spoken lines carry no duration in their statement, so statements 40 and 41 and the next-line
// callback show them for 10 seconds; a subtitle (34) brings its own time.
constexpr uint32_t LINE_MS = 10000;
// Statement 27 moves the camera by how far a character's height differs from this one.
constexpr float HEIGHT_OFFSET_BASE = 80;
// Look-at points on a character sit at three quarters of its height above its position. Up is
// negative z here, so heights are subtracted.
constexpr float LOOK_AT_HEIGHT_SHARE = 0.75f;

// Sound categories of statement 13 -> sound types.
constexpr uint32_t CATEGORY_TYPE[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};

// Statement 12 uses the colour, alpha and mode of a preset; statement 86 takes the three colour
// bytes alone.
struct TintPreset {
    uint8_t r, g, b, a, mode;
};
constexpr TintPreset TINT_PRESETS[10] = {
    {0, 0, 0, 255, 7},       {0, 24, 3, 140, 7},      {0, 0, 0, 85, 7},    {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},       {255, 85, 0, 20, 4},     {240, 0, 80, 90, 4}, {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};
// The fallback for a preset number above 9, and the opaque base that statement 86 ors its colour
// into.
constexpr uint32_t FADE_BLACK = 0xff000000;
constexpr uint32_t FADE_BLACK_MODE = 7;

// The statements a group trigger schedules again.
bool Triggerable(uint32_t statement) {
    // Camera keys and the sound statements 14 to 19 are left out, so repeating a group neither
    // moves the camera nor restarts a sound. Statement 90 is in the list, which lets a group
    // trigger itself again; GroupTrigger counts those rounds down.
    switch (statement) {
        case 1:
        case 10:
        case 11:
        case 12:
        case 34:
        case 40:
        case 41:
        case 50:
        case 51:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 76:
        case 89:
        case 90:
            return true;
        default:
            return false;
    }
}

// Unpacks a script's interpolation word: any nonzero value makes the key interpolate, bits 3 and 4
// choose the easing, bits 1 and 2 the turning direction. For an angle key, 0xB gives easing 1
// (cubic) and turn 1 (decreasing); 0x15 gives easing 2 (cube root) and turn 2 (increasing). Zero
// means a hard cut when the key falls due.
uint32_t KeyFlags(uint32_t interpolation, bool angle) {
    if (!interpolation)
        return 0;
    uint32_t flags = CINE_KEY_INTERPOLATED;
    const uint32_t easing = (interpolation >> 3) & 3;
    if (easing == 1)
        flags |= CINE_KEY_EASE_CUBIC;
    else if (easing)
        flags |= CINE_KEY_EASE_CUBE_ROOT;
    // A turning direction has a meaning for yaw alone, so field-of-view and look-at keys ignore
    // these bits.
    const uint32_t turn = (interpolation >> 1) & 3;
    if (angle && turn == 1)
        flags |= CINE_KEY_TURN_DECREASING;
    else if (angle && turn)
        flags |= CINE_KEY_TURN_INCREASING;
    return flags;
}

// How far between the current key and the next interpolated one (1 when
// there is no such key).
float Progress(const CineKey& current, const CineKey& next, float now) {
    // Advance has popped every key due by now, so the next key lies ahead and the share stays from
    // 0 up to 1. With keys at 2 and 6 seconds and the clock at 3 it is 0.25.
    float t = next.time == current.time ? 1.0f : (now - current.time) / (next.time - current.time);
    // The easing belongs to the key being approached, not the one being left. A share of 0.25
    // becomes about 0.016 with the cubic (slow start) and about 0.63 with the cube root (fast
    // start).
    if (next.flags & CINE_KEY_EASE_CUBIC)
        t = t * t * t;
    else if (next.flags & CINE_KEY_EASE_CUBE_ROOT)
        t = std::pow(t, 0.333f);
    return t;
}

// The target yaw moved so that turning from `from` to it goes the key's way.
float TurnTarget(float from, float to, uint32_t flags) {
    // Both angles must be wrapped before they are compared, or whole turns in a script's yaw would
    // be taken for distance. The result may lie outside the wrapped range on purpose, so that a
    // plain linear blend passes through the right side.
    from = CineWrapAngle(from);
    to = CineWrapAngle(to);
    uint32_t turn = flags & (CINE_KEY_TURN_DECREASING | CINE_KEY_TURN_INCREASING);
    // Without a direction in the key the shorter way is taken. From 0.5 to 6.0 the plain
    // difference is 5.5, more than half a turn, so the yaw decreases: the target becomes 6.0 minus
    // a full turn, about -0.28, and the camera turns by 0.78 instead of 5.5.
    if (!turn) {
        if (from > to)
            turn = from - to > CINE_PI ? CINE_KEY_TURN_INCREASING : CINE_KEY_TURN_DECREASING;
        else
            turn = to - from > CINE_PI ? CINE_KEY_TURN_DECREASING : CINE_KEY_TURN_INCREASING;
    }
    if ((turn & CINE_KEY_TURN_INCREASING) && to < from)
        to += CINE_TWO_PI;
    else if ((turn & CINE_KEY_TURN_DECREASING) && to > from)
        to -= CINE_TWO_PI;
    return to;
}

// Text 754 with the speaker and the line as its coded parameters 10 and 11,
// written word by word so that texts from outside never reach the encoder's
// assertions: the result is checked like any outside text (one level deeper
// than its parts, so parts at the nesting limit make it fail). False (and
// nothing kept) when it fails.
bool SpeakerLine(TArray<char16_t>* out, const char16_t* speaker, const char16_t* line) {
    // The id is written below as a single word; a larger id would need several and this encoding
    // would no longer hold.
    static_assert(CINE_TEXT_SPEAKER_LINE < TEXT_NUMBER_BASE, "the id is one digit");
    // The caller's array is reused, so an earlier text must go first; on failure it is emptied
    // again, and an empty array means there is no line to show.
    out->Trim(0);
    out->Add(char16_t(TEXT_WORD_VALUE_BASE + CINE_TEXT_SPEAKER_LINE));
    const char16_t* parts[2] = {speaker, line};
    for (unsigned i = 0; i < 2; ++i) {
        out->Add(char16_t(TEXT_WORD_VALUE_BASE + TEXT_PARAM_CODED1 + i));
        // The scan stops at the final terminator alone, so both parts must already have passed
        // ValidText. That terminator is not copied: inside the combined text each part ends with
        // the intermediate one, and a final one there would cut the text short.
        uint32_t n = 0;
        while (parts[i][n] != TEXT_TERM_FINAL)
            ++n;
        out->Append(parts[i], n);
        out->Add(TEXT_TERM_INTERMEDIATE);
    }
    out->Add(TEXT_TERM_FINAL);
    if (TextValidateCoded(out->Ptr()))
        return true;
    LogMsg(LOG_ERROR, "Cinematic line nests its texts too deeply; not shown");
    out->Trim(0);
    return false;
}

// Passes the record by address. Callers keep it on their stack or in a member, and ReadGameCamera
// reads the answer as soon as this returns, so handlers have to use or fill the record during the
// call.
void Broadcast(uint32_t n, const void* record) {
    FrameBroadcastMsg(FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(record), 0);
}

// Coded texts from the script or the server are shown only when well formed.
bool ValidText(const char16_t* coded, const char* what) {
    if (TextValidateCoded(coded))
        return true;
    LogMsg(LOG_ERROR, "Cinematic %s is not a valid coded text; not shown", what);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

CCinePlayer::CCinePlayer() {
    // The callback and the playing variable exist from construction to destruction, not just
    // during playback, and the destructor takes both back.
    SndRegisterCallback(&CineSoundCallback, CINE_SOUND_KEY_NEXT_LINE, nullptr);
    SndSetVar(CINE_SOUND_VAR_PLAYING, 1);
}

// Runs after LeaveModes, which needs the saved volumes and the flags of the living script. What is
// undone here does not depend on playback having begun, except for the download pause.
CCinePlayer::~CCinePlayer() {
    // Attached sounds are also in m_sounds. The agent's hold on them is released first, while the
    // handles are still open; the loop after it stops and closes them.
    for (HSound sound : m_attached)
        AvAgentReleaseSound(sound);
    for (HSound sound : m_sounds) {
        SndStop(sound, SOUND_STOP_FADE_MS);
        HandleClose(HandleFrom(sound));
    }
    SndSetVar(CINE_SOUND_VAR_PLAYING, 0);
    // From here on the sound script can no longer ask for the next line, whose text is destroyed
    // with this object.
    SndUnregisterCallback(CINE_SOUND_KEY_NEXT_LINE);
    // Every character the script named gets its fade back, whatever its token.
    for (const CineCharacter& character : m_characters)
        AvCineFade(character.agent, 1.0f, 0);
    PostProcFadeOut(0);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndRampTypeScale(type, 1.0f, SOUND_SCALE_RETURN_MS);
    // Resumes downloads only if this script paused them, which BeginPlayback does as it sets the
    // flag.
    if (flags & CINE_FLAG_PLAYING)
        CineSetDownloadsPaused(false);
}

// Undoes the global modes while the script still exists. The type volumes are put back only when
// statement 13 has run, since that is the action that sets the flag.
void CCinePlayer::LeaveModes() {
    if (flags & CINE_FLAG_SOUND_SCALED)
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
            SndSetTypeVolume(type, m_savedVolume[type]);
            SndRampTypeScale(type, 1.0f, 0);
        }
    // Only a script whose playback began put the map and the views into
    // cinematic mode.
    if (flags & CINE_FLAG_PLAYING) {
        MapCinematicEnd();
        AvCinematicEnd();
    }
}

void CCinePlayer::BeginPlayback() {
    // A second call must change nothing: it would replace the saved volumes with those in force
    // during the script and enter the map and view modes twice, while LeaveModes leaves them once.
    if (flags & CINE_FLAG_PLAYING)
        return;
    flags |= CINE_FLAG_PLAYING;
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
        // Saved before any action of playback can scale a type, so that LeaveModes can restore
        // what the player had set.
        m_savedVolume[type] = SndGetTypeVolume(type);
        SndRampTypeScale(type, 1.0f, 0);
    }
    // The camera is read before the map and the views enter cinematic mode. It becomes the
    // starting view, the one that statements 24 and 32 and a skip go back to.
    ReadGameCamera(&m_savedAngle, m_lookAtStart);
    m_savedFov = m_cameraFov = CINE_FOV_DEFAULT;
    m_cameraAngle = m_savedAngle;
    memcpy(m_lookAt, m_lookAtStart, sizeof(m_lookAt));
    MapCinematicBegin();
    AvCinematicBegin();
    CineSetDownloadsPaused(true);
}

// The game view's camera as an orbit around its look-at point. A view that
// gives no position, or one straight above the point, leaves both alone.
void CCinePlayer::ReadGameCamera(CineAngle* angle, float lookAt[3]) {
    // Infinities mark what the view did not fill in. Infinity minus infinity is not a number and
    // infinity minus a finite value stays infinite, so the finite test below catches a missing
    // position, a missing target or both.
    float position[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float target[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float fov = HUGE_VALF;
    const CineUiCameraView view = {position, target, &fov};
    Broadcast(CINE_UI_CAMERA_VIEW, &view);
    const float v[3] = {position[0] - target[0], position[1] - target[1], position[2] - target[2]};
    // With no horizontal offset the yaw has no direction. The same test rejects a camera sitting
    // exactly on its target, which would make the division by the distance fail.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || (!v[0] && !v[1])) {
        LogMsg(LOG_ERROR,
               "Cinematic camera: the game view gave no usable camera; the last one is kept");
        return;
    }
    const float distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // An offset of (3, 0, -4) gives distance 5, yaw 0 and pitch asin(0.8), about 0.93; Camera
    // turns these back into the same offset. Pitch is positive when the camera is above its point,
    // because up is negative z.
    angle->distance = distance;
    // Rounding may put |v.z| a hair above the distance.
    angle->pitch = CineWrapAngle(std::asin(std::clamp(-v[2] / distance, -1.0f, 1.0f)));
    angle->yaw = CineWrapAngle(std::atan2(v[1], v[0]));
    angle->mode = 0;
    memcpy(lookAt, target, sizeof(target));
}

// ---------------------------------------------------------------------------
// Characters

void CCinePlayer::DefineCharacter(uint32_t token, uint32_t agent, const char16_t* name,
                                  uint32_t maxUnits) {
    // The name may lack a terminator, so the scan also stops at maxUnits; the copy gets its own
    // terminator.
    uint32_t units = 0;
    while (units < maxUnits && name[units])
        ++units;
    // Characters keep an index rather than a pointer, since the string array may move when it
    // grows.
    const uint32_t index = data.strings.Count();
    char16_t* copy = data.strings.AddCount(units + 1);
    memcpy(copy, name, units * sizeof(char16_t));
    copy[units] = 0;
    // Known tokens are looked for before the cap is tested, so an existing character can still
    // change its agent and name when the table is full.
    for (CineCharacter& character : m_characters)
        if (character.token == token) {
            character.agent = agent;
            character.name = index;
            return;
        }
    if (m_characters.Count() >= CINE_MAX_CHARACTERS) {
        // Takes back the name appended above, so a dropped token leaves nothing behind in the
        // strings.
        data.strings.Trim(index);
        if (!m_characterCapLogged)
            LogMsg(LOG_ERROR, "Cinematic has more than %u character tokens; token %u dropped",
                   CINE_MAX_CHARACTERS, token);
        m_characterCapLogged = true;
        return;
    }
    m_characters.Add({token, agent, index});
}

// The result points into m_characters and is good only until the next DefineCharacter, which may
// move the array.
const CineCharacter* CCinePlayer::FindCharacter(uint32_t token) const {
    for (const CineCharacter& character : m_characters)
        if (character.token == token)
            return &character;
    return nullptr;
}

// Gives 0 both for an unknown token and for an agent whose view is gone, so callers need a single
// test.
uint32_t CCinePlayer::LiveAgent(uint32_t token) const {
    const CineCharacter* character = FindCharacter(token);
    return character && AvValidate(character->agent) ? character->agent : 0;
}

// Needs no living agent: a character that has left the view can still speak a line.
const char16_t* CCinePlayer::CharacterName(uint32_t token) const {
    const CineCharacter* character = FindCharacter(token);
    return character ? data.String(character->name) : nullptr;
}

// ---------------------------------------------------------------------------
// Scheduling

bool CCinePlayer::CountScheduled() {
    // Counts everything scheduled over the script's life, the pins of StartTrack included, and is
    // not lowered when entries run or are cleared. This is what finally ends groups that keep
    // triggering each other.
    if (m_scheduled >= CINE_MAX_SCHEDULED) {
        if (!m_capLogged)
            LogMsg(LOG_ERROR, "Cinematic scheduled %u events; later ones are dropped",
                   CINE_MAX_SCHEDULED);
        m_capLogged = true;
        return false;
    }
    ++m_scheduled;
    return true;
}

void CCinePlayer::ScheduleKey(TCineQueue<CineKey>* queue, const CineKey& key) {
    if (CountScheduled())
        queue->Insert(key);
}

void CCinePlayer::ScheduleEvent(const CineEvent& event, float at) {
    // A key starts unresolved, with its tokens in a and c. Resolve fills in its values when the
    // channel first uses it, so a character's position is taken then and not at scheduling time.
    CineKey key = {at, event.statement, 0, event.a, event.c, false, {}};
    switch (CineStatementCategory(event.statement)) {
        case CINE_CATEGORY_ACTION: {
            if (!CountScheduled())
                return;
            CineEvent action = event;
            // The event's own time is relative to its track or group; the queue orders by the
            // script clock.
            action.time = at;
            m_actions.Insert(action);
            return;
        }
        case CINE_CATEGORY_ANGLE:
            key.flags = KeyFlags(event.d, true);
            // Statement 23 carries its angle itself, so there is nothing to look up later;
            // statement 24 takes the saved angle in Resolve. Statements 25 and 26 share the field
            // of view in the same way.
            if (event.statement == 23) {
                key.resolved = true;
                key.value[0] = CineF(event.a);
                key.value[1] = CineF(event.b);
                key.value[2] = CineF(event.c);
            }
            ScheduleKey(&m_angleKeys, key);
            return;
        case CINE_CATEGORY_FOV:
            key.flags = KeyFlags(event.b, false);
            if (event.statement == 25) {
                key.resolved = true;
                key.value[0] = CineF(event.a);
            }
            ScheduleKey(&m_fovKeys, key);
            return;
        case CINE_CATEGORY_LOOK_AT:
            // Statement 33 gets no interpolation flag, so the look-at point jumps to the character
            // when the key falls due. Statement 29 aims at a character too, but can glide there.
            if (event.statement == 33)
                key.flags = CINE_KEY_RELATIVE | CINE_KEY_FIXED;
            else
                key.flags =
                    KeyFlags(event.b, false) | (event.statement == 29 ? CINE_KEY_RELATIVE : 0);
            ScheduleKey(&m_lookAtKeys, key);
            return;
        default:
            return;  // parse statements
    }
}

void CCinePlayer::StartTrack(uint32_t track) {
    if (track >= data.tracks.Count())
        return;
    // Track 1 restarts the clock and takes the game's camera afresh as the starting view. This
    // must come before the pins below, which use both the clock and the current camera.
    if (track == 1) {
        m_time = 0;
        ReadGameCamera(&m_savedAngle, m_lookAtStart);
        m_savedFov = m_cameraFov = CINE_FOV_DEFAULT;
        m_cameraAngle = m_savedAngle;
        memcpy(m_lookAt, m_lookAtStart, sizeof(m_lookAt));
        flags |= CINE_FLAG_TRACK1;
    }
    // Without the pin, a channel whose last key was at 3 seconds would, for a track started at 12
    // with an interpolated key at 16, already be 9/13 of the way and jump. The pin at 12 makes
    // that share 0. It is inserted before the track's events, so a track key at offset 0 comes
    // after it and wins.
    if (track != 0) {
        // Pin the camera where it is, so the track's keys move from there.
        ScheduleKey(&m_angleKeys,
                    {m_time,
                     23,
                     0,
                     0,
                     0,
                     true,
                     {m_cameraAngle.distance, m_cameraAngle.yaw, m_cameraAngle.pitch}});
        ScheduleKey(&m_fovKeys, {m_time, 25, 0, 0, 0, true, {m_cameraFov, 0, 0}});
        ScheduleKey(&m_lookAtKeys,
                    {m_time, 30, 0, 0, 0, true, {m_lookAt[0], m_lookAt[1], m_lookAt[2]}});
    }
    // The range selects a stretch of trackOrder, whose entries are indices into the events.
    const CineIndexRange range = data.tracks[track];
    for (uint32_t i = 0; i < range.count; ++i) {
        const CineEvent& event = data.events[data.trackOrder[range.first + i]];
        ScheduleEvent(event, m_time + event.time);
    }
}

// Drops all pending work and returns to the starting view. With no actions left, the next Update
// reports the end.
void CCinePlayer::Skip() {
    flags |= CINE_FLAG_END_REQUESTED;
    m_angleKeys.Clear();
    m_fovKeys.Clear();
    m_lookAtKeys.Clear();
    m_actions.Clear();
    m_cameraAngle = m_savedAngle;
    m_cameraFov = m_savedFov;
    memcpy(m_lookAt, m_lookAtStart, sizeof(m_lookAt));
    // Without this the last key of each channel would still be in force, and the next frame would
    // overwrite the camera just restored.
    m_hasAngle = m_hasFov = m_hasLookAt = false;
}

void CCinePlayer::GetQueueCounts(uint32_t counts[4]) const {
    counts[0] = m_angleKeys.Count();
    counts[1] = m_fovKeys.Count();
    counts[2] = m_lookAtKeys.Count();
    counts[3] = m_actions.Count();
}

// ---------------------------------------------------------------------------
// Camera channels

void CCinePlayer::Resolve(CineKey* key) {
    if (key->resolved)
        return;
    // Set before the lookups, so a key that fails is neither tried nor logged again each frame; it
    // keeps the fallback value. It also fixes the target once: a character that walks on later is
    // not followed.
    key->resolved = true;
    switch (key->statement) {
        case 24:
            key->value[0] = m_savedAngle.distance;
            key->value[1] = m_savedAngle.yaw;
            key->value[2] = m_savedAngle.pitch;
            return;
        case 26:
            key->value[0] = m_savedFov;
            return;
        default:
            break;
    }
    // Look-at keys: an unknown token keeps the current point.
    memcpy(key->value, m_lookAt, sizeof(m_lookAt));
    switch (key->statement) {
        case 29:
        case 33: {
            const CineCharacter* character = FindCharacter(key->a);
            if (!character) {
                LogMsg(LOG_ERROR, "Character token %d unavailable for resolution", int32_t(key->a));
                return;
            }
            AvVec3 at;
            if (!AvAgentGetPosition(character->agent, &at))
                return;
            key->value[0] = at.x;
            key->value[1] = at.y;
            // A character at z -100 with height 80 gives a point at -160, which is 60 above its
            // position.
            key->value[2] = at.z - LOOK_AT_HEIGHT_SHARE * AvAgentGetHeight(character->agent);
            return;
        }
        case 30:
        case 31: {
            // The mask keeps the index within 0 to 255 when the reference is formed; the test on
            // the unmasked token then rejects numbers past the table.
            const CinePositionToken& point = data.positions[key->a & 0xff];
            if (key->a >= CINE_SCRIPT_TOKENS || !point.defined) {
                LogMsg(LOG_ERROR, "Position token %d unavailable for resolution", int32_t(key->a));
                return;
            }
            float z = point.z;
            if (key->statement == 31) {
                const CineCharacter* character = FindCharacter(key->c);
                if (!character) {
                    LogMsg(LOG_ERROR, "Relative token %d unavailable for resolution",
                           int32_t(key->c));
                    return;
                }
                if (!AvValidate(character->agent))
                    return;
                // Statement 31 raises the point by the character's full height; just the height is
                // used, not where the character stands.
                z -= AvAgentGetHeight(character->agent);
            }
            key->value[0] = point.x;
            key->value[1] = point.y;
            key->value[2] = z;
            return;
        }
        case 32:
            memcpy(key->value, m_lookAtStart, sizeof(m_lookAtStart));
            return;
        default:
            return;
    }
}

// Moves a channel to its last due key; true when it has a key in force. The
// next key, when it interpolates, is resolved so that it can be aimed at.
namespace {

template <class ResolveProc>
bool Advance(TCineQueue<CineKey>* queue, CineKey* current, bool* has, float now, CineKey** next,
             ResolveProc resolve) {
    // After a long frame several keys may be due. The last one wins, and those passed over are
    // dropped without being resolved.
    while (!queue->Empty() && queue->Front().time <= now) {
        *current = queue->Front();
        *has = true;
        queue->Pop();
    }
    // With no key in force there is nothing to move from, so the channel keeps its value even when
    // an interpolated key is waiting.
    if (!*has)
        return false;
    // Does nothing for a key that was already aimed at: it was resolved inside the queue and
    // copied from there, so the camera arrives at exactly the point it was moving to.
    resolve(current);
    *next = nullptr;
    // A next key without the flag is not aimed at; the current value holds until that key falls
    // due and then cuts. The pointer leads into the queue and is valid until the queue changes.
    if (!queue->Empty() && (queue->Front().flags & CINE_KEY_INTERPOLATED)) {
        *next = &queue->Front();
        resolve(*next);
    }
    return true;
}

}  // namespace

void CCinePlayer::StepAngle() {
    CineKey* next = nullptr;
    if (!Advance(&m_angleKeys, &m_eventAngle, &m_hasAngle, m_time, &next,
                 [this](CineKey* k) { Resolve(k); }))
        return;
    const CineKey& key = m_eventAngle;
    float value[3] = {key.value[0], key.value[1], key.value[2]};
    if (next) {
        const float t = Progress(key, *next, m_time);
        // The blend must start from the wrapped yaw, because TurnTarget places the target relative
        // to that and not to the raw value in the key.
        const float from = CineWrapAngle(key.value[1]);
        const float to = TurnTarget(key.value[1], next->value[1], next->flags);
        value[0] += (next->value[0] - key.value[0]) * t;
        value[1] = from + (to - from) * t;
        // Pitch and distance are blended straight, without the turning rules of yaw.
        value[2] += (next->value[2] - key.value[2]) * t;
    }
    m_cameraAngle.distance = value[0];
    m_cameraAngle.yaw = value[1];
    m_cameraAngle.pitch = value[2];
}

void CCinePlayer::StepFov() {
    CineKey* next = nullptr;
    if (!Advance(&m_fovKeys, &m_eventFov, &m_hasFov, m_time, &next,
                 [this](CineKey* k) { Resolve(k); }))
        return;
    float value = m_eventFov.value[0];
    // The blend starts from the key's value and not from last frame's result, so the path does not
    // depend on the frame rate. The other two channels work the same way.
    if (next)
        value += (next->value[0] - value) * Progress(m_eventFov, *next, m_time);
    m_cameraFov = value;
}

void CCinePlayer::StepLookAt() {
    CineKey* next = nullptr;
    if (!Advance(&m_lookAtKeys, &m_eventLookAt, &m_hasLookAt, m_time, &next,
                 [this](CineKey* k) { Resolve(k); }))
        return;
    const float t = next ? Progress(m_eventLookAt, *next, m_time) : 0.0f;
    for (int i = 0; i < 3; ++i)
        m_lookAt[i] =
            m_eventLookAt.value[i] + (next ? (next->value[i] - m_eventLookAt.value[i]) * t : 0.0f);
}

// ---------------------------------------------------------------------------
// Frames

void CCinePlayer::Camera(CinematicCamera* camera) {
    // The correction is stored, so a pin taken afterwards starts from 1 as well. StepAngle may
    // write 0 again next frame, which is corrected again but not logged again.
    if (m_cameraAngle.distance == 0) {
        if (!m_distanceLogged)
            LogMsg(LOG_ERROR,
                   "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) "
                   "lookAtStart=(%g,%g,%g), flags=%x",
                   int32_t(MissionCliGetMissionId()), double(m_time), double(m_lookAt[0]),
                   double(m_lookAt[1]), double(m_lookAt[2]), double(m_cameraAngle.yaw),
                   double(m_cameraAngle.pitch), int32_t(m_cameraAngle.mode),
                   double(m_lookAtStart[0]), double(m_lookAtStart[1]), double(m_lookAtStart[2]),
                   flags);
        m_distanceLogged = true;
        m_cameraAngle.distance = 1;
    }
    const float distance = m_cameraAngle.distance;
    // Rebuilds the position from the orbit: the cosine of the pitch gives the horizontal radius,
    // its sine the height. The height offset of statement 27 moves the camera alone, not the point
    // it looks at.
    const float r = std::cos(m_cameraAngle.pitch) * distance;
    memcpy(camera->lookAt, m_lookAt, sizeof(m_lookAt));
    camera->position[0] = m_lookAt[0] + std::cos(m_cameraAngle.yaw) * r;
    camera->position[1] = m_lookAt[1] + std::sin(m_cameraAngle.yaw) * r;
    camera->position[2] = m_lookAt[2] - distance * std::sin(m_cameraAngle.pitch) - m_heightOffset;
    // Values above 135 and up to 180 degrees remain in the player's state, but the camera user
    // gets the default of 75 for them.
    camera->fov =
        m_cameraFov >= FOV_MIN && m_cameraFov <= FOV_OUTPUT_MAX ? m_cameraFov : CINE_FOV_DEFAULT;
    // The mask is needed because the two flag sets share bits: pass is 0x2 in both, but the track
    // 1 flag is 0x1, which the camera user would read as the cinematic having ended.
    camera->flags = flags & CINE_FLAG_PASS;
}

bool CCinePlayer::Update(float seconds, CinematicCamera* camera) {
    m_time += seconds;
    StepAngle();
    StepFov();
    StepLookAt();
    // Written as a negation so that a value that is not a number also falls back to the default.
    if (!(m_cameraFov >= FOV_MIN && m_cameraFov <= FOV_MAX))
        m_cameraFov = CINE_FOV_DEFAULT;
    // An action may schedule more (the group trigger); those due now run in
    // this frame too, as far as the frame's steps reach: a script whose
    // groups trigger each other runs on over later frames, not for ever in
    // this one.
    m_frameSteps = 0;
    while (!m_actions.Empty() && m_time >= m_actions.Front().time) {
        // Tested between actions, so one group may carry the count past the cap. What is left
        // stays queued with its old time and is due at once next frame.
        if (m_frameSteps >= CINE_MAX_FRAME_STEPS) {
            if (!m_frameCapLogged)
                LogMsg(LOG_ERROR,
                       "Cinematic group triggers looked at %u events in one frame; the rest "
                       "wait for later frames",
                       CINE_MAX_FRAME_STEPS);
            m_frameCapLogged = true;
            break;
        }
        // Copied and removed before it runs, because a group trigger inserts into this queue and
        // would move the front entry.
        const CineEvent action = m_actions.Front();
        m_actions.Pop();
        RunAction(action);
    }
    // Comes after the actions, so a height offset changed in this frame already shows in it.
    Camera(camera);
    // An end marker lets the remaining actions finish first, even those that lie in the future; a
    // skip has emptied the queue and ends here at once. The camera is filled in the last frame
    // too.
    if ((flags & CINE_FLAG_END_REQUESTED) && m_actions.Empty()) {
        camera->flags |= CINE_CAMERA_ENDED;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Actions

void CCinePlayer::GroupTrigger(const CineEvent& action) {
    const CineIndexRange range = data.groups[action.group & 0xff];
    // Counts the whole group, including members that are not scheduled again, since each one is
    // looked at.
    m_frameSteps += range.count;
    for (uint32_t i = 0; i < range.count; ++i) {
        // A copy, as the fields changed below belong to this round and not to the script's event.
        CineEvent event = data.events[data.groupOrder[range.first + i]];
        if (!Triggerable(event.statement))
            continue;
        // The count falls by one each round. A trigger with count 2 run at 10 seconds, in a group
        // whose own trigger is at offset 4, schedules itself at 14 with count 1 and at 18 with
        // count 0, where RunAction does nothing.
        if (event.statement == 90) {
            event.a = action.a - 1;
            event.b = event.c = 0;
        }
        // Based on the action's planned time and not the clock, so repeats do not drift with the
        // frame rate.
        ScheduleEvent(event, action.time + event.time);
    }
}

// Chooses between a placed and a plain sound. A missing character, or a position token that is not
// defined, costs the placement but not the sound.
void CCinePlayer::PlaySound(const CineEvent& action, uint32_t soundFlags, uint32_t file,
                            uint32_t volume, bool atCharacter, bool atPosition, bool attach) {
    // File 0 stands for no sound and is passed over without a log entry.
    if (!file)
        return;
    if (file > FILE_ID_MAX) {
        LogMsg(LOG_ERROR, "Cinematic statement %u: sound file id %#x out of range; not played",
               action.statement, file);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    soundFlags |= SOUND_FLAG_CINEMATIC;
    HSound sound = nullptr;
    uint32_t agent = 0;
    if (atCharacter) {
        if (!(soundFlags & 3))
            soundFlags |= SOUND_FLAG_CHARACTER;
        agent = LiveAgent(action.a);
        AvVec3 at;
        if (agent && AvAgentGetPosition(agent, &at)) {
            const Coord3f position{at.x, at.y, at.z};
            sound = SndPlay3d(path, soundFlags, &position, 0);
        } else
            agent = 0;
        if (!agent)
            sound = SndPlay(path, soundFlags);
    } else if (atPosition && action.a < CINE_SCRIPT_TOKENS && data.positions[action.a].defined) {
        const CinePositionToken& point = data.positions[action.a];
        const Coord3f position{point.x, point.y, point.z};
        sound = SndPlay3d(path, soundFlags, &position, 0);
    } else {
        sound = SndPlay(path, soundFlags);
    }
    if (!sound)
        return;
    // The script gives percent, so 40 becomes 0.4; at or above the maximum the sound keeps the
    // volume it started with.
    if (volume < CINE_VOLUME_MAX)
        SndSetVolume(sound, float(volume) / 100.0f);
    // Handles are kept until the script is destroyed, even for sounds that have finished, so that
    // the destructor can stop and close each one.
    m_sounds.Add(sound);
    if (attach && agent) {
        AvAgentAttachSound(agent, sound);
        m_attached.Add(sound);
    }
}

// Shows the line that statement 41 prepared, at the moment the sound script asks for it. The text
// is kept afterwards, so another request shows it again.
void CCinePlayer::NextLineCallback() {
    if (!m_nextLine.Count())
        return;
    const CineUiLine line = {m_nextLine.Ptr(), LINE_MS};
    Broadcast(CINE_UI_LINE, &line);
}

// Times in a, b and c are mostly milliseconds and amounts mostly percent, converted here to the
// seconds and fractions the receivers take. Statements about a character's agent are handled in
// the second switch, after one shared lookup.
void CCinePlayer::RunAction(const CineEvent& action) {
    const uint32_t a = action.a;
    const uint32_t b = action.b;
    const uint32_t c = action.c;
    switch (action.statement) {
        case 10: {
            const CineUiFadeIn fade = {float(a) / 1000.0f};
            Broadcast(CINE_UI_SCREEN_FADE_IN, &fade);
            return;
        }
        case 11:
        case 12: {
            CineUiFadeOut fade = {float(a) * 0.001f, FADE_BLACK, FADE_BLACK_MODE};
            // Statement 11, and statement 12 with a preset number above 9, keep the black set
            // above.
            if (action.statement == 12 && b <= 9) {
                const TintPreset& p = TINT_PRESETS[b];
                fade.argb = uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
                fade.mode = p.mode;
            }
            Broadcast(CINE_UI_SCREEN_FADE_OUT, &fade);
            return;
        }
        case 13:
            // The category indexes the table directly, so it must be below CINE_SOUND_CATEGORIES
            // by the time the action runs. The flag then makes LeaveModes restore the saved
            // volumes.
            SndRampTypeScale(CATEGORY_TYPE[a], float(b) / 100.0f, c);
            flags |= CINE_FLAG_SOUND_SCALED;
            return;
        case 14:
            return PlaySound(action, 1, a, b, false, false, false);
        case 15:
            return PlaySound(action, 1, b, c, true, false, false);
        case 16:
            return PlaySound(action, 3, a, b, false, false, false);
        case 17:
            return PlaySound(action, 1, b, c, false, true, false);
        case 18:
            return PlaySound(action, 4, a, b, false, false, false);
        // The one statement that attaches its sound to the character's agent; statement 15 places
        // the sound at the character but does not attach it.
        case 19:
            return PlaySound(action, 4, b, c, true, false, true);
        case 20:
            EnvFade(a, b, float(c) / 1000.0f);
            return;
        case 21: {
            // 50 percent becomes 16, as full strength is 32.
            const CineUiEffectScale effect = {float(a) * 0.01f * 32, float(b) / 1000.0f};
            Broadcast(CINE_UI_EFFECT_SCALE, &effect);
            return;
        }
        case 22: {
            const CineUiEffectChannel effect = {a, float(b) * 0.01f, float(c) / 1000.0f};
            Broadcast(CINE_UI_EFFECT_CHANNEL, &effect);
            return;
        }
        case 27: {
            const uint32_t agent = LiveAgent(a);
            if (!agent) {
                LogMsg(LOG_ERROR, "Character token %d invalid agent", int32_t(a));
                return;
            }
            // A character of height 120 raises the camera by 40, and one of height 60 lowers it by
            // 20. The offset stays until another statement 27 or until 28 clears it.
            m_heightOffset = AvAgentGetHeight(agent) - HEIGHT_OFFSET_BASE;
            return;
        }
        case 28:
            m_heightOffset = 0;
            return;
        case 34: {
            const char16_t* text = data.String(a);
            if (!ValidText(text, "subtitle"))
                return;
            // The subtitle's time is in whole seconds, while the record wants milliseconds.
            const CineUiLine line = {text, b * 1000};
            Broadcast(CINE_UI_LINE, &line);
            return;
        }
        case 40:
        case 41: {
            const char16_t* speaker = CharacterName(a);
            if (!speaker)
                return;
            const char16_t* said = data.String(b);
            // Both parts are checked before SpeakerLine, which relies on their terminators.
            if (!ValidText(speaker, "speaker name") || !ValidText(said, "line"))
                return;
            TArray<char16_t> text{64};
            if (SpeakerLine(&text, speaker, said)) {
                const CineUiLine line = {text.Ptr(), LINE_MS};
                Broadcast(CINE_UI_LINE, &line);
            }
            if (action.statement == 41) {
                const char16_t* next = data.String(c);
                // Emptied before the check, so a bad next line leaves nothing to show rather than
                // the line of an earlier statement.
                m_nextLine.Trim(0);
                if (ValidText(next, "next line"))
                    SpeakerLine(&m_nextLine, speaker, next);
            }
            return;
        }
        case 76: {
            const char16_t* first = data.String(a);
            const char16_t* second = data.String(b);
            if (!ValidText(first, "text") || !ValidText(second, "text"))
                return;
            const CineUiTextPair pair = {first, second, c};
            Broadcast(CINE_UI_TEXT_PAIR, &pair);
            return;
        }
        case 82:
            PostProcFadeIn(float(a) / 1000.0f);
            return;
        case 83:
            PostProcSetBloomOverride(float(a) / 100.0f);
            return;
        case 84:
            PostProcSetMotionBlur(float(a) / 100.0f, float(b) / 100.0f);
            return;
        case 85:
            PostProcFadeOut(float(a) / 1000.0f);
            return;
        case 86: {
            uint32_t argb = FADE_BLACK;
            if (c <= 9) {
                const TintPreset& p = TINT_PRESETS[c];
                // The colour is ored into opaque black, so the preset's own alpha has no effect on
                // the tint.
                argb |= uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
            }
            PostProcSetTint(float(a) / 100.0f, &argb, float(b) / 100.0f);
            return;
        }
        case 89:
            MapSetTerrainDetail(a);
            return;
        case 90:
            // A count of 0 ends a chain of repeats.
            if (a)
                GroupTrigger(action);
            return;
        default:
            break;
    }
    // The character statements: an unknown token or a vanished agent does
    // nothing.
    const uint32_t agent = LiveAgent(a);
    if (!agent)
        return;
    switch (action.statement) {
        case 37:
            AvCineFade(agent, float(b) / 100.0f, c);
            return;
        case 44:
            AvCineWeapons(agent, b != 0);
            return;
        case 50:
        case 51:
            AvCineAnimate(agent, b, action.statement == 51, 0);
            return;
        case 52:
        case 53:
            // A zero offset is logged, but the animation is still started with it.
            if (!c)
                LogMsg(LOG_ERROR,
                       action.statement == 52
                           ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                           : "CharacterAnimateLoopBeginOffset will choose a random animation if "
                             "offset is 0!");
            AvCineAnimate(agent, b, action.statement == 53, c);
            return;
        case 54:
            AvCineEndLoop(agent);
            return;
        case 55:
        case 58:
            AvCinePlaySequence(agent, b, action.statement == 58);
            return;
        case 56:
            AvCineStopSequence(agent, b);
            return;
        case 57:
            AvCineSequenceValue(agent, b, float(c) / 100.0f);
            return;
        default:
            return;  // 1: nothing
    }
}
