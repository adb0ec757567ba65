// The positioned sounds' entry points. See Engine/Sound/Snd.h.
#include "Engine/Sound/Snd.h"

#include "Base/Rtl/Assert.h"

namespace {

// Forwards the calls that play and control sounds to a table of function pointers, passing the
// table's user pointer first. s_services starts at the empty table and goes back to it on null, so
// the wrappers can dereference it unchecked and test only the member they call. An absent member
// makes a call do nothing, or answer 0, false or a volume of 1. Handle 0 means no sound, and the
// calls that take a handle ignore it.
const SndServices s_none{};
const SndServices* s_services = &s_none;

}  // namespace

// Keeps the pointer and makes no copy, so the record must stay alive until another one or null is
// installed.
void SndSetServices(const SndServices* services) {
    s_services = services ? services : &s_none;
}

SndHandle SndPlay3d(const char16_t* path, uint32_t flags, const SndPoint& position, uint32_t last) {
    return s_services->play3d ? s_services->play3d(s_services->user, path, flags, &position, last)
                              : 0;
}

void SndStop(SndHandle sound, uint32_t fadeMs) {
    if (sound && s_services->stop)
        s_services->stop(s_services->user, sound, fadeMs);
}

bool SndIsPlaying(SndHandle sound) {
    return sound && s_services->isPlaying && s_services->isPlaying(s_services->user, sound);
}

void SndHandleClose(SndHandle sound) {
    if (sound && s_services->close)
        s_services->close(s_services->user, sound);
}

SndHandle SndPlay(const char16_t* path, uint32_t flags) {
    ASSERT_TEXT(!((flags & SND_FLAG_FIRE_AND_FORGET) && (flags & SND_FLAG_LOOP)),
                "a fire-and-forget sound cannot loop: nobody could stop it");
    if (!s_services->play)
        return 0;
    const SndHandle sound = s_services->play(s_services->user, path, flags);
    // A fire-and-forget caller gets 0 even when the service returned a handle, so a later SndStop
    // or SndSetVolume with that result does nothing.
    return (flags & SND_FLAG_FIRE_AND_FORGET) ? 0 : sound;
}

void SndSetVolume(SndHandle sound, float volume) {
    if (sound && s_services->setVolume)
        s_services->setVolume(s_services->user, sound, volume);
}

float SndGetTypeVolume(uint32_t type) {
    ASSERT_TEXT(type < SND_TYPES, "sound types are 0..4");
    // With no service the type counts as fully audible, not as silent.
    return s_services->getTypeVolume ? s_services->getTypeVolume(s_services->user, type) : 1.0f;
}

void SndSetTypeScale(uint32_t type, float scale, uint32_t fadeMs) {
    ASSERT_TEXT(type < SND_TYPES, "sound types are 0..4");
    if (s_services->setTypeScale)
        s_services->setTypeScale(s_services->user, type, scale, fadeMs);
}

void SndSetTypeVolume(uint32_t type, float volume) {
    ASSERT_TEXT(type < SND_TYPES, "sound types are 0..4");
    if (s_services->setTypeVolume)
        s_services->setTypeVolume(s_services->user, type, volume);
}

void SndRegisterCallback(SndEventProc proc, uint32_t key, void* param) {
    if (s_services->registerCallback)
        s_services->registerCallback(s_services->user, proc, key, param);
}

void SndUnregisterCallback(uint32_t key) {
    if (s_services->unregisterCallback)
        s_services->unregisterCallback(s_services->user, key);
}

void SndSetVar(uint32_t key, float value) {
    if (s_services->setVar)
        s_services->setVar(s_services->user, key, value);
}
