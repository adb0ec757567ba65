// The sound system. See Engine/Sound/Snd.h.
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvelope.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndVoiceSort.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// The object behind an HSound: points at its sound until the sound ends.
class CSoundHandle final : public CHandleObject {
public:
    // Handle objects live in s_handlePool. The two operators must stay a pair, because a block
    // taken from the pool has to go back to it.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
    ~CSoundHandle() override;
    // Cleared by DestroySound and SndDetach, so a handle may outlive its sound. Functions that
    // find null here treat the sound as ended.
    CSoundImp* sound = nullptr;
};

// A script sound's children, which it plays as sounds of their own.
class CScriptChildren final : public ISndScriptHost {
public:
    // Close empties the list before it closes anything, so running it again after an earlier Close
    // does nothing more.
    ~CScriptChildren() {
        Close();
    }
    void PlayChild(const std::u16string& path, const SndInfo& info,
                   const SndEnvelopes& envelopes) override;
    void PlayMusic(const std::u16string& path, const SndInfo& info, const SndEnvelopes& envelopes,
                   int32_t a, int32_t b, int32_t c) override;
    // Also tidies up: ended children are closed and dropped here, which is why PlayChild calls it
    // before checking its bound.
    bool ChildrenPlaying() override;
    bool MusicPlaying() override;
    void StopAllMusic(uint32_t fadeMs) override;
    void RampEnvironmentMix(float mix, uint32_t ms) override;
    void Stop(uint32_t fadeMs);
    void Close();
    void CloseMusic();
    void SetPosition(const Coord3f* position);
    void SetVolume(float volume);
    float GetLevel();

    // One open handle for each child, owned by this object until ChildrenPlaying or Close closes
    // it. PlayChild keeps the length at or below SND_SCRIPT_MAX_CHILDREN.
    std::vector<HSound> handles;
    HMusic music = nullptr;  // the script's latest music request
    // Keeps the "children full" message to one per script sound, however often the script tries
    // again.
    bool fullLogged = false;
};

namespace {

// A sound variable. Records are built in s_keyValuePool with placement new, so FreeVariables has
// to unlink, destroy and free them by hand.
struct KeyValue : THashKeyVal<uint32_t> {
    THashLink<KeyValue> link;
    int32_t value = 0;
};

// One callback per key: registering a key again overwrites proc and param in the same record.
struct CallbackRecord : THashKeyVal<uint32_t> {
    THashLink<CallbackRecord> link;
    SndEventProc proc = nullptr;
    void* param = nullptr;
};

// A gain moving in a straight line from start to target between two clock times. StepRamp works
// out value and result; the volume code reads only result, so a changed field has no effect until
// the next step.
struct SndTypeRamp {
    float scale;
    float start;
    float target;
    uint32_t startTime;
    uint32_t endTime;
    // scale x value in hundredths of a decibel, kept so that SndCalcVolume can simply add it.
    int32_t result;
    // While set, SndUpdate steps the ramp and resends the volumes of its type; the step that finds
    // the end time passed clears it.
    uint32_t active;
    float value;  // where the ramp stands, before the scale
};

constexpr SndQualityRow QUALITY[SND_QUALITY_ROWS] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.9702957f}, {8, 60, 150, 50, 6, 900.0f, 0.9743701f},
    {10, 40, 100, 0, 8, 576.0f, 0.9781476f},   {12, 30, 50, 0, 10, 324.0f, 0.9816272f},
    {14, 20, 25, 0, 12, 144.0f, 0.9848077f},
};
// Voices by quality row. Row 0 also serves voice mode 1 at any quality, and in mode 0 the row caps
// what the hardware offers.
constexpr uint32_t SOFTWARE_VOICES[SND_QUALITY_ROWS] = {28, 36, 44, 60, 92};
// With hardware 3D on, a device with at least this many 2D channels gets voice mode 0, one with
// fewer gets mode 1.
constexpr uint32_t HARDWARE_2D_CHANNELS = 28;
constexpr float DEFAULT_TYPE_VOLUME = 0.8f;

// The current device. The decode thread reads it (through SndGetDevice)
// while the main thread switches devices, so it is published atomically.
class CCurrentDevice {
public:
    explicit CCurrentDevice(CSoundDevice* device) : m_device(device) {}
    // The release store pairs with the acquire loads below: a thread that sees the new pointer
    // also sees what Init wrote, provided the device is assigned after its Init, as OpenDevice
    // does.
    CCurrentDevice& operator=(CSoundDevice* device) {
        m_device.store(device, std::memory_order_release);
        return *this;
    }
    // Each use loads the pointer afresh, so two calls through it on another thread may reach two
    // different devices. Such code should load once and keep the pointer.
    CSoundDevice* operator->() const {
        return m_device.load(std::memory_order_acquire);
    }
    operator CSoundDevice*() const {
        return m_device.load(std::memory_order_acquire);
    }

private:
    std::atomic<CSoundDevice*> m_device;
};

// Starts as the no-sound device and returns to it whenever a device closes, so calls through it
// need no null check.
CCurrentDevice s_device{SndDeviceNoSound()};
uint32_t s_pref = SND_PREF_DEFAULT;
// Hundredths of a decibel. -193 stands for a linear volume of about 0.8, since 2000 x log10(0.8)
// is -193.8.
int32_t s_volume[SND_NUM_TYPES] = {-193, -193, -193, -193, -193};
// The ramps stand at full gain: value 1 and result 0, which adds nothing to a volume.
SndTypeRamp s_ramp[SND_NUM_TYPES] = {
    {1, 1, 1, 0, 0, 0, 0, 1}, {1, 1, 1, 0, 0, 0, 0, 1}, {1, 1, 1, 0, 0, 0, 0, 1},
    {1, 1, 1, 0, 0, 0, 0, 1}, {1, 1, 1, 0, 0, 0, 0, 1},
};
uint32_t s_focus = 1;
uint32_t s_globalFocus = 0;
uint32_t s_hardware3d = 0;
uint32_t s_openAL = 0;
uint32_t s_forceStereo = 0;
// Whether environment effects are on. EvaluateVoiceMode overwrites it in software mode, where it
// follows the OpenAL preference.
uint32_t s_environment = 0;
// Must name the same row as s_quality, which is a copy of it. SndSetQuality changes both together.
uint32_t s_qualityIndex = 2;
// 0 is hardware 3D with enough 2D channels, 1 is hardware 3D with fewer, 2 is software mixing.
// EvaluateVoiceMode derives it from the option and the open device.
uint32_t s_voiceMode = 2;
uint32_t s_voiceBudget = 32;
SndQualityRow s_quality = QUALITY[2];
Coord3f s_listenerPos = {0, 0, 0};
Coord3f s_listenerFacing = {0, 1, 0};
// Set when something that affects positioned sounds changed: a sound moved, a 3D sound started,
// the distance parameters were set. SndUpdate clears it after allocating voices.
uint32_t s_dirty3d = 0;
// Set by every SndSetListener call that reaches this module, even one under the move threshold. It
// records that a listener was given, not that it moved far.
uint32_t s_listenerMoved = 0;
// The squared reach of a sound without a distance of its own, so that InAudibleRange needs no
// square root.
float s_maxDistanceSq = 0;
// 1 when the voices are mostly free, falling toward 0 as sounds fill the budget.
// SndCategoryRecomputeLimits receives it on each update.
float s_loadFactor = 1.0f;
// The millisecond clock, read at the start of an update and by calls that create, stop or ramp
// between updates. It wraps, so times are compared by subtraction, not with a plain less-than.
uint32_t s_now = 0;
// Time since the previous update, cut to SND_MAX_FRAME_MS so that a long stall does not make the
// gains and the load factor jump.
uint32_t s_frameMs = 0;
uint32_t s_prevUpdate = 0;
bool s_updatedOnce = false;
uint32_t s_last3dUpdate = 0;
uint32_t s_lastRampStep = 0;
void* s_window = nullptr;
CRandom s_random(1);

// Objects in these pools are constructed in place, so a destructor has to run before a block is
// given back.
CBlockAlloc s_keyValuePool;
CBlockAlloc s_callbackPool;
CBlockAlloc s_soundPool;
CBlockAlloc s_handlePool;
THash<KeyValue> s_vars{&KeyValue::link};
uint32_t s_varCount = 0;
bool s_varsFullLogged = false;
THash<CallbackRecord> s_callbacks{&CallbackRecord::link};
// Every sound from CreateSound until DestroySound, in order of creation. It includes sounds still
// loading, virtual ones and script sounds.
TList<CSoundImp> s_live{&CSoundImp::liveLink};
// Started sounds that do not loop. CompletionCheck uses it as a ring to find the ones that ended.
TList<CSoundImp> s_checkSnd{&CSoundImp::checkLink};
// Positioned loops, with or without a voice. AllocateVoices shares out the voices among them.
TList<CSoundImp> s_loops{&CSoundImp::loopLink};
// Sounds with a running envelope or a level meter. StepEnvelopes unlinks those that have neither
// left.
TList<CSoundImp> s_envelopeSnd{&CSoundImp::envelopeLink};
// Script sounds that named a listener preset, in order of arrival.
TList<CSoundImp> s_environmentSnd{&CSoundImp::environmentLink};
// The listener record last chosen. It is updated even while effects are off, when it is not sent
// to the device.
SndEnvironment s_currentEnvironment = SndEnvironmentDefault();
// A ceiling shared by the occlusion levels of all sounds. Scripts move it through
// RampEnvironmentMix, and the latest request wins.
SndTypeRamp s_mixRamp = {1, 1, 1, 0, 0, 0, 0, 1};
uint32_t s_occlusionTests = 0;  // line tests made in this update
// Null until SndSetSightTest supplies one. Without it no sound is tested against the map, and
// gains move to 1.
SndSightTestFn s_sightTest = nullptr;
// Live sounds, the least valuable at the top.
TPriQ<CSoundImp, int32_t, std::greater<int32_t>> s_priority{&CSoundImp::priority};
std::vector<SndVoiceCandidate> s_candidates;  // reused by every voice allocation
// Script sounds by wake time, the earliest at the top.
TPriQ<CSoundImp, uint32_t, PriQTimeBefore> s_schedule{&CSoundImp::schedule};
// The script sound whose script runs now: destroying it (a callback of the
// script stopping it) waits until its run returns.
CSoundImp* s_running = nullptr;
// Set when DestroySound is asked to end s_running. RunScripts reads it after the run and finishes
// the job.
bool s_runningStopped = false;

