// The mission client's game-server messages that reach the interface and the
// world rather than the instance's state: the collected event text (431, then
// 378 or 379), the character name (381), the character creation replies
// (392, 394, 395, 396), the district's instance (432), the character summary
// request (433), interface notices (404, 412), the map environment's fades
// (399) and fireworks (426), the music theme (411), the server performance
// values (410), the item client's refresh mark (427), and the messages that
// are accepted without effect (380, 397); the senders 138 and 139.
//
// Every handler checks the server's values before it changes anything and
// refuses a bad message with one Error line, keeping the connection. Texts
// from the server are used only when terminated inside their slot; texts
// shown to the user must be well-formed coded texts.
// See Vh/Mission/Cli/MissionClient.h.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Item/ItemCli.h"

#include <cstdint>
#include <cstring>

using namespace MissionClient;

namespace {

// Record layouts as the message layer hands them over (u32 id, a word per
// integer field, texts in their whole slot, a blob as its length and room).
constexpr unsigned TEXT_SLOT = 122;
constexpr unsigned NAME_SLOT = 20;
struct Recv392 {
    uint32_t id;
    uint8_t key[16];
    char16_t name[NAME_SLOT];
    uint32_t value;
    uint32_t bytes;
    uint8_t data[1024];
};
static_assert(sizeof(Recv392) == 1092, "message 392's record");

constexpr uint32_t RECV_IDS[] = {378, 379, 380, 381, 392, 394, 395, 396, 397, 399,
                                 404, 410, 411, 412, 426, 427, 431, 432, 433};

// The fireworks' asset files, in the order the environment takes them.
constexpr uint64_t FIREWORK_FILES[6] = {0x1026d89, 0x1043f75, 0x10082f0,
                                        0x1043f75, 0x1043f75, 0x1026d95};
constexpr uint32_t FIREWORKS_STOP = 2;
constexpr uint32_t MUSIC_THEME_MAX = 22;

uint32_t Word(const void* record, unsigned index) {
    return CharMsgRecU32(record, index);
}

// A text slot of the record (word aligned: every slot holds an even number
// of units).
const char16_t* SlotText(const void* record, unsigned byteOffset) {
    return reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(record) + byteOffset);
}

bool Terminated(const char16_t* text, unsigned units) {
    for (unsigned i = 0; i < units; ++i)
        if (!text[i])
            return true;
    return false;
}

// A text the user is shown: terminated in its slot, and empty or a
// well-formed coded text.
bool CheckShown(uint32_t msgId, const char16_t* text, unsigned units) {
    if (!Terminated(text, units)) {
        Refuse(msgId, "text not terminated in its slot", units);
        return false;
    }
    if (text[0] && !TextValidateCoded(text)) {
        Refuse(msgId, "malformed coded text", StrLen(text));
        return false;
    }
    return true;
}

// 431: one fragment of the event text, without its terminator.
void AppendEventText(MissionCliContext* context, const char16_t* text) {
    if (!Terminated(text, TEXT_SLOT)) {
        Refuse(431, "text not terminated in its slot", TEXT_SLOT);
        return;
    }
    const unsigned length = StrLen(text);
    const unsigned held = context->m_eventText.Count();
    if (held + length > MISSION_EVENT_TEXT_MAX_CHARS) {
        Refuse(431, "event text beyond its cap", held + length);
        return;
    }
    context->m_eventText.Append(text, length);
}

// 378 and 379: the collected text ends and goes to the interface; it is
// gone afterwards whether it was shown or refused.
void EndEventText(MissionCliContext* context, uint32_t msgId, uint32_t success) {
    TArray<char16_t>& text = context->m_eventText;
    text.Add(u'\0');
    if (CheckShown(msgId, text.Ptr(), text.Count())) {
        if (msgId == 378) {
            const MissionUiMessageLine line{text.Ptr(), nullptr, 0, -1.0f,
                                            success ? MISSION_COLOUR_GREEN : MISSION_COLOUR_RED};
            FrameBroadcastMsg(MISSION_UI_EVENT_TEXT, reinterpret_cast<uintptr_t>(&line), 0);
        } else {
            const MissionUiText shown{text.Ptr()};
            Broadcast(MISSION_UI_EVENT_NOTICE, reinterpret_cast<uintptr_t>(&shown));
        }
    }
    text.Destroy();
}

// 392: the character the server made for the player.
void CharacterCreated(const void* record) {
    const auto* m = static_cast<const Recv392*>(record);
    if (m->bytes > sizeof(m->data)) {
        Refuse(392, "summary longer than its room", m->bytes);
        return;
    }
    if (!Terminated(m->name, NAME_SLOT)) {
        Refuse(392, "name not terminated in its slot", NAME_SLOT);
        return;
    }
    MissionUiCharacterCreated created{};
    memcpy(created.key, m->key, sizeof(created.key));
    created.name = m->name;
    created.value = m->value;
    created.bytes = m->bytes;
    created.data = m->data;
    Broadcast(MISSION_UI_CREATED, reinterpret_cast<uintptr_t>(&created));
}

