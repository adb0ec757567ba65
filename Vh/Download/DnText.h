// The download windows' own texts (English), by the embedded-text id the
// windows and dialogs of the download use (0..26).
#pragma once

#include <cstdint>

constexpr uint32_t DN_TEXTS = 27;
constexpr char DN_TITLE[] = "Verdanthold Ascendant";

enum EDnText : uint32_t {
    DN_TEXT_INSTALLED_AT = 0,
    DN_TEXT_WHAT_TO_DO = 1,
    DN_TEXT_CAFE_SETUP = 2,
    DN_TEXT_RUN_HERE = 3,
    DN_TEXT_REINSTALL = 4,
    DN_TEXT_UNINSTALL = 5,
    DN_TEXT_PATCH = 6,
    DN_TEXT_REPAIRING = 7,
    DN_TEXT_UNABLE_TO_CONNECT = 8,
    DN_TEXT_UNABLE_TO_INSTALL = 9,
    DN_TEXT_UNABLE_TO_OPEN_ARCHIVE = 10,  // %S: the archive's path
    DN_TEXT_ALREADY_RUNNING = 11,
    DN_TEXT_CHANGE = 12,
    DN_TEXT_OK = 13,
    DN_TEXT_CONNECTING = 14,
    DN_TEXT_CONNECTING_DOTS = 15,
    DN_TEXT_DOWNLOADING = 16,
    DN_TEXT_DOWNLOADING_MB = 17,
    DN_TEXT_DOWNLOADING_KB = 18,
    DN_TEXT_DECOMPRESSING = 19,
    DN_TEXT_LOADING = 20,
    DN_TEXT_FAILED = 21,
    DN_TEXT_FILE_REMAINING = 22,
    DN_TEXT_FILES_REMAINING = 23,
    DN_TEXT_INSTALLING_ARCHIVE = 24,
    DN_TEXT_INSERT_DISC = 25,  // %u: the disc number
    DN_TEXT_VIRUS_SCANNER = 26,
};

const char* DnTextGet(uint32_t id);