uint32_t s_streams = 0;  // streaming sounds holding their ring
// When set, many of the public functions hand the call to this table and leave the state here
// untouched. A missing entry makes such a call do nothing or return a neutral value.
const SndServices* s_services = nullptr;
void (*s_trace)(const char*) = nullptr;

void Trace(const char* step) {
    if (s_trace)
        s_trace(step);
}

uint32_t TypeOf(uint32_t flags) {
    return flags & SND_FLAG_TYPE_MASK;
}

float Clamp01(float value) {
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;  // NaN: 0
}

// Only the no-sound device fails this test. The mute device passes, so sounds on it are created
// and run their course.
bool IsRealDevice() {
    return s_device != SndDeviceNoSound();
}

// --- Sounds -----------------------------------------------------------------

// Larger is evicted first.
int32_t PriorityOf(uint32_t flags) {
    // The order of the tests decides. Looping outranks the type, so a looping effect gets -7 while
    // a one-shot effect gets -2. The priority flag matters only for types not named in the switch.
    if (flags & SND_FLAG_LOOPING)
        return -7;
    switch (TypeOf(flags)) {
        case SND_TYPE_DIALOG:
            return -6;
        case SND_TYPE_MUSIC:
            return -5;
        case SND_TYPE_UI:
            return -4;
        default:
            break;
    }
    if (flags & SND_FLAG_PRIORITY)
        return -3;
    return TypeOf(flags) == SND_TYPE_EFFECT ? -2 : -1;
}

// A sound of a larger class survives one of a smaller.
uint32_t EvictionClassOf(uint32_t flags) {
    // Turns -1..-7 into 0..6, so that a larger number means harder to evict: dialog at -6 becomes
    // class 5, a plain effect at -2 becomes class 1.
    return uint32_t(-1 - PriorityOf(flags));
}

// info.volume remembers the last result, and an unchanged volume costs no device call. A sound
// without a buffer only records the value, which StartSound receives later in the info.
void SendVolume(CSoundImp* sound) {
    const int32_t volume = SndCalcVolume(&sound->info);
    if (volume == sound->info.volume)
        return;
    sound->info.volume = volume;
    if (sound->buffer)
        s_device->SetSoundVolume(sound->buffer, volume);
}

void ReleaseBuffer(CSoundImp* sound) {
    if (sound->buffer) {
        s_device->ReleaseSound(sound->buffer);
        sound->buffer = nullptr;
    }
}

// Ends a sound in a fixed order: cut the handle, close the children, settle the stream with its
// source, leave the source, release the buffer, give back the category's count. The pointer is
// dead afterwards, except for the running script's sound, which RunScripts destroys in a second
// call.
void DestroySound(CSoundImp* sound) {
    // Done first, so that whoever holds the handle sees an ended sound and closing the handle
    // later cannot reach freed memory.
    if (sound->handle) {
        sound->handle->sound = nullptr;
        sound->handle = nullptr;
    }
    // The script's own context is still on the call stack, so it cannot be freed yet. Leaving the
    // live list here also lets loops that empty that list come to an end.
    if (sound == s_running) {
        s_runningStopped = true;
        sound->liveLink.Unlink();  // gone for every walk of the live sounds
        return;
    }
    // Closing the children's handles destroys looping and held children; started one-shots are
    // only detached and play to their end.
    if (sound->children)
        sound->children->Close();
    sound->environmentLink.Unlink();
    if (sound->streamCounted) {  // its ring may be fading out on its own by now
        sound->source->ReleaseBufferBytes(sound->streamBytes);
        // Matches the increment in PollStream. streamCounted tells whether that happened, so a
        // stream that never became ready is not subtracted.
        --s_streams;
    }
    if (sound->stream)
        sound->source->CloseStream(sound->stream);
    // After the stream calls above, which still need the source to know this sound.
    if (sound->source)
        sound->source->RemoveSound(sound);
    ReleaseBuffer(sound);
    // Only sounds that PlaySound counted carry this flag. One that never started, or a positioned
    // loop, must not lower the category's number.
    if (sound->info.flags & SND_FLAG_COUNTED) {
        ASSERT_TEXT(sound->category->GetNumPlaying(), "m_category->GetNumPlaying()");
        sound->category->DecPlaying();
    }
    // The links and the queue node leave their lists as they are destroyed.
    sound->~CSoundImp();
    s_soundPool.Free(sound);
}

void DestroyAllSounds() {
    // Takes the head afresh each time instead of keeping a next pointer, because destroying a
    // script sound can destroy some of its children further down the list.
    while (CSoundImp* sound = s_live.Head())
        DestroySound(sound);
}

// Takes the voice from a sound but keeps the sound alive. It leaves the eviction queue, and
// AllocateVoices may give it a voice again later.
void MakeVirtual(CSoundImp* sound) {
    sound->isVirtual = 1;
    // A loop fresh from PlaySound is not in the queue yet, so the removal has to be conditional.
    if (sound->priority.IsLinked())
        s_priority.Remove(sound);
    if (!sound->stream) {
        ReleaseBuffer(sound);  // a stream keeps its ring
        sound->onDevice = false;
    }
}

// Sounds that are virtual, run a script or still load have no device voice to ask, so they count
// as alive.
bool IsAlive(CSoundImp* sound) {
    if (sound->isVirtual || sound->context || sound->loading)
        return true;
    return sound->buffer && s_device->IsSoundPlaying(sound->buffer);
}

// Walks the one-shots from the oldest: the dead ones go, the first alive
// moves to the end and the walk stops.
void CompletionCheck() {
    // At most one living sound is examined per update. With the list dead, alive, dead, the first
    // is destroyed, the second moves to the tail and the walk stops; the third is at the head for
    // the next update.
    while (CSoundImp* sound = s_checkSnd.Head()) {
        // A repeating sound ends by the clock, not by the device. The unsigned difference stays
        // right when the millisecond counter wraps.
        const bool alive = (sound->info.flags & SND_FLAG_REPEAT)
                               ? s_now - sound->startTime < sound->info.repeatTime
                               : IsAlive(sound);
        if (alive) {
            s_checkSnd.LinkTail(sound);
            return;
        }
        DestroySound(sound);
    }
}

bool InAudibleRange(const SndInfo& info, float* distanceSq) {
    const float dx = info.position.x - s_listenerPos.x;
    const float dy = info.position.y - s_listenerPos.y;
    const float dz = info.position.z - s_listenerPos.z;
    *distanceSq = dx * dx + dy * dy + dz * dz;
    // Both sides are squared, so the sound's own distance is squared too: a distance of 2
    // multiplies the limit by 4 and doubles the reach.
    float limit = s_maxDistanceSq;
    if ((info.flags & SND_FLAG_DISTANCE) && info.distance != 0)
        limit *= info.distance * info.distance;
    return *distanceSq < limit;  // NaN: out of range
}

void UpdateSoundEnvironment(CSoundImp* sound);

// Plays a sound whose data is there; false when it cannot start (the
// caller destroys it).
bool PlaySound(CSoundImp* sound) {
    ASSERT_TEXT(sound->category, "m_category");
    sound->loading = false;
    // The clocks start when the sound plays, not when it was created, so loading time does not use
    // up an envelope or a repeat time.
    sound->startTime = sound->lastEnvelopeTime = sound->lastFilterTime = s_now;
    SndInfo& info = sound->info;
    // A stream got its format from PollStream together with its ring.
    if (!sound->stream)
        sound->format = sound->source->GetFormat();
    if ((info.flags & (SND_FLAG_3D | SND_FLAG_MOVING)) && sound->format.channels > 1)
        info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVING);  // many channels cannot be positioned
    // Positioned loops take no voice here and skip the checks below. They are not counted in the
    // category either, since AllocateVoices applies the category limit to them itself.
    if ((info.flags & SND_FLAG_3D) && (info.flags & SND_FLAG_LOOPING)) {
        s_loops.LinkTail(sound);
        MakeVirtual(sound);  // the voice allocation gives it a voice
        s_dirty3d = 1;
        return true;
    }
    float distanceSq = 0;
    // A positioned one-shot out of reach is dropped for good rather than kept virtual. Streams are
    // exempt from the test.
    if ((info.flags & SND_FLAG_3D) && !(info.flags & SND_FLAG_STREAMING) &&
        !InAudibleRange(info, &distanceSq))
        return false;
    if (s_priority.Count() >= SND_MAX_LIVE_SOUNDS) {
        CSoundImp* least = s_priority.Top();
        // A newcomer needs a strictly larger class than the least valuable sound. A UI sound
        // (class 3) pushes out an effect (class 1), but an effect does not push out another
        // effect.
        if (EvictionClassOf(least->info.flags) >= EvictionClassOf(info.flags))
            return false;
        DestroySound(least);
    }
    if (sound->category->GetNumPlaying() >= sound->category->GetMaxSounds())
        return false;
    // A stream already holds its ring as its buffer; other sounds need a device buffer of their
    // own from the shared source.
    if (!sound->stream) {
        ASSERT_TEXT(!sound->buffer, "!m_buffer");
        sound->buffer = sound->source->DuplicateBuffer();
    }
    if (!sound->buffer)
        return false;
    // Flag and count change together, and DestroySound relies on the flag to undo the count
    // exactly once.
    info.flags |= SND_FLAG_COUNTED;
    sound->category->IncPlaying();
    s_priority.Insert(sound);
    // Loops do not end by themselves, so the completion walk need not look at them.
    if (!(info.flags & SND_FLAG_LOOPING))
        s_checkSnd.LinkTail(sound);
    // Computed afresh because options may have changed while the sound loaded. It reaches the
    // device inside the info given to StartSound.
    info.volume = SndCalcVolume(&info);
    if (info.flags & SND_FLAG_3D)
        s_dirty3d = 1;
    sound->onDevice = true;
    s_device->StartSound(&info, &sound->format, sound->buffer);
    // Sent right after the start, so that reverb and occlusion apply from the beginning instead of
    // from the next pass over the live sounds.
    if (info.flags & SND_FLAG_3D)
        UpdateSoundEnvironment(sound);
    return true;
}

