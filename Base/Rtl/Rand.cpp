// Random sources. See Base/Rtl/Rand.h.
#include "Base/Rtl/Rand.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

namespace {

// The default context's generator; never freed.
RandomContext s_defaultRandom = {RANDOM_DEFAULT_SEED_A, RANDOM_DEFAULT_SEED_B,
                                 RANDOM_DEFAULT_SEED_A, RANDOM_DEFAULT_SEED_B};

RandomContext* GetContext() {
    PropContext* props = PropContextGet();
    ASSERT_TEXT(props && props != PROP_CONTEXT_FORBIDDEN, "context");
    auto* context = static_cast<RandomContext*>(props->slot[PROP_SLOT_RANDOM]);
    ASSERT_TEXT(context, "context");
    return context;
}

const TPropModule<PROP_SLOT_RANDOM, RandomContextCreate, RandomContextDestroy> s_randPropModule;

// Runs before program entry, with no current context: this is the default
// context's slot.
[[maybe_unused]] const unsigned s_defaultSlot = PropSet(PROP_SLOT_RANDOM, &s_defaultRandom);

}  // namespace

uint32_t RandomStep(RandomContext* context) {
    uint32_t b = 36969u * (context->stateB & 0xffff) + (context->stateB >> 16);
    if (b == 0)
        b = RANDOM_DEFAULT_SEED_B;
    uint32_t a = 18000u * (context->stateA & 0xffff) + (context->stateA >> 16);
    if (a == 0)
        a = RANDOM_DEFAULT_SEED_A;
    context->stateA = a;
    context->stateB = b;
    return ((b & 0xffff) << 16) + a;
}

uint32_t RandomGetUnsigned() {
    return RandomStep(GetContext());
}

uint32_t RandomGetRange(uint32_t min, uint32_t max) {
    uint32_t value = RandomStep(GetContext());
    uint32_t width = max - min;
    // An empty range draws nonetheless, so the sequence does not depend on it.
    if (width == 0)
        return min;
    return min + value % width;
}

float RandomGetFloat() {
    // (1 - 2^-24) / 2^32: the largest draw still rounds below 1.
    return static_cast<float>(static_cast<float>(RandomStep(GetContext())) * 0x1.fffffep-33);
}

float RandomGetFloatRange(float min, float max) {
    return min + RandomGetFloat() * (max - min);
}

void RandomSetSeed(uint32_t seedA, uint32_t seedB) {
    RandomContext* context = GetContext();
    context->seedA = seedA ? seedA : RANDOM_DEFAULT_SEED_A;
    context->seedB = seedB ? seedB : RANDOM_DEFAULT_SEED_B;
    context->stateA = context->seedA;
    context->stateB = context->seedB;
}

void* RandomContextCreate() {
    auto* context = static_cast<RandomContext*>(MEM_ALLOC(sizeof(RandomContext), 0));
    *context = {RANDOM_DEFAULT_SEED_A, RANDOM_DEFAULT_SEED_B, RANDOM_DEFAULT_SEED_A,
                RANDOM_DEFAULT_SEED_B};
    return context;
}

void RandomContextDestroy(void* object) {
    if (object != &s_defaultRandom)
        MemFree(object);
}

void CRandom::SetSeed(uint32_t seed) {
    if (seed == 0)
        seed = CRANDOM_DEFAULT_SEED;
    m_seed = seed;
    m_state = seed;
}

uint32_t CRandom::Get() {
    // state × 48271 mod (2^31 − 1) in 32-bit steps; the correction adds 2^31,
    // not 2^31 − 1, and that exact sequence is what stored data was built with.
    uint32_t q = m_state / 44488u;
    uint32_t s = m_state * 48271u - q * 0x7fffffffu;
    if (s > 0x7fffffffu)
        s += 0x80000000u;
    if (s == 0)
        s = CRANDOM_DEFAULT_SEED;
    m_state = s;
    return s;
}

uint32_t CRandomExact::Get() {
    uint32_t s = uint32_t(uint64_t(m_state) * 48271u % 0x7fffffffu);
    if (s == 0)
        s = CRANDOM_DEFAULT_SEED;
    m_state = s;
    return s;
}

float CRandom::GetFloat() {
    return static_cast<float>(Get()) * 0x1p-31f;
}

uint32_t CRandom::GetRange(uint32_t min, uint32_t max) {
    uint32_t value = Get();
    uint32_t width = max - min + 1;
    // min 0, max 0xffffffff: the whole 32-bit range, every value fits.
    if (width == 0)
        return min + value;
    return min + value % width;
}
