// Maths helpers (see Math.h). The three approximation tables are fixed data:
// each entry is derived from the centre (reciprocal) or the upper end (roots)
// of one of 256 mantissa intervals, and the tests recompute them.
#include "Base/Rtl/Math.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

// The float-to-int conversions of the processor: a NaN or an out-of-range
// value gives INT_MIN instead of undefined behaviour.
static int ToInt(float val) {
    // The test is negated because a comparison with NaN is false, so NaN fails it and takes the
    // INT_MIN path too. Both bounds are exact floats: -2^31 itself converts, while 2^31 does not
    // fit. The largest float below it, 2147483520, still converts.
    if (!(val >= -2147483648.0f && val < 2147483648.0f))
        return INT_MIN;
    return static_cast<int>(val);
}

static unsigned ToUnsigned(float val) {
    // Written as a negated test so that NaN lands here with zero and the negatives. The callers'
    // asserts admit slightly negative input, whose rounded value can be -1 or -0 and becomes 0
    // here.
    if (!(val > 0.0f))
        return 0;
    // 4294967296.0f is 2^32, the first value that no longer fits. UINT32_MAX has no exact float,
    // so the limit is tested one above it.
    if (val >= 4294967296.0f)
        return UINT32_MAX;
    return static_cast<unsigned>(val);
}

static uint32_t FloatBits(float val) {
    return std::bit_cast<uint32_t>(val);
}

static float BitsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

int MathRound(float val) {
    // Rounding comes before the range check, so ToInt sees a whole number and its cast drops no
    // fraction: -2.5f becomes -3.0f and then -3.
    return ToInt(std::round(val));
}

float MathRoundf(float val) {
    return std::round(val);
}

int MathFloor(float val) {
    return ToInt(std::floor(val));
}

float MathFloorf(float val) {
    return std::floor(val);
}

int MathCeil(float val) {
    return ToInt(std::ceil(val));
}

float MathCeilf(float val) {
    return std::ceil(val);
}

unsigned MathRoundUnsigned(float val) {
    // At the lower bound std::round(-0.5f) gives -1, halves going away from zero, and ToUnsigned
    // turns that into 0. NaN fails the assertion as well.
    ASSERT(val >= -0.5f);
    return ToUnsigned(std::round(val));
}

unsigned MathFloorUnsigned(float val) {
    ASSERT(val >= 0);
    return ToUnsigned(std::floor(val));
}

unsigned MathCeilUnsigned(float val) {
    // Anything above -1 rounds up to -0 or more, so -0.5f gives 0.
    ASSERT(val > -1);
    return ToUnsigned(std::ceil(val));
}

unsigned MathHighBitPos(uint32_t v) {
    ASSERT_TEXT(v, "v (the highest bit of 0 does not exist)");
    // Counting from the top, the bit index is 31 less the number of leading zeros: v = 40 (binary
    // 101000) has 26, which gives 5. Zero has 32 leading zeros, and the subtraction would wrap to
    // UINT32_MAX.
    return 31u - static_cast<unsigned>(std::countl_zero(v));
}

unsigned MathLowBitPos(uint32_t v) {
    ASSERT_TEXT(v, "v (the lowest bit of 0 does not exist)");
    // The count of trailing zeros is the index itself: 40 gives 3. For 0 the count would be 32,
    // which is no bit position.
    return static_cast<unsigned>(std::countr_zero(v));
}

