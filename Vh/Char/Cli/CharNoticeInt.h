// The notices, titles and server values as the character client's context
// holds them. See Vh/Char/Cli/CharNotice.h.
#pragma once

#include "Vh/Char/Cli/CharNotice.h"

#include "Base/Rtl/Array.h"
#include "Vh/Char/CharMsg.h"

#include <cstdint>

namespace CharClient {

// Records of the tables grown on write: every member has its zero here.
struct TitleTrack {
    uint32_t value[CHAR_TITLE_WORDS] = {};
    char16_t* name = nullptr;  // owned coded texts, null when unset
    char16_t* name2 = nullptr;
};

struct TitleNameEntry {
    uint32_t flags = 0;
    uint32_t rank = 0;
    char16_t* name = nullptr;
};

struct NoticeState {
    NoticeState() = default;
    NoticeState(const NoticeState&) = delete;
    NoticeState& operator=(const NoticeState&) = delete;
    ~NoticeState();

    TArray<CharReportRecord> accumRecordList{8};
    TArray<uint32_t> requestedFileArray{64};  // sorted
    uint32_t serverValue112 = 0;
    uint32_t serverValue124 = 0;
    uint32_t serverValue125 = 0;
    uint32_t factionValues[CHAR_FACTIONS] = {};
    TArray<TitleTrack> titleArray{5};
    // Kept by a reset: the names belong to the character, not to the world.
    TArray<TitleNameEntry> titleNameArray{21};
    uint32_t serverPair252[2] = {};
};

// Empties what belongs to the world being left.
void NoticesReset(NoticeState& state);

// The handlers of notices, titles and values.
bool NoticeRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

}  // namespace CharClient
