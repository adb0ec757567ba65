// Download manifests (the archive file ids fetched for each download kind)
// and the user-agreement files of each account territory.
//
// Invariants:
// - Manifest lists are sorted and hold each file id once.
// - Agreement row i belongs to territory i and names one file per text
//   language column (0 English ... 10 Russian).
#pragma once

#include "Vh/Const/Const.h"

#include <cstdint>

constexpr uint32_t CONST_MANIFEST_KINDS = 3;
constexpr uint32_t CONST_MANIFEST_FILE_ID = 387582;  // the download front end's file
constexpr uint32_t CONST_PROGRAM_FILE_ID = 4102;     // this build as the file servers publish it
constexpr uint32_t CONST_EULA_TERRITORIES = 7;
constexpr uint32_t CONST_TEXT_COLUMNS = 11;  // languages 0..10 of built-in texts and agreements

struct ConstEula {
    uint32_t territory;
    uint32_t version;  // 25
    ConstArchiveName files[CONST_TEXT_COLUMNS];
};

// The file ids of a manifest kind (0..2); *count receives their number.
const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count);
uint32_t ConstManifestGetFileId();
// The file id of this executable build; a server announcing another one
// offers a newer executable.
uint32_t ConstGetProgramFileId();

// The agreement of an account territory. Territories come from the
// authentication server: an unknown one logs and gives territory 0's.
const ConstEula* ConstEulaGet(uint32_t territory);