// Entry i holds the 23 mantissa bits of 2/x, where x = 1 + (i + 0.5)/256. The doubling brings the
// reciprocal, which lies between 0.5 and 1, back to a mantissa of the form 1.m; MathReciprocal
// pays for it with an exponent one lower.
static const uint32_t s_recipTable[256] = {
    0x7f8040, 0x7e823d, 0x7d8631, 0x7c8c16, 0x7b93e6, 0x7a9d9d, 0x79a934, 0x78b6a6, 0x77c5ee,
    0x76d705, 0x75e9e8, 0x74fe91, 0x7414fa, 0x732d1f, 0x7246fb, 0x716289, 0x707fc4, 0x6f9ea8,
    0x6ebf2f, 0x6de156, 0x6d0518, 0x6c2a70, 0x6b515a, 0x6a79d1, 0x69a3d2, 0x68cf59, 0x67fc60,
    0x672ae4, 0x665ae2, 0x658c54, 0x64bf38, 0x63f389, 0x632943, 0x626063, 0x6198e5, 0x60d2c6,
    0x600e01, 0x5f4a93, 0x5e887a, 0x5dc7b0, 0x5d0834, 0x5c4a01, 0x5b8d14, 0x5ad16a, 0x5a1700,
    0x595dd3, 0x58a5df, 0x57ef21, 0x573997, 0x56853d, 0x55d210, 0x55200d, 0x546f32, 0x53bf7c,
    0x5310e7, 0x526371, 0x51b717, 0x510bd7, 0x5061ae, 0x4fb899, 0x4f1095, 0x4e69a0, 0x4dc3b8,
    0x4d1ed9, 0x4c7b02, 0x4bd830, 0x4b3660, 0x4a9590, 0x49f5bf, 0x4956e8, 0x48b90b, 0x481c24,
    0x478032, 0x46e532, 0x464b22, 0x45b201, 0x4519cb, 0x44827f, 0x43ec1a, 0x43569b, 0x42c1ff,
    0x422e45, 0x419b6a, 0x41096d, 0x40784b, 0x3fe803, 0x3f5892, 0x3ec9f8, 0x3e3c31, 0x3daf3c,
    0x3d2318, 0x3c97c2, 0x3c0d39, 0x3b837b, 0x3afa86, 0x3a7258, 0x39eaf0, 0x39644d, 0x38de6c,
    0x38594b, 0x37d4ea, 0x375147, 0x36ce5f, 0x364c32, 0x35cabe, 0x354a01, 0x34c9fa, 0x344aa7,
    0x33cc07, 0x334e19, 0x32d0da, 0x32544a, 0x31d867, 0x315d2f, 0x30e2a2, 0x3068be, 0x2fef82,
    0x2f76eb, 0x2efefa, 0x2e87ab, 0x2e1100, 0x2d9af5, 0x2d258a, 0x2cb0bd, 0x2c3c8d, 0x2bc8fa,
    0x2b5601, 0x2ae3a1, 0x2a71da, 0x2a00aa, 0x299010, 0x29200b, 0x28b099, 0x2841ba, 0x27d36c,
    0x2765ae, 0x26f880, 0x268bdf, 0x261fcc, 0x25b445, 0x254948, 0x24ded5, 0x2474eb, 0x240b89,
    0x23a2ad, 0x233a57, 0x22d286, 0x226b39, 0x22046e, 0x219e25, 0x21385d, 0x20d315, 0x206e4c,
    0x200a01, 0x1fa633, 0x1f42e1, 0x1ee00a, 0x1e7dae, 0x1e1bcb, 0x1dba61, 0x1d596e, 0x1cf8f3,
    0x1c98ed, 0x1c395d, 0x1bda41, 0x1b7b99, 0x1b1d63, 0x1abf9f, 0x1a624d, 0x1a056a, 0x19a8f7,
    0x194cf3, 0x18f15d, 0x189634, 0x183b77, 0x17e126, 0x178740, 0x172dc4, 0x16d4b2, 0x167c08,
    0x1623c7, 0x15cbec, 0x157478, 0x151d6a, 0x14c6c2, 0x14707d, 0x141a9d, 0x13c51f, 0x137005,
    0x131b4c, 0x12c6f4, 0x1272fc, 0x121f65, 0x11cc2c, 0x117953, 0x1126d7, 0x10d4b8, 0x1082f7,
    0x103191, 0x0fe087, 0x0f8fd8, 0x0f3f83, 0x0eef87, 0x0e9fe5, 0x0e509c, 0x0e01aa, 0x0db310,
    0x0d64cc, 0x0d16df, 0x0cc948, 0x0c7c05, 0x0c2f18, 0x0be27e, 0x0b9638, 0x0b4a45, 0x0afea5,
    0x0ab356, 0x0a6859, 0x0a1dac, 0x09d350, 0x098944, 0x093f88, 0x08f61a, 0x08acfb, 0x08642a,
    0x081ba6, 0x07d36f, 0x078b84, 0x0743e6, 0x06fc93, 0x06b58b, 0x066ecd, 0x06285a, 0x05e231,
    0x059c50, 0x0556b9, 0x05116a, 0x04cc63, 0x0487a3, 0x04432a, 0x03fef8, 0x03bb0c, 0x037766,
    0x033405, 0x02f0e9, 0x02ae12, 0x026b7f, 0x02292f, 0x01e723, 0x01a559, 0x0163d3, 0x01228e,
    0x00e18b, 0x00a0c9, 0x006048, 0x002008,
};
// The first 128 entries serve even exponent fields and the last 128 odd ones, since halving an
// exponent leaves a remainder that changes the root by a factor of sqrt(2). Entries of 0x800000
// and above are intended: their top bit carries into the exponent when MathRSqrt adds them.
static const uint32_t s_rsqrtTable[256] = {
    0xb450fd, 0xb39f1a, 0xb2ef42, 0xb2416a, 0xb1958a, 0xb0eb96, 0xb04387, 0xaf9d54, 0xaef8f3,
    0xae565c, 0xadb588, 0xad166d, 0xac7904, 0xabdd46, 0xab432b, 0xaaaaab, 0xaa13c0, 0xa97e63,
    0xa8ea8c, 0xa85836, 0xa7c759, 0xa737f0, 0xa6a9f4, 0xa61d60, 0xa5922d, 0xa50855, 0xa47fd4,
    0xa3f8a3, 0xa372bd, 0xa2ee1e, 0xa26abf, 0xa1e89c, 0xa167af, 0xa0e7f5, 0xa06968, 0x9fec04,
    0x9f6fc4, 0x9ef4a4, 0x9e7aa0, 0x9e01b3, 0x9d89d9, 0x9d130e, 0x9c9d4f, 0x9c2896, 0x9bb4e1,
    0x9b422c, 0x9ad073, 0x9a5fb2, 0x99efe7, 0x99810c, 0x991320, 0x98a61f, 0x983a06, 0x97ced0,
    0x97647c, 0x96fb07, 0x96926c, 0x962aaa, 0x95c3bd, 0x955da2, 0x94f858, 0x9493da, 0x943026,
    0x93cd3b, 0x936b14, 0x9309b0, 0x92a90c, 0x924925, 0x91e9fa, 0x918b87, 0x912dcb, 0x90d0c3,
    0x90746d, 0x9018c7, 0x8fbdce, 0x8f6381, 0x8f09dd, 0x8eb0e1, 0x8e5889, 0x8e00d5, 0x8da9c3,
    0x8d534f, 0x8cfd7a, 0x8ca840, 0x8c53a0, 0x8bff97, 0x8bac25, 0x8b5948, 0x8b06fd, 0x8ab544,
    0x8a641a, 0x8a137e, 0x89c36e, 0x8973e8, 0x8924ec, 0x88d677, 0x888889, 0x883b1f, 0x87ee38,
    0x87a1d2, 0x8755ed, 0x870a87, 0x86bf9e, 0x867532, 0x862b40, 0x85e1c8, 0x8598c7, 0x85503e,
    0x85082b, 0x84c08b, 0x84795f, 0x8432a5, 0x83ec5c, 0x83a683, 0x836118, 0x831c1a, 0x82d788,
    0x829362, 0x824fa6, 0x820c53, 0x81c967, 0x8186e3, 0x8144c4, 0x81030a, 0x80c1b5, 0x8080c2,
    0x804030, 0x800000, 0x7f017f, 0x7e05ed, 0x7d0d3f, 0x7c1765, 0x7b2453, 0x7a33fa, 0x79464f,
    0x785b43, 0x7772cc, 0x768cdd, 0x75a96a, 0x74c868, 0x73e9cc, 0x730d8b, 0x72339a, 0x715bf0,
    0x708682, 0x6fb346, 0x6ee233, 0x6e133f, 0x6d4661, 0x6c7b91, 0x6bb2c6, 0x6aebf6, 0x6a271a,
    0x69642a, 0x68a31e, 0x67e3ee, 0x672692, 0x666b03, 0x65b13a, 0x64f92f, 0x6442dc, 0x638e3a,
    0x62db42, 0x6229ed, 0x617a36, 0x60cc16, 0x601f87, 0x5f7483, 0x5ecb05, 0x5e2305, 0x5d7c80,
    0x5cd76e, 0x5c33cc, 0x5b9193, 0x5af0bf, 0x5a514a, 0x59b330, 0x59166b, 0x587af7, 0x57e0cf,
    0x5747ef, 0x56b051, 0x5619f3, 0x5584ce, 0x54f0df, 0x545e23, 0x53cc94, 0x533c2e, 0x52acef,
    0x521ed1, 0x5191d1, 0x5105ec, 0x507b1e, 0x4ff162, 0x4f68b6, 0x4ee116, 0x4e5a7f, 0x4dd4ee,
    0x4d505e, 0x4ccccd, 0x4c4a38, 0x4bc89c, 0x4b47f4, 0x4ac840, 0x4a497b, 0x49cba2, 0x494eb3,
    0x48d2ac, 0x485788, 0x47dd46, 0x4763e2, 0x46eb5b, 0x4673ad, 0x45fcd6, 0x4586d4, 0x4511a3,
    0x449d43, 0x4429af, 0x43b6e7, 0x4344e7, 0x42d3ad, 0x426337, 0x41f384, 0x418490, 0x411659,
    0x40a8de, 0x403c1d, 0x3fd012, 0x3f64be, 0x3efa1c, 0x3e902c, 0x3e26ec, 0x3dbe59, 0x3d5672,
    0x3cef35, 0x3c88a0, 0x3c22b1, 0x3bbd67, 0x3b58c0, 0x3af4bb, 0x3a9154, 0x3a2e8c, 0x39cc60,
    0x396acf, 0x3909d6, 0x38a975, 0x3849ab, 0x37ea74, 0x378bd1, 0x372dbf, 0x36d03d, 0x36734a,
    0x3616e4, 0x35bb0a, 0x355fba, 0x3504f4,
};
// Split by exponent parity like s_rsqrtTable. Here the second half is the one that reaches
// 0x800000 and carries into the exponent field. Taking each root at the upper end of its interval
// makes results lean high, where those of the reciprocal root lean low.
static const uint32_t s_sqrtTable[256] = {
    0x35b99d, 0x366d95, 0x3720dc, 0x37d374, 0x388560, 0x3936a0, 0x39e737, 0x3a9728, 0x3b4673,
    0x3bf51a, 0x3ca320, 0x3d5086, 0x3dfd4d, 0x3ea978, 0x3f5509, 0x3fffff, 0x40aa5e, 0x415427,
    0x41fd5c, 0x42a5fd, 0x434e0d, 0x43f58c, 0x449c7d, 0x4542e1, 0x45e8b8, 0x468e05, 0x4732c9,
    0x47d705, 0x487abb, 0x491deb, 0x49c098, 0x4a62c1, 0x4b0469, 0x4ba591, 0x4c463a, 0x4ce664,
    0x4d8612, 0x4e2544, 0x4ec3fc, 0x4f623a, 0x4fffff, 0x509d4e, 0x513a26, 0x51d689, 0x527277,
    0x530df3, 0x53a8fc, 0x544394, 0x54ddbc, 0x557774, 0x5610be, 0x56a99b, 0x57420b, 0x57da0f,
    0x5871a9, 0x5908d8, 0x599f9f, 0x5a35fd, 0x5acbf5, 0x5b6185, 0x5bf6b0, 0x5c8b76, 0x5d1fd8,
    0x5db3d7, 0x5e4773, 0x5edaad, 0x5f6d86, 0x5fffff, 0x609219, 0x6123d4, 0x61b530, 0x62462f,
    0x62d6d2, 0x636719, 0x63f704, 0x648694, 0x6515cb, 0x65a4a8, 0x66332d, 0x66c15a, 0x674f2f,
    0x67dcad, 0x6869d6, 0x68f6a8, 0x698326, 0x6a0f50, 0x6a9b26, 0x6b26a8, 0x6bb1d8, 0x6c3cb7,
    0x6cc743, 0x6d517f, 0x6ddb6a, 0x6e6506, 0x6eee52, 0x6f7750, 0x6fffff, 0x708861, 0x711076,
    0x71983e, 0x721fba, 0x72a6ea, 0x732dcf, 0x73b469, 0x743ab9, 0x74c0c0, 0x75467d, 0x75cbf2,
    0x76511e, 0x76d602, 0x775a9f, 0x77def5, 0x786304, 0x78e6ce, 0x796a52, 0x79ed90, 0x7a708a,
    0x7af33f, 0x7b75b1, 0x7bf7df, 0x7c79ca, 0x7cfb72, 0x7d7cd8, 0x7dfdfb, 0x7e7ede, 0x7eff7f,
    0x7f7fdf, 0x7fffff, 0x807fc0, 0x80ff01, 0x817dc6, 0x81fc0f, 0x8279de, 0x82f734, 0x837412,
    0x83f07b, 0x846c6e, 0x84e7ee, 0x8562fb, 0x85dd98, 0x8657c4, 0x86d182, 0x874ad2, 0x87c3b6,
    0x883c2e, 0x88b43d, 0x892be2, 0x89a31f, 0x8a19f6, 0x8a9066, 0x8b0672, 0x8b7c19, 0x8bf15e,
    0x8c6641, 0x8cdac2, 0x8d4ee4, 0x8dc2a7, 0x8e360b, 0x8ea912, 0x8f1bbc, 0x8f8e0b, 0x900000,
    0x90719a, 0x90e2db, 0x9153c4, 0x91c456, 0x923490, 0x92a475, 0x931405, 0x938341, 0x93f228,
    0x9460bd, 0x94cf00, 0x953cf1, 0x95aa92, 0x9617e2, 0x9684e3, 0x96f196, 0x975dfa, 0x97ca11,
    0x9835db, 0x98a159, 0x990c8c, 0x997773, 0x99e211, 0x9a4c64, 0x9ab66f, 0x9b2031, 0x9b89ab,
    0x9bf2de, 0x9c5bca, 0x9cc470, 0x9d2cd0, 0x9d94ec, 0x9dfcc2, 0x9e6454, 0x9ecba3, 0x9f32af,
    0x9f9978, 0xa00000, 0xa06645, 0xa0cc4a, 0xa1320e, 0xa19792, 0xa1fcd6, 0xa261dc, 0xa2c6a2,
    0xa32b2b, 0xa38f75, 0xa3f382, 0xa45753, 0xa4bae6, 0xa51e3e, 0xa5815a, 0xa5e43b, 0xa646e1,
    0xa6a94d, 0xa70b7e, 0xa76d77, 0xa7cf35, 0xa830bc, 0xa89209, 0xa8f31f, 0xa953fd, 0xa9b4a4,
    0xaa1513, 0xaa754d, 0xaad550, 0xab351d, 0xab94b4, 0xabf417, 0xac5345, 0xacb23e, 0xad1103,
    0xad6f95, 0xadcdf3, 0xae2c1d, 0xae8a15, 0xaee7db, 0xaf456e, 0xafa2d0, 0xb00000, 0xb05cfe,
    0xb0b9cc, 0xb11669, 0xb172d6, 0xb1cf13, 0xb22b20, 0xb286fd, 0xb2e2ac, 0xb33e2b, 0xb3997c,
    0xb3f49f, 0xb44f93, 0xb4aa5a, 0xb504f3,
};

