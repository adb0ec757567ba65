// Sounds as the sound system (SndMain.cpp) and the sound cache (SndCache.h)
// share them; internal to the sound module, whose interface is Snd.h.
//
// A sound takes its data from its cache entry (its source): a duplicate of
// the entry's device sound, a stream of its own from the entry's data, or
// the entry's script. From its creation until the entry's data is there it
// is loading: it holds nothing, waits in the entry's sound list and counts
// as alive.
#pragma once

#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDecode.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnvelope.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndScript.h"

#include <cstdint>
#include <memory>

class CSoundHandle;
class CScriptChildren;
class CSndCacheImp;
class SndCategory;

// A sound. Its device sound is its own reference, released with it. A live
// sound sits in the priority queue; a virtual one (a 3-D loop without a
// voice) is out of it and holds no device sound unless it streams.
struct CSoundImp {
    TLink<CSoundImp> liveLink;         // every sound, live or virtual
    TLink<CSoundImp> checkLink;        // one-shots, for the completion check
    TLink<CSoundImp> loopLink;         // 3-D loops, for the voice allocation
    TLink<CSoundImp> envelopeLink;     // sounds with envelopes or a level meter
    TLink<CSoundImp> sourceLink;       // the sounds of its cache entry
    TLink<CSoundImp> environmentLink;  // a script sound that named a listener preset
    TPriQNodeP<int32_t> priority;
    SndInfo info{};
    SndWaveFormat format{};
    SndEnvelopes envelopes;
    CSndCacheImp* source = nullptr;
    CSoundHandle* handle = nullptr;
    HSndDeviceSound buffer = nullptr;
    SndCategory* category = nullptr;
    uint32_t startTime = 0;
    uint32_t lastEnvelopeTime = 0;
    uint32_t lastFilterTime = 0;
    float nearestSq = 0;
    // Its own environment record; the occlusion gain moves toward the target
    // its last line test set. Never tested: no test time yet.
    SndSoundEnvironment environment = SndSoundEnvironmentDefault();
    float gain = 1.0f;
    float targetGain = 1.0f;
    uint32_t nextTestMs = 0;
    bool tested = false;
    uint32_t isVirtual = 0;
    bool loading = true;    // waits for its entry's data
    bool onDevice = false;  // its device sound was started
    // Variables set before its script context exists, given to it at start.
    uint32_t pendingVarCount = 0;
    uint32_t pendingKeys[SND_MAX_PENDING_VARS] = {};
    int32_t pendingValues[SND_MAX_PENDING_VARS] = {};
    // A streaming sound's own stream and the bytes its ring holds.
    HSndDecodeTask stream = nullptr;
    uint32_t streamBytes = 0;
    bool streamCounted = false;  // its ring is in the cache's bytes and the stream count
    // A script sound: its context runs from the schedule queue at its wake time.
    TPriQNodeP<uint32_t> schedule;
    std::unique_ptr<CScriptChildren> children;
    std::unique_ptr<SndScriptContext> context;
};

// What became of a loading sound once its entry's data was there.
enum ESndStart {
    SND_START_PLAYING,    // playing, virtual, or running its script
    SND_START_WAITING,    // its stream is not ready yet
    SND_START_DESTROYED,  // it could not start and is gone
};
// Starts a loading sound from its source (the cache, when the data is there).
ESndStart SndSoundStartFromSource(CSoundImp* sound);
