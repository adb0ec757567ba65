// The message of the day (see ActMotd.h).
#include "Vh/Ui/Account/ActMotd.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/TokenTable.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiRoot.h"

namespace {

// --- Flags

constexpr TokenTableEntry FLAG_TOKENS[] = {
    {u"LangEnglish", 0x1},  {u"LangKorean", 0x2},    {u"LangFrench", 0x4},
    {u"LangGerman", 0x8},   {u"LangItalian", 0x10},  {u"LangSpanish", 0x20},
    {u"LangCHT", 0x40},     {u"LangCHS", 0x80},      {u"LangJPN", 0x100},
    {u"LangPolish", 0x200}, {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000}, {u"LocEurope", 0x40000}, {u"LocCHT", 0x80000},
    {u"LocJPN", 0x100000},  {u"LocCHS", 0x200000},   {u"LocCHN", 0x400000},
};

// Built from the token list on the first call and shared by every later one. The values must agree
// with ActMotdClientMask: languages in the low 16 bits, places from bit 16 up. LangCHT, for
// instance, is 0x40, which is 1 << 6 for text language 6.
const CTokenTable& FlagTable() {
    static const CTokenTable table = [] {
        CTokenTable t;
        t.Build(unsigned(sizeof(FLAG_TOKENS) / sizeof(FLAG_TOKENS[0])), FLAG_TOKENS);
        return t;
    }();
    return table;
}

// Only space and tab separate flag tokens; any other character becomes part of a token and so
// makes it unknown.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// --- The file's sections

constexpr char16_t CHAT_FILTER[] = u"ChatFilter";

// Appends the value's positions joined by `joint` (a text value may hold
// unquoted commas, which the profile splits) to out, cut to `limit` units;
// true when it was cut.
bool ReadJoined(HProfile profile, const char16_t* section, const char16_t* key, char16_t joint,
                unsigned limit, TArray<char16_t>* out) {
    // A value split at its commas comes back as several positions. "a" and "b" with the joint ','
    // give "a,b", which counts as 3 units.
    const unsigned count = ProfileGetValueCount(profile, section, key);
    unsigned length = 0;
    bool cut = false;
    for (unsigned i = 0; i < count && !cut; ++i) {
        if (i) {
            // The limit is tested before each unit is added, so a text of exactly the limit is not
            // reported as cut. With a limit of 3, "abc" passes whole and "abcd" becomes "abc" and
            // returns true.
            if (length == limit) {
                cut = true;
                break;
            }
            out->Add(joint);
            ++length;
        }
        const char16_t* value = ProfileGetString(profile, section, key, u"", i);
        for (; *value; ++value) {
            if (length == limit) {
                cut = true;
                break;
            }
            out->Add(*value);
            ++length;
        }
    }
    // Added on every path and not counted in the limit, so the array holds up to limit + 1 units
    // and is never empty.
    out->Add(0);
    return cut;
}

void LogSection(const char* what, const char16_t* section) {
    char name[96];
    StrToUtf8(name, section, sizeof(name));
    LogMsg(LOG_ERROR, "Message of the day: %s in section '%s'", what, name);
}

// True when the section's flags match the player; an unknown token logs.
bool Matches(HProfile profile, const char16_t* section, uint32_t mask) {
    // Index 0 collects the flags that must all match, index 1 those of which one is enough. A key
    // without tokens leaves 0 and sets no condition.
    uint32_t need[2] = {0, 0};
    const char16_t* keys[2] = {u"exact", u"partial"};
    for (unsigned k = 0; k < 2; ++k) {
        TArray<char16_t> value;
        // Joining with a blank lets the flags be separated by commas as well as by blanks. The
        // limit is high enough that it does not cut in practice.
        ReadJoined(profile, section, keys[k], u' ', UINT32_MAX - 1, &value);
        char16_t bad[ACT_MOTD_TOKEN_CHARS + 1];
        if (!ActMotdParseFlags(value.Ptr(), &need[k], bad)) {
            // Three bytes per unit are enough for any UTF-16 text in UTF-8, plus the terminator.
            char token[ACT_MOTD_TOKEN_CHARS * 3 + 1];
            StrToUtf8(token, bad, sizeof(token));
            LogMsg(LOG_ERROR, "Unknown flag token '%s' in MotD file", token);
            // A section with a flag the program does not know is hidden from everyone, not shown
            // without that condition.
            return false;
        }
    }
    // A player with text language 6 in territory 3 has the mask 0x80040. An exact value of
    // "LangCHT LocCHT" is 0x80040 and passes; a partial value of "LangEnglish LangFrench" is 0x5,
    // shares no bit with the mask and fails.
    if ((need[0] & mask) != need[0])
        return false;
    return !need[1] || (need[1] & mask);
}

uint32_t AddText(ActMotdList* out, const TArray<char16_t>& text) {
    // Returned as an offset and not a pointer, because the pool may move when later texts are
    // appended. The text brings its terminator along, so the offset alone is enough to read it.
    const uint32_t offset = out->pool.Count();
    out->pool.Append(text.Ptr(), text.Count());
    return offset;
}

void AddLiteral(ActMotdList* out, const TArray<char16_t>& header, const TArray<char16_t>& body) {
    // The entry pointer stays good during the two calls below, since they grow the pool and not
    // the entry array.
    ActMotdEntry* entry = out->entries.AddCount(1);
    entry->headerId = ACT_MOTD_TEXT_LITERAL;
    entry->bodyId = ACT_MOTD_TEXT_LITERAL;
    entry->header = AddText(out, header);
    entry->body = AddText(out, body);
}

// For texts that the program carries by id; the two offsets are 0 and must not be read.
void AddIds(ActMotdList* out, uint32_t header, uint32_t body) {
    *out->entries.AddCount(1) = {header, body, 0, 0};
}

void CollectFile(HProfile profile, uint32_t mask, ActMotdList* out) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    unsigned taken = 0;
    while (const char16_t* section = ProfileEnumNext(sections)) {
        // Keys before the first section name no announcement.
        if (!section[0] || !StrCmpI(section, CHAT_FILTER))
            continue;
        // Sections for other players are passed over before the limit is looked at, so they do not
        // use up places.
        if (!Matches(profile, section, mask))
            continue;
        // Tested only once a further matching section turns up, so a file with exactly the maximum
        // logs nothing.
        if (taken == ACT_MOTD_MAX_ANNOUNCEMENTS) {
            LogMsg(LOG_ERROR, "Message of the day: more than %u announcements; the rest dropped",
                   ACT_MOTD_MAX_ANNOUNCEMENTS);
            break;
        }
        TArray<char16_t> header;
        TArray<char16_t> body;
        // A cut text is logged and still shown. A section without header or text also makes an
        // entry, with empty strings.
        if (ReadJoined(profile, section, u"header", u',', ACT_MOTD_MAX_TEXT, &header))
            LogSection("header cut to 4096 units", section);
        if (ReadJoined(profile, section, u"text", u',', ACT_MOTD_MAX_TEXT, &body))
            LogSection("text cut to 4096 units", section);
        AddLiteral(out, header, body);
        ++taken;
    }
    // The loop leaves by break when the limit is hit, so that path closes the enumeration here
    // too.
    ProfileEnumClose(sections);
}

