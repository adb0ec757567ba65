// The audio kit device. See Engine/Sound/AudioKit/SndKit.h.
#include "Engine/Sound/AudioKit/SndKit.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/Snd.h"
#include "Platform/AudioKit/AkPlatform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One number serves two settings in OpenSteps: the software mixing channels and the channel limit
// handed to the kit's Init. Change it here so the two stay equal.
constexpr int32_t KIT_CHANNELS = 128;
constexpr uint32_t KIT_BLOCK_SAMPLES = 1024;
constexpr uint32_t KIT_MAX_EAX_LEVEL = 3;
// Any one of these flags makes CreateSound keep the looping mode. StartSound tests the narrower
// set below, so a sound with only SND_FLAG_REPEAT is made loopable but its loop count is not set
// to -1.
constexpr uint32_t KIT_LOOP_FLAGS = SND_FLAG_LOOPING | SND_FLAG_REPEAT | SND_FLAG_STREAMING;
constexpr uint32_t KIT_ENDLESS_FLAGS = SND_FLAG_LOOPING | SND_FLAG_STREAMING;
// Holds exactly one loop mode and one of AK_2D and AK_3D. CreateSound relies on this when it swaps
// a mode by adding or subtracting the difference of two constants.
constexpr uint32_t KIT_MODE = AK_OPENMEMORY | AK_OPENRAW | AK_SOFTWARE | AK_2D | AK_LOOP_NORMAL;
constexpr const char* KIT_PRIMARY_DRIVER = "Primary Sound Driver";
constexpr const char* KIT_INIT_FAILED = "Unable to initialize FMod.";

