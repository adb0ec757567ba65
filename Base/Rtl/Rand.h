// Random sources.
//
// Per context: a multiply-with-carry generator kept in slot 0 of the current
// property context, so each world draws its own sequence. Standalone:
// CRandom, a Lehmer-style generator owned by its caller for sequences that
// must be reproducible from a seed (terrain blending, ground cover, path
// flooding, server choice), CRandom15, the 15-bit linear congruential
// generator whose 0..32767 draws the graphics effects are tuned to, and
// CRandomExact, the true minimal-standard generator for sequences the game
// server computes too (sealed decks). All
// sequences are fixed by their exact steps; stored map data relies on
// CRandom's 32-bit one, which is one off the exact value now and then.
//
// Invariants:
// - No generator state is ever 0: a zero seed or state is replaced by the
//   generator's fixed non-zero default.
// - CRandom's state stays below 2^31 once it has stepped.
#pragma once

#include <cstdint>

constexpr uint32_t RANDOM_DEFAULT_SEED_A = 0x1f123bb5;
constexpr uint32_t RANDOM_DEFAULT_SEED_B = 0x159a55e5;
// Replaces a zero CRandom seed or state; the big-number generator mixes the
// same constant into its seed words.
constexpr uint32_t CRANDOM_DEFAULT_SEED = 123459876;

// The slot-0 object of a property context.
struct RandomContext {
    uint32_t seedA;
    uint32_t seedB;
    uint32_t stateA;
    uint32_t stateB;
};

// Draws from the current thread's context; the thread must have a current
// property context that holds a RandomContext.
uint32_t RandomGetUnsigned();
// From min up to but not including max; a range of width 0 gives min.
uint32_t RandomGetRange(uint32_t min, uint32_t max);
float RandomGetFloat();  // in [0, 1)
float RandomGetFloatRange(float min, float max);
void RandomSetSeed(uint32_t seedA, uint32_t seedB);

// One multiply-with-carry step on a context (the per-context draws use it).
uint32_t RandomStep(RandomContext* context);

// Slot-0 procedures of the property context.
void* RandomContextCreate();
void RandomContextDestroy(void* object);

class CRandom {
public:
    CRandom() {
        SetSeed(0);
    }
    explicit CRandom(uint32_t seed) {
        SetSeed(seed);
    }

    void SetSeed(uint32_t seed);
    uint32_t Get();                                 // 1 .. 2^31 - 1
    float GetFloat();                               // in (0, 1]
    uint32_t GetRange(uint32_t min, uint32_t max);  // min .. max inclusive

    uint32_t GetSeed() const {
        return m_seed;
    }
    uint32_t GetState() const {
        return m_state;
    }

private:
    uint32_t m_seed;
    uint32_t m_state;
};
static_assert(sizeof(CRandom) == 8, "CRandom is two words");

// state = state x 48271 mod (2^31 - 1) with a 64-bit product, seeded like
// CRandom (a zero seed or state becomes CRANDOM_DEFAULT_SEED).
class CRandomExact {
public:
    explicit CRandomExact(uint32_t seed) : m_state(seed ? seed : CRANDOM_DEFAULT_SEED) {}
    uint32_t Get();  // 1 .. 2^31 - 2

private:
    uint32_t m_state;
};

// state = state x 1103515245 + 12345 (mod 2^32); a draw is bits 16..30 of
// the new state, 0 .. CRANDOM15_MAX. Any seed, 0 included, is valid.
constexpr uint32_t CRANDOM15_MAX = 32767;
class CRandom15 {
public:
    explicit CRandom15(uint32_t seed = 1) : m_state(seed) {}
    void SetSeed(uint32_t seed) {
        m_state = seed;
    }
    uint32_t Get() {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 16) & CRANDOM15_MAX;
    }

private:
    uint32_t m_state;
};
