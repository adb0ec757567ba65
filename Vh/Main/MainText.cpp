// The string host of the text module: the game data's string files of the
// registered languages, and the download for files the archive lacks.
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Download/Download.h"
#include "Vh/Main/MainInt.h"

namespace {

constexpr uint32_t STRING_FILE_DOWNLOAD_FLAGS = 16;

// Filled once at install: every thread's string cache reads them.
uint32_t s_fileIds[CONST_TEXT_LANGUAGES][CONST_STRING_FILES];
bool s_registered[CONST_TEXT_LANGUAGES];

const uint32_t* GetFileIds(void*, uint32_t language, uint32_t* count) {
    if (language >= CONST_TEXT_LANGUAGES || !s_registered[language])
        return nullptr;
    *count = CONST_STRING_FILES;
    return s_fileIds[language];
}

void RequestFile(void*, uint32_t fileId) {
    DownloadRequest(1, &fileId, STRING_FILE_DOWNLOAD_FLAGS);
}

const TextStringHost s_host{nullptr, GetFileIds, RequestFile, nullptr};

}  // namespace

void MainTextInstall() {
    uint32_t registered = 0;
    const uint32_t* languages = ConstTextGetRegisteredLanguages(&registered);
    for (uint32_t i = 0; i < registered; ++i) {
        const uint32_t language = languages[i];
        if (language >= CONST_TEXT_LANGUAGES)
            continue;
        const ConstArchiveName* names = ConstTextGetFileIds(language);
        for (uint32_t f = 0; f < CONST_STRING_FILES; ++f)
            s_fileIds[language][f] = ConstArchiveNameFileId(names[f].chars);
        s_registered[language] = true;
    }
    TextSetStringHost(&s_host);
}
