// The web link: a clickable text pointing at a URL table entry or at the
// reference site's page about one game object (see UiCtl.h).
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs a text button that points at a URL table entry or at a page about a quest, guild, map,
// skill or profession. The link's target is kept in a WebLinkData that the frame's param owns from
// create to destroy. The set messages check their value and go through WebLinkSet, which stores
// the target and rebuilds the tip on the child button. A click on that button builds the address
// again from the stored target and hands it to the installed launcher. Tip and click share one
// address builder, so both follow the same target.
constexpr uint32_t WEB_LINK_TEXT_BTN_STYLES = 0x300;
constexpr uint32_t WEB_LINK_INITIAL_TEXT = 3;
constexpr uint32_t WEB_LINK_TIP_TEXT = 8;
constexpr uint32_t WEB_LINK_TIP_STYLES = 0x2000;
constexpr uint32_t WEB_LINK_PLACE = 0xC4;
constexpr uint32_t WEB_LINK_STYLE_TALL = 0x1000;
constexpr float WEB_LINK_TALL_EXTRA = 8;
constexpr unsigned WEB_LINK_DEFAULT_URL = 4;
constexpr uint32_t WEB_LINK_NOTIFY_AVAILABLE = 7;
constexpr uint32_t WEB_LINK_MISSION_TYPE_EXPLORABLE = 2;
// Unicode scalar values are at most 4 bytes of UTF-8 per UTF-16 unit pair.
constexpr unsigned WEB_LINK_NAME_UTF8 = 4 * UI_CTL_WEB_LINK_PAGE_CHARS;

// This and the tip proc below are shared by the web links and installed together. Without a
// launcher a click is logged; without a tip proc no tip is set.
UiCtlLaunchTextProc s_webLinkLaunch = nullptr;
FrameProcFn s_webLinkTipProc = nullptr;

// The fields are read according to linkType: id alone for most types, guildName for a guild, and
// id with mapFlag for a map.
struct WebLinkData {
    bool pageIsAvailable = true;
    uint32_t linkType = UI_CTL_WEB_LINK_NONE;
    // Holds its terminator too, so a count of 0 means no name, and readers then use an empty
    // string in place of the pointer.
    TextBuffer guildName;
    uint32_t id = 0;
    // Zero selects the outpost page for a map; other values select an explorable or mission page.
    uint32_t mapFlag = 0;
};

// Valid from the create message, which allocates the data, until destroy frees it.
WebLinkData* WebLinkState(const FrameMsgHdr* hdr) {
    return reinterpret_cast<WebLinkData*>(*hdr->param);
}

// Called after each change of target and again when the language changes. The tip hangs on the
// child button, so without that child there is nothing to do.
void WebLinkMakeTip(FrameId frame, const WebLinkData& link) {
    const FrameId button = FrameGetChild(frame, 0);
    if (!button)
        return;
    char url[URL_OPEN_CHARS];
    if (!UiCtlWebLinkBuildUrl(link.linkType, link.id,
                              link.guildName.Count() ? link.guildName.Ptr() : u"", link.mapFlag,
                              url, sizeof(url))) {
        // A target without an address must not keep the tip of the one before it.
        FrameClearTip(button);
        return;
    }
    // Input and output are the same buffer here, which UiCtlWebLinkTipHost allows for by moving
    // the text with memmove.
    UiCtlWebLinkTipHost(url, url);
    char16_t wide[URL_OPEN_CHARS];
    unsigned i = 0;
    // Widens byte by byte and leaves room for the terminator. The step through uint8_t stops a
    // byte of 0x80 or more from being sign-extended where char is signed: 0xE9 becomes 0x00E9 and
    // not 0xFFE9.
    for (; url[i] && i + 1 < URL_OPEN_CHARS; ++i)
        wide[i] = char16_t(uint8_t(url[i]));
    wide[i] = 0;
    TextBuffer tip;
    TextEncodeFormatBuf(&tip, WEB_LINK_TIP_TEXT, {TextStr(TEXT_PARAM_STR1, wide)});
    // The tip data is passed with its size in bytes, so a count of 10 UTF-16 units gives 20.
    if (s_webLinkTipProc)
        FrameSetTip(button, WEB_LINK_TIP_STYLES, s_webLinkTipProc, tip.Ptr(),
                    uint32_t(tip.Count() * sizeof(char16_t)));
}

