// The positioned sounds' entry points. See Engine/Sound/Snd.h.
#include "Engine/Sound/Snd.h"

namespace {

const SndServices s_none{};
const SndServices* s_services = &s_none;

}  // namespace

void SndSetServices(const SndServices* services) {
    s_services = services ? services : &s_none;
}

SndHandle SndPlay3d(const char16_t* path, uint32_t flags, const SndPoint& position, uint32_t last) {
    return s_services->play3d ? s_services->play3d(s_services->user, path, flags, &position, last) : 0;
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
