// The sound system's part of game start and quit: the switches' variables
// and output, the preferences, the category file, the start on the chosen
// device with its per-frame update, focus and shutdown. These are the snd
// places of ClientDefaultServices.
//
// The preferences are applied first and the switches' output after them,
// so that a switch wins over "SoundSoftware3d" (which sets the OpenAL
// preference). The environment presets are read with the categories. The
// decode thread is the sound cache's decoder from start to shutdown: it runs
// while the sound system is open and ends before it closes, since its tasks
// hold device sounds. The OpenAL, DirectSound and audio kit devices are
// installed before the start (the last two fail their Init here: OpenAL
// takes over).
// Sounds are occluded through the current map's line test while a map is
// loaded.
#include "Base/Rtl/Exe/File.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Sound/AudioKit/SndKit.h"
#include "Engine/Sound/DSound/SndDs.h"
#include "Engine/Sound/Decode/SndThread.h"
#include "Engine/Sound/OpenAL/SndOpenAl.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Vh/Main/MainInt.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"

namespace {

constexpr uint32_t SOUND_CATEGORY_FILE = 175192;
constexpr uint32_t SOUND_ENVIRONMENT_FILE = 175191;
constexpr uint32_t NO_OUTPUT = ~0u;

uint32_t s_output = NO_OUTPUT;
bool s_started = false;
CSndDecoder* s_decoder = nullptr;

float Percent(uint32_t value) {
    return value >= 100 ? 1.0f : float(value) / 100.0f;
}

bool MapSight(const Coord3f& from, const Coord3f& to, uint32_t kind, float* fraction) {
    return MapIsCreated() && MapTestSight(from, to, kind, fraction, 0.0f);
}

void OnFrame(const EventInfo*, const void*) {
    SndUpdate();
}

void ApplyPreferences() {
    SndSetOpenAL(ParamGetFlag(PARAM_FLAG_FMOD) ? 0 : PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE_3D));
    SndSetHardware3d(PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D));
    SndSetForceStereo(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO));
    SndSetEax(PrefGetFlag(PREF_FLAG_SOUND_EAX));
    SndSetGlobalFocus(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS));
    SndSetQuality(PrefGetValue(PREF_VALUE_SOUND_QUALITY));
    SndSetMasterScale(Percent(PrefGetValue(PREF_VALUE_VOL_MASTER)));
    SndSetTypeVolume(SND_TYPE_BACKGROUND, Percent(PrefGetValue(PREF_VALUE_VOL_BACKGROUND)));
    SndSetTypeVolume(SND_TYPE_EFFECT, Percent(PrefGetValue(PREF_VALUE_VOL_EFFECT)));
    SndSetTypeVolume(SND_TYPE_UI, Percent(PrefGetValue(PREF_VALUE_VOL_UI)));
    SndSetTypeVolume(SND_TYPE_MUSIC, Percent(PrefGetValue(PREF_VALUE_VOL_MUSIC)));
    SndSetTypeVolume(SND_TYPE_DIALOG, Percent(PrefGetValue(PREF_VALUE_VOL_DIALOG)));
}

}  // namespace

static_assert(CLIENT_SOUND_VAR_ASIO == SND_VAR_KIT_ASIO &&
                  CLIENT_SOUND_VAR_WINMM == SND_VAR_KIT_WINMM &&
                  CLIENT_SOUND_VAR_FASTBUF == SND_VAR_KIT_FAST_BUFFERS,
              "the switches set the variables the audio kit device reads");

void ClientSoundSetVariable(uint32_t variable, uint32_t value) {
    SndSetVar(variable, int32_t(value));
}

void ClientSoundSetOutput(uint32_t output) {
    s_output = output;
}

void ClientSoundStartup() {
    ApplyPreferences();
    if (s_output != NO_OUTPUT)
        SndSetDevicePref(s_output);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(SOUND_CATEGORY_FILE, path);
    SndLoadCategories(path);
    FileIdToPath(SOUND_ENVIRONMENT_FILE, path);
    SndLoadEnvironments(path);
    SndSetWindow(nullptr);  // the sound devices here need no window
    SndOpenAlInstall();
    SndDsInstall();
    SndKitInstall();
    s_decoder = new CSndDecoder;
    SndSetDecoder(s_decoder);
    // A failed start has shut the sound system down again (logged).
    if (!SndInitialize(0)) {
        SndSetDecoder(nullptr);
        delete s_decoder;
        s_decoder = nullptr;
        return;
    }
    s_decoder->Start();
    SndSetSightTest(MapSight);
    EventRegisterHandler(EVENT_TIME, OnFrame, 0);
    s_started = true;
}

void ClientSoundShutdown() {
    if (!s_started)
        return;
    EventUnregisterHandler(EVENT_TIME, OnFrame);
    SndSetSightTest(nullptr);
    s_decoder->Stop();
    SndShutdown();
    SndSetDecoder(nullptr);
    delete s_decoder;
    s_decoder = nullptr;
    s_output = NO_OUTPUT;
    s_started = false;
}

void ClientSoundSetFocus(bool focus) {
    SndSetFocus(focus);
}
