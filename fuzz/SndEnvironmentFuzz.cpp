// libFuzzer target: the sound environment file on arbitrary profile text;
// every preset read lies within the minimum and maximum records.
//
// Input: the file's text.
#include "fuzz/FuzzUtil.h"

#include "Engine/Sound/SndEnvironment.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 16)
        return 0;
    const bool any = SndLoadEnvironmentsFromData(data, size);
    FUZZ_CHECK(any == (SndEnvironmentPresetCount() > 0));
    for (uint32_t i = 0; i < SndEnvironmentPresetCount(); ++i) {
        SndEnvironment clamped = *SndEnvironmentPreset(i);
        SndEnvironmentClamp(&clamped);
        FUZZ_CHECK(std::memcmp(&clamped, SndEnvironmentPreset(i), sizeof(clamped)) == 0);
    }
    SndEnvironmentClearPresets();
    FuzzUtil::DrainLog();
    return 0;
}