// Every setter: a new type empties the old value; a page that was not
// available becomes so (the parent hears it).
void WebLinkSet(const FrameMsgHdr* hdr, uint32_t type, uint32_t id, uint32_t mapFlag,
                const char16_t* guildName) {
    WebLinkData& link = *WebLinkState(hdr);
    if (link.linkType != type) {
        link.guildName.SetCount(0);
        link.id = 0;
        link.mapFlag = 0;
    }
    link.linkType = type;
    link.id = id;
    link.mapFlag = mapFlag;
    // A null name leaves the stored one alone, which matters only when the type stays the same,
    // since a change of type has already emptied it.
    if (guildName) {
        link.guildName.SetCount(0);
        // Copied one unit at a time up to the terminator, which is then added so that Ptr() can be
        // used as a string.
        for (const char16_t* c = guildName; *c; ++c)
            link.guildName.Add(*c);
        link.guildName.Add(0);
    }
    if (!link.pageIsAvailable) {
        link.pageIsAvailable = true;
        FrameNotifyParent(hdr->frameId, WEB_LINK_NOTIFY_AVAILABLE, 1, 0);
    }
    // Comes last, because the tip is built from the fields stored above.
    WebLinkMakeTip(hdr->frameId, link);
}

// The address is not cached; it is built at click time from the stored target. When there is no
// address or no launcher, the click is logged and dropped.
void WebLinkOpen(const WebLinkData& link) {
    ASSERT_TEXT(link.pageIsAvailable, "m_pageIsAvailable");
    char url[URL_OPEN_CHARS];
    if (!UiCtlWebLinkBuildUrl(link.linkType, link.id,
                              link.guildName.Count() ? link.guildName.Ptr() : u"", link.mapFlag,
                              url, sizeof(url))) {
        LogMsg(LOG_ERROR, "UI: the web link (type %u) has no address", link.linkType);
        return;
    }
    if (!s_webLinkLaunch) {
        LogMsg(LOG_ERROR, "UI: no launcher for the web link");
        return;
    }
    s_webLinkLaunch(url);
}

// Returns true when the value is refused, so callers leave at once and the link keeps its previous
// target. The check itself is worked out by the caller.
bool WebLinkRefuse(const char* what, bool valid, uintptr_t value) {
    if (valid)
        return false;
    LogMsg(LOG_ERROR, "UI: the web link refuses %s %lu", what, static_cast<unsigned long>(value));
    return true;
}

}  // namespace

void UiCtlWebLinkSetShell(UiCtlLaunchTextProc launch, FrameProcFn tipProc) {
    s_webLinkLaunch = launch;
    s_webLinkTipProc = tipProc;
}

// Writes the page name for one game object and returns false when the type has none. The buffer
// needs at least one char, since it is emptied first, and snprintf cuts a longer name to fit and
// still terminates it.
bool UiCtlWebLinkPageName(uint32_t type, uint32_t id, const char16_t* guildName, uint32_t mapFlag,
                          char* page, unsigned chars) {
    ASSERT_TEXT(chars, "chars");
    page[0] = 0;
    switch (type) {
        case UI_CTL_WEB_LINK_QUEST:
            std::snprintf(page, chars, "Game_link:Quest_%u", id);
            break;
        case UI_CTL_WEB_LINK_GUILD: {
            // The name is the server's: UTF-8, then escaped, before it
            // enters the address.
            char utf8[WEB_LINK_NAME_UTF8];
            StrToUtf8(utf8, guildName ? guildName : u"", sizeof(utf8));
            // Escaping can lengthen the name, and this buffer has the same cap as a page name, so
            // the name may already be cut here before the prefix is put in front.
            char escaped[UI_CTL_WEB_LINK_PAGE_CHARS];
            UrlEscape(escaped, utf8, sizeof(escaped));
            // A long name is cut at the page name's cap, as every page is.
            if (std::snprintf(page, chars, "Guild:%s", escaped) >= int(chars))
                LogMsg(LOG_DEBUG, "Web link: guild page name cut at %u characters", chars - 1);
            break;
        }
        case UI_CTL_WEB_LINK_MAP:
            // The id is compared with MISSIONS before the table is read, so an id outside it falls
            // through to the mission form. Id 30 with flag 0 gives Game_link:Outpost_30; with flag
            // 1 it gives the explorable or mission page, depending on the table.
            if (!mapFlag)
                std::snprintf(page, chars, "Game_link:Outpost_%u", id);
            else if (id < MISSIONS &&
                     ConstMissionGetClientData(id)->kind[1] == WEB_LINK_MISSION_TYPE_EXPLORABLE)
                std::snprintf(page, chars, "Game_link:Explorable_%u", id);
            else
                std::snprintf(page, chars, "Game_link:Mission_%u", id);
            break;
        case UI_CTL_WEB_LINK_SKILL:
            std::snprintf(page, chars, "Game_link:Skill_%u", id);
            break;
        case UI_CTL_WEB_LINK_PROFESSION:
            std::snprintf(page, chars, "Game_link:Skills_for_profession_%u", id);
            break;
        // Plain URL links and links without a target have no page name, and page stays empty.
        default:
            return false;
    }
    return page[0] != 0;
}

