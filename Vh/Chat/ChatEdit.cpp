// The chat edit line's lasting state: the history of sent lines with its
// browsing cursor, the recent whisper names, the two unsent fragments and
// the name completion set. See Vh/Chat/ChatEdit.h.
//
// Invariants:
// - One state per process (a file-static object), used by the game thread
//   only; no locks. Its destructor frees the history entries, whisper names
//   and arrays at exit.
// - The history holds at most CHAT_EDIT_HISTORY_MAX entries, oldest first;
//   `newest` is its last entry (null when empty). The cursor is a node of
//   the same list that sits right after the entry recalled last, and only
//   ever after an entry; it is out of the list while the line is a fresh
//   one (no recall yet, Newer went past the newest entry, or the entry
//   before it was freed).
// - At most CHAT_EDIT_WHISPER_NAMES_MAX whisper names, most recent first, no
//   two alike in their first CHAT_EDIT_WHISPER_NAME_CHARS characters.
// - `stale` is set only while enabled and a rebuild is on its way: one
//   timer on one event context (or one call of the test seam) at a time.
#include "Vh/Chat/ChatEdit.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Party/PartyCli.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

struct HistoryEntry {
    TLink<HistoryEntry> link;
    char16_t text[1];  // terminated; the block holds the whole text
};

struct WhisperName {
    TLink<WhisperName> link;
    TArray<char16_t> name{128};  // terminated
};

struct Fragment {
    TArray<char16_t> text;  // terminated once set; empty after a reset
    uint32_t hadFocus = 0;
};

// A player's plain name trimmed by ChatCopyName fits this.
constexpr unsigned NAME_ROOM = 64;
constexpr uint32_t PLAYER_FLAG_PRESENT = 0x1;

struct State {
    TListDeclare<HistoryEntry, &HistoryEntry::link> history;
    HistoryEntry cursor{};
    HistoryEntry* newest = nullptr;
    unsigned historyCount = 0;

    TListDeclare<WhisperName, &WhisperName::link> whisperNames;
    unsigned whisperNameCount = 0;

    Fragment message;
    Fragment whisperName;

    TArray<char16_t> completionSet;
    TArray<char16_t> building;  // the next set, swapped in when it differs
    TextBuffer entry;           // one name's coded string

    bool enabled = false;
    bool stale = false;
    EventContext* noticeContext = nullptr;  // where the notice handler is registered
    EventContext* timerContext = nullptr;   // where the rebuild's timer is due
    bool seamPending = false;
    ChatEditDeferProc defer = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
};

State s_edit;

void FreeHistory() {
    s_edit.history.Unlink(&s_edit.cursor);
    while (HistoryEntry* entry = s_edit.history.Head()) {
        s_edit.history.Unlink(entry);
        entry->~HistoryEntry();
        MemFree(entry);
    }
    s_edit.newest = nullptr;
    s_edit.historyCount = 0;
}

void FreeWhisperNames() {
    while (WhisperName* node = s_edit.whisperNames.Head()) {
        s_edit.whisperNames.Unlink(node);
        node->~WhisperName();
        MemFree(node);
    }
    s_edit.whisperNameCount = 0;
}

State::~State() {
    FreeHistory();
    FreeWhisperNames();
}

// The event context of the calling thread, null when it has none.
EventContext* ActiveEventContext() {
    PropContext* prop = PropContextGet();
    return prop && prop != PROP_CONTEXT_FORBIDDEN ? EventContextGetActive() : nullptr;
}

// ---------------------------------------------------------------------------
// The completion set

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Appends a name's entry unless it is empty or the player's own.
void AddName(const char16_t* name, const char16_t* ownName) {
    if (!name || !*name || !StrCmp(name, ownName))
        return;
    TextEncodeFormatBuf(&s_edit.entry, CHAT_EDIT_COMPLETION_TEXT_ID,
                        {TextStr(TEXT_PARAM_STR1, name)});
    s_edit.building.Append(s_edit.entry.Ptr(), s_edit.entry.Count());
}