// --- Seasonal rows and rotations

struct SeasonDate {
    uint32_t nextYear;  // 1: the year after the current one
    uint32_t month;
    uint32_t day;
    uint32_t hour;
};
// The text is shown strictly between start and end. The years are not stored; CollectSeasons puts
// the current one in.
struct SeasonRow {
    SeasonDate start;
    SeasonDate end;
    uint32_t header;
    uint32_t body;
};
// A match adds an entry in table order, and overlapping rows both count: from 15 to 17 April two
// of them do. Dates are worked out from the current year, so the row from 12 December into January
// covers only the December part. The next row, with the same texts, covers 1 and 2 January, when
// the former row's start lies in the coming December.
constexpr SeasonRow SEASONS[ACT_MOTD_SEASONAL_ROWS] = {
    {{0, 1, 24, 20}, {0, 2, 7, 20}, 99835, 99836},
    {{0, 6, 20, 19}, {0, 7, 4, 19}, 99845, 99846},
    {{0, 10, 11, 19}, {0, 11, 2, 20}, 99855, 99856},
    {{0, 12, 12, 20}, {1, 1, 2, 20}, 99859, 99860},
    {{0, 1, 1, 0}, {0, 1, 2, 20}, 99859, 99860},
    {{0, 3, 7, 19}, {0, 3, 21, 19}, 99837, 99838},
    {{0, 4, 1, 7}, {0, 4, 2, 7}, 99839, 99840},
    {{0, 4, 3, 19}, {0, 4, 17, 19}, 99841, 99842},
    {{0, 4, 15, 19}, {0, 5, 6, 19}, 99843, 79553},
    {{0, 7, 17, 19}, {0, 7, 31, 19}, 99847, 99848},
    {{0, 8, 18, 19}, {0, 9, 1, 19}, 99849, 99850},
    {{0, 9, 6, 19}, {0, 9, 20, 19}, 99851, 99852},
    {{0, 10, 1, 7}, {0, 11, 1, 8}, 99853, 99854},
    {{0, 11, 14, 20}, {0, 11, 28, 20}, 99857, 99858},
};