// Indexed by EAX level 0 to 5. EaxLevelOfCaps does not return 1, but a cap of 1 from
// SetMaxEaxLevel can still select that row.
const char* const KIT_EAX_LEVEL_TEXT[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// The data a sound and its duplicates share.
struct CKitSample {
    // Counts the CKitSound records that point here, not the holders of their handles. Creating a
    // sound gives 1 and each duplicate adds 1; AddRefSound leaves it alone.
    uint32_t refs;
    AkSound* sound;
    // Bytes of one sample across all channels, at least 1; GetSoundPosition multiplies by it.
    uint32_t blockAlign;
};

struct CKitSound {
    // Counts the holders of this one handle. However high it goes, the record accounts for a
    // single reference on its sample.
    uint32_t refs;
    CKitSample* sample;
    // Null until a start succeeds, and again when a restart is refused, so each channel operation
    // tests it first.
    AkChannel* channel;
};

CCritSect s_kitLock;
// Null before Init, after a failed Init and after Shutdown. CreateSound and StartSound test for
// that; Update, the listener and the distance settings assert instead and need a successful Init
// first.
AkSystem* s_system;
// These counts, the EAX level and the speaker mode are filled in during Init and then read by the
// getters without the lock, as no kit call is involved. Shutdown leaves them as they were.
uint32_t s_channels2d;
uint32_t s_channels3d;
uint32_t s_eaxLevel;
uint32_t s_speakerMode;
bool s_infoWritten;
SndKitReportProc s_report;
uint8_t s_zero[SND_KIT_ZERO_BYTES];  // never written: the kit copies what it is given

// A handle is the record's address itself, with no table behind it, so it must not be used after
// the ReleaseSound that drops its last reference.
CKitSound* Sound(HSndDeviceSound sound) {
    return reinterpret_cast<CKitSound*>(sound);
}
HSndDeviceSound Handle(CKitSound* sound) {
    return reinterpret_cast<HSndDeviceSound>(sound);
}

// The EAX level of a driver's caps flags.
uint32_t EaxLevelOfCaps(uint32_t caps) {
    // Tested from the highest level down, so a driver that reports several of these bits gets the
    // best one.
    if (caps & AK_CAPS_REVERB_EAX4)
        return 4;
    if (caps & AK_CAPS_REVERB_EAX3)
        return 3;
    if (caps & AK_CAPS_REVERB_EAX2)
        return 2;
    return 0;
}

uint32_t SpeakerModeOfKit(uint32_t mode) {
    switch (mode) {
        case AK_SPEAKERMODE_SURROUND:
            return SND_SPEAKERS_SURROUND;
        case AK_SPEAKERMODE_5POINT1:
            return SND_SPEAKERS_5_1;
        case AK_SPEAKERMODE_7POINT1:
            return SND_SPEAKERS_7_1;
        default:
            return SND_SPEAKERS_STEREO;  // quad too
    }
}

// Mixer blocks of 1024 samples by the driver, the fast-buffer switch and
// the quality row.
int32_t MixerBlocks(uint32_t caps) {
    // The first match wins, so an emulated driver gets 10 blocks (10 * 1024 = 10240 samples) even
    // with fast buffers switched on. Otherwise the quality row decides: 0 and 1 give 8, 2 gives 6,
    // and higher rows give 4.
    if (caps & AK_CAPS_HARDWARE_EMULATED)
        return 10;
    if (SndGetVar(SND_VAR_KIT_FAST_BUFFERS))
        return 4;
    const uint32_t row = SndGetQuality();
    if (row <= 1)
        return 8;
    return row == 2 ? 6 : 4;
}

// Sounds pass through CreateSound or DuplicateSound, then StartSound, which attaches a channel,
// and finally ReleaseSound. The setters in between act on that channel, so what they set before a
// start is not remembered; StartSound takes its values from SndInfo. The system, the lock and the
// reported counts live at file level, while the members hold only settings.
class CAudioKitDevice final : public CSoundDevice {
public:
    void AddRefSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "fmodsound");
        CCritSectLock lock(s_kitLock);
        ++Sound(sound)->refs;
    }

    HSndDeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                const void* data) override {
        AkCreateSoundExInfo info{};
        info.size = sizeof(info);
        // The raw open mode means the data carries no header, so its length, channels, rate and
        // sample format must all be described here.
        info.length = bytes;
        info.numChannels = format->channels;
        info.defaultFrequency = int32_t(format->samplesPerSec);
        info.format = AK_SOUND_FORMAT_PCM16;
        if (!data) {
            // A longer request would make the kit read past the end of s_zero.
            ASSERT_TEXT(bytes <= SND_KIT_ZERO_BYTES, "arrsize(buffer) >= bytes");
            data = s_zero;
        }
        uint32_t mode = KIT_MODE;
        // Swaps the loop mode inside KIT_MODE: taking away (normal - off) leaves AK_LOOP_OFF where
        // AK_LOOP_NORMAL was. This is right only while KIT_MODE contains AK_LOOP_NORMAL.
        if (!(flags & KIT_LOOP_FLAGS))
            mode -= AK_LOOP_NORMAL - AK_LOOP_OFF;
        // The same kind of swap turns AK_2D into AK_3D and adds world-relative positions.
        if (flags & SND_FLAG_3D)
            mode += AK_3D_WORLDRELATIVE + (AK_3D - AK_2D);
        AkSound* kitSound = nullptr;
        {
            // The lock covers only the kit call. The records made after it need none, since no
            // other thread knows them until the handle is returned.
            CCritSectLock lock(s_kitLock);
            if (!s_system || s_system->CreateSound(data, mode, &info, &kitSound) != AK_OK)
                return nullptr;
        }
        // A block size of 0 becomes 1, so positions then read as plain sample counts rather than
        // as 0.
        auto* sample = new CKitSample{1, kitSound, format->blockAlign ? format->blockAlign : 1u};
        return Handle(new CKitSound{1, sample, nullptr});
    }

    void Shutdown() override {
        CCritSectLock lock(s_kitLock);
        // May be called repeatedly or without a successful Init. Clearing the pointer makes later
        // CreateSound calls return null and StartSound calls leave the sound without a channel.
        if (s_system) {
            s_system->Release();
            s_system = nullptr;
        }
    }

    HSndDeviceSound DuplicateSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "fmodsound");
        CCritSectLock lock(s_kitLock);
        CKitSample* sample = Sound(sound)->sample;
        // The duplicate shares the data but starts with its own reference count and no channel, so
        // both can play at once. Writing through LockSound on either one changes the data of both.
        ++sample->refs;
        return Handle(new CKitSound{1, sample, nullptr});
    }

    bool IsDeviceLost() override {
        return false;  // the kit recovers its output by itself
    }
    uint32_t GetHardwareSoundCount() override {
        return 0;
    }
    const char* GetDeviceName() override {
        return "Unknown Device";
    }
    uint32_t GetEaxLevel() override {
        return s_eaxLevel;
    }
    uint32_t Get2dChannelCount() override {
        return s_channels2d;
    }
    uint32_t Get3dChannelCount() override {
        return s_channels3d;
    }

    // Returns false and leaves position untouched when the sound has no channel or the kit
    // refuses. For 16-bit stereo (block size 4), 1000 samples played answer 4000.
    bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) override {
        ASSERT_TEXT(sound, "fmodsound");
        CKitSound* kit = Sound(sound);
        CCritSectLock lock(s_kitLock);
        if (!kit->channel)
            return false;
        uint32_t samples = 0;
        if (kit->channel->GetPosition(&samples, AK_TIMEUNIT_PCM) != AK_OK)
            return false;
        *position = samples * kit->sample->blockAlign;
        return true;
    }

    uint32_t GetSpeakerMode() override {
        return s_speakerMode;
    }
    const char* GetVendorName() override {
        return "Unknown Vendor";
    }

    bool Init() override {
        CCritSectLock lock(s_kitLock);
        // Without a window the kit is not created at all. The pointer is cleared here because a
        // failed create may not have left it null.
        if (!SndGetWindow() || AkSystemCreate(&s_system) != AK_OK) {
            s_system = nullptr;
            LogMsg(LOG_ERROR, KIT_INIT_FAILED);
            return false;
        }
        // Must precede OpenSteps, which prints the EAX level found here in the device description.
        const int32_t drivers = FindEaxLevel();
        if (OpenSteps(drivers))
            return true;
        LogMsg(LOG_ERROR, KIT_INIT_FAILED);
        s_system->Release();  // Init leaves nothing open
        s_system = nullptr;
        return false;
    }

    bool LockSound(HSndDeviceSound sound, uint32_t offset, uint32_t bytes, void** part1,
                   uint32_t* bytes1, void** part2, uint32_t* bytes2) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit && kit->sample->sound, "fmodsound && fmodsound->GetSound()");
        // The second part goes through locals so that a caller may pass null for part2 and bytes2.
        // The kit writes part1 and bytes1 directly, so those must be valid.
        void* second = nullptr;
        uint32_t secondBytes = 0;
        CCritSectLock lock(s_kitLock);
        // The kit takes both pointers before both sizes, unlike this method's pairs; UnlockSound
        // reorders its arguments in the same way.
        if (kit->sample->sound->Lock(offset, bytes, part1, &second, bytes1, &secondBytes) != AK_OK)
            return false;
        if (part2)
            *part2 = second;
        if (bytes2)
            *bytes2 = secondBytes;
        return true;
    }

    // Works in three steps: take a paused channel, set volume, looping, pan, frequency and
    // position on it, then let it run. Nothing is heard with half of its settings.
    void StartSound(const SndInfo* info, const SndWaveFormat* format,
                    HSndDeviceSound sound) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit && kit->sample->sound, "fmodsound && fmodsound->GetSound()");
        {
            CCritSectLock lock(s_kitLock);
            if (kit->channel) {  // started again: the old channel goes
                kit->channel->Stop();
                kit->channel = nullptr;
            }
            AkChannel* channel = nullptr;
            // On failure the sound is left with a null channel, since the old one was already
            // given up, and none of the settings below are applied.
            if (!s_system ||
                s_system->PlaySound(AK_CHANNEL_FREE, kit->sample->sound, true, &channel) != AK_OK)
                return;
            kit->channel = channel;
        }
        // Called with the lock released, because SetSoundVolume takes it itself.
        SetSoundVolume(sound, info->volume);
        CCritSectLock lock(s_kitLock);
        AkChannel* channel = kit->channel;
        if (info->flags & KIT_ENDLESS_FLAGS)
            channel->SetLoopCount(-1);
        if (info->flags & SND_FLAG_PAN)
            channel->SetPan(info->pan);
        // Here info->frequency is a ratio to the format's rate: 22050 Hz with 0.5 plays at 11025
        // Hz. SetSoundFrequency takes an absolute rate instead.
        if (info->flags & SND_FLAG_FREQUENCY)
            channel->SetFrequency(float(format->samplesPerSec) * info->frequency);
        if (info->flags & SND_FLAG_3D) {
            // The scales turn one distance into the kit's range. With the initial settings, 600
            // gives a minimum of 600 * 0.15 = 90 and a maximum of 600 * 15 = 9000.
            const float distance = info->flags & SND_FLAG_DISTANCE ? info->distance : m_default;
            channel->Set3DMinMaxDistance(distance * m_minScale, distance * m_maxScale);
            const AkVector position{info->position.x, info->position.y, info->position.z};
            const AkVector still{0, 0, 0};
            channel->Set3DAttributes(&position, &still);
        }
        // Stays last: the channel was taken paused, and this is what starts it.
        channel->SetPaused(false);
    }

    bool IsSoundPlaying(HSndDeviceSound sound) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit, "fmodsound");
        CCritSectLock lock(s_kitLock);
        bool playing = false;
        // A failed query reads as not playing, the same as having no channel.
        return kit->channel && kit->channel->IsPlaying(&playing) == AK_OK && playing;
    }

    void ReleaseSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "fmodsound");
        CKitSound* kit = Sound(sound);
        CCritSectLock lock(s_kitLock);
        // Two counts unwind here. With a sound and one duplicate (sample count 2), the last
        // release of either deletes its own record and brings the sample to 1; the last release of
        // the other then frees the kit sound.
        if (--kit->refs != 0)
            return;
        CKitSample* sample = kit->sample;
        if (--sample->refs == 0) {
            if (sample->sound)
                sample->sound->Release();
            delete sample;
        }
        if (kit->channel)
            kit->channel->Stop();
        delete kit;
    }

    void SetMaxEaxLevel(uint32_t level) override {
        // Read by FindEaxLevel, so a change takes effect at the next Init.
        m_maxEax = level;
    }
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(uint32_t on) override {
        // Read in OpenSteps, so this too waits for the next Init.
        m_forceStereo = on;
    }
    // The scales and the default distance are kept for StartSound, so channels already playing
    // keep the range they were started with; the rolloff goes to the kit at once.
    void SetDistanceParams(float rolloff, float minScale, float maxScale,
                           float defaultDistance) override {
        CCritSectLock lock(s_kitLock);
        ASSERT_TEXT(s_system, "s_system");
        m_rolloff = rolloff;
        m_minScale = minScale;
        m_maxScale = maxScale;
        m_default = defaultDistance;
        s_system->Set3DSettings(1.0f, 0.0254f, rolloff);
    }
    void ClearDeviceLost() override {}
    // Only removes further repeats. The channel is not stopped and remains attached to the sound.
    void StopLooping(HSndDeviceSound sound) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit, "fmodsound");
        CCritSectLock lock(s_kitLock);
        if (kit->channel)
            kit->channel->SetLoopCount(0);
    }
    void Update() override {
        CCritSectLock lock(s_kitLock);
        ASSERT_TEXT(s_system, "s_system");
        s_system->Update();
    }
    void SetSoundFrequency(HSndDeviceSound sound, uint32_t samplesPerSec) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit, "fmodsound");
        CCritSectLock lock(s_kitLock);
        if (kit->channel)
            kit->channel->SetFrequency(float(samplesPerSec));
    }
    void UpdateListener(const Coord3f* position, const Coord3f* direction) override {
        CCritSectLock lock(s_kitLock);
        ASSERT_TEXT(s_system, "s_system");
        const AkVector at{position->x, position->y, position->z};
        // The listener and the sounds are both given zero velocity, so the kit has no relative
        // motion from which to shift the pitch.
        const AkVector still{0, 0, 0};
        const AkVector forward{direction->x, direction->y, direction->z};
        const AkVector up{0, 0, -1};
        s_system->Set3DListenerAttributes(0, &at, &still, &forward, &up);
    }
    void SetEnvironment(const SndEnvironment*) override {}
    void SetSoundPan(HSndDeviceSound sound, float pan) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit, "fmodsound");
        CCritSectLock lock(s_kitLock);
        if (kit->channel)
            kit->channel->SetPan(pan);
    }
    void SetSound3dPosition(HSndDeviceSound sound, const Coord3f* position) override {
        CKitSound* kit = Sound(sound);
        CCritSectLock lock(s_kitLock);
        ASSERT_TEXT(s_system, "s_system");
        ASSERT_TEXT(kit, "fmodsound");
        const AkVector at{position->x, position->y, position->z};
        const AkVector still{0, 0, 0};
        if (kit->channel)
            kit->channel->Set3DAttributes(&at, &still);
    }
    void SetSoundEnvironment(HSndDeviceSound, const SndSoundEnvironment*) override {}
    void SetSoundVolume(HSndDeviceSound sound, int32_t volume) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit, "fmodsound");
        // Limits the volume before the conversion below, which treats it as hundredths of a
        // decibel: 0 gives a factor of 1, and -2000 (20 dB down) gives 10^-1 = 0.1.
        volume = std::clamp(volume, SND_VOLUME_SILENT, SND_VOLUME_FULL);
        CCritSectLock lock(s_kitLock);
        if (kit->channel)
            kit->channel->SetVolume(std::pow(10.0f, float(volume) / 2000.0f));
    }
    void UnlockSound(HSndDeviceSound sound, void* part1, uint32_t bytes1, void* part2,
                     uint32_t bytes2, uint32_t) override {
        CKitSound* kit = Sound(sound);
        ASSERT_TEXT(kit && kit->sample->sound, "fmodsound && fmodsound->GetSound()");
        CCritSectLock lock(s_kitLock);
        kit->sample->sound->Unlock(part1, part2, bytes1, bytes2);
    }

