// Reproducible test and benchmark data from a seed: noise bytes, random
// bytes, and text-like words. The same seed gives the same bytes on every
// machine and build, so expectations may rest on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Incompressible bytes from a small linear congruential generator.
inline std::vector<uint8_t> TestNoise(uint32_t bytes, uint32_t seed) {
    std::vector<uint8_t> data(bytes);
    for (uint32_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245 + 12345;
        data[i] = uint8_t(seed >> 16);
    }
    return data;
}

// Contents of a test file: compressible (four letters) or random bytes.
inline std::vector<uint8_t> TestContent(uint32_t bytes, uint32_t seed, bool compressible) {
    std::vector<uint8_t> data(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = compressible ? uint8_t('a' + (x >> 28) % 4) : uint8_t(x >> 24);
    }
    return data;
}

inline uint64_t SplitMix(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline void FillRandom(std::vector<uint8_t>* out, uint64_t state) {
    size_t i = 0;
    for (; i + 8 <= out->size(); i += 8) {
        uint64_t v = SplitMix(&state);
        std::memcpy(out->data() + i, &v, 8);
    }
    for (uint64_t v = SplitMix(&state); i < out->size(); ++i, v >>= 8)
        (*out)[i] = uint8_t(v);
}

// A vocabulary of `count` words of 2..9 letters.
inline std::vector<std::string> MakeWords(std::mt19937_64& random, size_t count) {
    std::vector<std::string> words(count);
    for (std::string& w : words) {
        size_t letters = 2 + random() % 8;
        for (size_t k = 0; k < letters; ++k)
            w.push_back(char('a' + random() % 26));
    }
    return words;
}

// Words of the vocabulary with a skewed choice, so that some words are common.
inline void FillText(std::vector<uint8_t>* out, uint64_t state,
                     const std::vector<std::string>& words) {
    size_t i = 0;
    unsigned inLine = 0;
    while (i < out->size()) {
        uint64_t r = SplitMix(&state);
        uint64_t skewed = (r & 0xffff) * (r >> 16 & 0xffff) >>
                          16;  // product of two uniforms: small indexes common
        const std::string& w = words[size_t(skewed * words.size() >> 16)];
        for (size_t k = 0; k < w.size() && i < out->size(); ++k)
            (*out)[i++] = uint8_t(w[k]);
        if (i < out->size())
            (*out)[i++] = uint8_t(++inLine % 14 == 0 ? '\n' : (r >> 40) % 11 == 0 ? ',' : ' ');
    }
}