// The key is compared with the value the weekly rotation function returns for the current minute.
struct RotationRow {
    uint32_t key;
    uint32_t header;
    uint32_t body;
};
constexpr RotationRow ROTATION_A[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},
    {23, 100081, 100082},  {128, 100085, 100086}, {129, 100079, 100080},
    {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
constexpr RotationRow ROTATION_B[] = {
    {28, 100057, 100058}, {9, 100065, 100066}, {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062},
};

// Seconds since 2001 of the date in the year (0 for a date before 2001).
uint32_t DateSeconds(uint32_t year, const SeasonDate& date) {
    // The members are filled by position: the 0 after the day is a separate member, and the hour
    // comes behind it. Minutes and smaller parts are 0, so a window opens and closes on the hour.
    OsTimeDesc desc{year + date.nextYear, date.month, date.day, 0, date.hour, 0, 0};
    const uint64_t fileTime = OsTimeFromDesc(desc);
    // The test comes before the conversion so that a date before 2001 gives 0 instead of reaching
    // a count that starts there.
    return fileTime > TIME_2001 ? TimeFileTimeToSeconds(fileTime) : 0;
}

void CollectSeasons(uint32_t now, ActMotdList* out) {
    OsTimeDesc desc{};
    if (!OsTimeGetDesc(TimeSecondsToFileTime(now), &desc))
        return;
    // The following year must be in range as well, because a row may end in it. In the last year
    // of the range there are therefore no seasonal entries.
    if (desc.year < ACT_MOTD_YEAR_FIRST || desc.year + 1 > ACT_MOTD_YEAR_LAST) {
        LogMsg(LOG_ERROR,
               "Message of the day: the year %u lies outside %u..%u; no seasonal entries",
               desc.year, ACT_MOTD_YEAR_FIRST, ACT_MOTD_YEAR_LAST);
        return;
    }
    for (const SeasonRow& row : SEASONS) {
        const uint32_t start = DateSeconds(desc.year, row.start);
        const uint32_t end = DateSeconds(desc.year, row.end);
        // Both ends are excluded: a time equal to the start or the end second does not match.
        if (start < now && now < end)
            AddIds(out, row.header, row.body);
    }
}

// Adds at most one entry, the first row with the key. A key that is not in the table adds nothing
// and logs nothing.
template <size_t N>
void CollectRotation(const RotationRow (&rows)[N], uint32_t key, ActMotdList* out) {
    for (const RotationRow& row : rows)
        if (row.key == key) {
            AddIds(out, row.header, row.body);
            return;
        }
}

// --- The item

constexpr float ITEM_TEXT_WIDTH = 310;
constexpr float ITEM_BUTTON_SIZE = 16;
constexpr float ITEM_TEXT_X = 20;
constexpr float ITEM_BODY_GAP = 10;
constexpr uint32_t HEADER_STYLES = 768;
constexpr uint32_t BODY_STYLES = 769;
constexpr uint32_t HEADER_LAYOUT_FLAGS = 272;
// The same number as the bit position of LangCHT in the flag table (1 << 6 is 0x40).
constexpr uint32_t LANGUAGE_CHT = 6;

// Lives only for the call that creates the item. The text pointers lead into the collected list's
// pool and are null when ids are used, so the item has to copy what it needs later.
struct ItemCreate {
    const char16_t* header;
    const char16_t* body;
    uint32_t headerId;
    uint32_t bodyId;
    bool expanded;
};

// Owned by the item frame through its parameter slot, from create to destroy.
struct ItemRecord {
    FrameId frame = 0;
    bool expanded = false;
    TArray<char16_t> body;  // the literal body's markup, with its terminator
};

ItemRecord* ItemOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<ItemRecord*>(*hdr->param);
}

