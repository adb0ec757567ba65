// What the download's API, its headless path and its splash share inside
// the module.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Attaches the file client to the archive (the configured server, or the
// published ones with the DNS flags), flushes the batch and sets mode 0.
void DnApiAttach(uint32_t fqdn);
// Back to the state before the first headless start.
void DnHeadlessReset();
// The start-up download without windows, stepped until it ends (seeding
// first when asked to update or repair); true: start the game.
bool DnHeadlessRun(bool image, bool updateOrRepair, uint32_t fqdn);
// A copy of the program file in the archive; false (logged) when it is not
// there.
bool DnCopyProgramFile(uint32_t programFileId, TArray<uint8_t>* bytes);
// Hands a program file to the self-update, which replaces the running
// executable (or the test seam's target) and starts it.
bool DnApplyPatch(const TArray<uint8_t>& bytes, bool image);