private:
    // The driver behind the primary driver gives the EAX level: the first
    // after "Primary Sound Driver" whose caps equal the primary's. Returns
    // the number of drivers.
    int32_t FindEaxLevel() {
        s_eaxLevel = 0;
        int32_t drivers = 0;
        if (s_system->GetNumDrivers(&drivers) != AK_OK)
            return 0;
        struct Caps {
            uint32_t flags;
            int32_t minFrequency;
            int32_t maxFrequency;
            uint32_t speakerMode;
        };
        // Stands in until the primary driver has been seen. The match depends on list order: a
        // driver listed before the primary is compared with these values, not with the primary's.
        Caps reference{0, 0, 0, AK_SPEAKERMODE_STEREO};
        for (int32_t driver = 0; driver < drivers; ++driver) {
            char name[AK_DRIVER_NAME_CHARS] = {};
            if (s_system->GetDriverInfo(driver, name, AK_DRIVER_NAME_CHARS) != AK_OK)
                continue;
            // Guarantees a terminator for strcmp even if the kit filled the whole buffer.
            name[AK_DRIVER_NAME_CHARS - 1] = 0;
            Caps caps{};
            if (s_system->GetDriverCaps(driver, &caps.flags, &caps.minFrequency, &caps.maxFrequency,
                                        &caps.speakerMode) != AK_OK)
                continue;
            if (std::strcmp(name, KIT_PRIMARY_DRIVER) == 0) {
                // The primary only supplies the reference; its own caps never set the level.
                reference = caps;
            } else if (std::memcmp(&caps, &reference, sizeof(caps)) == 0) {
                // Comparing bytes works because Caps is four 4-byte fields with no padding. The
                // level is capped: an EAX 4 driver with the initial maximum of 3 reads as 3.
                s_eaxLevel = std::min(EaxLevelOfCaps(caps.flags), m_maxEax);
                break;
            }
        }
        return drivers;
    }

    // Init's steps after the driver search; false when one fails.
    bool OpenSteps(int32_t drivers) {
        uint32_t caps = 0;
        int32_t minFrequency = 0;
        int32_t maxFrequency = 0;
        uint32_t kitMode = 0;
        // Driver 0 supplies the caps that choose the speaker mode and the mixer blocks, whichever
        // driver gave the EAX level.
        if (s_system->SetSoftwareChannels(KIT_CHANNELS) != AK_OK ||
            s_system->GetDriverCaps(0, &caps, &minFrequency, &maxFrequency, &kitMode) != AK_OK)
            return false;
        // Records the driver's own mode, so GetSpeakerMode does not reflect the forced stereo
        // applied on the next line.
        s_speakerMode = SpeakerModeOfKit(kitMode);
        if (s_system->SetSpeakerMode(m_forceStereo ? AK_SPEAKERMODE_STEREO : kitMode) != AK_OK)
            return false;
        if (s_system->SetDSPBufferSize(KIT_BLOCK_SAMPLES, MixerBlocks(caps)) != AK_OK)
            return false;
        // WINMM wins when both switches are set. It also replaces the block count chosen above
        // with 10.
        if (SndGetVar(SND_VAR_KIT_WINMM)) {
            if (s_system->SetOutput(AK_OUTPUTTYPE_WINMM) != AK_OK ||
                s_system->SetDSPBufferSize(KIT_BLOCK_SAMPLES, 10) != AK_OK)
                return false;
        } else if (SndGetVar(SND_VAR_KIT_ASIO)) {
            if (s_system->SetOutput(AK_OUTPUTTYPE_ASIO) != AK_OK)
                return false;
        }
        int32_t channels2d = 0;
        int32_t channels3d = 0;
        int32_t total = 0;
        // The settings above are made before the kit opens its output here; the channel counts are
        // read after it.
        if (s_system->Init(KIT_CHANNELS, 0, nullptr) != AK_OK ||
            s_system->GetHardwareChannels(&channels2d, &channels3d, &total) != AK_OK)
            return false;
        // Clamped before the cast, since a negative count would turn into a huge unsigned one.
        s_channels2d = uint32_t(std::max(channels2d, 0));
        s_channels3d = uint32_t(std::max(channels3d, 0));
        if (!s_infoWritten) {
            // Reached only once every step has succeeded, so a failed Init does not use up the
            // single report.
            s_infoWritten = true;
            char text[256];
            StrPrintf(text, sizeof(text),
                      "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice "
                      "count = %i\r\n",
                      s_channels3d, s_channels2d, KIT_EAX_LEVEL_TEXT[std::min(s_eaxLevel, 5u)],
                      drivers);
            (s_report ? s_report : ErrDumpAddSection)("DirectSound Device Info", text);
        }
        return true;
    }

    uint32_t m_maxEax = KIT_MAX_EAX_LEVEL;
    uint32_t m_forceStereo = 0;
    float m_rolloff = 1.0f;
    float m_minScale = 0.15f;
    float m_maxScale = 15.0f;
    float m_default = 600.0f;
};

// All device state outside the members is shared at file level, so a second object would drive the
// same kit system.
CAudioKitDevice s_kitDevice;

}  // namespace

CSoundDevice* SndKitDevice() {
    return &s_kitDevice;
}

void SndKitInstall() {
    SndDeviceInstall(SND_DEVICE_KIND_AUDIO_KIT, &s_kitDevice);
}

void SndKitSetReportProc(SndKitReportProc proc) {
    // Init reads both values under this lock and calls the report while still holding it.
    CCritSectLock lock(s_kitLock);
    s_report = proc;
    s_infoWritten = false;
}