// The literal is looked at only when the id is the literal marker, and null then counts as an
// empty text. The result relies on the caller's buffer, so it has to be used before the buffer is
// filled again.
const char16_t* CodedText(uint32_t id, const char16_t* literal, TextBuffer* buffer) {
    if (id != ACT_MOTD_TEXT_LITERAL)
        return TextEncodeIdBuf(buffer, id);
    return TextEncodeFormatBuf(buffer, UI_TEXT_LITERAL,
                               {TextStr(TEXT_PARAM_STR1, literal ? literal : u"")});
}

// The item's height depends on whether the body shows, so a new layout is requested along with the
// visibility change.
void ItemShowBody(ItemRecord* item) {
    FrameShowOptional(FrameGetChild(item->frame, ACT_MOTD_ITEM_CHILD_BODY), item->expanded);
    FrameInvalidateLayout(item->frame);
    FrameRequestLayout(item->frame);
}

void ItemSetExpanded(ItemRecord* item, bool expanded) {
    // Setting the check box below can raise a notification that leads back here. The new state is
    // already stored by then, so the second call stops at this test.
    if (item->expanded == expanded)
        return;
    item->expanded = expanded;
    ItemShowBody(item);
    if (const FrameId button = FrameGetChild(item->frame, ACT_MOTD_ITEM_CHILD_BUTTON))
        if (CtlBtnGetChecked(button) != expanded)
            CtlBtnSetChecked(button, expanded);
}

void ItemCreateChildren(ItemRecord* item, const ItemCreate& create) {
    const FrameId frame = item->frame;
    FrameCreate(frame, 0, ACT_MOTD_ITEM_CHILD_BUTTON, UiCtlBtnExpandProc, 0, nullptr);
    TextBuffer coded;
    const bool cht = ActLoginTextLanguage() == LANGUAGE_CHT;
    if (const FrameId header = FrameCreate(frame, HEADER_STYLES, ACT_MOTD_ITEM_CHILD_HEADER,
                                           CtlTextMlProc, 0, nullptr)) {
        // One language gets a text style and header colour of its own; the others share the second
        // pair.
        FrameSetTextStyle(header, cht ? 1 : 7);
        CtlTextMlSetColor(header, cht ? 0xffffffffu : 0xfff0f0f0u);
        CtlTextMlSetLayoutFlags(header, HEADER_LAYOUT_FLAGS);
        CtlTextMlSetText(header, CodedText(create.headerId, create.header, &coded));
    }
    // The markup is copied before the body's text is set, because the revert notification takes it
    // from this record. The + 1 keeps the terminator, so the count is above 0 even for an empty
    // text.
    if (create.bodyId == ACT_MOTD_TEXT_LITERAL && create.body)
        item->body.Append(create.body, unsigned(StrLen(create.body)) + 1);
    // The body's styles hold FRAME_STYLE_HIDDEN: it shows only while expanded.
    if (const FrameId body =
            FrameCreate(frame, BODY_STYLES, ACT_MOTD_ITEM_CHILD_BODY, CtlTextMlProc, 0, nullptr)) {
        // The file's body is marked-up text of its own: its decoded form (the
        // literal, quoted) is put back to the markup before it is laid out.
        if (item->body.Count())
            CtlTextMlSetRevertable(body, true);
        CtlTextMlSetText(body, CodedText(create.bodyId, create.body, &coded));
        FrameShowOptional(body, create.expanded);
    }
    // Stored before the button is checked, so the notification this may cause finds nothing to
    // change.
    item->expanded = create.expanded;
    if (create.expanded)
        if (const FrameId button = FrameGetChild(frame, ACT_MOTD_ITEM_CHILD_BUTTON))
            CtlBtnSetChecked(button, true);
}