// This and the two accessors below hand out the static arrays themselves, so the pointers stay
// valid for the whole run and the caller frees nothing.
const uint32_t* MathReciprocalTable() {
    return s_recipTable;
}

const uint32_t* MathRSqrtTable() {
    return s_rsqrtTable;
}

const uint32_t* MathSqrtTable() {
    return s_sqrtTable;
}

// The index is the top eight mantissa bits; the table gives the mantissa of
// the reciprocal and the exponent is mirrored around the bias.
void MathReciprocal(float* val) {
    uint32_t bits = FloatBits(*val);
    // 0x7e800000 is 253 in the exponent field, so exponent e becomes 253 - e. For 3.0f, e is 128
    // and the index is 128: entry 0x2a71da with exponent 125 gives about 0.3329. No entry is large
    // enough for the added 1 to carry into the exponent.
    bits = s_recipTable[(bits >> 15) & 0xff] + 0x7e800001u - (bits & 0xff800000u);
    *val = BitsFloat(bits);
}

// The index is the exponent's lowest bit and the top seven mantissa bits; the
// rest of the exponent is halved (and negated for the reciprocal root).
void MathRSqrt(float* val) {
    uint32_t bits = FloatBits(*val);
    // Shifting right by 24 and left by 23 halves the exponent field and drops its lowest bit,
    // which the index has already used. For 4.0f the index is 0x80 and the halved field 0x40, so
    // 0x7f017f + 0x3e800000 gives about 0.498. For 2.0f entry 0 carries into the exponent and
    // gives about 0.704.
    bits = s_rsqrtTable[(bits >> 16) & 0xff] - ((bits >> 24) << 23) + 0x5e800000u;
    *val = BitsFloat(bits);
}

