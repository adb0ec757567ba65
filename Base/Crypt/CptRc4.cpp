// RC4 cipher state and key object. The state is plain data: i and j stay
// within 0-255 and s is always a permutation of 0-255. A key object's state
// is wiped when the object dies, so no key stream outlives its key.
#include "Base/Crypt/CptRc4.h"

#include "Base/Rtl/Assert.h"

#include <cstring>

void CptRc4Init(CptRc4State* state, const void* key, size_t bytes) {
    ASSERT(state);
    ASSERT(key && bytes);
    const auto* k = static_cast<const uint8_t*>(key);
    uint8_t* s = state->s;
    for (unsigned n = 0; n < 256; ++n)
        s[n] = uint8_t(n);
    unsigned j = 0;
    size_t keyIndex = 0;
    for (unsigned n = 0; n < 256; ++n) {
        uint8_t x = s[n];
        j = (j + x + k[keyIndex]) & 0xff;
        s[n] = s[j];
        s[j] = x;
        if (++keyIndex == bytes)
            keyIndex = 0;
    }
    state->i = 0;
    state->j = 0;
}

void CptRc4Process(CptRc4State* state, void* out, const void* in, size_t bytes) {
    ASSERT(state);
    ASSERT((out && in) || !bytes);
    const auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    uint8_t* s = state->s;
    unsigned i = state->i;
    unsigned j = state->j;
    for (size_t n = 0; n < bytes; ++n) {
        i = (i + 1) & 0xff;
        unsigned x = s[i];
        j = (j + x) & 0xff;
        unsigned y = s[j];
        s[i] = uint8_t(y);
        s[j] = uint8_t(x);
        dst[n] = src[n] ^ s[(x + y) & 0xff];
    }
    state->i = i;
    state->j = j;
}

CCptRc4Key::CCptRc4Key(const void* key, size_t bytes) {
    CptRc4Init(&m_state, key, bytes);
}

CCptRc4Key::~CCptRc4Key() {
    // Wipe through a volatile pointer so the store is not dropped as dead.
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&m_state);
    for (size_t n = 0; n < sizeof(m_state); ++n)
        p[n] = 0;
}

void CCptRc4Key::Process(TArray<uint8_t>* out, size_t bytes, const void* data) {
    ASSERT(out);
    ASSERT_TEXT(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    out->SetCount(unsigned(bytes));
    CptRc4Process(&m_state, out->Ptr(), data, bytes);
}