// Both the size query and the layout measure here, at the fixed width of 310 and not the item's
// own. A collapsed body counts as 0 high, which also keeps it from being measured.
void ItemMeasure(FrameId frame, bool expanded, float header[2], float body[2]) {
    const float available[2] = {ITEM_TEXT_WIDTH, 0};
    header[0] = header[1] = body[0] = body[1] = 0;
    if (const FrameId text = FrameGetChild(frame, ACT_MOTD_ITEM_CHILD_HEADER))
        FrameCalcSize(text, available, header);
    if (expanded)
        if (const FrameId text = FrameGetChild(frame, ACT_MOTD_ITEM_CHILD_BODY))
            FrameCalcSize(text, available, body);
}

void ItemLayout(ItemRecord* item, const FrameMsgLayout* layout) {
    float header[2];
    float body[2];
    ItemMeasure(item->frame, item->expanded, header, body);
    // Offsets run from the bottom edge, so positions are counted down from the client height.
    const float top = layout->clientHeight;
    const float width = layout->clientWidth > ITEM_TEXT_X ? layout->clientWidth - ITEM_TEXT_X : 0;
    if (const FrameId button = FrameGetChild(item->frame, ACT_MOTD_ITEM_CHILD_BUTTON)) {
        const float offset[2] = {0, top - ITEM_BUTTON_SIZE};
        const float size[2] = {ITEM_BUTTON_SIZE, ITEM_BUTTON_SIZE};
        FrameSetRect(button, offset, size);
    }
    if (const FrameId text = FrameGetChild(item->frame, ACT_MOTD_ITEM_CHILD_HEADER)) {
        const float offset[2] = {ITEM_TEXT_X, top - header[1]};
        const float size[2] = {width, header[1]};
        FrameSetRect(text, offset, size);
    }
    if (const FrameId text = FrameGetChild(item->frame, ACT_MOTD_ITEM_CHILD_BODY)) {
        // With a height of 70, a header of 20 and a body of 40, the header starts at 50 and the
        // body at 70 - 20 - 10 - 40 = 0. While collapsed, the hidden body just gets a rectangle
        // without height.
        const float offset[2] = {ITEM_TEXT_X, top - header[1] - ITEM_BODY_GAP - body[1]};
        const float size[2] = {width, body[1]};
        FrameSetRect(text, offset, size);
    }
}

void ItemLinkClicked(ItemRecord* item, uint32_t linkId) {
    const FrameId body = FrameGetChild(item->frame, ACT_MOTD_ITEM_CHILD_BODY);
    char16_t target[256] = {};
    CtlTextMlGetLinkParam(body, linkId, target, 256);
    // A link without a target parameter uses its visible text as the address. If that is empty
    // too, nothing is launched.
    if (!target[0])
        CtlTextMlGetLinkText(body, linkId, target, 256);
    target[255] = 0;
    if (target[0])
        UiLaunchUrlW(target);
}

