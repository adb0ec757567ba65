// Coded texts shown on chat channels, the ring of sent texts, the code
// texts and the client feature switches. See Vh/Comm/CommCli.h.
#include "Vh/Comm/CommCli.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"

namespace {

// Passes coded texts between the game, the chat window and the servers, and answers lookups for
// error texts and client features. A sent text is checked and copied into a ring, and the server
// is told only the slot; its later request for that slot arrives in CommCliRecv and goes through
// CommCliRelay to the installed relay. Shown texts take a separate path: checked, player ids
// resolved, then broadcast to the UI. The three installed procs may be null, and each has its own
// fallback.
CommNameProc s_name = nullptr;
CommRelayProc s_relay = nullptr;
ClientFeatureConfigProc s_config = nullptr;

constexpr uint32_t SEND_ID = 100;
constexpr uint32_t RECV_ID = 262;

// The ring of sent texts, process-wide; freed at exit.
struct SentRing {
    char16_t* text[COMM_SENT_SLOTS] = {};
    unsigned next = 0;

    void Clear() {
        for (char16_t*& slot : text) {
            MemFree(slot);
            slot = nullptr;
        }
        next = 0;
    }
    ~SentRing() {
        Clear();
    }
};
SentRing s_sent;

// Calls s_name unchecked, so it may be passed on only while a name proc is installed, as
// CommCliShowCodedText ensures.
const char16_t* ResolveName(uint32_t playerId, void*) {
    return s_name(playerId);
}

struct CodeText {
    uint32_t code;
    uint32_t textId;
};
// Searched from the start by code. Several codes may share a text: 21 and 23 both give 501.
constexpr CodeText s_codeTexts[] = {
    {2, 1646},  {118, 1646}, {21, 501},  {23, 501},   {28, 715},   {31, 1275},
    {36, 499},  {37, 500},   {44, 1268}, {52, 1922},  {53, 1920},  {54, 1921},
    {55, 1918}, {65, 1924},  {91, 502},  {117, 1919}, {123, 1294}, {231, 83574},
};
constexpr uint32_t CODE_TEXT_OTHER = 1272;

struct Feature {
    const char* name;
    const char* description;
    bool defaultValue;
};
// Rows are indexed by EClientFeature, so their order must follow the enum. The name is the key
// handed to the config proc.
constexpr Feature s_features[CLIENT_FEATURES] = {
    {"CameraFollowsPlayer", "", false},
    {"Gamepad Auto-Target Switching", "", false},
    {"MobileHUD", "", false},
};

}  // namespace

void CommCliSetNameProc(CommNameProc proc) {
    s_name = proc;
}

void CommCliShowCodedText(uint32_t channel, const char16_t* coded) {
    // Checked before any parameter is resolved, so a malformed text reaches neither the resolver
    // nor the UI.
    if (!TextValidateCoded(coded)) {
        LogMsg(LOG_ERROR, "Comm: coded text for channel %u is not well formed; not shown", channel);
        return;
    }
    const char16_t* text =
        s_name ? TextResolveParamIds(coded, TEXT_PARAM_ID1, TEXT_PARAM_LAST, &ResolveName, nullptr)
               : coded;
    // The payload lives on this stack frame, so a receiver must not keep its address after the
    // broadcast.
    const CommUiChannelText payload{channel, text};
    FrameBroadcastMsg(FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT, reinterpret_cast<uintptr_t>(&payload),
                      0);
}

// ---------------------------------------------------------------------------
// Sent texts

void CommCliInstall() {
    CharMsgSetRecvHandler(RECV_ID, CommCliRecv);
}

void CommCliUninstall() {
    CharMsgSetRecvHandler(RECV_ID, nullptr);
}

void CommCliSetRelayProc(CommRelayProc proc) {
    s_relay = proc;
}

bool CommCliSend(const char16_t* coded, uint32_t target) {
    if (!coded || !TextValidateCoded(coded, COMM_TEXT_MAX_WORDS)) {
        LogMsg(LOG_ERROR, "Comm: text for target %u is not well formed within %u words; not sent",
               target, COMM_TEXT_MAX_WORDS);
        return false;
    }
    // The slot is remembered before next advances, because the record must name the slot just
    // filled. After slot 15 the ring wraps, so the 17th send frees the text in slot 0.
    const unsigned slot = s_sent.next;
    MemFree(s_sent.text[slot]);
    s_sent.text[slot] = StrDup(coded);
    s_sent.next = (slot + 1) % COMM_SENT_SLOTS;
    // The server keeps no text: it names the slot back when it wants the
    // text relayed.
    const CharMsgUp100 record{SEND_ID, target, slot};
    // Sent only after the text is stored, so the slot is already filled when the server asks for
    // it.
    CharMsgSendRecord(&record, sizeof(record));
    return true;
}

void CommCliRelay(uint32_t slot) {
    // The slot number comes from the server, so the range test must come before the array access.
    if (slot >= COMM_SENT_SLOTS || !s_sent.text[slot]) {
        LogMsg(LOG_ERROR, "Comm: no sent text in slot %u to relay", slot);
        return;
    }
    if (!s_relay) {
        LogMsg(LOG_ERROR, "Comm: no relay for the text in slot %u", slot);
        return;
    }
    // The relay returns 0 on success. The text stays in its slot either way, so the same slot can
    // be relayed again until it is reused or the ring is cleared.
    if (const int32_t error = s_relay(s_sent.text[slot]))
        LogMsg(LOG_ERROR, "Comm: relaying the text in slot %u failed (error %d)", slot, error);
}

void CommCliReset() {
    // Only the texts and the next slot are reset; the installed procs and the receive handler
    // stay.
    s_sent.Clear();
}

unsigned CommCliGetNextSlot() {
    return s_sent.next;
}

uint32_t CommCliRecv(const void* record, void*) {
    ASSERT_TEXT(CharMsgRecU32(record, 0) == RECV_ID, "the comm client's message");
    // Word 0 of the record is the message id and word 1 the slot. A slot that cannot be relayed is
    // only logged, and the handler still returns 1.
    CommCliRelay(CharMsgRecU32(record, 1));
    return 1;
}

uint32_t CommCliGetCodeTextId(uint32_t code) {
    for (const CodeText& entry : s_codeTexts)
        if (entry.code == code)
            return entry.textId;
    // Reached when no row matches: code 5, for example, gives 1272.
    return CODE_TEXT_OTHER;
}

// ---------------------------------------------------------------------------
// Client feature switches

void ClientFeatureSetConfigProc(ClientFeatureConfigProc proc) {
    s_config = proc;
}

bool ClientFeatureIsEnabled(uint32_t feature) {
    ASSERT_TEXT(feature < CLIENT_FEATURES, "feature < arrsize(s_features)");
    const Feature& row = s_features[feature];
    // The default goes along with the name so that the proc can return it for a setting the server
    // never sent.
    return s_config ? s_config(row.name, row.defaultValue) : row.defaultValue;
}

const char* ClientFeatureGetName(uint32_t feature) {
    ASSERT_TEXT(feature < CLIENT_FEATURES, "feature < arrsize(s_features)");
    return s_features[feature].name;
}