void MathSqrt(float* val) {
    uint32_t bits = FloatBits(*val);
    // Adding 63 after the halving restores the bias, with the table's carry making up the
    // difference for odd fields. For 9.0f the index is 16 and the field (65 + 63) << 23 =
    // 0x40000000; with entry 0x40aa5e that gives about 3.01.
    bits = s_sqrtTable[(bits >> 16) & 0xff] + (((bits >> 24) + 63) << 23);
    *val = BitsFloat(bits);
}

void Coord2f::Normalize() {
    // Source and destination are the same object. That works because the length is taken, and the
    // complete result built, before anything is stored.
    MathNormalize2d(this, *this);
}

void Coord3f::Normalize() {
    MathNormalize(this, *this);
}

void MathNormalize(Coord3f* dst, const Coord3f& src) {
    ASSERT(dst);
    float lenSq = src.x * src.x + src.y * src.y + src.z * src.z;
    // The comparison is exact and guards the division. It also catches vectors so short that their
    // squares underflow to 0, such as (1e-30, 0, 0), which therefore become zero instead of unit
    // length. NaN passes it and spreads to the result.
    if (lenSq == 0.0f) {
        *dst = Coord3f{0.0f, 0.0f, 0.0f};
        return;
    }
    // Dividing by the true root keeps the result accurate: (3, 0, 4) has length 5 and becomes
    // (0.6, 0, 0.8).
    float len = std::sqrt(lenSq);
    *dst = Coord3f{src.x / len, src.y / len, src.z / len};
}