void ItemNotify(ItemRecord* item, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_MOTD_ITEM_CHILD_HEADER:
            // A press on the header toggles the item; ItemSetExpanded then brings the button into
            // line.
            if (n->notifyId == FRAME_NOTIFY_MOUSE_DOWN)
                ItemSetExpanded(item, !item->expanded);
            return;
        case ACT_MOTD_ITEM_CHILD_BUTTON:
            // The button is a check box: its state is the item's.
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED || n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                ItemSetExpanded(item, n->notifyId == CTLBTN_NOTIFY_CHECKED);
            return;
        case ACT_MOTD_ITEM_CHILD_BODY:
            // The control hands over the array with its decoded text, and the content is replaced
            // by the stored markup with its terminator. Items made from ids have no stored markup
            // and keep the control's text.
            if (n->notifyId == CTLML_NOTIFY_REVERTABLE && item->body.Count() && n->notifyParam) {
                auto* decoded = reinterpret_cast<TArray<char16_t>*>(n->notifyParam);
                decoded->SetCount(0);
                decoded->Append(item->body.Ptr(), item->body.Count());
            } else if (n->notifyId == CTLML_NOTIFY_LINK_CLICK) {
                ItemLinkClicked(item, uint32_t(n->notifyData));
            }
            return;
        default:
            return;
    }
}

// --- The panel

constexpr uint32_t ANNOUNCE_TEXT = 33250;
constexpr int32_t ANNOUNCE_TEXT_STYLE = 8;
constexpr uint32_t LIST_STYLES = 0x20000;
constexpr float PANEL_MARGIN = 16;
constexpr float MOTD_FADE_SECONDS = 0.25f;
constexpr uint32_t MOTD_PANEL_TEX_OP = 7;
constexpr uint32_t MOTD_PANEL_FLAGS = 26;
constexpr uint32_t PANEL_LAYER = 0;

// The view writes its page into the local through p2. Without a list, or without an answer, the
// result stays 0.
FrameId ListPage(FrameId panel) {
    const FrameId list = FrameGetChild(panel, ACT_MOTD_CHILD_LIST);
    FrameId page = 0;
    if (list)
        FrameSendMsg(list, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
    return page;
}

// Runs at creation, on a language change and on two network results. It fades the panel out first
// and in again only when there is something to show, so every early return leaves it faded out.
void Build(FrameId panel) {
    FrameFadeOpacity(panel, 1.0f, 0.0f, MOTD_FADE_SECONDS, 0);
    int32_t territory = -1;
    // Before the server's first answer there is no territory to match the flags against. The login
    // status result that arrives later calls this again.
    if (ActLoginStatus(&territory) == -1)
        return;
    const FrameId list = FrameGetChild(panel, ACT_MOTD_CHILD_LIST);
    if (!list)
        return;
    // Setting the page anew starts an empty list, so a rebuild does not add to the entries of the
    // run before. The page has to be fetched after this step, not before.
    const CtlViewChild page = {0, CtlFrameListProc, 0};
    FrameSendMsg(list, CTL_VIEW_MSG_SET_PAGE, reinterpret_cast<uintptr_t>(&page), 0);
    const FrameId items = ListPage(panel);
    if (!items)
        return;

    ActMotdList found;
    const ActMotdClient client = {ActMotdClientMask(ActLoginTextLanguage(), territory),
                                  TimeGetSeconds(), TimeGetMinutes()};
    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ACT_MOTD_FILE_ID, path);
    const bool read = ProfileAddFile(profile, path) && !ProfileReadFailed(profile);
    // An unreadable file is passed as null, which drops only the file's announcements; the
    // seasonal and weekly entries still appear.
    ActMotdCollect(read ? profile : nullptr, client, &found);
    // Can be closed before the entries are used, because their texts were copied into the list's
    // pool.
    ProfileClose(profile);

    for (unsigned i = 0; i < found.entries.Count(); ++i) {
        const ActMotdEntry& entry = found.entries[i];
        const bool literal = entry.headerId == ACT_MOTD_TEXT_LITERAL;
        // Pointers into the pool are taken only now that nothing more is appended to it. Only the
        // first entry starts expanded.
        const ItemCreate create = {literal ? &found.pool[entry.header] : nullptr,
                                   literal ? &found.pool[entry.body] : nullptr, entry.headerId,
                                   entry.bodyId, i == 0};
        CtlFrameListAddItem(items, 0, i, ActMotdItemProc, reinterpret_cast<uintptr_t>(&create));
    }
    if (found.entries.Count())
        FrameFadeOpacity(panel, 0.0f, 1.0f, MOTD_FADE_SECONDS, 0);
}