// A URL link reads its address from the table by id; the other types get a page name first, which
// is then joined to the wiki entry. False means that no address could be made, and callers must
// then not use url.
bool UiCtlWebLinkBuildUrl(uint32_t type, uint32_t id, const char16_t* guildName, uint32_t mapFlag,
                          char* url, unsigned chars) {
    ASSERT_TEXT(chars, "chars");
    url[0] = 0;
    if (type == UI_CTL_WEB_LINK_URL) {
        // URL_ID_NONE and ids past the table are turned away before the lookup.
        if (id == URL_ID_NONE || id >= URL_IDS)
            return false;
        UrlGet(id, chars, url);
        return url[0] != 0;
    }
    char page[UI_CTL_WEB_LINK_PAGE_CHARS];
    if (!UiCtlWebLinkPageName(type, id, guildName, mapFlag, page, sizeof(page)))
        return false;
    UrlGetPage(URL_ID_WIKI, page, chars, url);
    return url[0] != 0;
}

void UiCtlWebLinkTipHost(const char* url, char* out) {
    const char* rest = url;
    if (StrCmpI(rest, "http://", 7) == 0)
        rest += 7;
    const size_t length = std::strlen(rest);
    // The length includes the terminator. The ranges overlap when out and url are the same buffer,
    // so memcpy would not do.
    std::memmove(out, rest, length + 1);
    if (std::strstr(out, "wiki."))
        if (char* slash = std::strchr(out, '/'))
            *slash = 0;
}