void MathNormalizeFast(Coord3f* v) {
    // The variable holds the squared length first, and MathRSqrt then replaces it with the factor.
    // For (3, 0, 4) it goes from 25 to about 0.1995, so the result is about 0.9975 long, not
    // exactly 1.
    float scale = v->x * v->x + v->y * v->y + v->z * v->z;
    MathRSqrt(&scale);
    *v = Coord3f{v->x * scale, v->y * scale, v->z * scale};
}

// Subtracting from 0.0f turns a zero component into +0, where a unary minus would give -0. Code
// that compares bit patterns would see the difference.
void Coord3fNegate(Coord3f* out, const Coord3f& v) {
    *out = Coord3f{0.0f - v.x, 0.0f - v.y, 0.0f - v.z};
}

// t is not clamped, so values outside 0 to 1 extrapolate along the line. With finite input t = 0
// gives a, but t = 1 can miss b by a rounding error, because b - a is itself rounded.
void Coord3fLerp(Coord3f* out, const Coord3f& a, const Coord3f& b, float t) {
    *out = Coord3f{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

void Coord3fRotate(Coord3f* out, const Coord3f& v, const Coord3f& axis, float angle) {
    // Rodrigues: v cos + (axis x v) sin + axis (axis . v)(1 - cos).
    float c = std::cos(angle), s = std::sin(angle);
    // This is the length of the term along the axis. The formula holds only for a unit axis, and
    // nothing here normalises it.
    float along = (axis.x * v.x + axis.y * v.y + axis.z * v.z) * (1.0f - c);
    // The cross product goes to a local, not to out, because v is still read below and may be the
    // same object. Rotating (1, 0, 0) about (0, 0, 1) by a quarter turn gives cross = (0, 1, 0),
    // which is also the result up to rounding.
    Coord3f cross;
    MathCrossProduct(&cross, axis, v);
    *out = Coord3f{v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
                   v.z * c + cross.z * s + axis.z * along};
}

void MathNormalize2d(Coord2f* dst, const Coord2f& src) {
    ASSERT(dst);
    float lenSq = src.x * src.x + src.y * src.y;
    // Same guard as in MathNormalize, with the same effect on vectors whose squares underflow.
    if (lenSq == 0.0f) {
        *dst = Coord2f{0.0f, 0.0f};
        return;
    }
    float len = std::sqrt(lenSq);
    *dst = Coord2f{src.x / len, src.y / len};
}

void MathNormalize2d(Coord2f* vec) {
    MathNormalize2d(vec, *vec);
}

static float Dot3(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static Coord3f Sub3(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z};
}

static float Dot2(const Coord2f& a, const Coord2f& b) {
    return a.x * b.x + a.y * b.y;
}

// Twice the signed area of the triangle spanned by a and b: positive when b lies counter-clockwise
// of a (x right, y up), 0 when they are parallel or either is zero. (1, 0) and (0, 1) give 1.
static float Cross2(const Coord2f& a, const Coord2f& b) {
    return a.x * b.y - a.y * b.x;
}

static Coord2f Sub2(const Coord2f& a, const Coord2f& b) {
    return Coord2f{a.x - b.x, a.y - b.y};
}

// Comparing the projection's numerator with the squared length before
// dividing also covers a segment of length 0 (its start is the answer).
void MathClosestPointOnSegment(Coord3f* out, const Coord3f& p, const Coord3f& a, const Coord3f& b) {
    ASSERT(out);
    Coord3f ab = Sub3(b, a);
    // The projection of p - a onto ab, still multiplied by the length of ab. Zero or less means p
    // lies level with or behind a.
    float num = Dot3(Sub3(p, a), ab);
    if (num <= 0.0f) {
        *out = a;
        return;
    }
    float lenSq = Dot3(ab, ab);
    if (num >= lenSq) {
        *out = b;
        return;
    }
    // Only 0 < num < lenSq gets here, so the divisor is positive and t lies within the segment.
    // For a = (0, 0, 0), b = (10, 0, 0) and p = (3, 4, 0), t is 30 / 100 = 0.3 and the answer (3,
    // 0, 0).
    float t = num / lenSq;
    *out = Coord3f{a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z};
}

float MathDistSqPointSegment2d(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* param) {
    Coord2f ab = Sub2(b, a);
    Coord2f ap = Sub2(p, a);
    float num = Dot2(ap, ab);
    float lenSq = Dot2(ab, ab);
    float t;
    // The clamping order matters for a segment of length 0: num and lenSq are both 0, this first
    // branch takes it, and the division is never reached.
    if (num <= 0.0f)
        t = 0.0f;
    else if (num >= lenSq)
        t = 1.0f;
    else
        t = num / lenSq;
    // param may be null. Otherwise it receives the clamped position, 0 at a and 1 at b.
    if (param)
        *param = t;
    // Works relative to a, so the closest point itself is never formed. With p = (3, 4), a = (0,
    // 0) and b = (10, 0), t is 0.3, d is (0, 4) and the result 16, a squared distance.
    Coord2f d{ap.x - t * ab.x, ap.y - t * ab.y};
    return Dot2(d, d);
}

float MathDistSqPointSegment2d(const Coord2f& p, const Coord2f& a, const Coord2f& b) {
    return MathDistSqPointSegment2d(p, a, b, nullptr);
}

int MathIntersectLines2d(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2, const Coord2f& d2,
                         float* t1, float* t2) {
    ASSERT(t1);
    ASSERT(t2);
    // Solves p1 + t1 d1 = p2 + t2 d2. Crossing both sides with d2 removes t2, and crossing with d1
    // removes t1, so both share this divisor.
    float denom = Cross2(d1, d2);
    // Parallel lines, coincident ones and a zero direction all end here, with *t1 and *t2 left
    // unwritten. The test is exact, so nearly parallel lines pass and can give very large
    // parameters.
    if (denom == 0.0f)
        return 0;
    // For p1 = (0, 0), d1 = (4, 0), p2 = (1, -1) and d2 = (0, 2), denom is 8 and diff (1, -1), so
    // t1 = 0.25 and t2 = 0.5; both lead to (1, 0).
    Coord2f diff = Sub2(p2, p1);
    *t1 = Cross2(diff, d2) / denom;
    *t2 = Cross2(diff, d1) / denom;
    return 1;
}

int MathSegmentsIntersect2d(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                            const Coord2f& d2) {
    float s;
    float t;
    // s and t are set only on success, so the early return must come before they are read.
    // Parallel segments count as not intersecting, even when they overlap.
    if (!MathIntersectLines2d(p1, d1, p2, d2, &s, &t))
        return 0;
    // d1 and d2 run from start to end of each segment, not unit length, so 0 to 1 spans it. The
    // ends are included: touching counts.
    return s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

int MathIntersectRayCircle2d(const MathCircle& circle, const Coord2f& origin,
                             const Coord2f& direction, float* t1, float* t2) {
    ASSERT(t1);
    ASSERT(t2);
    float a = Dot2(direction, direction);
    // A zero direction would make the divisor 2a zero. Both returns of 0 leave *t1 and *t2
    // unwritten.
    if (a == 0.0f)
        return 0;
    Coord2f f{origin.x - circle.x, origin.y - circle.y};
    float b = 2.0f * Dot2(f, direction);
    // Negative when the origin is inside the circle; the two roots then have opposite signs.
    float c = Dot2(f, f) - circle.radius * circle.radius;
    float disc = b * b - 4.0f * a * c;
    // Negated so that a NaN is rejected along with a miss. A discriminant of 0 is a tangent and
    // gives two equal roots.
    if (!(disc >= 0.0f))
        return 0;
    // a is positive, so *t1 <= *t2, which MathIntersectSegmentCircle2d relies on. Hits behind the
    // origin are kept as negative values. With centre (5, 0), radius 3, origin (0, 0) and
    // direction (10, 0), root is 60 and the parameters are 0.2 and 0.8.
    float root = std::sqrt(disc);
    *t1 = (-b - root) / (2.0f * a);
    *t2 = (-b + root) / (2.0f * a);
    return 1;
}

int MathIntersectSegmentCircle2d(const MathCircle& circle, const Coord2f& origin,
                                 const Coord2f& direction, float* t1, float* t2) {
    if (!MathIntersectRayCircle2d(circle, origin, direction, t1, t2))
        return 0;
    // The parameters are in units of direction, so 0 to 1 is the segment. They are never clamped,
    // and they stay written even when the line hits but the segment does not.
    if (*t1 >= 0.0f && *t1 <= 1.0f)
        return 1;
    if (*t2 >= 0.0f && *t2 <= 1.0f)
        return 1;
    // Neither crossing lies on the segment, so it touches the disc only if it is wholly inside.
    // With centre (5, 0) and radius 3, origin (4, 0) and direction (2, 0) give -1 and 2, which
    // counts as a hit.
    return *t1 < 0.0f && *t2 > 1.0f;
}

void MathPlaneFromPoints(MathPlane* out, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    ASSERT(out);
    // Both edges start at p1, and their order fixes the side the normal points to: seen from that
    // side, p0, p1, p2 run counter-clockwise. Swapping two points flips the plane.
    Coord3f u = Sub3(p2, p1);
    Coord3f v = Sub3(p0, p1);
    Coord3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // Must come before d is computed, because d is a distance only for a unit normal. Collinear or
    // equal points whose cross product comes out as exactly zero keep a zero normal.
    MathNormalize(&n, n);
    out->nx = n.x;
    out->ny = n.y;
    out->nz = n.z;
    // Chosen so that p0 satisfies the plane equation. The points (0, 0, 2), (1, 0, 2) and (0, 1,
    // 2) give normal (0, 0, 1) and d = -2.
    out->d = -Dot3(n, p0);
}
