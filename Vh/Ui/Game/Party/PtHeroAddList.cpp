// The hero add list of the own player entry: a drop list of the heroes of
// the hero pool that are not in the party; choosing one adds it. It is
// shown while the party has room for a hero and its membership is not
// locked.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

namespace {

// Offers the heroes that can still join and hides itself when none can be added. HaFill rebuilds
// the rows from the hero pool, and HaEvaluate decides visibility from the party's size, the active
// hero count and the lock flag. Creation makes the list child first, because both filling and
// layout need it. After that, hero messages refresh the rows, while lock and party changes affect
// only visibility. Choosing a row sends the hero id stored with it to the character client.
constexpr uint32_t HA_LIST_STYLES = 0x2300;
constexpr float HA_LIST_HEIGHT = 150;
constexpr float HA_LIST_INSET = 20;
constexpr uint32_t HA_HEROES_PER_PLAYER = PT_PLAYER_HEROES;

// The last state reported by PARTY_UI_LOCK, kept because later hero and party messages evaluate
// visibility again without carrying it. It counts as unlocked until a report arrives.
struct HaHeroAdd {
    bool locked = false;
};

FrameId HaList(FrameId frameId) {
    return FrameGetChild(frameId, 0);
}

// Rebuilds the whole list, so it can be called after a change of any kind without knowing which
// hero changed. The selection goes back to the prompt each time.
void HaFill(FrameId frameId) {
    const FrameId list = HaList(frameId);
    CtlDropListClear(list);
    // The prompt is row 0 with item data 0. The notify handler ignores data 0, so selecting the
    // prompt adds no hero.
    CtlDropListAddItem(list, TextEncodeId(PT_TEXT_HERO_ADD), 0);
    CtlDropListSelect(list, 0);
    // The enumerator's cursor: it starts at 0, is passed by address to each call, and a null
    // result ends the walk.
    unsigned index = 0;
    while (const CharHeroData* hero = CharCliHeroEnumPool(&index)) {
        if (hero->agent)
            continue;  // in the party
        // A hero with a name of its own is listed under it; an empty one falls back to the name
        // text of its hero type. The two go in differently, as a plain string and as coded text.
        const char16_t* text =
            hero->name[0]
                ? TextEncodeFormat(PT_TEXT_MEMBER_LINE, {TextStr(8, hero->name)})
                : TextEncodeFormat(
                      PT_TEXT_MEMBER_LINE,
                      {TextCoded(TEXT_PARAM_CODED1 + 1,
                                 TextEncodeId(ConstHeroGetClientData(hero->hero)->nameTextId))});
        // A disabled hero keeps its row but is added as a disabled item, and still carries its id.
        if (hero->flags & CHAR_HERO_FLAG_DISABLED)
            CtlDropListAddDisabledItem(list, text, hero->hero);
        else
            CtlDropListAddItem(list, text, hero->hero);
    }
}

// Counts by walking the active heroes until the enumerator returns null; with none active the
// result is 0.
uint32_t HaActiveHeroCount() {
    uint32_t count = 0;
    for (unsigned index = 0; CharCliHeroEnumActive(&index);)
        ++count;
    return count;
}

void HaEvaluate(FrameId frameId, const HaHeroAdd& add) {
    // Both limits must leave room. A party with 8 of 8 members hides the list even if the player
    // could bring more heroes, and a player at the hero limit loses it even in a party with free
    // places.
    const bool room = PtUtilGetMemberCount(0) < PtUtilGetMaxPartySize() &&
                      HaActiveHeroCount() < HA_HEROES_PER_PLAYER;
    const bool show = room && !add.locked;
    // Layout is requested only when visibility really flips, so the frequent party messages do not
    // cause a new layout each time.
    if (show != FrameIsShown(frameId)) {
        FrameShow(frameId, show);
        FrameRequestLayout(frameId);
    }
}

}  // namespace

uint32_t PtHeroAddListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            PtEntry::Make<HaHeroAdd>(hdr);
            const FrameId list =
                FrameCreate(hdr->frameId, HA_LIST_STYLES, 0, UiCtlDropListProc, 0, nullptr);
            CtlDropListSetListHeight(list, HA_LIST_HEIGHT);
            for (uint32_t n : {CHAR_UI_HERO_ACTIVATED, CHAR_UI_HERO_ADDED, CHAR_UI_HERO_DEACTIVATED,
                               CHAR_UI_HERO_DISABLED, CHAR_UI_HERO_ENABLED})
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + n);
            PtRegisterPartyMsgs(hdr->frameId);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + PARTY_UI_LOCK);
            // The rows are filled even if the list is about to be hidden, because HaEvaluate shows
            // and hides without filling.
            HaFill(hdr->frameId);
            HaEvaluate(hdr->frameId, *PtEntry::Obj<HaHeroAdd>(hdr));
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<HaHeroAdd>(hdr);
            return FrameDefProc(hdr, p1, p2);
        // These can change both which heroes are listed and how many are active, so rows and
        // visibility are both redone.
        case FRAME_MSG_GAME + CHAR_UI_HERO_ACTIVATED:
        case FRAME_MSG_GAME + CHAR_UI_HERO_ADDED:
        case FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED:
            HaFill(hdr->frameId);
            HaEvaluate(hdr->frameId, *PtEntry::Obj<HaHeroAdd>(hdr));
            return 0;
        // Whether a hero is disabled plays no part in the room check, so only the rows are
        // rebuilt.
        case FRAME_MSG_GAME + CHAR_UI_HERO_DISABLED:
        case FRAME_MSG_GAME + CHAR_UI_HERO_ENABLED:
            HaFill(hdr->frameId);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_LOCK: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            HaHeroAdd* add = PtEntry::Obj<HaHeroAdd>(hdr);
            // A missing payload counts as unlocked, the same as a first word of 0.
            add->locked = words && words[0];
            HaEvaluate(hdr->frameId, *add);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == 0 && notify->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                // The notification carries the row, not the hero, so the id is read back from the
                // row's item data. The rows are not touched here; the chosen hero drops out at a
                // later HaFill, once it has an agent.
                const uint32_t hero =
                    CtlDropListGetItemData(HaList(hdr->frameId), uint32_t(notify->notifyData));
                if (hero)
                    CharCliHeroAdd(hero);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
            FrameMarginsInset(HA_LIST_INSET, FRAME_MARGINS_LEFT, margins);
            FrameMarginsPlace(HaList(hdr->frameId), 0x60, margins, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
            float used[2] = {0, 0};
            // Reserves the same left inset that the layout case applies, so the list is measured
            // at the width it will get.
            FrameMarginsReserve(margins, used, HA_LIST_INSET, FRAME_MARGINS_LEFT);
            FrameMarginsMeasure(HaList(hdr->frameId), 0x130, margins, used, nullptr);
            calc->outSize[0] = used[0];
            calc->outSize[1] = used[1];
            return 0;
        }
        default:
            // Party changes are a group of messages recognised by a helper, so they are tested
            // here and not as case labels. A nonzero first word names another party and is
            // ignored; zero or no payload leads to a new check of the room. The rows stay as they
            // are.
            if (PtUtilIsPartyChangeMsg(hdr->msgId)) {
                const auto* words = reinterpret_cast<const uint32_t*>(p1);
                if (!words || !words[0])
                    HaEvaluate(hdr->frameId, *PtEntry::Obj<HaHeroAdd>(hdr));
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}
