// The product path (the default device, not the loopback seam) through
// OpenAL Soft's wave writer. OpenAL Soft reads its configuration once per
// process, so the test runs itself again as a child with the wave writer's
// environment; the child plays a tone and the parent measures the file
// with sox.
#include "Engine/Sound/OpenAL/SndOpenAl.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* CHILD_VAR = "VH_OPENAL_WAVE_CHILD";

// Plays 0.3 s of a 440 Hz tone on the default device and waits for its end
// (the one real-time wait: the wave writer mixes on its own clock).
void PlayToneAndWait() {
    CSoundDevice* device = SndOpenAlDevice();
    ASSERT_TRUE(device->Init()) << "the wave writer opens as the default device";
    constexpr uint32_t WAVE_RATE = 44100;
    const SndWaveFormat mono{1, 1, WAVE_RATE, WAVE_RATE * 2, 2, 16, 0};
    std::vector<int16_t> tone(WAVE_RATE * 3 / 10);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(16000 * std::sin(6.2831853 * 440 * double(i) / WAVE_RATE));
    HSndDeviceSound sound = device->CreateSound(0, &mono, uint32_t(tone.size() * 2), tone.data());
    ASSERT_NE(sound, nullptr);
    SndInfo info{};
    device->StartSound(&info, &mono, sound);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (device->IsSoundPlaying(sound) && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_FALSE(device->IsSoundPlaying(sound)) << "the tone ended within 2 s";
    device->ReleaseSound(sound);
    device->Shutdown();
}

double SoxStat(const std::string& file, const char* key) {
    std::string command = "sox '" + file + "' -n stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char line[256];
    double value = -1;
    while (std::fgets(line, sizeof(line), pipe)) {
        if (std::strncmp(line, key, std::strlen(key)) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon)
                value = std::atof(colon + 1);
        }
    }
    pclose(pipe);
    return value;
}

TEST(SndOpenAlWaveWriter, ToneReachesTheWaveFile) {
    if (std::getenv(CHILD_VAR)) {
        PlayToneAndWait();
        return;
    }
    char folder[] = "/tmp/vh-alwave-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string wave = std::string(folder) + "/out.wav";
    const std::string conf = std::string(folder) + "/alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << wave << "\n";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ALSOFT_", 7) != 0)
            env.emplace_back(*e);
    }
    env.push_back("ALSOFT_DRIVERS=wave");
    env.push_back("ALSOFT_CONF=" + conf);
    env.push_back(std::string(CHILD_VAR) + "=1");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=SndOpenAlWaveWriter.ToneReachesTheWaveFile";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's test passed";

    double length = SoxStat(wave, "Length (seconds)");
    double peak = SoxStat(wave, "Maximum amplitude");
    EXPECT_GE(length, 0.3) << "the whole tone was written";
    EXPECT_LT(length, 30.0);
    EXPECT_GT(peak, 0.2) << "the tone is audible in the file";
    std::remove(wave.c_str());
    std::remove(conf.c_str());
    rmdir(folder);
}

}  // namespace
