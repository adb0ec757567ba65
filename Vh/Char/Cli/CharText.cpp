// Server texts, speech and dialogs: fragments gathered into texts, value
// lists gathered for the next notice or dialog element, and the handlers
// that hand finished texts to the interface. See Vh/Char/Cli/CharText.h.
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharTextInt.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Friend/FriendCli.h"

#include <cstring>
#include <string>

using namespace CharClient;

namespace {

// The non-player character whose dialog is open, and whether no element of
// it has been shown yet.
uint32_t s_dialogAgent = 0;
// Both statics are set by message 196 and live outside TextState, so TextsReset does not touch
// them.
uint32_t s_dialogOpen = 0;

// Goes through the context on every call and dereferences it without a null test, so a handler may
// run only while the character client's context exists.
TextState& Texts() {
    return CharCliGetContext()->texts;
}

bool IsEmpty(const char16_t* text) {
    return !text || !text[0];
}

// A fragment appended to a text buffer: it overwrites the terminator and
// brings its own.
void AppendFragment(uint32_t msgId, TArray<char16_t>& buffer, const CharMsgArg& arg) {
    // An unterminated fragment returns before the buffer is touched, so what was gathered so far
    // stays.
    const char16_t* fragment = SlotString(msgId, arg);
    if (!fragment)
        return;
    const unsigned n = unsigned(std::char_traits<char16_t>::length(fragment));
    // Index of the old terminator, or 0 for an empty buffer. With "ab" gathered the count is 3 and
    // at is 2; appending "cd" (n = 2) sets the count to 5 and copies three characters to 2..4.
    const unsigned at = buffer.Count() ? buffer.Count() - 1 : 0;
    // The terminator counts towards the limit, so the longest text accepted is one character
    // shorter than CHAR_TEXT_BUFFER_LIMIT. The test comes before SetCount, so an oversized text
    // never grows the buffer.
    if (at + n + 1 > CHAR_TEXT_BUFFER_LIMIT) {
        buffer.Destroy();
        return Refuse(msgId, "text longer than its limit; the gathered text is dropped", at + n);
    }
    buffer.SetCount(at + n + 1);
    // Two bytes per character, and n + 1 characters so that the terminator comes along; the buffer
    // is thus one terminated text after each fragment and can be handed out at any point.
    memcpy(buffer.begin() + at, fragment, 2 * (n + 1));
}

void AppendValues(uint32_t msgId, TArray<uint32_t>& list, const CharMsgArg& count,
                  const CharMsgArg& values) {
    // A list that reaches the limit exactly is still accepted. One that would pass it is dropped
    // whole rather than cut short, so a consumer does not get a partial list.
    if (list.Count() + count.u > CHAR_TEXT_LIST_LIMIT) {
        list.Destroy();
        return Refuse(msgId, "value list longer than its limit; the gathered values are dropped",
                      count.u);
    }
    list.Append(static_cast<const uint32_t*>(values.p), count.u);
}

// ---------------------------------------------------------------------------
// Speech

const char16_t* ResolvePlayer(uint32_t value, void*) {
    // Numbers inside a server's text are not trusted to be player ids.
    return value & CHAR_CLASS_BASE_MASK ? nullptr : CharCliPlayerGetCodedName(value);
}

// The friend list is asked by plain name, so the player needs an entry with one. Id 0, an unknown
// player and an entry without a name all count as not ignored.
bool PlayerIgnored(uint32_t player) {
    const PlayerEntry* entry = player ? FindPlayer(player) : nullptr;
    return entry && !IsEmpty(entry->plainName) && FriendCliIsIgnored(entry->plainName);
}

// The gathered speech text, checked, with the names of the players it
// names; null when there is nothing to show. The caller empties the buffer.
const char16_t* SpeechText(uint32_t msgId, bool ignored) {
    TArray<char16_t>& buffer = Texts().codedTextBuf;
    // The count includes the terminator, so zero means that no fragment was gathered since the
    // last speech message, while an empty but terminated text still passes.
    if (!buffer.Count())
        return Refuse(msgId, "speech without a text", 0), nullptr;
    // The check runs before the ignore flag is looked at, so a malformed text is reported even
    // when its speaker is ignored.
    if (!ServerTextValid(buffer.begin()) || ignored)
        return nullptr;
    // Each id parameter in the given range goes through ResolvePlayer, which answers null for a
    // value with class bits instead of passing it to the player lookup.
    return TextResolveParamIds(buffer.begin(), TEXT_PARAM_ID1, TEXT_PARAM_LAST, &ResolvePlayer,
                               nullptr);
}

void RecvSpeech(uint32_t player, uint32_t channel) {
    CharCliContext* context = CharCliGetContext();
    if (const char16_t* text = SpeechText(94, PlayerIgnored(player))) {
        // Id 0 stands for the client's own player here. PlayerIgnored has already answered false
        // for 0, so that speech is not filtered.
        const uint32_t speaker = player ? player : context->playerId;
        // A speaker without an entry is still heard; the text then goes out without the marker,
        // because the sex comes from the entry's packed appearance.
        if (const PlayerEntry* entry = speaker ? FindPlayer(speaker) : nullptr) {
            const uint32_t sex = CharDataAppearanceUnpack(CHAR_APPEARANCE_SEX, entry->summary[3]);
            text = TextAppendId(text, sex ? CHAR_TEXT_SPEAKER_FEMALE : CHAR_TEXT_SPEAKER_MALE);
        }
        BroadcastPayload(CHAR_UI_SPEECH, CharUiSpeech{channel, text});
    }
    // Reached on each path, including a refused text and an ignored speaker. Otherwise the next
    // message 93 would append its fragment to the old text.
    context->texts.codedTextBuf.Trim(0);
}

// The three messages share the gathered text but name the speaker differently: 95 by agent, with
// no ignore test; 96 by a name sent along; 97 by player id. Unlike message 94, none of them gets a
// speaker marker.
void RecvSpeechOther(uint32_t msgId, const CharMsgArg* a) {
    TextState& texts = Texts();
    switch (msgId) {
        case 95: {
            const char16_t* shortText = SlotString(msgId, a[2]);
            // When the short text is refused, SpeechText is skipped, so the message is refused
            // once only; the trim at the end still drops the gathered text.
            const char16_t* text = shortText ? SpeechText(msgId, false) : nullptr;
            if (text)
                BroadcastPayload(CHAR_UI_SPEECH_AGENT,
                                 CharUiSpeechAgent{shortText, text, a[1].u, a[0].u, 0});
            break;
        }
        case 96: {
            const char16_t* sender = SlotString(msgId, a[1]);
            const char16_t* shortText = SlotString(msgId, a[2]);
            // The ignore test uses the sender's name from the message itself, so it works without
            // a player entry. An empty name is not looked up.
            const char16_t* text =
                sender && shortText
                    ? SpeechText(msgId, !IsEmpty(sender) && FriendCliIsIgnored(sender))
                    : nullptr;
            if (text)
                BroadcastPayload(CHAR_UI_SPEECH_SENDER,
                                 CharUiSpeechSender{a[0].u, text, sender, shortText});
            break;
        }
        default:
            if (const char16_t* text = SpeechText(msgId, PlayerIgnored(a[0].u)))
                BroadcastPayload(CHAR_UI_SPEECH_PLAYER, CharUiSpeechPlayer{a[1].u, text, a[0].u});
            break;
    }
    texts.codedTextBuf.Trim(0);
}

// ---------------------------------------------------------------------------
// Dialogs

void FaceDialogAgent(uint32_t agent) {
    // With no controlled character nobody turns, but the calling handler carries on with the
    // dialog.
    if (CCharBase* character = CharCliGetContext()->playerControlledChar)
        CharCliFaceAgent(character, agent);
}

// Takes the element by value and fills in the agent and the open flag itself, so callers leave
// those two fields alone. Elements therefore belong to the agent named by the latest message 196.
void ShowElement(CharUiDialogElement element) {
    element.agent = s_dialogAgent;
    element.open = s_dialogOpen;
    BroadcastPayload(CHAR_UI_DIALOG_ELEMENT, element);
    // Cleared only here, after an element has been sent. If a 197 without values follows message
    // 196, nothing is shown and the flag stays 1 for the next element that is.
    s_dialogOpen = 0;
}

void RecvDialog(uint32_t msgId, const CharMsgArg* a) {
    TArray<uint32_t>& list0 = Texts().accumIntList[0];
    CharUiDialogElement element{};
    // Set for each message, but 196, 198 and 204 read this slot as something else and do not show
    // the element.
    element.kind = a[0].u;
    switch (msgId) {
        case 195:
            element.value = a[1].u;
            ShowElement(element);
            break;
        // Shows nothing by itself: it turns the character and stores the agent and the flag that
        // ShowElement puts into the elements that follow.
        case 196:
            FaceDialogAgent(a[0].u);
            s_dialogAgent = a[0].u;
            s_dialogOpen = 1;
            break;
        case 197: {
            const char16_t* text = SlotString(msgId, a[1]);
            if (text && !list0.Count())
                Refuse(msgId, "dialog choice without values", element.kind);
            // The first value is split off from the rest: a list of {7, 1, 2} gives first = 7 and
            // count = 2 with {1, 2}. The test for an empty list also keeps Count() - 1 from
            // wrapping round.
            if (text && list0.Count()) {
                element.f = 1.0f;
                element.count = list0.Count() - 1;
                element.list = list0.begin() + 1;
                element.text = text;
                element.first = list0[0];
                ShowElement(element);
            }
            // Also emptied when the text or the list was refused, so leftover values cannot join
            // the next element's list.
            list0.Trim(0);
            break;
        }
        case 198:
            BroadcastPayload(CHAR_UI_DIALOG_198, CharUiByteValue{a[0].u, a[1].u});
            break;
        case 199:
            element.value = a[1].u;
            element.count = a[2].u;
            // This list lies in the message's own slot, not in list 0, so values gathered there
            // stay for a later message.
            element.list = static_cast<const uint32_t*>(a[3].p);
            ShowElement(element);
            break;
        case 200:
            element.words[0] = a[1].u;
            element.words[1] = a[2].u;
            ShowElement(element);
            break;
        case 201:
            element.words[0] = a[1].u;
            ShowElement(element);
            break;
        case 202:
            element.f = ArgFloat(a[1]);
            element.count = list0.Count();
            element.list = list0.begin();
            ShowElement(element);
            list0.Trim(0);
            break;
        case 203:
            // Other kinds show nothing, yet the gathered list is still emptied below.
            if (element.kind == 10) {
                TArray<uint32_t> pairs{64};
                pairs.SetCount(2 * list0.Count());
                for (unsigned i = 0; i < list0.Count(); ++i) {
                    // Splits the top bit from the low 31 bits: 0x80000005 becomes {5, 1} and
                    // 0x00000005 becomes {5, 0}. The element's count is the number of pairs, half
                    // the number of words.
                    pairs[2 * i] = list0[i] & 0x7fffffff;
                    pairs[2 * i + 1] = list0[i] >> 31;
                }
                element.count = list0.Count();
                // The pairs array is destroyed at the end of this block, so a receiver must copy
                // the values if it needs them after the broadcast.
                element.list = pairs.begin();
                ShowElement(element);
            }
            list0.Trim(0);
            break;
        case 204: {
            const uint32_t value = a[0].u;
            Broadcast(CHAR_UI_DIALOG_204, reinterpret_cast<uintptr_t>(&value));
            break;
        }
        default:  // 205
            // Other kinds are dropped without a refusal, and the open flag stays as it was because
            // ShowElement is not reached.
            if (element.kind == 12 || element.kind == 13) {
                element.words[0] = a[1].u;
                element.words[1] = a[2].u;
                element.words[2] = element.kind == 12 ? a[3].u : 0;
                ShowElement(element);
            }
            break;
    }
}

// ---------------------------------------------------------------------------
// Value lists

void RecvLists(uint32_t msgId, const CharMsgArg* a) {
    TArray<uint32_t>* lists = Texts().accumIntList;
    switch (msgId) {
        case 132:
        case 215:
            AppendValues(msgId, lists[0], a[0], a[1]);
            // The gathering messages return here to keep their values; breaking out of the switch
            // instead would reach the trims at the end and empty both lists.
            return;
        case 216:
        case 249:
            AppendValues(msgId, lists[1], a[0], a[1]);
            return;
        case 224:
            // The first slot picks the list, zero for list 0 and any other value for list 1, so
            // count and values sit one slot later than in the other gathering messages.
            AppendValues(msgId, lists[a[0].u ? 1 : 0], a[1], a[2]);
            return;
        case 133:
            BroadcastPayload(CHAR_UI_LIST_133,
                             CharUiList{a[0].u, lists[0].Count(), lists[0].begin()});
            // Consumes list 0 only and returns before the shared trims, so values gathered in list
            // 1 survive this message.
            lists[0].Trim(0);
            return;
        case 134:
            // The two lists must match in length: 3 values against 2 are refused, and both lists
            // are still emptied below.
            if (lists[0].Count() != lists[1].Count())
                Refuse(msgId, "value lists of different lengths", lists[0].Count());
            else
                BroadcastPayload(CHAR_UI_LISTS_134,
                                 CharUiLists{a[0].u,
                                             {lists[0].Count(), lists[1].Count()},
                                             {lists[0].begin(), lists[1].begin()}});
            break;
        case 212:
            BroadcastPayload(CHAR_UI_LISTS_212, CharUiLists{0,
                                                            {lists[1].Count(), lists[0].Count()},
                                                            {lists[1].begin(), lists[0].begin()}});
            break;
        default:  // 225
            BroadcastPayload(CHAR_UI_LISTS_225, CharUiLists{a[0].u,
                                                            {lists[0].Count(), lists[1].Count()},
                                                            {lists[0].begin(), lists[1].begin()}});
            break;
    }
    lists[0].Trim(0);
    lists[1].Trim(0);
}

// ---------------------------------------------------------------------------
// The account name record and the text entries

void RecvAccountName(uint32_t msgId, const CharMsgArg* a) {
    TextState& texts = Texts();
    // One comparison covers both wrong orders. Message 48 with a record present gives true ==
    // true, and 49 or 50 without one gives false == false; both are refused.
    if ((msgId == 48) == texts.hasAcctName)
        return Refuse(
            msgId, msgId == 48 ? "account name record already made" : "no account name record", 0);
    if (msgId != 50) {
        const char16_t* name = SlotString(msgId, a[0]);
        // Leaves before anything is stored: a 48 with a bad name leaves hasAcctName false, so a
        // later 48 is still accepted.
        if (!name)
            return;
        SetText(texts.acctName, name);
        // The record holds a plain copy of the owned pointer, so it is assigned again after each
        // SetText; otherwise it could still point at the text that was replaced.
        texts.acctNameData.name = texts.acctName;
    }
    if (msgId != 49) {
        // Message 48 has the name in slot 0 and its values in slots 1 to 6; message 50 has no
        // name, so its values start at slot 0.
        const CharMsgArg* values = msgId == 48 ? a + 1 : a;
        for (int k = 0; k < 6; ++k)
            texts.acctNameData.values[k] = values[k].u;
    }
    texts.hasAcctName = true;
    const uint32_t ui = msgId == 48   ? CHAR_UI_ACCOUNT_NAME
                        : msgId == 49 ? CHAR_UI_ACCOUNT_NAME_CHANGED
                                      : CHAR_UI_ACCOUNT_VALUES;
    Broadcast(ui, reinterpret_cast<uintptr_t>(&texts.acctNameData));
}

void RecvTextEntry(const CharMsgArg* a) {
    TextState& texts = Texts();
    const char16_t* text = SlotString(185, a[0]);
    if (!text)
        return;
    // A full list refuses the new entry and keeps those it has, unlike the text buffers and value
    // lists, which drop what they gathered.
    if (texts.textEntryList.Count() >= CHAR_TEXT_ENTRY_LIMIT)
        return Refuse(185, "too many text entries", a[1].u);
    // The entry goes in with a null text first, so that SetText works on the pointer stored in the
    // list and the list owns the copy.
    TextEntry& entry = texts.textEntryList[texts.textEntryList.Add(TextEntry{a[1].u, nullptr})];
    SetText(entry.text, text);
    BroadcastPayload(CHAR_UI_TEXT_ENTRY, CharUiTextEntry{entry.text, entry.value});
}

// The messages whose texts and values go to the interface unchanged.
void RecvShown(uint32_t msgId, const CharMsgArg* a) {
    switch (msgId) {
        case 51:
            if (const char16_t* text = SlotString(msgId, a[0]))
                Broadcast(CHAR_UI_SERVER_TEXT_51, reinterpret_cast<uintptr_t>(text));
            break;
        case 61: {
            const char16_t* first = SlotString(msgId, a[0]);
            const char16_t* second = SlotString(msgId, a[1]);
            if (first && second)
                BroadcastPayload(
                    CHAR_UI_SERVER_TEXT_61,
                    CharUiText61{IsEmpty(first) ? nullptr : first,
                                 IsEmpty(second) ? nullptr : second, a[2].u, -1.0f, a[3].u});
            break;
        }
        case 120:
            BroadcastPayload(CHAR_UI_HERO_LIST,
                             CharUiHeroList{a[0].u, a[1].u, static_cast<const uint32_t*>(a[2].p)});
            break;
        case 122: {
            if (a[0].u & CHAR_HINT_ID_BIT_CLIENT)
                return Refuse(msgId, "hint id of the client's own range", a[0].u);
            // The slots are not in field order: slots 5 to 7 fill second to fourth, and slot 4
            // becomes the milliseconds, so a 3 there gives 3500. The texts stay null until the
            // loop below.
            CharUiHint hint{a[0].u, {}, a[5].u, a[6].u, a[7].u, a[4].u * 1000 + 500, a[8].u};
            // Slots 1 to 3 hold the texts. The first bad one ends the handler, so a hint is shown
            // with all three or not at all.
            for (int k = 0; k < 3; ++k)
                if (!(hint.texts[k] = SlotString(msgId, a[1 + k])))
                    return;
            BroadcastPayload(CHAR_UI_HINT, hint);
            break;
        }
        case 123: {
            const uint32_t value = a[0].u;
            Broadcast(CHAR_UI_VALUE_123, reinterpret_cast<uintptr_t>(&value));
            break;
        }
        case 126: {
            const auto* record = static_cast<const CharMsgTextRecord*>(a[0].p);
            Broadcast(CHAR_UI_TEXT_126, reinterpret_cast<uintptr_t>(record));
            break;
        }
        case 158: {
            const char16_t* name = SlotString(msgId, a[1]);
            const char16_t* text = SlotString(msgId, a[3]);
            if (name && text)
                BroadcastPayload(CHAR_UI_AGENT_SAYS,
                                 CharUiAgentSays{a[0].u, name, text, 0, a[2].u});
            break;
        }
        case 165:
            if (const char16_t* text = SlotString(msgId, a[1]))
                BroadcastPayload(CHAR_UI_AGENT_TEXT, CharUiAgentText{a[0].u, text, {}});
            break;
        case 184:
            BroadcastPayload(CHAR_UI_MSG_184, CharUiValues3{{0, 0, 1}});
            break;
        case 192: {
            const char16_t* first = SlotString(msgId, a[3]);
            const char16_t* second = SlotString(msgId, a[4]);
            if (first && second)
                BroadcastPayload(CHAR_UI_TEXTS_192,
                                 CharUiTexts192{a[0].u, first, a[1].u, second, a[2].u});
            break;
        }
        case 206:
            BroadcastPayload(CHAR_UI_VALUES_206, CharUiValues3{{15, a[0].u, a[1].u}});
            break;
        case 213:
            Broadcast(CHAR_UI_MSG_213);
            break;
        case 247:
            BroadcastPayload(CHAR_UI_VALUES_247, CharUiValues3{{a[0].u, a[1].u, 0}});
            break;
        default:  // 253
            if (const char16_t* name = SlotString(msgId, a[0]))
                BroadcastPayload(CHAR_UI_NAME_253, CharUiByteName{a[1].u, name});
            break;
    }
}

}  // namespace