// 410: a value and a count, both u32 on the wire; the network client keeps
// the value as a float and the count as a signed number.
void ServerPerf(uint32_t value, uint32_t count) {
    if (count > uint32_t(INT32_MAX)) {
        Refuse(410, "count out of range", count);
        return;
    }
    Host().setServerPerf(float(value), int32_t(count));
}

void Fireworks(uint32_t mode) {
    if (mode < FIREWORKS_STOP)
        EnvFireworksStart(FIREWORK_FILES, mode);
    else if (mode == FIREWORKS_STOP)
        EnvFireworksStop();
}

void DistrictInstance(MissionCliContext* context, uint32_t instance) {
    if (instance > uint32_t(INT32_MAX)) {
        Refuse(432, "instance out of range", instance);
        return;
    }
    context->m_districtInstance = int32_t(instance);
    Broadcast(MISSION_UI_DISTRICT_INSTANCE, instance);
}

uint32_t NotifyRecv(const void* record, void*) {
    MissionCliContext* context = MissionCliGetContext();
    const uint32_t msgId = Word(record, 0);
    switch (msgId) {
        case 378:
            EndEventText(context, msgId, Word(record, 1));
            break;
        case 379:
            EndEventText(context, msgId, 0);
            break;
        case 380:
            LogMsg(LOG_DEBUG, "Mission message 380 ignored");
            break;
        case 381: {
            const char16_t* name = SlotText(record, 4);
            if (!Terminated(name, NAME_SLOT)) {
                Refuse(msgId, "name not terminated in its slot", NAME_SLOT);
                break;
            }
            MissionCliSetCharacterName(name);
            break;
        }
        case 392:
            CharacterCreated(record);
            break;
        case 394:
            SendEmpty(138);
            Broadcast(MISSION_UI_CREATE_BEGIN, 0);
            break;
        case 395:
            FrameBroadcastWords(MISSION_UI_CREATE_FAILED, {Word(record, 1)});
            break;
        case 396:
            FrameBroadcastWords(MISSION_UI_SERVER_VALUE, {Word(record, 1)});
            break;
        case 399:
            EnvFade(Word(record, 1), Word(record, 2), float(Word(record, 3)) / 1000.0f);
            break;
        case 404:
            FrameBroadcastWords(MISSION_UI_SERVER_FLAG, {0, Word(record, 1) == 2 ? 1u : 0u});
            break;
        case 410:
            ServerPerf(Word(record, 1), Word(record, 2));
            break;
        case 411:
            // The view plays themes 0..22; a later theme is not ours to play.
            if (Word(record, 1) <= MUSIC_THEME_MAX)
                AvMusicPlayTheme(Word(record, 1));
            break;
        case 412: {
            const char16_t* text = SlotText(record, 4);
            if (CheckShown(msgId, text, TEXT_SLOT))
                FrameBroadcastMsg(CHAR_MSG_UI_TEXT, reinterpret_cast<uintptr_t>(text), 0);
            break;
        }
        case 426:
            Fireworks(Word(record, 1));
            break;
        case 427:
            ItemCliMarkStale();
            context->m_instanceValue = Word(record, 1);
            break;
        case 431:
            AppendEventText(context, SlotText(record, 4));
            break;
        case 432:
            DistrictInstance(context, Word(record, 1));
            break;
        case 433:
            FrameBroadcastWords(MISSION_UI_SUMMARY_REQUEST,
                                {Word(record, 1), Word(record, 2), Word(record, 3)});
            break;
        default:  // 397: accepted and ignored
            break;
    }
    return 1;
}

}  // namespace

namespace MissionClient {

void NotifyInstall() {
    for (uint32_t id : RECV_IDS)
        CharMsgSetRecvHandler(id, NotifyRecv);
}

void NotifyUninstall() {
    for (uint32_t id : RECV_IDS)
        CharMsgSetRecvHandler(id, nullptr);
}

}  // namespace MissionClient

void MissionCliSendNewCharacter(const char16_t* name, const uint8_t block[8], uint32_t value) {
    ASSERT_TEXT(name && block, "a name and a block");
    CharMsgUp139 msg{};
    msg.id = 139;
    // The slot keeps its terminator: at most 19 characters go out.
    StrCopy(msg.f1, name, MISSION_CHARACTER_NAME_CHARS);
    memcpy(msg.f2, block, sizeof(msg.f2));
    msg.f3 = value;
    CharMsgSendRecord(&msg, sizeof(msg));
}
