// The OpenAL entry points the device calls, in one table filled from the
// linked library. Tests replace single entries to make one call fail and put
// the table back (SndOpenAlApiReset).
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

struct SndAlApi {
    ALCdevice*(ALC_APIENTRY* alcOpenDevice)(const ALCchar*);
    ALCcontext*(ALC_APIENTRY* alcCreateContext)(ALCdevice*, const ALCint*);
    ALCboolean(ALC_APIENTRY* alcMakeContextCurrent)(ALCcontext*);
    void(ALC_APIENTRY* alcDestroyContext)(ALCcontext*);
    ALCboolean(ALC_APIENTRY* alcCloseDevice)(ALCdevice*);
    ALCboolean(ALC_APIENTRY* alcIsExtensionPresent)(ALCdevice*, const ALCchar*);
    const ALCchar*(ALC_APIENTRY* alcGetString)(ALCdevice*, ALCenum);
    void(ALC_APIENTRY* alcProcessContext)(ALCcontext*);
    void*(ALC_APIENTRY* alcGetProcAddress)(ALCdevice*, const ALCchar*);
    void*(AL_APIENTRY* alGetProcAddress)(const ALchar*);
    const ALchar*(AL_APIENTRY* alGetString)(ALenum);
    ALenum(AL_APIENTRY* alGetError)();
    void(AL_APIENTRY* alDistanceModel)(ALenum);
    void(AL_APIENTRY* alGenBuffers)(ALsizei, ALuint*);
    void(AL_APIENTRY* alDeleteBuffers)(ALsizei, const ALuint*);
    void(AL_APIENTRY* alBufferData)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei);
    void(AL_APIENTRY* alGetBufferi)(ALuint, ALenum, ALint*);
    void(AL_APIENTRY* alGenSources)(ALsizei, ALuint*);
    void(AL_APIENTRY* alDeleteSources)(ALsizei, const ALuint*);
    void(AL_APIENTRY* alSourcei)(ALuint, ALenum, ALint);
    void(AL_APIENTRY* alSourcef)(ALuint, ALenum, ALfloat);
    void(AL_APIENTRY* alSourcefv)(ALuint, ALenum, const ALfloat*);
    void(AL_APIENTRY* alGetSourcei)(ALuint, ALenum, ALint*);
    void(AL_APIENTRY* alSourcePlay)(ALuint);
    void(AL_APIENTRY* alSourceStop)(ALuint);
    void(AL_APIENTRY* alSourceQueueBuffers)(ALuint, ALsizei, const ALuint*);
    void(AL_APIENTRY* alSourceUnqueueBuffers)(ALuint, ALsizei, ALuint*);
    void(AL_APIENTRY* alListenerfv)(ALenum, const ALfloat*);
    void(AL_APIENTRY* alSource3i)(ALuint, ALenum, ALint, ALint, ALint);
};

// The EFX entries, bound through alGetProcAddress at Init (all or none).
struct SndAlEfx {
    LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti;
    LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots;
    LPALDELETEEFFECTS alDeleteEffects;
    LPALEFFECTF alEffectf;
    LPALEFFECTFV alEffectfv;
    LPALEFFECTI alEffecti;
    LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots;
    LPALGENEFFECTS alGenEffects;
    LPALGENFILTERS alGenFilters;
    LPALDELETEFILTERS alDeleteFilters;
    LPALFILTERI alFilteri;
    LPALFILTERF alFilterf;
};

// The table the device calls through.
SndAlApi& SndOpenAlApi();
// Every entry back to the linked library's.
void SndOpenAlApiReset();
