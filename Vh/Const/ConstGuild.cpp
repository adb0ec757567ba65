/*
 * Answers guild price and emblem file lookups from constant tables. A service number outside the
 * table trips an assertion, while an emblem index past its table falls back to row 0.
 */
#include "Vh/Const/ConstGuild.h"

#include "Base/Os/ErrDump.h"
#include "Vh/Const/Const.h"

struct ConstEmblemShape {
    uint32_t fileIds[2];
};

#include "Vh/Const/Gen/ConstGuildData.inc"

// The getters below report these constants, not the array lengths, so a data table of another
// length has to stop the build.
static_assert(arrsize(s_emblemShape) == CONST_EMBLEM_SHAPES &&
                  arrsize(s_emblemPattern) == CONST_EMBLEM_PATTERNS &&
                  arrsize(s_emblemSymbol) == CONST_EMBLEM_SYMBOLS,
              "emblem table counts");

// Indexed by service number. An initialiser shorter than GUILD_SERVICES still compiles and leaves
// zeros, so a service added without its price would be free.
static constexpr uint32_t s_servicePrice[GUILD_SERVICES] = {
    1000,   10000, 100000, 50000, 100000, 100000, 25000, 50000,
    100000, 10000, 25000,  10000, 10000,  10000,  10000,
};

uint32_t ConstGuildGetService(uint32_t service, uint32_t* price, uint32_t* secondPrice) {
    ASSERT_TEXT(service < GUILD_SERVICES, "service < GUILD_SERVICES");
    if (price)
        *price = s_servicePrice[service];
    if (secondPrice)
        *secondPrice = 0;
    return s_servicePrice[service];
}

// Gold equal to the price is enough: service 0 costs 1000, so 1000 passes and 999 does not.
bool ConstGuildCanAfford(uint32_t service, uint32_t gold) {
    return gold >= ConstGuildGetService(service, nullptr, nullptr);
}

// 174 - 2 gives 172, so the choices are symbols 0..171; ConstEmblemGetSymbolFileId still answers
// for 172 and 173.
uint32_t ConstGuildGetValidEmblemCount() {
    return CONST_EMBLEM_SYMBOLS - 2;
}

uint32_t ConstEmblemGetShapeCount() {
    return CONST_EMBLEM_SHAPES;
}

uint32_t ConstEmblemGetPatternCount() {
    return CONST_EMBLEM_PATTERNS;
}

uint32_t ConstEmblemGetSymbolCount() {
    return CONST_EMBLEM_SYMBOLS;
}

const uint32_t* ConstEmblemGetShapeFileIds(uint32_t shape) {
    return ConstCheckedRow(s_emblemShape, shape, &s_emblemShape[0], "emblem shape")->fileIds;
}

const uint32_t* ConstEmblemGetPatternFileId(uint32_t pattern) {
    return ConstCheckedRow(s_emblemPattern, pattern, &s_emblemPattern[0], "emblem pattern");
}

const uint32_t* ConstEmblemGetSymbolFileId(uint32_t symbol) {
    return ConstCheckedRow(s_emblemSymbol, symbol, &s_emblemSymbol[0], "emblem symbol");
}
