// RC4 stream cipher: the published key schedule and output generation, with
// no keystream bytes discarded. Enciphering and deciphering are the same
// operation, and the stream position carries over from one call to the next.
//
// CptRc4State is the bare cipher state (the message layer keeps one per
// direction); CCptRc4Key is the reference-counted key object behind an
// HCryptKey handle (Base/Crypt/CptApi.h).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstddef>
#include <cstdint>

struct CptRc4State {
    uint32_t i;  // stream indices, each within 0-255
    uint32_t j;
    uint8_t s[256];  // the permutation
};

// Runs the key schedule over `bytes` key bytes (at least one).
void CptRc4Init(CptRc4State* state, const void* key, size_t bytes);

// out = in XOR keystream for `bytes` bytes; out may be in.
void CptRc4Process(CptRc4State* state, void* out, const void* in, size_t bytes);

class CCptRc4Key : public CHandleObject {
public:
    CCptRc4Key(const void* key, size_t bytes);

    // Sets `out` to `bytes` elements of data XOR the key's stream.
    virtual void Process(TArray<uint8_t>* out, size_t bytes, const void* data);

protected:
    ~CCptRc4Key() override;

private:
    CptRc4State m_state;
};