namespace CharClient {

TextState::~TextState() {
    TextsReset(*this);
}

// TextEntry has no destructor and holds a raw owned pointer, so each text must be freed before the
// list is emptied, or the pointers would be lost.
void ClearTextEntries(TextState& texts) {
    for (TextEntry& entry : texts.textEntryList)
        FreeText(entry.text);
    texts.textEntryList.Trim(0);
}

void TextsReset(TextState& texts) {
    FreeText(texts.acctName);
    // The record's name points at the text just freed, so the record is cleared together with it.
    texts.acctNameData = CharAcctNameData{};
    texts.hasAcctName = false;
    texts.codedTextBuf.Destroy();
    texts.dialogTextBuf.Destroy();
    texts.accumIntList[0].Destroy();
    texts.accumIntList[1].Destroy();
    ClearTextEntries(texts);
}

// Returns a pointer into the message's slot, not a copy; handlers that keep a text copy it. An
// empty text is valid and is not refused.
const char16_t* SlotString(uint32_t msgId, const CharMsgArg& arg) {
    const auto* text = static_cast<const char16_t*>(arg.p);
    const uint32_t room = arg.bytes / 2;
    // Reads only whole characters inside the slot. In a 6-byte slot "ab" with its terminator
    // passes, while three characters without one are refused. A null pointer or an empty slot
    // skips the loop and is refused as well.
    for (uint32_t i = 0; text && i < room; ++i)
        if (!text[i])
            return text;
    Refuse(msgId, "text without its terminator", room);
    return nullptr;
}

const char16_t* ShownText(const char16_t* text) {
    return IsEmpty(text) ? u"" : text;
}

// The result tells whether the id belongs to this part, not whether the message was accepted: a
// refused message still returns true. The count is used only by the asserts.
bool TextRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    switch (msgId) {
        case 93:
            AppendFragment(msgId, Texts().codedTextBuf, a[0]);
            return true;
        case 128:
            AppendFragment(msgId, Texts().dialogTextBuf, a[0]);
            return true;
        case 94:
            RecvSpeech(a[0].u, a[1].u);
            return true;
        case 95:
        case 96:
        case 97:
            RecvSpeechOther(msgId, a);
            return true;
        case 48:
        case 49:
        case 50:
            RecvAccountName(msgId, a);
            return true;
        case 129: {
            TArray<char16_t>& buffer = Texts().dialogTextBuf;
            FaceDialogAgent(a[0].u);
            // Sent even when no fragment was gathered, with a null text. It names its agent
            // directly and leaves the agent and open flag of the dialog elements unchanged.
            BroadcastPayload(
                CHAR_UI_DIALOG_TEXT,
                CharUiDialogText{1, a[0].u, buffer.Count() ? buffer.begin() : nullptr});
            // Must follow the broadcast, because the payload points into this buffer.
            buffer.Trim(0);
            return true;
        }
        case 132:
        case 133:
        case 134:
        case 212:
        case 215:
        case 216:
        case 224:
        case 225:
        case 249:
            RecvLists(msgId, a);
            return true;
        case 195:
        case 196:
        case 197:
        case 198:
        case 199:
        case 200:
        case 201:
        case 202:
        case 203:
        case 204:
        case 205:
            RecvDialog(msgId, a);
            return true;
        case 171: {
            CharCliContext* context = CharCliGetContext();
            // The entries, tasks and last sent position are reset before the broadcast, so a
            // receiver that queries them finds the cleared state.
            ClearTextEntries(context->texts);
            ClearTasks(context);
            context->lastSentPosition = AGENT_INVALID_POSITION;
            Broadcast(CHAR_UI_AGENT_INIT_REPORTING);
            return true;
        }
        case 175: {
            const char16_t* name = SlotString(msgId, a[0]);
            // A name that fails either check leaves the stored player name as it was.
            if (name && ServerTextValid(name))
                SetText(CharCliGetContext()->playerName, name);
            return true;
        }
        case 185:
            RecvTextEntry(a);
            return true;
        case 186:
            // Cleared before the broadcast, so a receiver that calls CharCliBlurbEnum at once
            // finds no entries.
            ClearTextEntries(Texts());
            Broadcast(CHAR_UI_TEXT_ENTRIES_CLEARED);
            return true;
        case 266: {
            ASSERT_TEXT(count >= 1 && a[0].bytes == sizeof(CharMsgTextRecord),
                        "the stub passes message 266's record");
            const auto* record = static_cast<const CharMsgTextRecord*>(a[0].p);
            // CharCliRelayGadgetText does not check the text itself, so its precondition of
            // well-formed coded text is met here.
            if (ServerTextValid(record->text))
                CharCliRelayGadgetText(record);
            return true;
        }
        case 51:
        case 61:
        case 120:
        case 122:
        case 123:
        case 126:
        case 158:
        case 165:
        case 184:
        case 192:
        case 206:
        case 213:
        case 247:
        case 253:
            // Messages 184 and 213 read no slots and may come without fields; the others read at
            // least the first one.
            ASSERT_TEXT(count >= 1 || msgId == 184 || msgId == 213,
                        "the stub passes the message's fields");
            RecvShown(msgId, a);
            return true;
        default:
            return false;
    }
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

void CharCliRelayGadgetText(const CharMsgTextRecord* record) {
    Broadcast(CHAR_UI_TEXT_126, reinterpret_cast<uintptr_t>(record));
}

const CharAcctNameData* CharCliGetAccountInfo() {
    const TextState& texts = Texts();
    // This is the live record, not a copy: later messages 49 and 50 change what the caller sees
    // through it.
    return texts.hasAcctName ? &texts.acctNameData : nullptr;
}

bool CharCliBlurbEnum(uint32_t* index, const char16_t** text, uint32_t* value) {
    const TArray<TextEntry>& entries = Texts().textEntryList;
    // Also covers an empty list. The index is left unchanged at the end, so a further call returns
    // false again unless entries have been added.
    if (*index >= entries.Count())
        return false;
    // Start with an index of 0: with two entries the calls yield entries 0 and 1, then false at 2.
    // The text belongs to the entry, so it must not be used after messages 171 or 186 clear the
    // list.
    const TextEntry& entry = entries[(*index)++];
    *text = ShownText(entry.text);
    *value = entry.value;
    return true;
}
