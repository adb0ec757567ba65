// The cinematic script player, shared by the client's files. See
// Vh/Cinematic/Cli/CinematicCli.h.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Sound/Snd.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Cinematic/Cli/CinematicCliScript.h"

#include <cstdint>
#include <utility>

// Script flags.
constexpr uint32_t CINE_FLAG_TRACK1 = 0x1;          // track 1 has run
constexpr uint32_t CINE_FLAG_PASS = 0x2;            // handed to the camera user
constexpr uint32_t CINE_FLAG_SOUND_SCALED = 0x4;    // statement 13 changed a type's scale
constexpr uint32_t CINE_FLAG_PLAYING = 0x8;         // playback has begun
constexpr uint32_t CINE_FLAG_END_REQUESTED = 0x10;  // end marker or skip

// Key flags.
constexpr uint32_t CINE_KEY_EASE_CUBIC = 0x1;
constexpr uint32_t CINE_KEY_TURN_DECREASING = 0x2;
constexpr uint32_t CINE_KEY_TURN_INCREASING = 0x4;
constexpr uint32_t CINE_KEY_EASE_CUBE_ROOT = 0x8;
constexpr uint32_t CINE_KEY_FIXED = 0x10;
constexpr uint32_t CINE_KEY_INTERPOLATED = 0x20;
constexpr uint32_t CINE_KEY_RELATIVE = 0x40;

// A time-ordered queue: an item goes after every item of the same or an
// earlier time, so items of one time run in insertion order. A binary heap
// on (time, insertion number): inserting and popping move O(log n) items
// whatever the order of the times (a sorted array moved every later item on
// each insertion, which a script whose group triggers schedule in mixed
// order made quadratic in the queue's length). Front may be changed in
// place as long as its time stays.
template <class T>
class TCineQueue {
public:
    unsigned Count() const {
        return m_items.Count();
    }
    bool Empty() const {
        return m_items.Count() == 0;
    }
    T& Front() {
        return m_items[0].item;
    }
    void Pop() {
        const unsigned last = m_items.Count() - 1;
        if (last)
            m_items[0] = std::move(m_items[last]);
        m_items.Trim(last);
        if (!last) {
            m_next = 0;
            return;
        }
        // Sift the moved item down.
        unsigned at = 0;
        for (;;) {
            unsigned child = 2 * at + 1;
            if (child >= last)
                break;
            if (child + 1 < last && Before(m_items[child + 1], m_items[child]))
                ++child;
            if (!Before(m_items[child], m_items[at]))
                break;
            std::swap(m_items[at], m_items[child]);
            at = child;
            ++m_steps;
        }
    }
    void Insert(const T& item) {
        unsigned at = m_items.Count();
        m_items.Add(Slot{item, m_next++});
        while (at) {
            const unsigned parent = (at - 1) / 2;
            if (!Before(m_items[at], m_items[parent]))
                break;
            std::swap(m_items[at], m_items[parent]);
            at = parent;
            ++m_steps;
        }
    }
    void Clear() {
        m_items.Trim(0);
        m_next = 0;
    }
    // Items moved by insertions and pops since the queue was made (tests).
    uint64_t Steps() const {
        return m_steps;
    }

private:
    struct Slot {
        T item;
        uint64_t order;  // insertion number: items of one time keep their order
    };
    static bool Before(const Slot& x, const Slot& y) {
        if (x.item.time < y.item.time)
            return true;
        return !(y.item.time < x.item.time) && x.order < y.order;
    }
    TArray<Slot> m_items{64};
    uint64_t m_next = 0;
    uint64_t m_steps = 0;
};

struct CineAngle {
    float distance;
    float yaw;
    float pitch;
    uint32_t mode;
};

// A camera key: an angle {distance, yaw, pitch}, a field of view {fov} or
// a look-at point {x, y, z}.
struct CineKey {
    float time;
    uint32_t statement;
    uint32_t flags;
    uint32_t a;  // look-at keys: the character or position token
    uint32_t c;  // statement 31: the character token of the height
    bool resolved;
    float value[3];
};

struct CineCharacter {
    uint32_t token;
    uint32_t agent;
    uint32_t name;  // start index in the script's strings
};

class CCinePlayer {
public:
    CCinePlayer();
    ~CCinePlayer();  // the script's part of the end teardown
    CCinePlayer(const CCinePlayer&) = delete;
    CCinePlayer& operator=(const CCinePlayer&) = delete;

    CineScriptData data;
    uint32_t flags = 0;

    void BeginPlayback();
    void StartTrack(uint32_t track);
    void DefineCharacter(uint32_t token, uint32_t agent, const char16_t* name, uint32_t maxUnits);
    void Skip();
    // One frame; true when the cinematic ended in it.
    bool Update(float seconds, CinematicCamera* camera);
    // What the end teardown does before the script is destroyed.
    void LeaveModes();
    void NextLineCallback();
    void GetQueueCounts(uint32_t counts[4]) const;

private:
    void ReadGameCamera(CineAngle* angle, float lookAt[3]);
    void ScheduleEvent(const CineEvent& event, float at);
    bool CountScheduled();
    void ScheduleKey(TCineQueue<CineKey>* queue, const CineKey& key);
    void StepAngle();
    void StepFov();
    void StepLookAt();
    void Resolve(CineKey* key);
    void RunAction(const CineEvent& action);
    void GroupTrigger(const CineEvent& action);
    void PlaySound(const CineEvent& action, uint32_t flags, uint32_t file, uint32_t volume,
                   bool atCharacter, bool atPosition, bool attach);
    const CineCharacter* FindCharacter(uint32_t token) const;
    // The agent of a character token whose view is alive (0: none).
    uint32_t LiveAgent(uint32_t token) const;
    const char16_t* CharacterName(uint32_t token) const;
    void Camera(CinematicCamera* camera);

    float m_heightOffset = 0;
    CineAngle m_cameraAngle = {1, 0, 0, 0};
    CineAngle m_savedAngle = {1, 0, 0, 0};
    float m_cameraFov = CINE_FOV_DEFAULT;
    float m_savedFov = CINE_FOV_DEFAULT;
    float m_lookAt[3] = {};
    float m_lookAtStart[3] = {};
    float m_time = 0;
    TArray<CineCharacter> m_characters{16};
    CineKey m_eventAngle = {};
    CineKey m_eventFov = {};
    CineKey m_eventLookAt = {};
    bool m_hasAngle = false;
    bool m_hasFov = false;
    bool m_hasLookAt = false;
    TCineQueue<CineKey> m_angleKeys;
    TCineQueue<CineKey> m_fovKeys;
    TCineQueue<CineKey> m_lookAtKeys;
    TCineQueue<CineEvent> m_actions;
    TArray<HSound> m_attached{16};
    TArray<HSound> m_sounds{16};
    float m_savedVolume[SND_NUM_TYPES] = {};
    TArray<char16_t> m_nextLine{64};
    uint32_t m_scheduled = 0;
    uint32_t m_frameSteps = 0;  // group events looked at by this frame's actions
    bool m_capLogged = false;
    bool m_frameCapLogged = false;
    bool m_characterCapLogged = false;
    bool m_distanceLogged = false;
};

// The download layer's pause switch (unset: nothing).
void CineSetDownloadsPaused(bool paused);
// The script's sound-script callback (the next line).
void CineSoundCallback(uint32_t key, void* param);