void PanelCreate(FrameId panel) {
    TextBuffer coded;
    if (const FrameId announce = FrameCreate(
            panel, 0, ACT_MOTD_CHILD_ANNOUNCE, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, ANNOUNCE_TEXT)), u"Announce"))
        FrameSetTextStyle(announce, ANNOUNCE_TEXT_STYLE);
    const CtlViewChild page = {0, CtlFrameListProc, 0};
    FrameCreate(panel, LIST_STYLES, ACT_MOTD_CHILD_LIST, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), u"List");
    FrameApplyForm(panel, u"Motd");
    // Both messages are registered before the first build, since a build that stops for lack of a
    // login status depends on a later network result to run again.
    FrameRegisterMsg(panel, FRAME_MSG_LANGUAGE);
    FrameRegisterMsg(panel, FRAME_MSG_POST);
    Build(panel);
}

// Without a form the announcement line takes the top and the list the rest.
void PanelLayout(FrameId panel, const FrameMsgLayout* layout) {
    uint32_t formSize[2] = {0, 0};
    FrameGetFormDefSize(panel, formSize);
    // A form with a size of its own arranges the children, and this layout must then leave them
    // alone.
    if (formSize[0] || formSize[1])
        return;
    const FrameId announce = FrameGetChild(panel, ACT_MOTD_CHILD_ANNOUNCE);
    float announceSize[2] = {0, 0};
    if (announce) {
        const float available[2] = {layout->clientWidth, 0};
        FrameCalcSize(announce, available, announceSize);
        const float offset[2] = {0, layout->clientHeight - announceSize[1]};
        const float size[2] = {layout->clientWidth, announceSize[1]};
        FrameSetRect(announce, offset, size);
    }
    if (const FrameId list = FrameGetChild(panel, ACT_MOTD_CHILD_LIST)) {
        // With a client height of 400 and a line of 30, the line starts at 370 and the list takes
        // the 370 below it. The test that follows keeps the height from going negative in a very
        // small panel.
        const float height = layout->clientHeight - announceSize[1];
        const float offset[2] = {0, 0};
        const float size[2] = {layout->clientWidth, height > 0 ? height : 0};
        FrameSetRect(list, offset, size);
    }
}

void PanelDraw(FrameId panel, const FrameMsgDraw* draw) {
    // The background is added again only after its layer was invalidated; otherwise the earlier
    // content still stands.
    if (!(draw->invalidLayers & (1u << PANEL_LAYER)))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ACT_MOTD_PANEL_ART, path);
    const float dims[2] = {128, 128};
    FrameContentAddArtSlicedThirds(panel, draw->frame, path, dims, MOTD_PANEL_TEX_OP,
                                   MOTD_PANEL_FLAGS, PANEL_LAYER, nullptr);
}

}  // namespace

// Gives one place bit and one language bit, in the layout of the flag table: language 0 in
// territory 0 is 0x10001. A negative territory counts as 0. Values of 16 and up give no bit, which
// keeps the shifts defined and the two halves apart.
uint32_t ActMotdClientMask(uint32_t textLanguage, int32_t territory) {
    const uint32_t t = territory < 0 ? 0 : uint32_t(territory);
    const uint32_t location = t < 16 ? 0x10000u << t : 0;
    const uint32_t language = textLanguage < 16 ? 1u << textLanguage : 0;
    return location | language;
}