// A streaming source's sound runs a stream of its own: true once it is
// ready (with a ring, or without one, which fails the play).
bool PollStream(CSoundImp* sound) {
    // The first call opens the stream and reports "not ready"; later calls poll it. Callers must
    // therefore call again until it returns true, and then check for a buffer.
    if (!sound->stream) {
        ASSERT_TEXT(!(sound->info.flags & SND_FLAG_STREAMING),
                    "!(m_info.flags & SND_FLAG_STREAMING)");
        sound->info.flags |= SND_FLAG_STREAMING;
        sound->stream = sound->source->StartStream(sound->info.flags);
        if (!sound->stream) {
            // True without a buffer makes SndSoundStartFromSource destroy the sound, so a stream
            // that cannot open does not wait forever.
            sound->source->MarkInvalid();
            return true;
        }
        return false;
    }
    HSndDeviceSound buffer = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    if (!sound->source->PollStream(sound->stream, &buffer, &bytes, &format))
        return false;
    if (!buffer) {
        sound->source->MarkInvalid();
        return true;
    }
    sound->buffer = buffer;
    sound->format = format;
    // The byte count is kept so that DestroySound can return exactly what is added to the source
    // here.
    sound->streamBytes = bytes;
    sound->streamCounted = true;
    sound->source->AddBufferBytes(bytes);
    ++s_streams;
    return true;
}

// Nearest first within each category, up to the category's limit.
void AllocateVoices() {
    // Works in two passes: first gather the loops within reach and silence the rest, then walk the
    // sorted candidates one category at a time and hand out voices up to its limit.
    s_candidates.clear();
    for (CSoundImp* sound = s_loops.Head(); sound; sound = sound->loopLink.Next()) {
        float distanceSq = 0;
        if (InAudibleRange(sound->info, &distanceSq)) {
            sound->nearestSq = distanceSq;
            s_candidates.push_back({sound->info.category, distanceSq, sound});
        } else if (!sound->isVirtual) {
            MakeVirtual(sound);
        }
    }
    // The walk below needs equal categories side by side with the nearest first; otherwise one
    // category would be split into several runs, each with a full limit.
    SndSortCandidates(s_candidates.data(), uint32_t(s_candidates.size()));
    size_t run = 0;
    while (run < s_candidates.size()) {
        const uint32_t id = s_candidates[run].category;
        // Candidates of a run share the category number, so the first one's limit holds for the
        // whole run.
        const uint32_t limit =
            static_cast<CSoundImp*>(s_candidates[run].sound)->category->GetMaxSounds();
        uint32_t given = 0;
        for (; run < s_candidates.size() && s_candidates[run].category == id; ++run) {
            auto* sound = static_cast<CSoundImp*>(s_candidates[run].sound);
            // With a limit of 2 and squared distances 100, 400 and 900, the first two get voices
            // and the third goes virtual. A candidate counts even when it gets no buffer below.
            if (given++ >= limit) {
                if (!sound->isVirtual)
                    MakeVirtual(sound);
                continue;
            }
            // Back in the queue, the loop counts toward the voice load again and can be evicted by
            // a more valuable sound.
            if (sound->isVirtual) {
                sound->isVirtual = 0;
                s_priority.Insert(sound);
            }
            // A loop that already plays is left alone; starting it again at every allocation would
            // restart it.
            if (sound->buffer && sound->onDevice) {
                s_device->IsSoundPlaying(sound->buffer);
                continue;
            }
            // A stream keeps its ring while virtual; it may never have started.
            if (!sound->buffer)
                sound->buffer = sound->source->DuplicateBuffer();
            // Without a buffer the loop stays non-virtual but silent, and the next allocation
            // tries again.
            if (!sound->buffer)
                continue;
            sound->onDevice = true;
            sound->info.volume = SndCalcVolume(&sound->info);
            s_dirty3d = 1;
            s_device->StartSound(&sound->info, &sound->format, sound->buffer);
            UpdateSoundEnvironment(sound);
        }
    }
}

// Ends the fades of stopped sounds and the streams nobody polls, before
// the device closes or changes.
void FlushDecoder() {
    // There may be no decoder, in which case there are no fades to end.
    if (ISndDecoder* decoder = SndGetDecoder())
        decoder->Flush();
}

// The sound's device sound fades out through the decoder, which holds a
// reference of its own; the sound is destroyed.
void FadeAndDestroy(CSoundImp* sound, uint32_t fadeMs) {
    ISndDecoder* decoder = SndGetDecoder();
    // The fade has to be handed over before DestroySound releases the sound's own hold on the
    // buffer. A fade time of 0, a sound without a voice or a missing decoder ends the sound at
    // once.
    if (fadeMs && sound->buffer && !sound->isVirtual && decoder)
        decoder->Fade(sound->buffer, fadeMs, sound->info.volume);
    DestroySound(sound);
}

constexpr uint32_t ENVELOPE_FLAGS =
    SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_PAN_ENVELOPE;
// The sounds that join the envelope list: envelopes and level meters.
constexpr uint32_t STEPPED_FLAGS = ENVELOPE_FLAGS | SND_FLAG_FILTER;

void StepEnvelopes() {
    CSoundImp* next = nullptr;
    for (CSoundImp* sound = s_envelopeSnd.Head(); sound; sound = next) {
        // Read before the step, which may unlink the sound from this list.
        next = sound->envelopeLink.Next();
        // Each sound is paced by its own clock. While it has no buffer that clock is not moved, so
        // when a voice returns the envelope advances by the whole time missed and is where it
        // would have been.
        if (s_now - sound->lastEnvelopeTime < s_quality.stepMs || !sound->buffer)
            continue;
        const uint32_t elapsed = s_now - sound->lastEnvelopeTime;
        sound->lastEnvelopeTime = s_now;
        SndInfo& info = sound->info;
        SndEnvelopes& envelopes = sound->envelopes;
        if (info.flags & SND_FLAG_VOLUME_ENVELOPE) {
            // The envelope's value goes in as an offset, so it adds to the base, type and category
            // volumes. When the envelope is done only the flag goes; the last offset stays in
            // force.
            info.volumeOffset = envelopes.volume.Advance(elapsed);
            SendVolume(sound);
            if (envelopes.volume.IsDone())
                info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
        }
        if (info.flags & SND_FLAG_FREQUENCY_ENVELOPE) {
            // The envelope gives a ratio of the recorded rate: 0.5 on a 44100 Hz sound sets 22050
            // Hz.
            const float ratio = envelopes.frequency.Advance(elapsed);
            if (ratio != info.frequency) {
                info.frequency = ratio;
                s_device->SetSoundFrequency(sound->buffer,
                                            uint32_t(ratio * float(sound->format.samplesPerSec)));
            }
            if (envelopes.frequency.IsDone())
                info.flags &= ~SND_FLAG_FREQUENCY_ENVELOPE;
        }
        if (info.flags & SND_FLAG_PAN_ENVELOPE) {
            const float pan = envelopes.pan.Advance(elapsed);
            if (pan != info.pan) {
                info.pan = pan;
                s_device->SetSoundPan(sound->buffer, pan);
            }
            if (envelopes.pan.IsDone())
                info.flags &= ~SND_FLAG_PAN_ENVELOPE;
        }
        if ((info.flags & SND_FLAG_FILTER) && IsAlive(sound)) {
            // The level meter has a clock of its own, as it is skipped while the sound is not
            // alive. The step is at least 1 ms, so FilterStep does not receive zero.
            const uint32_t since = s_now - sound->lastFilterTime;
            sound->lastFilterTime = s_now;
            sound->source->FilterStep(since ? since : 1);
        }
        // Once the last envelope is done the sound leaves the list. The filter flag is not cleared
        // here, so a metered sound stays until it is destroyed.
        if (!(info.flags & STEPPED_FLAGS))
            sound->envelopeLink.Unlink();
    }
}

// A new sound of the description; envelopes, when given, are taken for the
// flags that name them (an empty one drops its flag).
CSoundImp* CreateSound(CSndCacheImp* source, CSoundHandle* handle, const SndInfo& info,
                       const SndEnvelopes* envelopes) {
    // Builds the sound and links it to its source, but does not start it: the source's Advance
    // does that once the data is there.
    auto* sound = new (s_soundPool.Alloc(sizeof(CSoundImp), "CSoundImp")) CSoundImp;
    sound->info = info;
    s_live.LinkTail(sound);
    // Linked both ways; DestroySound, SndDetach and the handle's destructor each have to clear the
    // other side.
    if (handle) {
        handle->sound = sound;
        sound->handle = handle;
    }
    SndInfo& own = sound->info;
    // Gives the sound a category in any case, because PlaySound, the volume and the type below
    // depend on one.
    if (!(own.flags & SND_FLAG_HAS_CATEGORY)) {
        own.category = SND_CATEGORY_DEFAULT;
        own.flags |= SND_FLAG_HAS_CATEGORY;
    }
    // A leftover offset in a reused description would shift the volume, so it counts only when the
    // caller asks for it.
    if (!(own.flags & SND_FLAG_KEEP_OFFSET))
        own.volumeOffset = 0;
    if (envelopes)
        sound->envelopes = *envelopes;
    // StepEnvelopes trusts the flags alone, so an envelope without content must not keep its flag.
    if (sound->envelopes.volume.IsEmpty())
        own.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    if (sound->envelopes.frequency.IsEmpty())
        own.flags &= ~SND_FLAG_FREQUENCY_ENVELOPE;
    if (sound->envelopes.pan.IsEmpty())
        own.flags &= ~SND_FLAG_PAN_ENVELOPE;
    source->AddSound(sound);
    if (own.flags & STEPPED_FLAGS) {
        s_envelopeSnd.LinkTail(sound);
        // Advancing by 0 reads the starting values, so the sound begins at the start of its
        // envelopes rather than jumping there at the first step.
        if (own.flags & SND_FLAG_FREQUENCY_ENVELOPE)
            own.frequency = sound->envelopes.frequency.Advance(0);
        if (own.flags & SND_FLAG_PAN_ENVELOPE)
            own.pan = sound->envelopes.pan.Advance(0);
        if (own.flags & SND_FLAG_VOLUME_ENVELOPE)
            own.volumeOffset = sound->envelopes.volume.Advance(0);
    }
    sound->category = SndCategoryFind(own.category);
    // Must come before the volume and the priority, since both read the type. A type given by the
    // caller wins over the category's.
    if (!TypeOf(own.flags))
        own.flags |= sound->category->GetSoundType();
    own.volume = SndCalcVolume(&own);
    // Fixed here for the sound's whole life; it orders the eviction queue once PlaySound inserts
    // the sound.
    sound->priority.m_priority = PriorityOf(own.flags);
    return sound;
}

