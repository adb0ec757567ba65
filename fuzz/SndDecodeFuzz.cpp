// libFuzzer target: the decode tasks on arbitrary sound file data, on the
// mute device. The stream rule, a full decode run to its end (the "CMP"
// header's trim counts clamped to what was decoded) and a stream opened and
// refilled; every task and device sound is gone once its handle is closed.
//
// Input: one byte of play flags (bit 0 looping, bit 1 streaming), then the
// file's data.
#include "fuzz/FuzzUtil.h"

#include "Engine/Sound/Decode/SndThread.h"
#include "Engine/Sound/SndDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1u << 20)
        return 0;
    static CSndDecoder* decoder = new CSndDecoder(SndDeviceMute());
    CSoundDevice* device = SndDeviceMute();
    const uint32_t flags =
        ((data[0] & 1) ? SND_FLAG_LOOPING : 0) | ((data[0] & 2) ? SND_FLAG_STREAMING : 0);
    const uint8_t* file = data + 1;
    const auto bytes = uint32_t(size - 1);
    (void)decoder->IsStream(file, bytes, flags);
    const SndStreamHeader header = SndReadStreamHeader(file, bytes);
    FUZZ_CHECK(header.dataOffset == 0 || header.dataOffset == 11);

    const uint32_t before = SndMuteDeviceSoundCount();
    ISndLevelMeter* meter = decoder->CreateMeter();
    HSndDecodeTask task = decoder->CreateDecode(file, bytes, flags, meter);
    HSndDeviceSound sound = nullptr;
    uint32_t soundBytes = 0;
    SndWaveFormat format{};
    // A full decode of at most 1 MB ends within its frames' count of passes;
    // a stream is ready after its first and refills in the passes after.
    bool ready = false;
    for (int pass = 0; pass < 4096 && !ready; ++pass) {
        ready = decoder->Poll(task, &sound, &soundBytes, &format);
        if (!ready)
            decoder->RunPass();
    }
    FUZZ_CHECK(ready);
    if (sound) {
        FUZZ_CHECK(soundBytes > 0);
        FUZZ_CHECK(format.channels == 1 || format.channels == 2);
        FUZZ_CHECK(soundBytes % format.blockAlign == 0);
        decoder->RunPass();
        device->ReleaseSound(sound);
    }
    decoder->Close(task);
    meter->Release();
    decoder->RunPass();  // a closed stream ends
    FUZZ_CHECK(decoder->ActiveCount() + decoder->FinishedCount() == 0);
    FUZZ_CHECK(SndMuteDeviceSoundCount() == before);
    FuzzUtil::DrainLog();
    return 0;
}
