// libFuzzer target: sound scripts of arbitrary bytes, run for up to 2,000
// instructions on the mute device, their children played as sounds. The
// child description stays in its ranges (pan -1..1, frequency 0 or
// 0.2..2.0, volume offset -10000..0, type 0..4) and a script either waits,
// ends, or polls its children.
//
// Input: the script file (a container; anything else is refused).
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndScript.h"

namespace {

// Children are asked for by one name that names no file, so that no input
// reads the disk: each run's child sounds are created, wait for their entry
// and end with it.
constexpr char16_t CHILD[] = u"vh-snd-fuzz-no-such-sound";

class CHost final : public ISndScriptHost {
public:
    void PlayChild(const std::u16string&, const SndInfo& info,
                   const SndEnvelopes& envelopes) override {
        SndInfo copy = info;
        copy.flags &= ~(SND_FLAG_NO_HANDLE | SND_FLAG_DETACHED);
        if (HSound sound = SndCreate(CHILD, &copy, &envelopes))
            HandleClose(HandleFrom(sound));
    }
    void PlayMusic(const std::u16string&, const SndInfo&, const SndEnvelopes&, int32_t, int32_t,
                   int32_t) override {}
    bool ChildrenPlaying() override {
        return false;
    }
    bool MusicPlaying() override {
        return false;
    }
    void StopAllMusic(uint32_t) override {}
    void RampEnvironmentMix(float, uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto code = SndScriptCode::Load(u"fuzz", u"sfx", uint32_t(size), data);
    if (!code)
        return 0;
    // A fresh sound system for each input: nothing it holds (categories,
    // variables) outlives the run.
    SndSetDevicePref(SND_PREF_MUTE);
    FUZZ_CHECK(SndInitialize(1));
    FUZZ_CHECK(code->Code().back() == SND_SCRIPT_OP_END);
    CHost host;
    SndScriptContext context(code, &host, 0, Coord3f{1, 2, 3}, 10.0f);
    for (uint32_t run = 0; run < 2000 / SND_SCRIPT_RUN_LIMIT; ++run) {
        const uint32_t wait = context.Run();
        const SndInfo& info = context.ChildInfo();
        FUZZ_CHECK(info.pan >= -1.0f && info.pan <= 1.0f);
        FUZZ_CHECK(info.frequency == 0.0f || (info.frequency >= 0.2f && info.frequency <= 2.0f));
        FUZZ_CHECK(info.volumeOffset >= SND_VOLUME_SILENT && info.volumeOffset <= SND_VOLUME_FULL);
        FUZZ_CHECK((info.flags & SND_FLAG_TYPE_MASK) < SND_NUM_TYPES);
        FUZZ_CHECK((wait == 0) == context.HasEnded());
        if (!wait)
            break;
    }
    SndStopAll(0);
    SndUpdate();
    SndShutdown();
    return 0;
}
