// Guild tables: the gold price of each guild service and the file tables a
// guild cape emblem is composed from (shapes, patterns, symbols).
//
// Invariants:
// - Services are numbered 0..GUILD_SERVICES-1; every price is fixed here.
// - The last two symbols are never offered for choice.
#pragma once

#include <cstdint>

constexpr uint32_t GUILD_SERVICES = 15;
constexpr uint32_t CONST_EMBLEM_SHAPES = 9;
constexpr uint32_t CONST_EMBLEM_PATTERNS = 32;
constexpr uint32_t CONST_EMBLEM_SYMBOLS = 174;

// The service's gold price; *secondPrice (when not null) is always 0.
uint32_t ConstGuildGetService(uint32_t service, uint32_t* price, uint32_t* secondPrice);
// True when carried gold pays for the service.
bool ConstGuildCanAfford(uint32_t service, uint32_t gold);
// Symbols a player may choose: all but the last two.
uint32_t ConstGuildGetValidEmblemCount();

uint32_t ConstEmblemGetShapeCount();
uint32_t ConstEmblemGetPatternCount();
uint32_t ConstEmblemGetSymbolCount();

// Emblem files: the shapes (base and pattern textures), the layers drawn
// over the base (called patterns here) and the symbols. An index past the
// table is logged and gives row 0.
const uint32_t* ConstEmblemGetShapeFileIds(uint32_t shape);  // {base texture, second}
const uint32_t* ConstEmblemGetPatternFileId(uint32_t pattern);
const uint32_t* ConstEmblemGetSymbolFileId(uint32_t symbol);