uint32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            *hdr->param = reinterpret_cast<uintptr_t>(new WebLinkData);
            // The order matters: the data must exist before WebLinkSet writes to it, and the
            // button must exist before WebLinkSet hangs the tip on it.
            TextBuffer coded;
            FrameCreate(hdr->frameId, WEB_LINK_TEXT_BTN_STYLES, 0, CtlTextBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, WEB_LINK_INITIAL_TEXT)),
                        nullptr);
            WebLinkSet(hdr, UI_CTL_WEB_LINK_URL, WEB_LINK_DEFAULT_URL, 0, nullptr);
            // Asks for language changes, so the tip can be encoded again when one arrives.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_LANGUAGE);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // Frees what create allocated and clears the param before the default proc sees the
            // message.
            delete WebLinkState(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Only the text button, child 0, is handled here; notifications from other children go
            // to the default proc.
            if (notify->childCode != 0)
                break;
            if (notify->notifyId == CTLTEXTBTN_NOTIFY_CLICK)
                WebLinkOpen(*WebLinkState(hdr));
            else if (notify->notifyId == CTLTEXTBTN_NOTIFY_DECODED)
                FrameNotifyParent(hdr->frameId, UI_CTL_WEB_LINK_NOTIFY_DECODED, notify->notifyData,
                                  0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId button = FrameGetChild(hdr->frameId, 0)) {
                // The button is placed within the whole client area, and without a button there is
                // nothing to lay out.
                float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
                FrameMarginsParams params{};
                FrameMarginsPlace(button, WEB_LINK_PLACE, margins, &params);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            if (const FrameId button = FrameGetChild(hdr->frameId, 0)) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(button, available, calc->outSize);
            }
            // The tall style adds its 8 units after the button has been measured, so a height of
            // 20 becomes 28.
            if (hdr->styles & WEB_LINK_STYLE_TALL)
                calc->outSize[1] += WEB_LINK_TALL_EXTRA;
            return 0;
        }
        case FRAME_MSG_LANGUAGE:
            // The tip holds encoded text, so it is built anew from the unchanged target. The
            // message then goes on to the default proc.
            WebLinkMakeTip(hdr->frameId, *WebLinkState(hdr));
            break;
        case UI_CTL_WEB_LINK_MSG_SET_URL:
            // The id must be a real table entry. Unlike the object values below, a wrong one trips
            // an assert here.
            ASSERT_TEXT(p1 != URL_ID_NONE, "urlId != URL_ID_NONE");
            ASSERT_TEXT(p1 < URL_IDS, "urlId < URL_IDS");
            WebLinkSet(hdr, UI_CTL_WEB_LINK_URL, uint32_t(p1), 0, nullptr);
            return 0;
        // Quest, guild, map, skill and profession values come from the
        // server's data: one outside its table is refused with a log line.
        case UI_CTL_WEB_LINK_MSG_SET_QUEST:
            if (WebLinkRefuse("quest", p1 < UI_CTL_WEB_LINK_QUESTS, p1))
                return 0;
            WebLinkSet(hdr, UI_CTL_WEB_LINK_QUEST, uint32_t(p1), 0, nullptr);
            return 0;
        case UI_CTL_WEB_LINK_MSG_SET_GUILD: {
            const auto* name = reinterpret_cast<const char16_t*>(p1);
            // Null and empty names are both refused. There is no number to report, so 0 is logged.
            if (WebLinkRefuse("guild name", name && name[0], 0))
                return 0;
            WebLinkSet(hdr, UI_CTL_WEB_LINK_GUILD, 0, 0, name);
            return 0;
        }
        case UI_CTL_WEB_LINK_MSG_SET_MAP: {
            const auto* map = reinterpret_cast<const UiCtlWebLinkMap*>(p1);
            ASSERT_TEXT(map, "map");
            // The mission is tested first, and the second test is skipped if it fails, so one bad
            // message logs one line.
            if (WebLinkRefuse("mission", map->mission < MISSIONS, map->mission) ||
                WebLinkRefuse("map", map->map < UI_CTL_WEB_LINK_MISSION_MAPS, map->map))
                return 0;
            // The mission number becomes the link's id and the map number its mapFlag, so map 0
            // leads to the outpost page.
            WebLinkSet(hdr, UI_CTL_WEB_LINK_MAP, map->mission, map->map, nullptr);
            return 0;
        }
        case UI_CTL_WEB_LINK_MSG_SET_SKILL:
            if (WebLinkRefuse("skill", p1 < SKILLS, p1))
                return 0;
            WebLinkSet(hdr, UI_CTL_WEB_LINK_SKILL, uint32_t(p1), 0, nullptr);
            return 0;
        case UI_CTL_WEB_LINK_MSG_SET_PROFESSION:
            if (WebLinkRefuse("profession", p1 < CHAR_PROFESSIONS, p1))
                return 0;
            WebLinkSet(hdr, UI_CTL_WEB_LINK_PROFESSION, uint32_t(p1), 0, nullptr);
            return 0;
        case UI_CTL_WEB_LINK_MSG_GET_TEXT: {
            // The decoded link text; an empty one is the terminator alone.
            auto* out = reinterpret_cast<TextBuffer*>(p1);
            const FrameId button = FrameGetChild(hdr->frameId, 0);
            // The length leaves out the terminator, hence the extra unit in the buffer. Without a
            // button it is 0, and the caller gets an empty string.
            const uint32_t length = button ? CtlTextBtnGetTextLength(button) : 0;
            out->SetCount(length + 1);
            (*out)[0] = 0;
            if (length)
                CtlTextBtnGetText(button, out->Ptr(), length + 1);
            return 0;
        }
        // p1 must point at a bool, which receives the current value.
        case UI_CTL_WEB_LINK_MSG_GET_AVAILABLE:
            *reinterpret_cast<bool*>(p1) = WebLinkState(hdr)->pageIsAvailable;
            return 0;
        case UI_CTL_WEB_LINK_MSG_SET_TEXT:
            // Changes the words shown and nothing else; the target and its tip stay as they were.
            if (const FrameId button = FrameGetChild(hdr->frameId, 0))
                CtlTextBtnSetText(button, reinterpret_cast<const char16_t*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