// Makes the sound a script sound running its source's script from the
// next update on. Script sounds hold no voice, so the live-sound cap does
// not bound them: their own cap keeps a script that plays itself from
// multiplying without end. False when refused.
bool AttachScript(CSoundImp* sound) {
    ASSERT_TEXT(!sound->buffer, "!m_buffer");
    ASSERT_TEXT(!sound->context, "!m_context");
    // Counts all scheduled script sounds, the running one included. A refused sound is destroyed
    // by SndSoundStartFromSource.
    if (s_schedule.Count() >= SND_MAX_LIVE_SOUNDS)
        return false;
    sound->loading = false;
    // The context keeps a pointer to this host, so the host has to exist first.
    sound->children = std::make_unique<CScriptChildren>();
    sound->context = std::make_unique<SndScriptContext>(sound->source->GetScript(),
                                                        sound->children.get(), sound->info.flags,
                                                        sound->info.position, sound->info.distance);
    // Variables set while the file loaded are handed over before the first run, so the script sees
    // them from its first step.
    for (uint32_t i = 0; i < sound->pendingVarCount; ++i)
        sound->context->SetVar(sound->pendingKeys[i], sound->pendingValues[i]);
    sound->pendingVarCount = 0;
    // Due now, so the pass of RunScripts under way, or else the next one, picks it up.
    sound->schedule.m_priority = s_now;
    s_schedule.Insert(sound);
    return true;
}

// Runs every script sound that is due; a finished script ends its sound.
void RunScripts() {
    while (CSoundImp* sound = s_schedule.Top()) {
        // The signed difference keeps the order right across the wrap of the clock: a wake time of
        // 5 seen at 0xFFFFFFF0 is 21 ms ahead, not long past.
        if (int32_t(sound->schedule.m_priority - s_now) > 0)
            return;
        // It stays in the queue while it runs, so the cap counts it.
        s_running = sound;
        s_runningStopped = false;
        // Returns the milliseconds until the next wake; 0 means the script is finished. Callbacks
        // during the run may create, stop or destroy other sounds, and may ask for this one to be
        // stopped.
        const uint32_t delay = sound->context->Run();
        s_running = nullptr;
        // The first event puts the sound in the environment list. Later events leave it in place,
        // so its rank among the four blended sounds does not change.
        if (sound->context->TakeEvent() && !sound->environmentLink.IsLinked())
            s_environmentSnd.LinkTail(sound);
        // s_running is already null here, so DestroySound goes all the way through, even for a
        // sound it only marked during the run.
        if (!delay || s_runningStopped) {
            DestroySound(sound);
            continue;
        }
        // The delay is not zero, so the sound moves behind the present moment and the loop can
        // come to an end.
        s_schedule.SetPriority(sound, s_now + delay);
    }
}

// Turns a handle into its sound. A null or foreign handle trips the assertion; a valid handle
// gives null when its sound ended, was detached or could not be made.
CSoundImp* SoundOf(HSound handle) {
    ASSERT_TEXT(handle, "handle");
    auto* object = static_cast<CSoundHandle*>(HandleGetObject(HandleFrom(handle), SND_HANDLE_KEY));
    ASSERT_TEXT(object, "handle");
    return object->sound;
}

void RefreshType(uint32_t type) {
    for (CSoundImp* sound = s_live.Head(); sound; sound = sound->liveLink.Next())
        if (TypeOf(sound->info.flags) == type)
            SendVolume(sound);
    SndMusicRefreshVolume(type);
}

void RefreshAll() {
    for (CSoundImp* sound = s_live.Head(); sound; sound = sound->liveLink.Next())
        SendVolume(sound);
    SndMusicRefreshVolume(SND_TYPE_MUSIC);
}

// --- Ramps ------------------------------------------------------------------

void StartRampOn(SndTypeRamp& ramp, float target, uint32_t ms) {
    ramp.startTime = s_now;
    ramp.endTime = s_now + ms;
    // Starts from where the ramp stands, so a new target given halfway causes no jump. With ms of
    // 0 the next StepRamp goes straight to the target.
    ramp.start = ramp.value;
    ramp.target = target;
    ramp.active = 1;
}

void StartRamp(uint32_t type, float target, uint32_t ms) {
    StartRampOn(s_ramp[type], target, ms);
}

void StepRamp(SndTypeRamp& ramp) {
    const int32_t end = int32_t(ramp.endTime - s_now);
    // Going from 1.0 to 0.2 in 1000 ms, the step at 250 ms gives 1 + 0.25 x -0.8 = 0.8. A step
    // exactly at the end time still computes the target here and leaves the ramp active for one
    // more step.
    if (end >= 0 && ramp.startTime != ramp.endTime) {
        const uint32_t d = ramp.endTime - ramp.startTime;
        const float t = float(s_now - ramp.startTime) / float(d ? d : 1);
        ramp.value = Clamp01(ramp.start + t * (ramp.target - ramp.start));
    } else {
        ramp.value = ramp.target;
        ramp.active = 0;
    }
    // Recomputed at every step, so a new scale also shows once a step runs.
    ramp.result = SndLinearToHundredths(Clamp01(ramp.scale * ramp.value));
}

// --- Environments -----------------------------------------------------------

// The listener's record back to the default (with the option off, without
// room effects), sent to the device.
void SendEnvironment(uint32_t on) {
    // Also the way back from a blend: the record is reset first, so a later blend that differs
    // from it is noticed and sent.
    s_currentEnvironment = SndEnvironmentBase(on != 0);
    s_device->SetEnvironment(&s_currentEnvironment);
}