void AddPartyNames(const char16_t* ownName) {
    const uint32_t ownId = MissionCliGetPlayerId();
    const uint32_t count = PartyCliGetOwnPlayerCount();
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t playerId = 0, flags = 0;
        const bool found = PartyCliGetOwnPlayer(index, &playerId, &flags);
        ASSERT_TEXT(found, "member");
        // Ids with class bits name no player; the character client asserts on them.
        if (!(flags & PLAYER_FLAG_PRESENT) || playerId == ownId ||
            (playerId & CHAR_CLASS_BASE_MASK))
            continue;
        const char16_t* plain = CharCliPlayerGetPlainName(playerId);
        if (!plain)
            continue;
        char16_t name[NAME_ROOM];
        ChatCopyName(name, plain, NAME_ROOM);
        AddName(name, ownName);
    }
}

void AddFriendNames(const char16_t* ownName) {
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendEnum(&cursor)) {
        // Online: a known, non-zero status. Ignored players are never offered.
        if (record->status == 0 || record->status >= FRIEND_STATUSES ||
            record->category == FRIEND_CATEGORY_IGNORE)
            continue;
        AddName(record->characterName, ownName);
    }
}

void AddGuildNames(const char16_t* ownName) {
    uint32_t cursor = 0;
    while (const char16_t* key = GuildCliEnumMembers(&cursor)) {
        const GuildMemberView member = GuildCliViewMember(GuildCliFindMember(key));
        if (member.valueB)
            AddName(member.displayName, ownName);
    }
}

void Rebuild() {
    s_edit.stale = false;
    if (!s_edit.enabled)
        return;
    const char16_t* own = GuildCliGetPlayerName();
    const char16_t* ownName = own ? own : u"";
    s_edit.building.SetCount(0);
    for (const WhisperName* node = s_edit.whisperNames.Head(); node;
         node = s_edit.whisperNames.Next(node))
        AddName(node->name.Ptr(), ownName);
    AddPartyNames(ownName);
    AddFriendNames(ownName);
    AddGuildNames(ownName);
    if (s_edit.building.Count() == s_edit.completionSet.Count() &&
        (!s_edit.building.Count() ||
         !memcmp(s_edit.building.Ptr(), s_edit.completionSet.Ptr(), s_edit.building.Bytes())))
        return;
    TArray<char16_t> previous = std::move(s_edit.completionSet);
    s_edit.completionSet = std::move(s_edit.building);
    s_edit.building = std::move(previous);
    const ChatEditUiCompletionSet payload{s_edit.completionSet.Ptr(), s_edit.completionSet.Count()};
    FrameBroadcastMsg(FRAME_MSG_GAME + CHAT_EDIT_UI_COMPLETION_SET,
                      reinterpret_cast<uintptr_t>(&payload), 0);
}

void RunDeferredRebuild() {
    s_edit.seamPending = false;
    if (s_edit.stale)
        Rebuild();
}

void OnRebuildTimer(const EventInfo* /*info*/, const void* /*payload*/) {
    s_edit.timerContext = nullptr;
    RunDeferredRebuild();
}

// Marks the set stale and makes sure one rebuild is on its way.
void MarkStale() {
    if (!s_edit.enabled)
        return;
    s_edit.stale = true;
    if (s_edit.defer) {
        if (!s_edit.seamPending) {
            s_edit.seamPending = true;
            s_edit.defer(RunDeferredRebuild);
        }
        return;
    }
    EventContext* context = ActiveEventContext();
    if (!context) {
        Rebuild();  // no event loop to wait for
        return;
    }
    if (s_edit.timerContext == context)
        return;
    s_edit.timerContext = context;
    EventTimerAdd(0.0f, OnRebuildTimer, 0);
}

void CancelDeferredRebuild() {
    s_edit.stale = false;
    s_edit.seamPending = false;
    if (s_edit.timerContext && s_edit.timerContext == ActiveEventContext())
        EventTimerRemove(OnRebuildTimer, 0);
    s_edit.timerContext = nullptr;
}

// ---------------------------------------------------------------------------
// History

HistoryEntry* BeforeCursor() {
    return s_edit.cursor.link.IsLinked() ? s_edit.history.Prev(&s_edit.cursor) : nullptr;
}

