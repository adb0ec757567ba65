// The string host of the text module: the game data's string files of the
// registered languages, and the download for files the archive lacks.
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Download/Download.h"
#include "Vh/Main/MainInt.h"

namespace {

constexpr uint32_t STRING_FILE_DOWNLOAD_FLAGS = 16;

uint32_t s_fileIds[CONST_TEXT_LANGUAGES][CONST_STRING_FILES];

const uint32_t* GetFileIds(void*, uint32_t language, uint32_t* count) {
    uint32_t registered = 0;
    const uint32_t* languages = ConstTextGetRegisteredLanguages(&registered);
    for (uint32_t i = 0; i < registered; ++i) {
        if (languages[i] != language)
            continue;
        const ConstArchiveName* names = ConstTextGetFileIds(language);
        for (uint32_t f = 0; f < CONST_STRING_FILES; ++f)
            s_fileIds[language][f] = ConstArchiveNameFileId(names[f].chars);
        *count = CONST_STRING_FILES;
        return s_fileIds[language];
    }
    return nullptr;
}

void RequestFile(void*, uint32_t fileId) {
    DownloadRequest(1, &fileId, STRING_FILE_DOWNLOAD_FLAGS);
}

const TextStringHost s_host{nullptr, GetFileIds, RequestFile, nullptr};

}  // namespace

void MainTextInstall() {
    TextSetStringHost(&s_host);
}
