// Runs a fuzz target over its seed corpus without libFuzzer, so that the
// unit test build (g++, sanitizers) replays every seed: the target's own
// checks and the sanitizers stop the run on a fault. Every target is linked
// into this one program; the first argument names the one to run.
//
// Usage: FuzzReplay TARGET FOLDER|FILE...   Fails when no input is found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzReplay.h"

namespace {

const FuzzReplayTarget* FindTarget(const char* name) {
    for (size_t i = 0; i < g_fuzzReplayTargetCount; ++i)
        if (std::string(g_fuzzReplayTargets[i].name) == name)
            return &g_fuzzReplayTargets[i];
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::printf(
                "usage: %s TARGET FOLDER|FILE...\n"
                "Runs the fuzz target TARGET once over every input. Targets:\n",
                argv[0]);
            for (size_t t = 0; t < g_fuzzReplayTargetCount; ++t)
                std::printf("  %s\n", g_fuzzReplayTargets[t].name);
            return 0;
        }
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "%s: a target and at least one folder or file are needed (see --help)\n",
                     argv[0]);
        return 1;
    }
    const FuzzReplayTarget* target = FindTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "%s: no fuzz target named '%s' (see --help)\n", argv[0], argv[1]);
        return 1;
    }
    // The target sees its own name as the program's.
    argv[1] = argv[0];
    --argc;
    ++argv;
    if (target->initialize)
        target->initialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s' (see --help)\n", argv[0], argv[i]);
            return 1;
        }
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(argv[i], error)) {
            inputs.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "%s: '%s' is neither a folder nor a file\n", argv[0], argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "%s: no inputs to replay\n", argv[0]);
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay %s (%zu bytes)\n", path.filename().c_str(), bytes.size());
        // An exactly sized copy, as libFuzzer hands it over.
        static const uint8_t none = 0;
        std::vector<uint8_t> exact(bytes);
        target->testOneInput(exact.empty() ? &none : exact.data(), exact.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
