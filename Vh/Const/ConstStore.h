// Store tables: the store rows with their category index, and the tab kind
// of a store page.
//
// Invariants:
// - Store row ids equal their index; categories are small bytes and each
//   category's rows form one run of the category index.
#pragma once

#include <cstdint>

// The tab kind of a store page: 1 unless mode is 2; with mode 2 the type
// picks it (2 -> 3, 3 -> 5, 4 -> 4, 5 -> 6, others -> 2).
uint32_t ConstStoreGetTabKind(uint32_t mode, uint32_t type);
