// Test and benchmark helper: MP3 streams made on the spot by public tools
// (sox synthesises the signal, lame encodes it without an info frame) and
// libmpg123's decoding of them, the outside reference of the decoder.
#pragma once

#include <mpg123.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace Mp3Fixture {

// True when sox and lame can be run.
inline bool ToolsPresent() {
    return std::system("command -v sox >/dev/null 2>&1 && command -v lame >/dev/null 2>&1") == 0;
}

// A folder of its own for one process's fixtures, removed with the object.
class CFolder {
public:
    CFolder() {
        m_path = std::filesystem::temp_directory_path() /
                 ("vh-mp3-" + std::to_string(getpid()) + "-" + std::to_string(s_next++));
        std::filesystem::create_directories(m_path);
    }
    ~CFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;
    const std::filesystem::path& Path() const {
        return m_path;
    }

private:
    static inline int s_next = 0;
    std::filesystem::path m_path;
};

struct Spec {
    const char* name;
    const char* synth;  // sox's synth effect and what follows it
    uint32_t rate;
    uint32_t channels;
    const char* mode;  // lame -m: m, s or j
    uint32_t kbits;
    double seconds;
    const char* lameOptions = "";  // more lame options, e.g. "-p" (CRC)
};

// Encodes `spec` in `folder`; empty when a tool failed.
inline std::vector<uint8_t> Make(const CFolder& folder, const Spec& spec) {
    std::filesystem::path wav = folder.Path() / (std::string(spec.name) + ".wav");
    std::filesystem::path mp3 = folder.Path() / (std::string(spec.name) + ".mp3");
    char khz[32];
    std::snprintf(khz, sizeof(khz), "%g", spec.rate / 1000.0);
    std::string command = "sox -R -q -n -r " + std::to_string(spec.rate) + " -c " +
                          std::to_string(spec.channels) + " -b 16 '" + wav.string() + "' synth " +
                          std::to_string(spec.seconds) + " " + spec.synth + " && lame --quiet -t " +
                          spec.lameOptions + " -m " + spec.mode + " -b " +
                          std::to_string(spec.kbits) + " --resample " + khz + " '" + wav.string() +
                          "' '" + mp3.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(mp3, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// libmpg123's decoding of `data` with the named decoder ("generic" or null
// for its default): float samples scaled to 16-bit units, interleaved, no
// gapless trimming.
inline std::vector<float> Reference(const std::vector<uint8_t>& data, const char* decoder,
                                    uint32_t* rate = nullptr, uint32_t* channels = nullptr) {
    static const bool initialised = mpg123_init() == MPG123_OK;
    std::vector<float> out;
    if (!initialised)
        return out;
    int error = 0;
    mpg123_handle* mh = mpg123_new(decoder, &error);
    if (!mh)
        return out;
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0);
    mpg123_open_feed(mh);
    std::vector<unsigned char> buffer(1 << 16);
    size_t done = 0;
    int result = mpg123_decode(mh, data.data(), data.size(), buffer.data(), buffer.size(), &done);
    for (;;) {
        const float* samples = reinterpret_cast<const float*>(buffer.data());
        for (size_t i = 0; i < done / sizeof(float); ++i)
            out.push_back(samples[i] * 32768.0f);
        if (result == MPG123_NEW_FORMAT && (rate || channels)) {
            long r = 0;
            int c = 0;
            int encoding = 0;
            mpg123_getformat(mh, &r, &c, &encoding);
            if (rate)
                *rate = uint32_t(r);
            if (channels)
                *channels = uint32_t(c);
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
        result = mpg123_decode(mh, nullptr, 0, buffer.data(), buffer.size(), &done);
    }
    mpg123_delete(mh);
    return out;
}

}  // namespace Mp3Fixture