// The listener takes the blend of the first four environment sounds'
// presets; with none alive the last blend stays.
void UpdateListenerEnvironment() {
    // Without presets or environment sounds the current record stays, so the room does not fall
    // back to the default the moment a sound ends.
    if (!SndEnvironmentPresetCount() || !s_environmentSnd.Head())
        return;
    SndEnvironmentSource sources[SND_ENVIRONMENT_BLEND_MAX];
    uint32_t count = 0;
    // The list is in order of arrival, so a fifth environment sound has no effect until one before
    // it ends.
    for (CSoundImp* sound = s_environmentSnd.Head(); sound && count < SND_ENVIRONMENT_BLEND_MAX;
         sound = sound->environmentLink.Next()) {
        // Only script sounds join this list, so the context is there. The base volume is the
        // weight, without the type volume, ramps or envelopes.
        sources[count++] = {sound->context->GetEventValue(), sound->info.baseVolume};
    }
    SndEnvironment blend;
    if (!SndEnvironmentBlend(sources, count, &blend))
        return;
    // Bit for bit on purpose: the record has no padding (23 words), and any
    // change of a word, -0 or a NaN's bits included, is sent to the device.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (std::memcmp(&blend, &s_currentEnvironment, sizeof blend) == 0)
        return;
    s_currentEnvironment = blend;
    // With effects off the blend is remembered but not sent. Switching them on goes through
    // SendEnvironment, which resets the record, so the next blend is compared with what the device
    // really has.
    if (s_environment)
        s_device->SetEnvironment(&s_currentEnvironment);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, because the cast cuts toward zero
// after the shift.
int32_t Rounded(float value) {
    return int32_t(value < 0 ? value - 0.5f : value + 0.5f);
}

// A sound's reverb send from its category and its occlusion from the map,
// sent to the device. The gain is kept apart from the record: the record's
// occlusion is truncated to hundredths and capped by the mix ramp, and read
// back each update it would drift, or stay down after the ramp.
void UpdateSoundEnvironment(CSoundImp* sound) {
    SndSoundEnvironment& record = sound->environment;
    // With effects off the send goes to -10000, as low as the listener's own "RoomEffect" in that
    // case.
    const int32_t effects = s_environment ? sound->category->GetEffects() : -10000;
    record.room = record.roomHF = effects;

    // Noted before the test below changes it. Until a first test was made the gain is set
    // directly, so a sound starting behind a wall begins muffled instead of fading down.
    const bool hadTestTime = sound->tested;
    // Untested sounds come here at every call, tested ones only when their time has come.
    if (!sound->tested || int32_t(s_now - sound->nextTestMs) >= 0) {
        const Coord3f& at = sound->info.position;
        // Whole units in 64 bits: 50000 units squared is 2.5 billion, too much for a signed 32-bit
        // number.
        const int64_t lx = Rounded(s_listenerPos.x), ly = Rounded(s_listenerPos.y);
        const int64_t lz = Rounded(s_listenerPos.z) - SND_OCCLUSION_LISTENER_DROP;
        const int64_t dx = Rounded(at.x) - lx, dy = Rounded(at.y) - ly, dz = Rounded(at.z) - lz;
        const int64_t distanceSq = dx * dx + dy * dy + dz * dz;
        // Only positioned sounds stand somewhere on the map.
        const bool testable = s_sightTest && s_environment && (sound->info.flags & SND_FLAG_3D) &&
                              distanceSq > SND_OCCLUSION_MIN_DISTANCE_SQ &&
                              s_qualityIndex >= SND_OCCLUSION_MIN_QUALITY;
        if (!testable) {
            // The next test time is left alone, so a sound that becomes testable is looked at
            // again at once. A sound tested earlier glides back to full gain.
            sound->targetGain = 1.0f;
        } else if (s_occlusionTests < SND_OCCLUSION_MAX_TESTS || !sound->tested) {
            // The cap binds only repeated tests. A sound not tested yet gets its test even past
            // the cap, since its first gain is set from the result.
            ++s_occlusionTests;
            sound->tested = true;
            // The random part spreads the repeats, so sounds that started together do not all come
            // due in the same update.
            sound->nextTestMs = s_now + 1500 + s_random.GetRange(0, 500);
            const Coord3f from{float(lx), float(ly), float(lz)};
            const Coord3f to{float(Rounded(at.x)), float(Rounded(at.y)), float(Rounded(at.z))};
            float fraction = 1.0f;
            // A hit in the last quarter of the way, close to the sound itself, does not count as
            // occlusion.
            const bool occluded = s_sightTest(from, to, SND_OCCLUSION_SIGHT_KIND, &fraction) &&
                                  fraction < SND_OCCLUSION_HIT_FRACTION;
            sound->targetGain = SndOcclusionTargetGain(occluded, distanceSq);
        }
        // Past this update's tests the sound keeps its target and its turn.
    }
    // A step moves at most 0.5 per second, so a 50 ms frame changes the gain by no more than
    // 0.025.
    sound->gain = hadTestTime ? SndOcclusionStepGain(sound->gain, sound->targetGain,
                                                     float(s_frameMs) / 1000.0f)
                              : sound->targetGain;
    const int32_t converted = SndLinearToHundredths(Clamp01(sound->gain));
    // The lower of the two levels wins. With the mix ramp at 0.5 (about -602) an unoccluded sound
    // at 0 is held to -602, while one at -800 keeps its own level.
    record.occlusion = s_mixRamp.result < converted ? s_mixRamp.result : converted;
    SndSoundEnvironmentClamp(&record);
    s_device->SetSoundEnvironment(sound->buffer, &record);
}

void UpdateSoundEnvironments() {
    // Stepped before the walk so that all sounds of this update use the same ceiling.
    StepRamp(s_mixRamp);
    s_occlusionTests = 0;
    for (CSoundImp* sound = s_live.Head(); sound; sound = sound->liveLink.Next())
        if (sound->buffer && sound->onDevice && !sound->loading)
            UpdateSoundEnvironment(sound);
}

// --- Options ----------------------------------------------------------------

void EvaluateVoiceMode() {
    // Needs the device to be open already, because hardware mode is judged by its channel count.
    // In software mode effects follow the OpenAL preference; in hardware mode s_environment keeps
    // its value.
    if (s_hardware3d) {
        s_voiceMode = s_device->Get2dChannelCount() >= HARDWARE_2D_CHANNELS ? 0 : 1;
    } else {
        s_voiceMode = 2;
        s_environment = s_pref == SND_PREF_OPENAL;
    }
    SendEnvironment(s_environment);
}

void ComputeVoiceBudget() {
    switch (s_voiceMode) {
        case 0: {
            const uint32_t channels = s_device->Get3dChannelCount();
            // The smaller of hardware and table: at row 2 (44 voices) a device with 32 channels
            // gives 32, one with 64 gives 44.
            s_voiceBudget = channels < SOFTWARE_VOICES[s_qualityIndex]
                                ? channels
                                : SOFTWARE_VOICES[s_qualityIndex];
            break;
        }
        case 1:
            s_voiceBudget = SOFTWARE_VOICES[0];
            break;
        default:
            s_voiceBudget = SOFTWARE_VOICES[s_qualityIndex];
            break;
    }
}

// The device of a preference: the one asked for, then OpenAL; null when
// neither exists.
CSoundDevice* Choose(uint32_t pref) {
    // Preferences without a case of their own, the default one among them, lead to OpenAL.
    switch (pref) {
        case SND_PREF_MUTE:
            return SndDeviceMute();
        case SND_PREF_AUDIO_KIT:
            return SndDeviceAudioKit();
        case SND_PREF_DIRECT_SOUND:
            return SndDeviceDirectSound();
        default:
            return SndDeviceOpenAL();
    }
}

// Opens the preference's device, falling back to OpenAL for the audio kit
// and DirectSound.
bool OpenDevice(uint32_t pref) {
    CSoundDevice* device = Choose(pref);
    if (device) {
        // Set before Init on both attempts, so the device opens with the option already known.
        device->SetForceStereo(s_forceStereo);
        if (device->Init()) {
            // Published only after Init succeeded. When both attempts fail the current device
            // stays as it was.
            s_device = device;
            return true;
        }
    }
    // The remaining preferences have either tried OpenAL already or, as with mute, must not turn
    // into an audible device.
    if (pref != SND_PREF_AUDIO_KIT && pref != SND_PREF_DIRECT_SOUND)
        return false;
    device = SndDeviceOpenAL();
    if (!device)
        return false;
    device->SetForceStereo(s_forceStereo);
    if (!device->Init())
        return false;
    s_device = device;
    return true;
}

void StartDevice() {
    // The order matters: the mode comes from the open device, and the budget from the mode.
    EvaluateVoiceMode();
    ComputeVoiceBudget();
    // Gives a reach of 40 x 480 = 19200 units, so s_maxDistanceSq becomes 368640000.
    SndSetDistanceParams(1.5f, 0.3f, 40.0f, 480.0f);
    const Coord3f origin = {0, 0, 0};
    const Coord3f forward = {0, 1, 0};
    SndSetListener(&origin, &forward);
    // A reset, not a move: a listener left near the origin before a
    // re-initialisation must not stay where it was under the move threshold
    // (the new device's first listener update and voice choice would use it).
    s_listenerPos = origin;
    s_listenerFacing = forward;
    s_dirty3d = 1;
}

void Reinitialize() {
    // Script sounds live on and start their scripts again on the new device;
    // every other sound ends with the old device.
    for (CSoundImp* sound = s_live.Head(); sound; sound = sound->liveLink.Next()) {
        // A pass of its own: closing children can destroy other live sounds. The next link is read
        // only afterwards, from a sound that is still there.
        if (sound->context) {
            sound->children->Close();
            sound->context->Reset();
        }
    }
    for (CSoundImp *sound = s_live.Head(), *next = nullptr; sound; sound = next) {
        // The next pointer stays valid because the sounds destroyed here run no script, so they
        // have no children that could go with them.
        next = sound->liveLink.Next();
        if (!sound->context)
            DestroySound(sound);
    }
    // Music, cached data and pending fades all hold device sounds, so they go before the device
    // shuts down.
    SndMusicDestroyAll();
    SndCacheDropForReinit();
    FlushDecoder();
    s_device->ClearDeviceLost();
    s_device->Shutdown();
    // Until a new device is open, calls reach the no-sound device and not the closed one.
    s_device = SndDeviceNoSound();
    // The mute device stays mute; the others choose again by the options.
    uint32_t pref = SND_PREF_AUDIO_KIT;
    if (s_pref == SND_PREF_MUTE)
        pref = SND_PREF_MUTE;
    else if (s_pref == SND_PREF_DIRECT_SOUND || s_voiceMode != 2)
        pref = SND_PREF_DIRECT_SOUND;
    else if (s_pref == SND_PREF_OPENAL)
        pref = SND_PREF_OPENAL;
    if (!OpenDevice(pref)) {
        LogMsg(LOG_ERROR, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    StartDevice();
}

void FreeVariables() {
    // Unlink, destructor, then free: the list must let go of a record before its memory returns to
    // the pool.
    while (KeyValue* record = s_vars.Head()) {
        record->link.Unlink();
        record->~KeyValue();
        s_keyValuePool.Free(record);
    }
    s_varCount = 0;
    s_varsFullLogged = false;
    while (CallbackRecord* record = s_callbacks.Head()) {
        record->link.Unlink();
        record->~CallbackRecord();
        s_callbackPool.Free(record);
    }
}

// The map being played (SndSetMapId).
uint32_t s_mapId = 0;

}  // namespace

// ---------------------------------------------------------------------------

void CScriptChildren::PlayChild(const std::u16string& path, const SndInfo& info,
                                const SndEnvelopes& envelopes) {
    // A script that plays loops in a loop would keep them all alive: past
    // the bound the new child is not played.
    ChildrenPlaying();  // drops the ended ones
    if (handles.size() >= SND_SCRIPT_MAX_CHILDREN) {
        if (!fullLogged)
            LogMsg(LOG_ERROR, "Sound script children full, new ones not played");
        fullLogged = true;
        return;
    }
    // A copy, because the description belongs to the script. The cleared flags make sure the child
    // gets a handle, without which it could not be tracked or stopped.
    SndInfo child = info;
    child.flags &= ~(SND_FLAG_NO_HANDLE | SND_FLAG_DETACHED);
    if (HSound sound = SndCreate(path.c_str(), &child, &envelopes))
        handles.push_back(sound);
}

bool CScriptChildren::ChildrenPlaying() {
    // An ended child is replaced by the last one and the index stays, so the moved handle is
    // checked too. With A, B, C and A ended, C takes slot 0 and is looked at next. The order of
    // the children is not kept.
    for (size_t i = 0; i < handles.size();) {
        if (SndIsActive(handles[i])) {
            ++i;
            continue;
        }
        HandleClose(HandleFrom(handles[i]));
        handles[i] = handles.back();
        handles.pop_back();
    }
    return !handles.empty();
}

void CScriptChildren::PlayMusic(const std::u16string& path, const SndInfo& info,
                                const SndEnvelopes& envelopes, int32_t a, int32_t b, int32_t c) {
    CloseMusic();  // its music begins stopping, unless a new request does that
    SndInfo request = info;
    request.flags &= ~(SND_FLAG_NO_HANDLE | SND_FLAG_DETACHED);
    music = SndMusicCreate(path.c_str(), &request, &envelopes, a, b, c);
}

bool CScriptChildren::MusicPlaying() {
    if (music && !SndMusicIsPlaying(music))
        CloseMusic();
    return music != nullptr;
}

void CScriptChildren::CloseMusic() {
    if (music)
        HandleClose(HandleFrom(music));
    music = nullptr;
}

void CScriptChildren::StopAllMusic(uint32_t fadeMs) {
    // UINT32_MAX asks for a plain stop. Other values, 0 included, go to the fade.
    if (fadeMs == UINT32_MAX)
        SndMusicStopAll();
    else
        SndMusicFadeOutAll(fadeMs);
}

void CScriptChildren::Stop(uint32_t fadeMs) {
    // Stops all children, one-shots too, whereas Close alone would let those play on.
    for (HSound sound : handles)
        SndStop(sound, fadeMs);
    Close();
}

void CScriptChildren::SetPosition(const Coord3f* position) {
    // SndSetPosition ignores sounds without SND_FLAG_MOVING, so only moving children follow their
    // parent.
    for (HSound sound : handles)
        SndSetPosition(sound, position);
}

void CScriptChildren::SetVolume(float volume) {
    // Replaces the base volume of each child; it does not scale what the script gave them.
    for (HSound sound : handles)
        SndSetVolume(sound, volume);
    if (music)
        SndMusicSetVolume(music, volume);
}

float CScriptChildren::GetLevel() {
    // The first child with a level other than zero speaks for all; the levels are not added up.
    for (HSound sound : handles)
        if (const float level = SndGetLevel(sound))
            return level;
    return 0.0f;
}

void CScriptChildren::RampEnvironmentMix(float mix, uint32_t ms) {
    StartRampOn(s_mixRamp, mix, ms);
}

void CScriptChildren::Close() {
    std::vector<HSound> closing;
    // The list is emptied before any handle closes, so a call that comes back here meanwhile finds
    // nothing to close twice.
    closing.swap(handles);
    for (HSound sound : closing)
        HandleClose(HandleFrom(sound));
    CloseMusic();  // it begins stopping
}

void* CSoundHandle::operator new(size_t bytes) {
    return s_handlePool.Alloc(unsigned(bytes), "CSoundHandle");
}
void CSoundHandle::operator delete(void* block) {
    s_handlePool.Free(block);
}
CSoundHandle::~CSoundHandle() {
    if (!sound)
        return;
    CSoundImp* detached = sound;
    // Cleared before a possible DestroySound, which would otherwise write into the handle being
    // destroyed.
    detached->handle = nullptr;
    detached->info.flags |= SND_FLAG_DETACHED;
    // A held sound nobody can start any more never plays.
    if (detached->info.flags & (SND_FLAG_LOOPING | SND_FLAG_HELD))
        DestroySound(detached);
}

// Starts a sound by the kind of its source. After SND_START_DESTROYED the pointer must not be used
// again; after SND_START_WAITING the call has to be repeated later.
ESndStart SndSoundStartFromSource(CSoundImp* sound) {
    const CSndCacheImp* source = sound->source;
    bool started = false;
    if (!source->IsValid()) {
        started = false;  // a missing or undecodable file
    } else if (source->GetScript()) {
        started = AttachScript(sound);
    } else if (source->IsStreaming()) {
        if (!PollStream(sound))
            return SND_START_WAITING;
        // PollStream also returns true when the stream failed, so the buffer decides whether there
        // is anything to play.
        started = sound->buffer && PlaySound(sound);
    } else {
        started = PlaySound(sound);
    }
    if (started)
        return SND_START_PLAYING;
    DestroySound(sound);  // silently: its handle controls nothing
    return SND_START_DESTROYED;
}

const SndQualityRow& SndGetQualityRow(uint32_t row) {
    ASSERT_TEXT(row < SND_QUALITY_ROWS, "quality rows are 0..4");
    return QUALITY[row];
}

void SndSetDevicePref(uint32_t pref) {
    ASSERT_TEXT(pref <= SND_PREF_OPENAL, "device preferences are 0..5");
    // Only recorded here. It takes effect when SndInitialize or a re-initialisation next opens a
    // device.
    s_pref = pref;
}
uint32_t SndGetDevicePref() {
    return s_pref;
}

bool SndInitialize(uint32_t seed) {
    // Comes first because the ramps below take their start time from it.
    s_now = TimeGetMs();
    s_updatedOnce = false;
    s_last3dUpdate = s_now;
    s_lastRampStep = s_now;
    s_loadFactor = 1.0f;
    SndSetVar(SND_VAR_STARTED, 0);
    s_random.SetSeed(seed ? seed : RandomGetUnsigned());
    SndCacheSetLimit(s_pref);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
        // A ramp of zero length followed by one step puts value at 1 and clears active, whatever
        // an earlier run left behind.
        StartRamp(type, 1.0f, 0);
        StepRamp(s_ramp[type]);  // a ramp of the last run is over before any sound starts
    }
    s_mixRamp.value = 1.0f;
    StartRampOn(s_mixRamp, 1.0f, 0);
    StepRamp(s_mixRamp);
    if (s_pref == SND_PREF_NONE) {
        // This counts as success: SndCreate keeps returning handles, and they control no sound.
        s_device = SndDeviceNoSound();
        return true;
    }
    if (!OpenDevice(s_pref)) {
        LogMsg(LOG_ERROR, "Sound failed to init");
        SndShutdown();
        return false;
    }
    StartDevice();
    OsSysInfoSetSoundDevice(s_device->GetDeviceName(), s_device->GetVendorName(),
                            s_device->Get2dChannelCount(), s_device->Get3dChannelCount(),
                            s_device->GetEaxLevel());
    SndSetVar(SND_VAR_MUSIC_MODE, 0);
    SndSetVar(SND_VAR_MUSIC_PARAM, 0);
    SndSetVar(SND_VAR_MUSIC, 0);
    return true;
}

// Takes everything down from the users to the owners: sounds before the cache entries they play,
// cache and fades before the device. Afterwards the no-sound device is current, so later calls
// still find one.
void SndShutdown() {
    FreeVariables();
    s_mapId = 0;
    DestroyAllSounds();
    SndMusicDestroyAll();
    FlushDecoder();
    s_device->ClearDeviceLost();
    SndCacheShutdown();
    ASSERT_TEXT(!SndCacheBytes(), "!s_cacheBytes");
    ASSERT_TEXT(!s_checkSnd.Head(), "!s_checkSnd.Head()");
    s_device->Shutdown();
    SndCategoryFreeAll();
    s_device = SndDeviceNoSound();
    // Only the pools whose records FreeVariables destroyed are emptied. The handle pool is left
    // alone, since handles may still be open and are closed later by their holders.
    s_keyValuePool.FreeAll();
    s_callbackPool.FreeAll();
}

void SndUpdate() {
    s_now = TimeGetMs();
    // The first update has no predecessor, so its elapsed time is 0.
    if (!s_updatedOnce) {
        s_prevUpdate = s_now;
        s_updatedOnce = true;
    }
    const uint32_t elapsed = s_now - s_prevUpdate;
    s_frameMs = elapsed < SND_MAX_FRAME_MS ? elapsed : SND_MAX_FRAME_MS;
    // Whatever the device: one built over the mute device keeps its time too.
    SndMuteDeviceAddElapsed(s_frameMs);

    Trace("decode");  // the decode thread fades stopped sounds on its own
    Trace("complete");
    // Before new sounds start: ended ones give back their category counts and places in the queue,
    // which sounds started in the next two steps can use.
    CompletionCheck();
    Trace("cache");
    SndCacheAdvancePending();
    Trace("scripts");
    RunScripts();

    // In software mode the two lowest quality rows drop the dirty flag until the interval has
    // passed, so changes wait for it. The higher rows answer a change in the same update.
    if (s_voiceMode == 2) {
        if (s_now - s_last3dUpdate >= s_quality.software3dMs)
            s_dirty3d = 1;
        else if (s_qualityIndex < 2)
            s_dirty3d = 0;
    } else if (s_now - s_last3dUpdate >= s_quality.hardware3dMs) {
        s_dirty3d = 1;
    }
    // The audio kit gets this pass on every update. Other devices need both a dirty flag and a
    // listener set since the last pass, so without SndSetListener calls positioned loops get no
    // voices.
    if (s_device == SndDeviceAudioKit() || (s_dirty3d && s_listenerMoved)) {
        Trace("listener");
        s_device->UpdateListener(&s_listenerPos, &s_listenerFacing);
        Trace("environment");
        UpdateListenerEnvironment();
        Trace("voices");
        AllocateVoices();
        // Cleared after the allocation, which sets the flag itself whenever it starts a voice;
        // cleared earlier, it would call for another pass at once.
        s_dirty3d = 0;
        s_listenerMoved = 0;
        s_last3dUpdate = s_now;
    }

    Trace("envelopes");
    StepEnvelopes();
    Trace("sound environments");
    UpdateSoundEnvironments();
    Trace("music");
    SndMusicUpdate();
    // Ramps move in steps of stepMs, as each step walks all live sounds of its type to resend
    // their volumes.
    if (s_now - s_lastRampStep >= s_quality.stepMs) {
        s_lastRampStep = s_now;
        Trace("ramps");
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
            if (!s_ramp[type].active)
                continue;
            StepRamp(s_ramp[type]);
            RefreshType(type);
        }
    }
    Trace("trim");
    SndCacheTrim();

    Trace("load");
    // 8 sounds on a budget of 32 use 0.25, which makes the target 0.75. A budget of 0 counts as
    // fully used and avoids the division.
    const float used = s_voiceBudget ? float(s_priority.Count()) / float(s_voiceBudget) : 1.0f;
    const float target = 1.0f - (used < 1.0f ? used : 1.0f);
    const float seconds = float(s_frameMs) / 1000.0f;
    // Differences within 0.1 are ignored, so the factor does not swing around the target. It rises
    // by at most 0.03 per second but falls by up to 0.5: limits tighten quickly and relax slowly.
    if (target > s_loadFactor + 0.1f) {
        const float rise = target - s_loadFactor;
        s_loadFactor += (rise < 0.03f ? rise : 0.03f) * seconds;
    } else if (target < s_loadFactor - 0.1f) {
        const float fall = s_loadFactor - target;
        s_loadFactor -= (fall < 0.5f ? fall : 0.5f) * seconds;
    }
    s_loadFactor = Clamp01(s_loadFactor);
    SndCategoryRecomputeLimits(s_loadFactor);

    Trace("device");
    s_device->Update();
    // Checked last, because SndShutdown ends all sounds and closes the device that the steps above
    // use.
    if (s_device->IsDeviceLost()) {
        LogMsg(LOG_ERROR, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    s_prevUpdate = s_now;
}

// --- Options ------------------------------------------------------------------

void SndSetHardware3d(uint32_t on) {
    const uint32_t old = s_hardware3d;
    s_hardware3d = on ? 1 : 0;
    // Before the re-initialisation, which reads the voice mode to choose the device.
    EvaluateVoiceMode();
    if (old != s_hardware3d && IsRealDevice())
        Reinitialize();
}
void SndSetOpenAL(uint32_t on) {
    const uint32_t old = s_openAL;
    s_openAL = on ? 1 : 0;
    // Changed first, as Reinitialize opens its device by the preference. Switching off goes to the
    // default preference, not to the one held before.
    s_pref = s_openAL ? SND_PREF_OPENAL : SND_PREF_DEFAULT;
    s_environment = s_openAL;
    SendEnvironment(s_environment);
    if (old != s_openAL && IsRealDevice())
        Reinitialize();
}
void SndSetForceStereo(uint32_t on) {
    const uint32_t old = s_forceStereo;
    s_forceStereo = on ? 1 : 0;
    EvaluateVoiceMode();
    if (old != s_forceStereo && IsRealDevice())
        Reinitialize();
}
void SndSetEax(uint32_t on) {
    // With the OpenAL preference effects stay on whatever the argument says.
    s_environment = s_pref == SND_PREF_OPENAL ? 1 : (on ? 1 : 0);
    SendEnvironment(s_environment);
}
void SndSetQuality(uint32_t row) {
    if (row >= SND_QUALITY_ROWS)
        row = SND_QUALITY_ROWS - 1;
    if (row == s_qualityIndex)
        return;
    // Index and copy change together; the budget follows because it depends on the row.
    s_qualityIndex = row;
    s_quality = QUALITY[row];
    ComputeVoiceBudget();
}
void SndSetGlobalFocus(uint32_t on) {
    s_globalFocus = on ? 1 : 0;
    RefreshAll();
}
void SndSetFocus(uint32_t focus) {
    s_focus = focus ? 1 : 0;
    RefreshAll();
}
void SndResetOptions() {
    s_globalFocus = 0;
    // Called only when the option is on, so that a reset does not reopen the device without need.
    if (s_hardware3d)
        SndSetHardware3d(0);
    s_environment = s_pref == SND_PREF_OPENAL;
    SndSetQuality(2);
    if (s_forceStereo)
        SndSetForceStereo(0);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndSetTypeVolume(type, DEFAULT_TYPE_VOLUME);
}
void SndSetWindow(void* window) {
    s_window = window;
}
uint32_t SndGetHardware3d() {
    return s_hardware3d;
}
uint32_t SndGetOpenAL() {
    return s_openAL;
}
uint32_t SndGetForceStereo() {
    return s_forceStereo;
}
uint32_t SndGetEax() {
    return s_environment;
}
uint32_t SndGetQuality() {
    return s_qualityIndex;
}
uint32_t SndGetGlobalFocus() {
    return s_globalFocus;
}
uint32_t SndGetFocus() {
    return s_focus;
}
void* SndGetWindow() {
    return s_window;
}
uint32_t SndGetSpeakerMode() {
    return s_device->GetSpeakerMode();
}
// The mute device is not silent in this sense, as sounds are still created and run on it.
bool SndIsSilent() {
    return !IsRealDevice();
}
CSoundDevice* SndGetDevice() {
    return s_device;
}
uint32_t SndGetVoiceMode() {
    return s_voiceMode;
}
uint32_t SndGetVoiceBudget() {
    return s_voiceBudget;
}
float SndGetLoadFactor() {
    return s_loadFactor;
}

// --- Volumes --------------------------------------------------------------------

void SndSetTypeVolume(uint32_t type, float volume) {
    if (s_services) {
        if (s_services->setTypeVolume)
            s_services->setTypeVolume(s_services->user, type, volume);
        return;
    }
    ASSERT_TEXT(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    const int32_t value = SndLinearToHundredths(Clamp01(volume));
    // Compared after the conversion, so a change too small for one hundredth of a decibel does not
    // walk the live sounds.
    if (value == s_volume[type])
        return;
    s_volume[type] = value;
    RefreshType(type);
}

float SndGetTypeVolume(uint32_t type) {
    if (s_services)
        return s_services->getTypeVolume ? s_services->getTypeVolume(s_services->user, type) : 1.0f;
    ASSERT_TEXT(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    return Clamp01(SndHundredthsToLinear(s_volume[type]));
}

void SndSetMasterScale(float scale) {
    scale = Clamp01(scale);
    for (SndTypeRamp& ramp : s_ramp) {
        ramp.scale = scale;
        // The scale enters the volume only through StepRamp, so the ramps are marked active to
        // have SndUpdate step them and resend the volumes.
        ramp.active = 1;
    }
}

void SndRampTypeScale(uint32_t type, float scale, uint32_t ms) {
    if (s_services) {
        if (s_services->rampTypeScale)
            s_services->rampTypeScale(s_services->user, type, scale, ms);
        return;
    }
    ASSERT_TEXT(scale >= 0.0f && scale <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
    ASSERT_TEXT(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    // A ramp may be asked for between updates; a stale clock would make it begin in the past and
    // lose part of its length.
    s_now = TimeGetMs();
    StartRamp(type, scale, ms);
}

int32_t SndCalcVolume(const SndInfo* info) {
    // Out of focus everything is silent unless sound was asked to play on in the background.
    if (!s_focus && !s_globalFocus)
        return SND_VOLUME_SILENT;
    const uint32_t type = TypeOf(info->flags);
    ASSERT_TEXT(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    // Decibels add where linear gains multiply: a type volume of -193 and a ramp at -602 give
    // -795. The sum can leave the range on either side, so it is clamped below.
    int32_t v = s_volume[type] + s_ramp[type].result + info->volumeOffset + info->baseVolume;
    if (info->flags & SND_FLAG_HAS_CATEGORY)
        v += SndCategoryFind(info->category)->GetVolume();
    if (v > SND_VOLUME_FULL)
        v = SND_VOLUME_FULL;
    return v < SND_VOLUME_SILENT ? SND_VOLUME_SILENT : v;
}

void SndSetDistanceParams(float rolloff, float minScale, float maxScale, float defaultDistance) {
    ASSERT(rolloff >= 0);
    ASSERT(rolloff <= 10);
    s_dirty3d = 1;
    // The farthest distance at which a sound without a distance of its own is still heard.
    const float reach = maxScale * defaultDistance;
    s_maxDistanceSq = reach * reach;
    s_device->SetDistanceParams(rolloff, minScale, maxScale, defaultDistance);
}

void SndSetListener(const Coord3f* position, const Coord3f* facing) {
    if (s_services) {
        if (s_services->setListener)
            s_services->setListener(s_services->user, position, facing);
        return;
    }
    s_listenerMoved = 1;
    const float dx = position->x - s_listenerPos.x;
    const float dy = position->y - s_listenerPos.y;
    const float dz = position->z - s_listenerPos.z;
    const float dot = facing->x * s_listenerFacing.x + facing->y * s_listenerFacing.y +
                      facing->z * s_listenerFacing.z;
    const float turn = dot < 0 ? -dot : dot;
    // moveThreshold is a squared distance and turn, for unit vectors, the cosine of the turn, so a
    // smaller value means a larger turn. Both are measured from the last accepted listener, so
    // small steps add up until they count.
    if (dx * dx + dy * dy + dz * dz > s_quality.moveThreshold || turn < s_quality.turnThreshold) {
        s_listenerPos = *position;
        s_listenerFacing = *facing;
    }
}

void SndGetListener(Coord3f* position, Coord3f* facing) {
    *position = s_listenerPos;
    *facing = s_listenerFacing;
}

// --- Sounds -------------------------------------------------------------------

HSound SndPlay(const char16_t* path, uint32_t flags) {
    if (s_services)
        return s_services->play ? s_services->play(s_services->user, path, flags) : nullptr;
    ASSERT_TEXT(!(flags & SND_NOT_ALLOWED), "(flags & NOT_ALLOWED) == 0");
    SndInfo info{};
    info.flags = flags;
    return SndCreate(path, &info);
}

HSound SndPlay3d(const char16_t* path, uint32_t flags, const Coord3f* position, float distance) {
    if (s_services)
        return s_services->play3d
                   ? s_services->play3d(s_services->user, path, flags, position, distance)
                   : nullptr;
    ASSERT_TEXT(!(flags & SND_NOT_ALLOWED_3D), "(flags & NOT_ALLOWED) == 0");
    ASSERT_TEXT(position, "position");
    SndInfo info{};
    info.flags = flags | SND_FLAGS_3D;
    info.position = *position;
    // A distance of 0 leaves the sound with the default reach, as SndCreate drops the flag for it.
    info.distance = distance;
    return SndCreate(path, &info);
}

// Returns a handle even when no sound can be made, so callers need not treat a silent system
// differently. The flags in the caller's description are changed on the way.
HSound SndCreate(const char16_t* path, SndInfo* info, const SndEnvelopes* envelopes) {
    ASSERT_TEXT(path, "filename");
    ASSERT_TEXT(TypeOf(info->flags) < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    HSound result = nullptr;
    CSoundHandle* handle = nullptr;
    if (info->flags & SND_FLAG_NO_HANDLE) {
        // Without a handle nobody could stop a loop or start a held sound, so neither is allowed.
        ASSERT_TEXT(!(info->flags & SND_FLAG_LOOPING), "(info.flags & SND_FLAG_LOOPING) == 0");
        ASSERT_TEXT(!(info->flags & SND_FLAG_HELD), "a held sound is started through its handle");
        info->flags |= SND_FLAG_DETACHED;
    } else {
        handle = new CSoundHandle;
        result = HandleAs<HSound>(HandleCreate(handle, "HSound", SND_HANDLE_KEY));
    }
    if (!IsRealDevice())
        return result;
    if ((info->flags & SND_FLAG_DISTANCE) && info->distance == 0)
        info->flags &= ~SND_FLAG_DISTANCE;
    // A pan set by hand and a position exclude each other, and the pan wins.
    if ((info->flags & SND_FLAG_PAN) && (info->flags & SND_FLAG_3D))
        info->flags &= ~SND_FLAG_3D;
    s_now = TimeGetMs();
    // A unique request for a file that plays already makes no sound: the
    // handle controls nothing.
    if (CSndCacheImp* source = SndCacheRequest(path, info->flags)) {
        CreateSound(source, handle, *info, envelopes);
        // May start the sound at once and, if that fails, destroy it. The sound's pointer is
        // therefore not kept past this line.
        source->Advance();
    }
    return result;
}

void SndStop(HSound sound, uint32_t fadeMs) {
    if (s_services) {
        if (s_services->stop && sound)
            s_services->stop(s_services->user, sound, fadeMs);
        return;
    }
    if (CSoundImp* imp = SoundOf(sound)) {
        s_now = TimeGetMs();
        // The children are stopped first with the same fade. Destroying the parent would only
        // close their handles, and one-shots would play on.
        if (imp->children)
            imp->children->Stop(fadeMs);
        FadeAndDestroy(imp, fadeMs);
    }
}

void SndStopAll(uint32_t fadeMs) {
    if (s_services) {
        if (s_services->stopAll)
            s_services->stopAll(s_services->user, fadeMs);
        return;
    }
    s_now = TimeGetMs();
    // DestroySound takes the sound off this list on both of its paths, so the loop comes to an end
    // even when a script calls this about itself.
    while (CSoundImp* sound = s_live.Head())
        FadeAndDestroy(sound, fadeMs);
    SndMusicStopAll();
}

void SndSetVolume(HSound sound, float volume) {
    if (s_services) {
        if (s_services->setVolume && sound)
            s_services->setVolume(s_services->user, sound, volume);
        return;
    }
    ASSERT(volume >= SND_MIN_VOLUME);
    ASSERT(volume <= SND_MAX_VOLUME);
    if (CSoundImp* imp = SoundOf(sound)) {
        // The base volume is only one part of the sum, so type, category, ramps and envelopes
        // still apply on top.
        imp->info.baseVolume = SndLinearToHundredths(volume);
        SendVolume(imp);
        if (imp->context) {
            imp->context->SetVolume(imp->info.baseVolume);
            imp->children->SetVolume(volume);
        }
    }
}

bool SndSetPosition(HSound sound, const Coord3f* position) {
    CSoundImp* imp = SoundOf(sound);
    if (!imp)
        return false;
    // A sound that is alive but fixed in place answers true; false is kept for a sound that is
    // gone.
    if (!(imp->info.flags & SND_FLAG_MOVING))
        return true;
    const float dx = position->x - imp->info.position.x;
    const float dy = position->y - imp->info.position.y;
    const float dz = position->z - imp->info.position.z;
    // Measured from the last accepted position, so slow movement is taken up once it adds up to
    // the threshold.
    if (dx * dx + dy * dy + dz * dz < s_quality.moveThreshold)
        return true;
    imp->info.position = *position;
    s_dirty3d = 1;
    if (imp->buffer)
        s_device->SetSound3dPosition(imp->buffer, position);
    if (imp->context) {
        imp->context->SetPosition(*position);
        imp->children->SetPosition(position);
    }
    return true;
}

void SndSetSoundVar(HSound sound, uint32_t key, int32_t value) {
    if (s_services) {
        if (s_services->setSoundVar && sound)
            s_services->setSoundVar(s_services->user, sound, key, value);
        return;
    }
    // Plain audio has no script variables: nothing to set.
    CSoundImp* imp = SoundOf(sound);
    if (!imp)
        return;
    if (imp->context) {
        imp->context->SetVar(key, value);
        return;
    }
    // Neither script nor loading: a plain sound that already started and has no use for variables.
    if (!imp->loading)
        return;
    // Not started yet: kept for the script, if it turns out to be one.
    for (uint32_t i = 0; i < imp->pendingVarCount; ++i)
        if (imp->pendingKeys[i] == key) {
            imp->pendingValues[i] = value;
            return;
        }
    // Once the list is full, further new keys are dropped, while keys already in it can still
    // change.
    if (imp->pendingVarCount < SND_MAX_PENDING_VARS) {
        imp->pendingKeys[imp->pendingVarCount] = key;
        imp->pendingValues[imp->pendingVarCount++] = value;
    }
}

void SndStart(HSound sound) {
    if (s_services) {
        if (s_services->start && sound)
            s_services->start(s_services->user, sound);
        return;
    }
    CSoundImp* imp = SoundOf(sound);
    // A second start finds the flag gone and does nothing.
    if (!imp || !(imp->info.flags & SND_FLAG_HELD))
        return;
    imp->info.flags &= ~SND_FLAG_HELD;
    // Its data may be there already: the entry starts its waiting sounds.
    if (imp->loading)
        imp->source->Advance();
}

bool SndIsActive(HSound sound) {
    if (s_services)
        return s_services->isActive && sound && s_services->isActive(s_services->user, sound);
    CSoundImp* imp = SoundOf(sound);
    if (!imp)
        return false;
    // The same test as in CompletionCheck, so a repeating sound counts as active exactly as long
    // as that walk keeps it.
    if (imp->info.flags & SND_FLAG_REPEAT)
        return s_now - imp->startTime < imp->info.repeatTime;
    return IsAlive(imp);
}

float SndGetLevel(HSound sound) {
    CSoundImp* imp = SoundOf(sound);
    if (!imp)
        return 0.0f;
    // A script sound makes no noise itself; its level is that of its children.
    if (imp->children)
        return imp->children->GetLevel();
    return imp->source ? imp->source->GetLevel() : 0.0f;
}

void SndDetach(HSound sound) {
    CSoundImp* imp = SoundOf(sound);
    if (!imp)
        return;
    // Leaves the caller an open handle that controls nothing and still has to be closed. Apart
    // from that it has the same effect as closing the handle: loops and held sounds end, started
    // one-shots play on.
    imp->handle->sound = nullptr;
    imp->handle = nullptr;
    imp->info.flags |= SND_FLAG_DETACHED;
    if (imp->info.flags & (SND_FLAG_LOOPING | SND_FLAG_HELD))
        DestroySound(imp);
}

// --- Variables and callbacks ------------------------------------------------------

void SndSetVar(uint32_t key, int32_t value) {
    if (s_services) {
        if (s_services->setVar)
            s_services->setVar(s_services->user, key, value);
        return;
    }
    KeyValue* record = s_vars.Find(key, key);
    if (!record) {
        // The cap concerns only new keys; variables that exist can still be set when the table is
        // full.
        if (s_varCount >= SND_MAX_VARS) {
            if (!s_varsFullLogged)
                LogMsg(LOG_ERROR, "Sound variables full, variable %#x ignored", key);
            s_varsFullLogged = true;
            return;
        }
        ++s_varCount;
        record = new (s_keyValuePool.Alloc(sizeof(KeyValue), "KeyValue")) KeyValue;
        record->SetKey(key);
        s_vars.Add(record, key);
    }
    record->value = value;
}

int32_t SndGetVar(uint32_t key) {
    if (s_services)
        return s_services->getVar ? s_services->getVar(s_services->user, key) : 0;
    const KeyValue* record = s_vars.Find(key, key);
    // A variable that was never set reads as 0, the same as one set to 0.
    return record ? record->value : 0;
}

void SndSetMusicMode(int32_t mode, int32_t param) {
    SndSetVar(SND_VAR_MUSIC_MODE, mode);
    SndSetVar(SND_VAR_MUSIC_PARAM, param);
}
int32_t SndGetMusicMode() {
    return SndGetVar(SND_VAR_MUSIC_MODE);
}

void SndSetMapId(uint32_t mapId) {
    s_mapId = mapId;
}
uint32_t SndGetMapId() {
    return s_mapId;
}
void SndSetMusicVar(int32_t value) {
    SndSetVar(SND_VAR_MUSIC, value);
}

void SndRegisterCallback(SndEventProc proc, uint32_t key, void* param) {
    if (s_services) {
        if (s_services->registerCallback)
            s_services->registerCallback(s_services->user, proc, key, param);
        return;
    }
    ASSERT_TEXT(proc, "fn");
    // An existing record is reused, so a key holds one callback and the latest registration wins.
    CallbackRecord* record = s_callbacks.Find(key, key);
    if (!record) {
        record =
            new (s_callbackPool.Alloc(sizeof(CallbackRecord), "CallbackRecord")) CallbackRecord;
        record->SetKey(key);
        s_callbacks.Add(record, key);
    }
    record->proc = proc;
    record->param = param;
}

void SndUnregisterCallback(uint32_t key) {
    if (s_services) {
        if (s_services->unregisterCallback)
            s_services->unregisterCallback(s_services->user, key);
        return;
    }
    if (CallbackRecord* record = s_callbacks.Find(key, key)) {
        record->link.Unlink();
        record->~CallbackRecord();
        s_callbackPool.Free(record);
    }
}

void SndInvokeCallback(uint32_t key) {
    if (const CallbackRecord* record = s_callbacks.Find(key, key))
        record->proc(key, record->param);
}

uint32_t SndGetStat(uint32_t id) {
    switch (id) {
        case 0: {
            uint32_t count = 0;
            // Counts the sounds in the eviction queue without the streams, which have a number of
            // their own below.
            for (CSoundImp* sound = s_live.Head(); sound; sound = sound->liveLink.Next())
                count += sound->priority.IsLinked() && !sound->stream;
            return count;
        }
        case 1:
            return s_streams;
        case 2:
            return s_schedule.Count();
        case 3:
            return SndCacheBytes();
        case 4:
            return SndCacheFullDecodes();
        default:
            return 0;
    }
}

void SndSetSightTest(SndSightTestFn test) {
    s_sightTest = test;
}

CRandom* SndGetRandom() {
    return &s_random;
}

void SndSetServices(const SndServices* services) {
    // Null switches back to the functions of this module.
    s_services = services;
}
HSound SndCreateEmptyHandle(HandleCloseProc closeProc) {
    // The new object points at no sound, so calls through this handle behave as for a sound that
    // has ended.
    return HandleAs<HSound>(HandleCreate(new CSoundHandle, "HSound", SND_HANDLE_KEY, closeProc));
}
void SndSetUpdateTrace(void (*trace)(const char* step)) {
    s_trace = trace;
}