void PlaceCursorAfterNewest() {
    s_edit.history.Link(&s_edit.cursor, LIST_LINK_AFTER, s_edit.newest);
}

void FreeOldestEntry() {
    HistoryEntry* oldest = s_edit.history.Head();
    if (oldest == &s_edit.cursor)
        oldest = s_edit.history.Next(oldest);
    ASSERT_TEXT(oldest, "a full history has entries");
    s_edit.history.Unlink(oldest);
    oldest->~HistoryEntry();
    MemFree(oldest);
    --s_edit.historyCount;
    if (s_edit.cursor.link.IsLinked() && !BeforeCursor())
        s_edit.history.Unlink(&s_edit.cursor);  // its entry is gone: browsing starts over
}

void SetFragment(Fragment* fragment, const char16_t* text, uint32_t hadFocus) {
    ASSERT_TEXT(text, "text");
    fragment->text.SetCount(0);
    fragment->text.Append(text, StrLen(text) + 1);
    fragment->hadFocus = hadFocus;
}

void CopyFragment(const Fragment& fragment, TArray<char16_t>* text, uint32_t* hadFocus) {
    text->SetCount(0);
    text->Append(fragment.text.Ptr(), fragment.text.Count());
    *hadFocus = fragment.hadFocus;
}

}  // namespace

void ChatEditHistoryAdd(const char16_t* text) {
    ASSERT_TEXT(text && *text, "length");
    if (const HistoryEntry* recalled = BeforeCursor(); recalled && !StrCmp(recalled->text, text))
        return;  // the recalled line sent unchanged
    if (s_edit.historyCount == CHAT_EDIT_HISTORY_MAX)
        FreeOldestEntry();
    const unsigned length = StrLen(text);
    auto* entry = new (MEM_ALLOC(sizeof(HistoryEntry) + sizeof(char16_t) * length, 0)) HistoryEntry;
    memcpy(entry->text, text, sizeof(char16_t) * (length + 1));
    s_edit.history.LinkTail(entry);
    s_edit.newest = entry;
    ++s_edit.historyCount;
}

const char16_t* ChatEditHistoryOlder() {
    if (!s_edit.historyCount)
        return nullptr;
    HistoryEntry* before = BeforeCursor();
    if (!before) {
        PlaceCursorAfterNewest();
        return s_edit.newest->text;
    }
    if (HistoryEntry* older = s_edit.history.Prev(before))
        s_edit.history.Link(&s_edit.cursor, LIST_LINK_AFTER, older);
    return BeforeCursor()->text;
}

const char16_t* ChatEditHistoryNewer() {
    if (!s_edit.cursor.link.IsLinked())
        return nullptr;  // a fresh line: nothing is newer
    HistoryEntry* next = s_edit.history.Next(&s_edit.cursor);
    if (!next) {
        // Past the newest line the line is fresh again, so the next Older
        // recalls the newest line instead of skipping it.
        s_edit.history.Unlink(&s_edit.cursor);
        return nullptr;
    }
    s_edit.history.Link(&s_edit.cursor, LIST_LINK_AFTER, next);
    return next->text;
}

void ChatEditHistoryResetCursor() {
    s_edit.history.Unlink(&s_edit.cursor);
}

void ChatEditAddWhisperName(const char16_t* name) {
    ASSERT_TEXT(name, "name");
    if (!s_edit.enabled || !*name)
        return;
    for (WhisperName* node = s_edit.whisperNames.Head(); node;
         node = s_edit.whisperNames.Next(node)) {
        if (!StrCmp(node->name.Ptr(), name, CHAT_EDIT_WHISPER_NAME_CHARS)) {
            s_edit.whisperNames.LinkHead(node);  // the set holds it already
            return;
        }
    }
    WhisperName* node;
    if (s_edit.whisperNameCount == CHAT_EDIT_WHISPER_NAMES_MAX) {
        node = s_edit.whisperNames.Tail();
    } else {
        node = new (MEM_ALLOC(sizeof(WhisperName), 0)) WhisperName;
        ++s_edit.whisperNameCount;
    }
    node->name.SetCount(0);
    node->name.Append(name, StrLen(name) + 1);
    s_edit.whisperNames.LinkHead(node);
    MarkStale();
}

