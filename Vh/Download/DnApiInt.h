// What the download's API and its headless path share inside the module.
#pragma once

#include <cstdint>

// Attaches the file client to the archive (the configured server, or the
// published ones with the DNS flags), flushes the batch and sets mode 0.
void DnApiAttach(uint32_t fqdn);
// Back to the state before the first headless start.
void DnHeadlessReset();
