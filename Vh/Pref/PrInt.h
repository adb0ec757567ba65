// The preference module's internal entries, shared by the storage
// (PrApi.cpp) and the file and blob formats (PrData.cpp). The internal
// setters take a mark-dirty argument: reading a blob or the local file and
// applying defaults pass false, the public setters true.
#pragma once

#include "Vh/Pref/Pref.h"

#include <cstdint>

void PrefSetFlagInternal(uint32_t pref, uint32_t value, bool markDirty);
void PrefSetEnumIndex(uint32_t pref, uint32_t index, bool markDirty);
void PrefSetValueInternal(uint32_t pref, uint32_t value, bool markDirty);
void PrefSetValueFromServer(uint32_t pref, uint32_t serverValue, bool markDirty);
void PrefSetStringInternal(uint32_t pref, const char16_t* text, bool markDirty);
void PrefSetWindowInternal(uint32_t pref, const PrefWindow& window, bool markDirty);
void PrefSetKeysInternal(const uint32_t* keys, bool markDirty);
// The default record of a window.
PrefWindow PrefWindowDefault(uint32_t pref);

// The blob and file formats (PrData.cpp).
constexpr uint16_t PREF_ACCT_VERSION = 8;
constexpr uint16_t PREF_CHAR_VERSION = 5;
constexpr uint32_t PREF_ACCT_MAX_BYTES = 2048;
constexpr uint32_t PREF_CHAR_MAX_BYTES = 256;
// Applies a blob of the account or character location; false (with one log
// line, nothing changed) when it is refused.
bool PrefDataRead(uint32_t location, const void* data, uint32_t bytes);
// Builds the blob of the account or character location.
struct PrefBlob {
    uint8_t bytes[PREF_ACCT_MAX_BYTES];
    uint32_t count;
};
void PrefDataBuild(uint32_t location, PrefBlob* out);
// Builds and sends it; false when it was not sent.
bool PrefDataWrite(uint32_t location);
void PrefDataReadLocal();
// False (logged) when the file could not be written.
bool PrefDataWriteLocal();
// The remote seam's send procedures (null when unset).
const PrefRemote& PrefGetRemote();