const char16_t* ChatEditGetLastWhisperName() {
    const WhisperName* front = s_edit.whisperNames.Head();
    return front ? front->name.Ptr() : nullptr;
}

void ChatEditSetFragmentMessage(const char16_t* text, uint32_t hadFocus) {
    SetFragment(&s_edit.message, text, hadFocus);
}

void ChatEditSetFragmentWhisperName(const char16_t* text, uint32_t hadFocus) {
    SetFragment(&s_edit.whisperName, text, hadFocus);
}

void ChatEditGetFragmentMessage(TArray<char16_t>* text, uint32_t* hadFocus) {
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(hadFocus, "hadFocus");
    ASSERT_TEXT(s_edit.message.text.Count(), "s_fragmentMessage.Count()");
    CopyFragment(s_edit.message, text, hadFocus);
}

void ChatEditGetFragmentWhisperName(TArray<char16_t>* text, uint32_t* hadFocus) {
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(hadFocus, "hadFocus");
    ASSERT_TEXT(s_edit.whisperName.text.Count(), "s_fragmentWhisperName.Count()");
    CopyFragment(s_edit.whisperName, text, hadFocus);
}

void ChatEditGetCompletionSet(TArray<char16_t>* packedEncodedTextSet) {
    ASSERT_TEXT(packedEncodedTextSet, "packedEncodedTextSet");
    packedEncodedTextSet->SetCount(0);
    packedEncodedTextSet->Append(s_edit.completionSet.Ptr(), s_edit.completionSet.Count());
}

void ChatEditEnable() {
    s_edit.enabled = true;
    Rebuild();
}

void ChatEditDisable() {
    s_edit.enabled = false;
    s_edit.stale = false;
}

void ChatEditRebuild() {
    Rebuild();
}

void ChatCopyName(char16_t* dest, const char16_t* source, uint32_t destCharCount) {
    ASSERT_TEXT(dest, "dest");
    ASSERT_TEXT(source, "source");
    ASSERT_TEXT(destCharCount, "destCharCount");
    const char16_t* p = source;
    while (IsSpace(*p))
        ++p;
    const char16_t* start = p;
    const char16_t* end = p;  // after the last word kept
    while (*p) {
        const char16_t* word = p;
        while (IsSpace(*word))
            ++word;
        if (!*word || *word == u'(' || *word == u'[')
            break;
        p = word;
        while (*p && !IsSpace(*p))
            ++p;
        end = p;
    }
    uint32_t chars = uint32_t(end - start);
    if (chars > destCharCount - 1)
        chars = destCharCount - 1;
    while (chars && IsSpace(start[chars - 1]))
        --chars;  // cut short inside the blanks between two words
    memcpy(dest, start, sizeof(char16_t) * chars);
    dest[chars] = 0;
}

void ChatEditOnNotice(const EventInfo* /*info*/, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (!hdr || hdr->target)
        return;  // a post for one handler only
    if (hdr->code == GC_NET_FRIEND_UPDATE || hdr->code == GC_NET_FRIEND_NOTICE)
        MarkStale();
}

void ChatEditInitialize() {
    ChatEditReset();
    if (EventContext* context = ActiveEventContext()) {
        EventRegisterHandler(EVENT_POST, ChatEditOnNotice, 0);
        s_edit.noticeContext = context;
    }
    ChatEditSetFragmentMessage(u"", 0);
    ChatEditSetFragmentWhisperName(u"", 0);
}

void ChatEditReset() {
    FreeWhisperNames();
    FreeHistory();
    s_edit.message.text.SetCount(0);
    s_edit.message.hadFocus = 0;
    s_edit.whisperName.text.SetCount(0);
    s_edit.whisperName.hadFocus = 0;
    CancelDeferredRebuild();
    Rebuild();
    if (s_edit.noticeContext && s_edit.noticeContext == ActiveEventContext())
        EventUnregisterHandler(EVENT_POST, ChatEditOnNotice);
    s_edit.noticeContext = nullptr;
}

void ChatEditSetDeferProc(ChatEditDeferProc defer) {
    s_edit.defer = defer;
    s_edit.seamPending = false;
}
