// A fake audio kit behind the declarations of Platform/AudioKit, for the kit
// device's tests. It installs itself for its lifetime.
//
// - Drivers come from `drivers` (name, caps flags, frequency range, speaker
//   mode); driver 0's caps are what GetDriverCaps(0) answers.
// - Sounds keep their raw PCM in memory (a copy of the data given, locked
//   in place); channels play them paused or not, their position moving with
//   the program's clock (TimeGetMs, which tests drive with CTestClock) at
//   the channel's frequency, in samples (AK_TIMEUNIT_PCM); a channel loops
//   while its loop count is not 0 and stops at the end otherwise.
// - FailNext(call, result, count) makes the next count calls of that name
//   answer result and change nothing.
// - trace gets one line per call that matters, sounds and channels named by
//   number ("S1", "C1"): "PlaySound S1 paused -> C1"; onTrace sees each line
//   from inside the call.
#pragma once

#include "Platform/AudioKit/AkPlatform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CAkFake final : public IAkRuntime {
public:
    CAkFake();
    ~CAkFake() override;
    CAkFake(const CAkFake&) = delete;
    CAkFake& operator=(const CAkFake&) = delete;

    struct Driver {
        std::string name;
        uint32_t caps;
        int32_t minFrequency;
        int32_t maxFrequency;
        uint32_t speakerMode;
    };

    std::vector<Driver> drivers = {
        {"Primary Sound Driver", 0, 100, 200000, AK_SPEAKERMODE_STEREO},
        {"Sound Card", 0, 100, 200000, AK_SPEAKERMODE_STEREO},
    };
    int32_t channels2d = 16;
    int32_t channels3d = 8;
    std::vector<std::string> trace;
    // Called with each trace line, on the thread inside the kit, before the
    // call goes on.
    std::function<void(const std::string& line)> onTrace;

    void FailNext(const std::string& call, AkResult result, uint32_t count = 1);
    // Live systems and sounds; 0 once all are released.
    uint32_t LiveObjects() const;
    // The trace lines that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;

    AkResult CreateSystem(AkSystem** system) override;

    // For the fake's objects.
    AkResult Take(const char* call);
    void Trace(const std::string& line);
    uint32_t liveSystems = 0;
    uint32_t liveSounds = 0;
    uint32_t nextSound = 1;
    uint32_t nextChannel = 1;

private:
    IAkRuntime* m_previous;
    std::map<std::string, std::vector<AkResult>> m_failures;
};