bool ActMotdParseFlags(const char16_t* value, uint32_t* mask,
                       char16_t badToken[ACT_MOTD_TOKEN_CHARS + 1]) {
    *mask = 0;
    badToken[0] = 0;
    // A null value reads as an empty one and succeeds with a mask of 0.
    const char16_t* cursor = value ? value : u"";
    for (;;) {
        while (IsBlank(*cursor))
            ++cursor;
        if (!*cursor)
            return true;
        char16_t token[ACT_MOTD_TOKEN_CHARS + 1];
        unsigned length = 0;
        bool tooLong = false;
        // An overlong token is still read to its end, but only the part that fits is kept, for the
        // message. It is refused even if that part happens to be a known token.
        for (; *cursor && !IsBlank(*cursor); ++cursor) {
            if (length < ACT_MOTD_TOKEN_CHARS)
                token[length++] = *cursor;
            else
                tooLong = true;
        }
        token[length] = 0;
        int32_t bit = 0;
        if (tooLong || !FlagTable().Find(token, &bit)) {
            // On failure the mask may already hold the bits of earlier tokens, so a caller may use
            // it only when the result is true.
            StrCopy(badToken, token, ACT_MOTD_TOKEN_CHARS + 1);
            return false;
        }
        *mask |= uint32_t(bit);
    }
}

// The order of the calls is the order on screen: file, seasons, then the two rotations. Entries
// are appended and nothing is cleared, so the caller passes an empty list. The times come in from
// outside and both should describe the same moment.
void ActMotdCollect(HProfile profile, const ActMotdClient& client, ActMotdList* out) {
    if (profile)
        CollectFile(profile, client.mask, out);
    CollectSeasons(client.nowSeconds, out);
    CollectRotation(ROTATION_A, ConstCharGetWeeklyRotationAAt(client.nowMinutes), out);
    CollectRotation(ROTATION_B, ConstCharGetWeeklyRotationBAt(client.nowMinutes), out);
}

uint32_t ActMotdItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            auto* item = new ItemRecord;
            item->frame = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(item);
            // p1 points to the create parameter, which holds the address of the ItemCreate record;
            // both steps may be null. The record's pointers are good only during this message.
            const auto* create =
                p1 ? reinterpret_cast<const ItemCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
                   : nullptr;
            if (create)
                ItemCreateChildren(item, *create);
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete ItemOf(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (ItemRecord* item = ItemOf(hdr); item && p1)
                ItemNotify(item, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            if (ItemRecord* item = ItemOf(hdr); item && p1)
                ItemLayout(item, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (ItemRecord* item = ItemOf(hdr); item && p1) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                float header[2];
                float body[2];
                ItemMeasure(hdr->frameId, item->expanded, header, body);
                // The same sum that ItemLayout counts down, so the body's lower edge lands at 0. A
                // short item is raised to the 16 of its button.
                float height = header[1] + (item->expanded ? body[1] + ITEM_BODY_GAP : 0);
                if (height < ITEM_BUTTON_SIZE)
                    height = ITEM_BUTTON_SIZE;
                calc->outSize[0] = header[0] + ITEM_TEXT_X;
                calc->outSize[1] = height;
                // Answered here in full; the default handling would only be asked when there is no
                // item record.
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t ActMotdProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            PanelCreate(hdr->frameId);
            return result;
        }
        case FRAME_MSG_GET_MARGINS:
            if (p2) {
                *reinterpret_cast<FrameMargins*>(p2) = {PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN,
                                                        PANEL_MARGIN};
                return 0;
            }
            break;
        case FRAME_MSG_DRAW:
            if (p1)
                PanelDraw(hdr->frameId, reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_LAYOUT:
            if (p1)
                PanelLayout(hdr->frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_LANGUAGE:
            // The language changes the player's flag mask as well as the texts, so other
            // announcements may apply and the list is collected again.
            Build(hdr->frameId);
            break;
        case FRAME_MSG_POST:
            if (p1) {
                const auto* post = reinterpret_cast<const FrameMsgPost*>(p1);
                // Only results without a handler of their own count here, and only the login
                // status and the message of the day lead to a rebuild.
                if (!post->handler &&
                    (post->code == GC_NET_AUTH_STATUS || post->code == ACT_NET_MOTD))
                    Build(hdr->frameId);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
