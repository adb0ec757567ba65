// The district chooser and its selection dialog (see UiCtlDistrict.h).
#include "Vh/Ui/Controls/UiCtlDistrict.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GameLib.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Hooks the surrounding program supplies through UiCtlDistrictSetHost, shared by all choosers and
// dialogs here. Any hook may be null, so each call site tests it first and falls back to a neutral
// answer such as no territory, no counts or not present.
UiCtlDistrictHost s_districtHost = {};

constexpr uint32_t DISTRICT_REGIONS = 6;  // 6: none
// Bound on the language index handed to the host's counts hook and on the language read back from
// the preferences, so 0 to 10 are accepted.
constexpr uint32_t DISTRICT_COUNT_LANGUAGES = 11;
// Both the mask of the 12 number bits in an entry's data and the highest district number offered.
// Widening it means moving the type bits at 12 to 15 in UiCtlDistrictEntryData and DistrictDecode
// too.
constexpr uint32_t DISTRICT_NUMBER_MAX = 0xfff;
// One past the entry types DistrictDecode accepts. DistrictRefill uses it to say that nothing was
// selected before, so it must not match a type stored in a list.
constexpr uint32_t DISTRICT_ENTRY_NONE = 4;
constexpr uint32_t DISTRICT_MISSION_TYPE_OUTPOST = 19;
constexpr float DISTRICT_LIST_HEIGHT = 150;
constexpr uint32_t DISTRICT_LIST_STYLES = 0x300;
constexpr uint32_t DISTRICT_DLG_CONFIRM_TEXT = 35;
constexpr uint32_t DISTRICT_DLG_TRAVEL_TEXT = 687;
constexpr uint32_t DISTRICT_DLG_CANCEL_TEXT = 24;
constexpr uint32_t DISTRICT_DLG_INTERNATIONAL_TEXT = 3;
constexpr uint32_t DISTRICT_CONFIRM_YES_TEXT = 25;
constexpr uint32_t DISTRICT_CONFIRM_NO_TEXT = 26;
constexpr uint32_t DISTRICT_CONFIRM_STYLES = 0x254000;
constexpr uint32_t DISTRICT_DLG_STYLE_TRAVEL = 0x1000;
// Territories probed by DistrictAddOtherPlaces. The probe only yields a yes or no, so the order
// affects how soon it settles and not its result, but a territory missing here would not count as
// another place to go.
constexpr int32_t DISTRICT_TERRITORY_WALK[] = {0, 2, 1, 4, 3, 6, 5, UI_CTL_DISTRICT_INTERNATIONAL};

// The unpacked form of a list item's 32-bit data. UiCtlDistrictEntryData packs the same four
// values and DistrictDecode unpacks them. The number matters only for numbered entries and is 0
// for the rest.
struct DistrictEntry {
    uint32_t type;
    int32_t territory;
    uint32_t language;
    uint32_t number;
};

// State of one chooser, allocated on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY. A pick in
// the list goes through DistrictChoose, which opens the selection dialog, asks to confirm travel,
// or reports to the parent. While an answer is pending a wait bit keeps the list disabled, and a
// cancelled or ended attempt returns the display to the current district.
struct DistrictChooser {
    FrameId frameId = 0;
    // Where the owner says the player is. It is written only by UI_CTL_DISTRICT_MSG_SET_CURRENT,
    // so a choice made in the list does not change it.
    UiCtlDistrict current = UI_CTL_DISTRICT_NONE;
    // What the list displays, which may be a choice still waiting for an answer. The travel
    // confirmation reads its destination from here.
    UiCtlDistrict shown = UI_CTL_DISTRICT_NONE;
    // Set of UI_CTL_DISTRICT_WAIT_ bits. The list is usable only when it is 0; change it through
    // DistrictSetWait so that the list's enabled state follows.
    uint32_t wait = 0;
};

// State of one selection dialog, held in the frame's parameter. Its lists depend on each other:
// the region decides the languages, and region and language together decide the numbered
// districts, so they are refilled in that order. Each change is sent to the chooser as a preview,
// and confirm or cancel notifies the chooser and then destroys the dialog.
struct DistrictDialog {
    FrameId frameId = 0;
    // Widest size measured so far for each list. DistrictDlgCalcSize only raises these values and
    // DistrictDlgLayout places the lists by them, so a size pass has to come before the layout.
    float columns[3] = {0, 0, 0};  // district, language and region lists
    uint32_t mission = UI_CTL_DISTRICT_NO_MISSION;
    // Set when counts are requested on opening the district list, and cleared when counts arrive
    // for the same mission and the selected territory. All three lists are disabled meanwhile.
    bool waitingForCounts = false;
};

// ---------------------------------------------------------------------------
// Rules

bool DistrictTerritoryKnown(int32_t territory) {
    // UI_CTL_DISTRICT_NO_TERRITORY itself passes, so a district without a place can still be set
    // as current. Other values below 0 or above it are refused.
    return territory == UI_CTL_DISTRICT_INTERNATIONAL ||
           (territory >= 0 && territory <= UI_CTL_DISTRICT_NO_TERRITORY);
}

uint32_t DistrictAccountTerritory() {
    return s_districtHost.accountTerritory ? s_districtHost.accountTerritory()
                                           : uint32_t(UI_CTL_DISTRICT_NO_TERRITORY);
}

uint32_t DistrictInterfaceLanguage() {
    return s_districtHost.interfaceLanguage ? s_districtHost.interfaceLanguage() : 0;
}

bool DistrictAccessible(uint32_t account, int32_t territory) {
    // With no account territory, which is also the answer when the host has no hook, nothing is
    // accessible. The test also keeps such a value out of the compatibility lookup.
    if (account >= uint32_t(UI_CTL_DISTRICT_NO_TERRITORY))
        return false;
    return DistrictTerritoryIsCompatible(int(account), territory);
}

const unsigned* DistrictLanguages(int32_t territory, unsigned* count) {
    // A negative territory, such as the international one, cannot index the library's table, so it
    // is mapped to the slot just after the real territories.
    return DistrictGetLanguages(territory < 0 ? DISTRICT_TERRITORIES : unsigned(territory), count);
}

uint32_t DistrictLanguageOf(int32_t territory, uint32_t language) {
    // The sentinels are passed through before the lookup, so a missing territory or language stays
    // recognisable to callers instead of turning into some real language.
    if (territory == UI_CTL_DISTRICT_NO_TERRITORY || language == UI_CTL_DISTRICT_NO_LANGUAGE)
        return UI_CTL_DISTRICT_NO_LANGUAGE;
    return DistrictGetLanguage(territory < 0 ? DISTRICT_TERRITORIES : unsigned(territory),
                               language);
}

// Groups territories under the regions of the dialog's first list. Territories 1, 3 and 4 share
// region 3 and are told apart by language, so this must stay the inverse of DistrictTerritoryFrom.
// Unknown territories give DISTRICT_REGIONS, which matches no region row.
uint32_t DistrictRegion(int32_t territory) {
    switch (territory) {
        case 0:
            return 0;
        case 6:
            return 1;
        case 5:
            return 2;
        case 1:
        case 3:
        case 4:
            return 3;
        case 2:
            return 4;
        case UI_CTL_DISTRICT_INTERNATIONAL:
            return 5;
        default:
            return DISTRICT_REGIONS;
    }
}

uint32_t DistrictRegionName(uint32_t region) {
    // Offsets from the first region text. Regions 1, 2 and 3 share one name, so region 2, for
    // example, yields UI_CTL_DISTRICT_TEXT_REGION_FIRST + 1. An invalid region falls back to the
    // first name.
    static const uint32_t names[DISTRICT_REGIONS] = {0, 1, 1, 1, 2, 3};
    return UI_CTL_DISTRICT_TEXT_REGION_FIRST + (region < DISTRICT_REGIONS ? names[region] : 0);
}

// The language shown to the player for a district. For territories 1, 3, 4, 5 and 6 the territory
// fixes it whatever language the district carries; elsewhere the district's own language is shown.
// The dialog's language list holds these label values, so they need DistrictLanguageOf before they
// can go into a district.
uint32_t DistrictLabelLanguage(int32_t territory, uint32_t language) {
    switch (territory) {
        case 1:
            return 1;
        case 3:
            return 6;
        case 4:
            return 8;
        case 5:
        case 6:
            return 7;
        default:
            return language;
    }
}

// Turns the dialog's region and label language back into a territory. Region 3 needs the language
// to decide: 1 gives territory 1, 6 gives 3 and 8 gives 4. For example, territory 3 is listed as
// region 3 with language 6, and that pair comes back as 3.
int32_t DistrictTerritoryFrom(uint32_t region, uint32_t language) {
    // Both parts are required, even for regions whose territory does not depend on the language,
    // so an incomplete selection yields no territory.
    if (region >= DISTRICT_REGIONS || language == UI_CTL_DISTRICT_NO_LANGUAGE)
        return UI_CTL_DISTRICT_NO_TERRITORY;
    switch (region) {
        case 0:
            return 0;
        case 1:
            return 6;
        case 2:
            return 5;
        case 3:
            return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : 7;
        case 4:
            return 2;
        default:
            return UI_CTL_DISTRICT_INTERNATIONAL;
    }
}

// Without a host hook the counts read as unknown, which makes the callers offer a single numbered
// district and leave chosen numbers alone.
uint32_t DistrictCountsStatus(uint32_t mission, int32_t territory) {
    return s_districtHost.countsStatus ? s_districtHost.countsStatus(mission, territory)
                                       : UI_CTL_DISTRICT_COUNTS_NONE;
}

// The players counted in a district language; 0 while unknown.
uint32_t DistrictCount(uint32_t mission, int32_t territory, uint32_t language) {
    if (DistrictCountsStatus(mission, territory) == UI_CTL_DISTRICT_COUNTS_NONE ||
        !s_districtHost.counts || language >= DISTRICT_COUNT_LANGUAGES)
        return 0;
    return s_districtHost.counts(mission, territory, language);
}

// The numbered districts offered: one while the counts are unknown.
uint32_t DistrictNumbers(uint32_t mission, int32_t territory, uint32_t language) {
    if (DistrictCountsStatus(mission, territory) == UI_CTL_DISTRICT_COUNTS_NONE)
        return 1;
    const uint32_t count = DistrictCount(mission, territory, language);
    // The count is held between 1 and DISTRICT_NUMBER_MAX: 0 gives 1, 3 gives 3 and 5000 gives
    // 4095. The upper limit keeps each number within the 12 bits an entry can store.
    const uint32_t n = count ? count : 1;
    return n < DISTRICT_NUMBER_MAX ? n : DISTRICT_NUMBER_MAX;
}

void DistrictRequestCounts(uint32_t mission, int32_t territory) {
    if (s_districtHost.countsRequest)
        s_districtHost.countsRequest(mission, territory);
}

// A chosen district's number: 0 when the counts are known and nobody is in
// its language.
void DistrictFixNumber(UiCtlDistrict* district) {
    // Unknown counts also make DistrictCount return 0, so the status is tested first. Otherwise a
    // number picked before any counts arrived would be dropped.
    if (DistrictCountsStatus(district->mission, district->territory) !=
            UI_CTL_DISTRICT_COUNTS_NONE &&
        DistrictCount(district->mission, district->territory, district->language) == 0)
        district->instance = 0;
}

// ---------------------------------------------------------------------------
// Texts

const char16_t* DistrictLabel(int32_t territory, uint32_t language) {
    // Builds region name plus label language, except for region 5, whose name stands alone. The
    // texts are encoded strings nested as parameters of the label format, so DistrictEntryText can
    // nest the result again.
    const uint32_t region = DistrictRegion(territory);
    const char16_t* regionName = TextEncodeId(DistrictRegionName(region));
    if (region == 5)
        return regionName;
    const char16_t* languageName =
        TextEncodeId(LangGetNameTextId(DistrictLabelLanguage(territory, language)));
    return TextEncodeFormat(
        UI_CTL_DISTRICT_TEXT_LABEL,
        {TextCoded(TEXT_PARAM_CODED1, regionName), TextCoded(TEXT_PARAM_CODED1 + 1, languageName)});
}

const char16_t* DistrictNumberText(uint32_t number) {
    // Number 0 stands for any district of the language and has its own text in place of a number.
    return number
               ? TextEncodeFormat(UI_CTL_DISTRICT_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, number)})
               : TextEncodeId(UI_CTL_DISTRICT_TEXT_ANY);
}

const char16_t* DistrictEntryText(int32_t territory, uint32_t language, uint32_t number) {
    return TextEncodeFormat(UI_CTL_DISTRICT_TEXT_ENTRY,
                            {TextCoded(TEXT_PARAM_CODED1, DistrictLabel(territory, language)),
                             TextCoded(TEXT_PARAM_CODED1 + 1, DistrictNumberText(number))});
}

// ---------------------------------------------------------------------------
// The chooser's list

DistrictEntry DistrictDecode(uint32_t data) {
    // Territory and language go through int8_t to restore their sign: a territory byte of 0xff
    // comes back as -1, and a language byte of 0xff as 0xffffffff. Without that, negative
    // territories and sentinels would not compare equal to the values that were packed.
    DistrictEntry entry = {(data >> 12) & 0xf, int32_t(int8_t(data >> 24)),
                           uint32_t(int32_t(int8_t(data >> 16))), data & DISTRICT_NUMBER_MAX};
    ASSERT_TEXT(entry.type < DISTRICT_ENTRY_NONE, "entry type");
    return entry;
}

void DistrictAdd(FrameId list, uint32_t type, int32_t territory, uint32_t language,
                 uint32_t number) {
    // The packing masks the number to 12 bits, so 4096 would be stored as 0 and read back as a
    // different district. Such an entry is logged and left out.
    if (number > DISTRICT_NUMBER_MAX) {
        LogMsg(LOG_ERROR, "UI: district number %u is beyond the chooser's %u", unsigned(number),
               unsigned(DISTRICT_NUMBER_MAX));
        return;
    }
    CtlDropListAddItem(list, DistrictEntryText(territory, language, number),
                       UiCtlDistrictEntryData(type, territory, language, number));
}

// The last entry that matches, or CTL_DROPLIST_INDEX_NULL.
uint32_t DistrictFind(FrameId list, const DistrictEntry& wanted) {
    // Counts down so that the last match is returned. The test comes before the decrement, so an
    // empty list ends the loop at once without the unsigned index wrapping.
    for (uint32_t i = CtlDropListGetCount(list); i-- > 0;) {
        const DistrictEntry entry = DistrictDecode(CtlDropListGetItemData(list, i));
        if (entry.type != wanted.type)
            continue;
        // There is one entry for more places and it names no place, so its type alone identifies
        // it.
        if (entry.type == UI_CTL_DISTRICT_ENTRY_MORE)
            return i;
        if (entry.territory != wanted.territory || entry.language != wanted.language)
            continue;
        // The number is compared only for numbered entries; in the others it carries no meaning.
        if (entry.type == UI_CTL_DISTRICT_ENTRY_NUMBERED && entry.number != wanted.number)
            continue;
        return i;
    }
    return CTL_DROPLIST_INDEX_NULL;
}

DistrictEntry DistrictEntryOf(const UiCtlDistrict& district) {
    // Instance 0 and the no-instance sentinel both lead to the entry for any district, so neither
    // is looked up as a number.
    const bool numbered =
        district.instance != 0 && district.instance != UI_CTL_DISTRICT_NO_INSTANCE;
    return {
        numbered ? uint32_t(UI_CTL_DISTRICT_ENTRY_NUMBERED) : uint32_t(UI_CTL_DISTRICT_ENTRY_ANY),
        district.territory, district.language, numbered ? district.instance : 0};
}

// Selects the entry that stands for a district. If the list has none, the selection stays as it
// was and the miss is logged, so callers should refill the list first.
void DistrictSelect(FrameId list, const UiCtlDistrict& district) {
    const uint32_t index = DistrictFind(list, DistrictEntryOf(district));
    if (index == CTL_DROPLIST_INDEX_NULL) {
        LogMsg(LOG_ERROR, "UI: the district chooser has no entry for territory %d, language %u",
               int(district.territory), unsigned(district.language));
        return;
    }
    CtlDropListSelect(list, index);
}

// Adds one shortcut to another place and then the entry that opens the dialog. From the
// international district the shortcut leads back to the last regional one; from a regional
// district it leads to the international one if the account may go there. Nothing is added when
// there is nowhere else to go.
void DistrictAddOtherPlaces(FrameId list, const UiCtlDistrict& current, uint32_t account,
                            uint32_t interfaceLanguage) {
    // The mission is checked against the table size before the lookup because the current district
    // may carry a value outside the table.
    const ConstMission* row =
        current.mission < MISSIONS ? ConstMissionGetClientData(current.mission) : nullptr;
    // For this mission type, an account with international access gets neither the shortcut nor
    // the dialog entry.
    if (row && row->kind[1] == DISTRICT_MISSION_TYPE_OUTPOST &&
        DistrictAccessible(account, UI_CTL_DISTRICT_INTERNATIONAL))
        return;
    // Becomes true once some accessible territory differs from the current one, or the current
    // territory has a second language. Once set, it skips the remaining work of both loops.
    bool other = false;
    for (int32_t territory : DISTRICT_TERRITORY_WALK) {
        if (other || !DistrictAccessible(account, territory))
            continue;
        unsigned count = 0;
        const unsigned* languages = DistrictLanguages(territory, &count);
        other = territory != current.territory;
        for (unsigned i = 0; !other && i < count; ++i)
            other = languages[i] != current.language;
    }
    if (!other)
        return;
    if (current.territory == UI_CTL_DISTRICT_INTERNATIONAL) {
        const auto lastTerritory = int32_t(PrefGetValue(UI_CTL_DISTRICT_PREF_LAST_TERRITORY));
        const auto lastLanguage = int32_t(PrefGetValue(UI_CTL_DISTRICT_PREF_LAST_LANGUAGE));
        // Preferences are stored values that may be stale or belong to another account, so the
        // remembered pair is used only if the territory is open to this account and its language
        // maps to itself there.
        if (lastTerritory < UI_CTL_DISTRICT_NO_TERRITORY &&
            lastLanguage < int32_t(DISTRICT_COUNT_LANGUAGES) && lastLanguage >= 0 &&
            DistrictAccessible(account, lastTerritory) &&
            DistrictLanguageOf(lastTerritory, uint32_t(lastLanguage)) == uint32_t(lastLanguage)) {
            DistrictAdd(list, UI_CTL_DISTRICT_ENTRY_ANY, lastTerritory, uint32_t(lastLanguage), 0);
        } else {
            // The account is a real territory here: reaching this point needed at least one
            // accessible territory, and DistrictAccessible refuses accounts at or above
            // UI_CTL_DISTRICT_NO_TERRITORY.
            DistrictAdd(list, UI_CTL_DISTRICT_ENTRY_ANY, int32_t(account),
                        DistrictLanguageOf(int32_t(account), interfaceLanguage), 0);
        }
    } else if (DistrictAccessible(account, UI_CTL_DISTRICT_INTERNATIONAL)) {
        DistrictAdd(list, UI_CTL_DISTRICT_ENTRY_ANY, UI_CTL_DISTRICT_INTERNATIONAL,
                    DistrictLanguageOf(UI_CTL_DISTRICT_INTERNATIONAL, 0), 0);
    }
    CtlDropListAddItem(list, TextEncodeId(UI_CTL_DISTRICT_TEXT_MORE), UI_CTL_DISTRICT_MORE_DATA);
}

// Rebuilds the list from the current and shown districts and the counts. The order is: any
// district here, numbers 1 to n, current and shown districts not yet covered, other languages of
// this territory, then other places. The earlier selection is restored when its entry still
// exists; otherwise the current district is selected.
void DistrictRefill(DistrictChooser* chooser) {
    const FrameId list = FrameGetChild(chooser->frameId, UI_CTL_DISTRICT_CHILD_LIST);
    if (!list)
        return;
    // The selection is saved as decoded values before the list is cleared, since an index would
    // point at a different entry after the rebuild.
    const uint32_t selection = CtlDropListGetSelection(list);
    DistrictEntry previous = {DISTRICT_ENTRY_NONE, 0, 0, 0};
    if (selection != CTL_DROPLIST_INDEX_NULL)
        previous = DistrictDecode(CtlDropListGetItemData(list, selection));
    const uint32_t interfaceLanguage = DistrictInterfaceLanguage();
    const uint32_t account = DistrictAccountTerritory();
    CtlDropListClear(list);
    const UiCtlDistrict& current = chooser->current;
    // Without a valid mission there are no districts to offer, so the list stays empty and no
    // selection is attempted.
    if (current.mission >= UI_CTL_DISTRICT_NO_MISSION)
        return;
    DistrictAdd(list, UI_CTL_DISTRICT_ENTRY_ANY, current.territory, current.language, 0);
    const uint32_t n = DistrictNumbers(current.mission, current.territory, current.language);
    for (uint32_t i = 1; i <= n; ++i)
        DistrictAdd(list, UI_CTL_DISTRICT_ENTRY_NUMBERED, current.territory, current.language, i);
    // The player may be in a district numbered beyond the range offered. With n at 3 and the
    // current instance at 9, the list holds 1, 2, 3 and then 9.
    if (current.instance > n && current.instance != UI_CTL_DISTRICT_NO_INSTANCE)
        DistrictAdd(list, UI_CTL_DISTRICT_ENTRY_NUMBERED, current.territory, current.language,
                    current.instance);
    const UiCtlDistrict& shown = chooser->shown;
    // The shown district gets an entry of its own when the entries above do not cover it, for
    // example a choice made in the dialog for another territory. DistrictShow relies on this to
    // find and select it.
    if ((shown.territory != current.territory || shown.language != current.language ||
         (shown.instance > n && shown.instance != current.instance)) &&
        shown.mission != UI_CTL_DISTRICT_NO_MISSION) {
        const DistrictEntry entry = DistrictEntryOf(shown);
        DistrictAdd(list, entry.type, shown.territory, shown.language, entry.number);
    }
    unsigned count = 0;
    const unsigned* languages = DistrictLanguages(current.territory, &count);
    for (unsigned i = 0; i < count; ++i) {
        // Of the territory's other languages, only language 0 and the interface language are
        // offered directly; the rest are reached through the dialog.
        if (languages[i] != current.language &&
            (languages[i] == 0 || languages[i] == interfaceLanguage))
            DistrictAdd(list, UI_CTL_DISTRICT_ENTRY_ANY, current.territory, languages[i], 0);
    }
    DistrictAddOtherPlaces(list, current, account, interfaceLanguage);
    const uint32_t again = previous.type == DISTRICT_ENTRY_NONE ? CTL_DROPLIST_INDEX_NULL
                                                                : DistrictFind(list, previous);
    if (again != CTL_DROPLIST_INDEX_NULL)
        CtlDropListSelect(list, again);
    else
        DistrictSelect(list, current);
}

void DistrictUpdateEnable(DistrictChooser* chooser) {
    const FrameId list = FrameGetChild(chooser->frameId, UI_CTL_DISTRICT_CHILD_LIST);
    // The list follows two conditions, the chooser's own enabled state and an empty wait set, so
    // this has to run whenever either changes.
    if (list)
        FrameEnable(list, FrameIsEnabled(chooser->frameId) && !chooser->wait);
}

// Sets or clears one reason for waiting. Reasons may overlap, so the list is updated only when the
// set changes between empty and not empty: clearing one of two bits leaves it disabled.
void DistrictSetWait(DistrictChooser* chooser, uint32_t bit, bool on) {
    const uint32_t before = chooser->wait;
    chooser->wait = on ? (before | bit) : (before & ~bit);
    if ((before == 0) != (chooser->wait == 0))
        DistrictUpdateEnable(chooser);
}

// Makes a district the displayed one without changing the current one.
void DistrictShow(DistrictChooser* chooser, const UiCtlDistrict& district) {
    if (UiCtlDistrictEqual(district, chooser->shown))
        return;
    // Stored before the refill, because DistrictRefill reads it to add an entry for a district the
    // list would otherwise lack.
    chooser->shown = district;
    DistrictRefill(chooser);
    const FrameId list = FrameGetChild(chooser->frameId, UI_CTL_DISTRICT_CHILD_LIST);
    // The refill prefers the earlier selection, so the new district has to be selected explicitly.
    // Without a valid mission the list is empty and the selection would only log an error.
    if (list && chooser->current.mission < UI_CTL_DISTRICT_NO_MISSION)
        DistrictSelect(list, district);
}

void DistrictShowCurrent(DistrictChooser* chooser) {
    DistrictShow(chooser, chooser->current);
}

void DistrictReport(DistrictChooser* chooser, const UiCtlDistrict& chosen) {
    // Works on a copy so that the number can be adjusted. The parent receives a pointer to this
    // local and must copy whatever it wants to keep.
    UiCtlDistrict district = chosen;
    DistrictFixNumber(&district);
    FrameNotifyParent(chooser->frameId, UI_CTL_DISTRICT_NOTIFY_CHOSEN,
                      reinterpret_cast<uintptr_t>(&district), 0);
}

void DistrictTravel(DistrictChooser* chooser, const UiCtlDistrict& chosen) {
    UiCtlDistrict district = chosen;
    DistrictFixNumber(&district);
    // The wait bit is set before the broadcast, so that a receiver ending the travel while still
    // handling the message clears it. In the reverse order the bit would be set after the end and
    // stay.
    DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_TRAVEL, true);
    FrameBroadcastMsg(UI_CTL_DISTRICT_MSG_TRAVEL, reinterpret_cast<uintptr_t>(&district), 0);
}

// Tells whether the player is already in exactly this district. All four fields are compared, so
// any district of a language differs from a numbered one in it. Without the host hook the answer
// is no, and a travel choice then leads to the confirmation.
bool DistrictIsPresent(const UiCtlDistrict& district) {
    if (!s_districtHost.presentDistrict)
        return false;
    UiCtlDistrict present = UI_CTL_DISTRICT_NONE;
    s_districtHost.presentDistrict(&present);
    return UiCtlDistrictEqual(district, present);
}

void DistrictOpenDialog(DistrictChooser* chooser, const FrameMsgHdr* hdr,
                        const UiCtlDistrict& district) {
    ASSERT_TEXT(!FrameGetChild(chooser->frameId, UI_CTL_DISTRICT_CHILD_SELECTION_DIALOG),
                "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
    // The chooser's travel style is translated into the dialog's own style bit, which selects the
    // caption of its confirm button.
    const uint32_t styles =
        FRAME_STYLE_MODAL |
        ((hdr->styles & UI_CTL_DISTRICT_STYLE_TRAVEL) ? DISTRICT_DLG_STYLE_TRAVEL : 0);
    const FrameId dialog =
        FrameCreate(chooser->frameId, styles, UI_CTL_DISTRICT_CHILD_SELECTION_DIALOG,
                    UiCtlDistrictDlgProc, 0, nullptr);
    // If creation fails the wait bit is not set, since no dialog would exist to send the
    // notification that clears it.
    if (!dialog)
        return;
    // The dialog's lists are created empty; this message fills them and selects the starting
    // district.
    FrameSendMsg(dialog, UI_CTL_DISTRICT_MSG_SET_CURRENT, reinterpret_cast<uintptr_t>(&district),
                 0);
    DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_DIALOG, true);
}

// Asks before leaving for the shown district. The answer comes back to DistrictNotify as button 6
// for yes or button 4 for no, so the captions below must stay matched to those buttons.
void DistrictAskTravel(DistrictChooser* chooser) {
    FrameProcFn proc =
        s_districtHost.messageDialogProc ? s_districtHost.messageDialogProc : DlgMsgProc;
    const FrameId dialog = FrameCreate(
        chooser->frameId, DISTRICT_CONFIRM_STYLES, UI_CTL_DISTRICT_CHILD_CONFIRM, proc,
        reinterpret_cast<uintptr_t>(TextEncodeId(UI_CTL_DISTRICT_TEXT_CONFIRM_TRAVEL)), nullptr);
    if (!dialog)
        return;
    FramePushClass(dialog, UiCtlDlgProc, 0);
    DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_6, TextEncodeId(DISTRICT_CONFIRM_YES_TEXT));
    DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_4, TextEncodeId(DISTRICT_CONFIRM_NO_TEXT));
    DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_CONFIRM, true);
}

// Handles a pick from the list: the entry is decoded into a district, displayed, and then passed
// to the dialog, the travel question or the parent, depending on entry type and chooser style.
void DistrictChoose(DistrictChooser* chooser, const FrameMsgHdr* hdr, uint32_t index) {
    const FrameId list = FrameGetChild(chooser->frameId, UI_CTL_DISTRICT_CHILD_LIST);
    if (!list || index == CTL_DROPLIST_INDEX_NULL || index >= CtlDropListGetCount(list))
        return;
    // The entry is copied out first, since DistrictShow below may clear and rebuild the list and
    // make the index stale.
    const DistrictEntry entry = DistrictDecode(CtlDropListGetItemData(list, index));
    const UiCtlDistrict& current = chooser->current;
    UiCtlDistrict district = {current.mission, entry.territory, entry.language, 0};
    bool dialog = false;
    switch (entry.type) {
        case UI_CTL_DISTRICT_ENTRY_DIALOG:
            dialog = true;
            break;
        case UI_CTL_DISTRICT_ENTRY_MORE:
            // The entry for more places names no district, so the dialog starts from the current
            // place instead.
            district = {current.mission, current.territory, current.language, 0};
            dialog = true;
            break;
        case UI_CTL_DISTRICT_ENTRY_NUMBERED:
            district.instance = entry.number;
            break;
        default:
            break;
    }
    // Displaying comes before the follow-up because a confirmed travel takes its destination from
    // the shown district.
    DistrictShow(chooser, district);
    if (dialog)
        DistrictOpenDialog(chooser, hdr, district);
    else if (hdr->styles & UI_CTL_DISTRICT_STYLE_TRAVEL) {
        // Choosing the district the player is already in needs no travel, so nothing is asked.
        if (!DistrictIsPresent(district))
            DistrictAskTravel(chooser);
    } else {
        DistrictReport(chooser, district);
    }
}

void DistrictListOpened(DistrictChooser* chooser, FrameId list) {
    const UiCtlDistrict& current = chooser->current;
    const uint32_t status = DistrictCountsStatus(current.mission, current.territory);
    // The list is closed so that its entries can be renewed first. With up-to-date counts it
    // reopens at once; otherwise it stays closed and disabled until UI_CTL_DISTRICT_MSG_COUNTS
    // arrives, whose handler refills and opens it.
    CtlDropListClose(list);
    if (status == UI_CTL_DISTRICT_COUNTS_CURRENT) {
        DistrictRefill(chooser);
        CtlDropListOpen(list);
        return;
    }
    DistrictRequestCounts(current.mission, current.territory);
    DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_COUNTS, true);
}

// Receives notifications from the list, the selection dialog and the travel question, and ends the
// wait that belongs to each answer.
void DistrictNotify(DistrictChooser* chooser, const FrameMsgHdr* hdr,
                    const FrameMsgNotify& notify) {
    switch (notify.childCode) {
        case UI_CTL_DISTRICT_CHILD_LIST:
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                DistrictListOpened(chooser, notify.childFrameId);
            else if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                DistrictChoose(chooser, hdr, uint32_t(notify.notifyData));
            return;
        case UI_CTL_DISTRICT_CHILD_SELECTION_DIALOG: {
            const auto* district = reinterpret_cast<const UiCtlDistrict*>(notify.notifyData);
            if (notify.notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_CONFIRMED && district) {
                // A district confirmed in the dialog goes straight to travel, with no second
                // question, because the dialog's own button already served as the confirmation.
                const UiCtlDistrict chosen = *district;
                DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_DIALOG, false);
                if (hdr->styles & UI_CTL_DISTRICT_STYLE_TRAVEL)
                    DistrictTravel(chooser, chosen);
                else
                    DistrictReport(chooser, chosen);
            } else if (notify.notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_CANCELLED) {
                DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_DIALOG, false);
                // Changes made in the dialog were previewed in the list, so cancelling has to
                // restore the current district.
                DistrictShowCurrent(chooser);
            } else if (notify.notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED && district) {
                // Only the display follows the dialog here; the wait bit stays set because the
                // dialog is still open.
                DistrictShow(chooser, *district);
            }
            return;
        }
        case UI_CTL_DISTRICT_CHILD_CONFIRM:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) {
                DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_CONFIRM, false);
                // DistrictChoose stored the choice as the shown district before asking, so it is
                // still there when the answer arrives.
                DistrictTravel(chooser, chooser->shown);
            } else if (notify.notifyId == DLG_MSG_NOTIFY_BTN_4) {
                DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_CONFIRM, false);
                DistrictShowCurrent(chooser);
            }
            return;
        default:
            return;
    }
}

// Runs for either end message and for a travel result of 0. The display returns to the current
// district, which changes only when the owner sends a new one.
void DistrictTravelEnded(DistrictChooser* chooser) {
    DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_TRAVEL, false);
    DistrictShowCurrent(chooser);
}

// ---------------------------------------------------------------------------
// The selection dialog

uint32_t DistrictDlgSelected(FrameId dialog, uint32_t child, uint32_t none) {
    // Gives the data of the selected row, or the caller's sentinel when the list is absent or
    // nothing is selected. The dialog's rows hold plain values, not the packed entries of the
    // chooser.
    const FrameId list = FrameGetChild(dialog, child);
    const uint32_t index = list ? CtlDropListGetSelection(list) : CTL_DROPLIST_INDEX_NULL;
    return index == CTL_DROPLIST_INDEX_NULL ? none : CtlDropListGetItemData(list, index);
}

// Selects the first row with the given data. On false the selection is untouched, which lets
// callers try a fallback.
bool DistrictDlgSelect(FrameId list, uint32_t data) {
    for (uint32_t i = 0, count = CtlDropListGetCount(list); i < count; ++i) {
        if (CtlDropListGetItemData(list, i) == data) {
            CtlDropListSelect(list, i);
            return true;
        }
    }
    return false;
}

// One reading of the dialog's three lists together with the district it stands for.
struct DistrictDlgSelection {
    uint32_t region;
    // The label language picked in the list; districtLanguage is the one that belongs in a
    // district.
    uint32_t language;
    uint32_t number;
    int32_t territory;
    uint32_t districtLanguage;
};

DistrictDlgSelection DistrictDlgRead(FrameId dialog) {
    DistrictDlgSelection s = {};
    s.region = DistrictDlgSelected(dialog, UI_CTL_DISTRICT_DLG_CHILD_REGIONS, DISTRICT_REGIONS);
    s.language = DistrictDlgSelected(dialog, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES,
                                     UI_CTL_DISTRICT_NO_LANGUAGE);
    s.number = DistrictDlgSelected(dialog, UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS,
                                   UI_CTL_DISTRICT_NO_INSTANCE);
    // Territory first, then language: which language the territory uses can only be looked up once
    // the territory is known. With region 3 and label language 8, the territory becomes 4 and its
    // language is looked up from there.
    s.territory = DistrictTerritoryFrom(s.region, s.language);
    s.districtLanguage = DistrictLanguageOf(s.territory, s.language);
    return s;
}

void DistrictDlgEnableLists(const DistrictDialog* dialog) {
    // Relies on the child ids of the district, language and region lists being consecutive in that
    // order, as do the creation, size and layout code.
    for (uint32_t child = UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS;
         child <= UI_CTL_DISTRICT_DLG_CHILD_REGIONS; ++child) {
        const FrameId list = FrameGetChild(dialog->frameId, child);
        // A list with fewer than two rows offers no choice, so it is disabled even when no counts
        // are awaited.
        if (list)
            FrameEnable(list, !dialog->waitingForCounts && CtlDropListGetCount(list) >= 2);
    }
}

// Lists the regions this account can reach, then selects the earlier region, else that of the
// present district, else the first row.
void DistrictDlgFillRegions(const DistrictDialog* dialog) {
    const FrameId list = FrameGetChild(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_REGIONS);
    const uint32_t previous =
        DistrictDlgSelected(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_REGIONS, DISTRICT_REGIONS);
    const uint32_t account = DistrictAccountTerritory();
    // Bit set of reachable regions. Territories that share a region set the same bit, so access to
    // both 1 and 3 still gives a single row for region 3.
    uint32_t regions = 0;
    for (int32_t territory = 6; territory >= 0; --territory)
        if (DistrictAccessible(account, territory))
            regions |= 1u << DistrictRegion(territory);
    if (DistrictAccessible(account, UI_CTL_DISTRICT_INTERNATIONAL))
        regions |= 1u << 5;
    CtlDropListClear(list);
    // Fixes the display order of the rows. A region left out of this sequence would not be listed
    // even when its bit is set.
    for (uint32_t region : {0u, 4u, 3u, 1u, 2u, 5u})
        if (regions & (1u << region))
            CtlDropListAddItem(list, TextEncodeId(DistrictRegionName(region)), region);
    if (DistrictDlgSelect(list, previous))
        return;
    UiCtlDistrict present = UI_CTL_DISTRICT_NONE;
    if (s_districtHost.presentDistrict)
        s_districtHost.presentDistrict(&present);
    if (!DistrictDlgSelect(list, DistrictRegion(present.territory)) && CtlDropListGetCount(list))
        CtlDropListSelect(list, 0);
}

// Fills the languages for the selected region. The region must be selected beforehand; without one
// no territory matches and the list ends up empty.
void DistrictDlgFillLanguages(const DistrictDialog* dialog) {
    const FrameId list = FrameGetChild(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES);
    const uint32_t previous = DistrictDlgSelected(
        dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES, UI_CTL_DISTRICT_NO_LANGUAGE);
    const uint32_t region =
        DistrictDlgSelected(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_REGIONS, DISTRICT_REGIONS);
    CtlDropListClear(list);
    if (region == 5) {
        unsigned count = 0;
        const unsigned* languages = DistrictLanguages(UI_CTL_DISTRICT_INTERNATIONAL, &count);
        // The international district needs at least one language, since the first one becomes the
        // data of the single row.
        ASSERT_TEXT(count, "outpostLanguageCount");
        CtlDropListAddItem(list, TextEncodeId(DISTRICT_DLG_INTERNATIONAL_TEXT), languages[0]);
    } else {
        const uint32_t account = DistrictAccountTerritory();
        // Bit set of label languages, which drops duplicates and lists them in ascending order. If
        // territories 1, 3 and 4 are all accessible and have languages, region 3 gives bits 1, 6
        // and 8, or 0x142. A label language must stay below 32 to fit.
        uint32_t bits = 0;
        for (int32_t territory = 6; territory >= 0; --territory) {
            if (DistrictRegion(territory) != region || !DistrictAccessible(account, territory))
                continue;
            unsigned count = 0;
            const unsigned* languages = DistrictLanguages(territory, &count);
            for (unsigned i = 0; i < count; ++i)
                bits |= 1u << DistrictLabelLanguage(territory, languages[i]);
        }
        for (uint32_t language = 0; language < 32; ++language)
            if (bits & (1u << language))
                CtlDropListAddItem(list, TextEncodeId(LangGetNameTextId(language)), language);
    }
    if (!DistrictDlgSelect(list, previous) && CtlDropListGetCount(list))
        CtlDropListSelect(list, 0);
}

// Fills the numbered districts for the selected region and language. The requested number is kept
// available even beyond the range the counts suggest; 0 requests nothing extra.
void DistrictDlgFillDistricts(const DistrictDialog* dialog, uint32_t requested) {
    const FrameId list = FrameGetChild(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS);
    // Read before the list is cleared, so that the same number can be selected again if it is
    // still offered.
    const uint32_t previous = DistrictDlgSelected(
        dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS, UI_CTL_DISTRICT_NO_INSTANCE);
    const DistrictDlgSelection s = DistrictDlgRead(dialog->frameId);
    CtlDropListClear(list);
    CtlDropListAddItem(list, TextEncodeId(UI_CTL_DISTRICT_TEXT_ANY), 0);
    if (s.territory == UI_CTL_DISTRICT_NO_TERRITORY ||
        s.districtLanguage == UI_CTL_DISTRICT_NO_LANGUAGE) {
        // Without a complete place there is nothing to number, so only the row for any district
        // remains.
        CtlDropListSelect(list, 0);
        return;
    }
    const uint32_t n = DistrictNumbers(dialog->mission, s.territory, s.districtLanguage);
    for (uint32_t i = 1; i <= n; ++i)
        CtlDropListAddItem(list, DistrictNumberText(i), i);
    // With n at 3 and 12 requested, the rows are any, 1, 2, 3 and 12. The upper bound keeps out
    // numbers that the chooser's entries could not store.
    if (requested > n && requested <= DISTRICT_NUMBER_MAX)
        CtlDropListAddItem(list, DistrictNumberText(requested), requested);
    if (!DistrictDlgSelect(list, previous))
        CtlDropListSelect(list, 0);
}

void DistrictDlgLanguageVisibility(const DistrictDialog* dialog) {
    const FrameId list = FrameGetChild(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES);
    const bool show = DistrictDlgSelected(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_REGIONS,
                                          DISTRICT_REGIONS) != 5;
    // Region 5 has a single fixed language, so its list is hidden. A new layout is requested only
    // on a real change, because the region list takes over the freed width.
    if (list && FrameIsShown(list) != show) {
        FrameShow(list, show);
        FrameRequestLayout(dialog->frameId);
    }
}

// Sends the lists' present state to the chooser, which displays it as a preview. The record is a
// local, so the pointer is meant for the duration of the notification.
void DistrictDlgNotifyChanged(const DistrictDialog* dialog) {
    const DistrictDlgSelection s = DistrictDlgRead(dialog->frameId);
    UiCtlDistrict district = {dialog->mission, s.territory, s.districtLanguage, s.number};
    FrameNotifyParent(dialog->frameId, UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED,
                      reinterpret_cast<uintptr_t>(&district), 0);
}

// Brings the dialog to a given district. Each list is filled and then selected before the next one
// is filled, because the languages depend on the selected region and the numbers on both.
void DistrictDlgInit(DistrictDialog* dialog, const UiCtlDistrict& district) {
    dialog->mission = district.mission;
    const FrameId frameId = dialog->frameId;
    DistrictDlgFillRegions(dialog);
    DistrictDlgSelect(FrameGetChild(frameId, UI_CTL_DISTRICT_DLG_CHILD_REGIONS),
                      DistrictRegion(district.territory));
    DistrictDlgFillLanguages(dialog);
    // The rows hold label languages, so the district's language has to be translated before it can
    // be found.
    DistrictDlgSelect(FrameGetChild(frameId, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES),
                      DistrictLabelLanguage(district.territory, district.language));
    // An absent instance is treated as 0, the data of the row for any district.
    const uint32_t number =
        district.instance == UI_CTL_DISTRICT_NO_INSTANCE ? 0 : district.instance;
    DistrictDlgFillDistricts(dialog, number);
    DistrictDlgSelect(FrameGetChild(frameId, UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS), number);
    DistrictDlgLanguageVisibility(dialog);
    DistrictDlgEnableLists(dialog);
}

void DistrictDlgDistrictsOpened(DistrictDialog* dialog, FrameId list) {
    if (dialog->waitingForCounts)
        return;
    // The selected number is passed to the refill as the requested one, so a number beyond the new
    // count keeps its row.
    const DistrictDlgSelection s = DistrictDlgRead(dialog->frameId);
    CtlDropListClose(list);
    if (DistrictCountsStatus(dialog->mission, s.territory) == UI_CTL_DISTRICT_COUNTS_CURRENT) {
        DistrictDlgFillDistricts(dialog, s.number);
        DistrictDlgEnableLists(dialog);
        CtlDropListOpen(list);
        return;
    }
    DistrictRequestCounts(dialog->mission, s.territory);
    // From here the lists stay disabled until counts for this mission and territory arrive; the
    // message handler then refills and reopens the district list.
    dialog->waitingForCounts = true;
    DistrictDlgEnableLists(dialog);
}

void DistrictDlgNotify(DistrictDialog* dialog, const FrameMsgNotify& notify) {
    const FrameId frameId = dialog->frameId;
    switch (notify.childCode) {
        case UI_CTL_DISTRICT_DLG_CHILD_CONFIRM: {
            if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
                return;
            const DistrictDlgSelection s = DistrictDlgRead(frameId);
            UiCtlDistrict district = {dialog->mission, s.territory, s.districtLanguage, s.number};
            // A district is sent only when mission, territory, language and instance are all set.
            // Otherwise the dialog stays open and the chooser hears nothing.
            if (district.mission >= UI_CTL_DISTRICT_NO_MISSION ||
                district.territory == UI_CTL_DISTRICT_NO_TERRITORY ||
                district.language == UI_CTL_DISTRICT_NO_LANGUAGE ||
                district.instance == UI_CTL_DISTRICT_NO_INSTANCE) {
                LogMsg(LOG_ERROR, "UI: the district dialog has no whole district to confirm");
                return;
            }
            // Notified before the frame is destroyed, while it can still reach its parent.
            // Destroying the frame leads to the deletion of the dialog record, so nothing after it
            // may use dialog.
            FrameNotifyParent(frameId, UI_CTL_DISTRICT_DLG_NOTIFY_CONFIRMED,
                              reinterpret_cast<uintptr_t>(&district), 0);
            FrameDestroy(frameId);
            return;
        }
        case UI_CTL_DISTRICT_DLG_CHILD_CANCEL:
            if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
                return;
            // Carries no district; the chooser falls back to its current one.
            FrameNotifyParent(frameId, UI_CTL_DISTRICT_DLG_NOTIFY_CANCELLED, 0, 0);
            FrameDestroy(frameId);
            return;
        case UI_CTL_DISTRICT_DLG_CHILD_REGIONS:
            if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                return;
            // Languages come before districts, since the numbers are read from the language just
            // selected. An extra requested number is dropped, but a selected number such as 2
            // survives if the new place also offers it.
            DistrictDlgFillLanguages(dialog);
            DistrictDlgFillDistricts(dialog, 0);
            DistrictDlgLanguageVisibility(dialog);
            DistrictDlgEnableLists(dialog);
            DistrictDlgNotifyChanged(dialog);
            return;
        case UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES:
            if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                return;
            DistrictDlgFillDistricts(dialog, 0);
            DistrictDlgEnableLists(dialog);
            DistrictDlgNotifyChanged(dialog);
            return;
        case UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS:
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                DistrictDlgNotifyChanged(dialog);
            else if (notify.notifyId == CTL_DROPLIST_NOTIFY_OPENED)
                DistrictDlgDistrictsOpened(dialog, notify.childFrameId);
            return;
        default:
            return;
    }
}

// Creates the buttons and the three lists and registers for counts. The lists hold no rows yet, so
// they start disabled until UI_CTL_DISTRICT_MSG_SET_CURRENT fills them.
void DistrictDlgCreate(DistrictDialog* dialog, uint32_t styles) {
    const FrameId frameId = dialog->frameId;
    const bool travel = (styles & DISTRICT_DLG_STYLE_TRAVEL) != 0;
    const FrameId confirm =
        FrameCreate(frameId, 0x44300, UI_CTL_DISTRICT_DLG_CHILD_CONFIRM, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(travel ? DISTRICT_DLG_TRAVEL_TEXT
                                                                    : DISTRICT_DLG_CONFIRM_TEXT)),
                    nullptr);
    (void)confirm;
    FrameCreate(frameId, 0x42300, UI_CTL_DISTRICT_DLG_CHILD_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(DISTRICT_DLG_CANCEL_TEXT)), nullptr);
    for (uint32_t child = UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS;
         child <= UI_CTL_DISTRICT_DLG_CHILD_REGIONS; ++child) {
        const FrameId list =
            FrameCreate(frameId, DISTRICT_LIST_STYLES, child, UiCtlDropListProc, 0, nullptr);
        if (list && child == UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS)
            CtlDropListSetListHeight(list, DISTRICT_LIST_HEIGHT);
    }
    DistrictDlgEnableLists(dialog);
    FrameRegisterMsg(frameId, UI_CTL_DISTRICT_MSG_COUNTS);
}

void DistrictDlgMeasure(FrameId child, float available[2], float size[2]) {
    // A missing or hidden child measures as zero, so it takes no room in the size and layout sums.
    size[0] = size[1] = 0;
    if (child && FrameIsShown(child))
        FrameCalcSize(child, available, size);
}

// Places the buttons at y 0, cancel at the right edge and confirm to its left, and the lists
// against the clientHeight edge. Lists are set from the right: districts, then languages if shown,
// and the region list fills what is left.
void DistrictDlgLayout(DistrictDialog* dialog, const FrameMsgLayout& layout) {
    const FrameId frameId = dialog->frameId;
    float available[2] = {layout.clientWidth, layout.clientHeight};
    float confirm[2], cancel[2];
    DistrictDlgMeasure(FrameGetChild(frameId, UI_CTL_DISTRICT_DLG_CHILD_CONFIRM), available,
                       confirm);
    DistrictDlgMeasure(FrameGetChild(frameId, UI_CTL_DISTRICT_DLG_CHILD_CANCEL), available, cancel);
    const float buttons = confirm[1] > cancel[1] ? confirm[1] : cancel[1];
    float right = layout.clientWidth;
    auto place = [&](uint32_t child, float x0, float y0, float w, float h) {
        const FrameId id = FrameGetChild(frameId, child);
        if (!id)
            return;
        const float offset[2] = {x0, y0}, size[2] = {w, h};
        FrameSetRect(id, offset, size);
    };
    place(UI_CTL_DISTRICT_DLG_CHILD_CANCEL, right - cancel[0], 0, cancel[0], cancel[1]);
    right -= cancel[0];
    place(UI_CTL_DISTRICT_DLG_CHILD_CONFIRM, right - confirm[0], 0, confirm[0], confirm[1]);
    right = layout.clientWidth;
    const float top = layout.clientHeight;
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t child = UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS + i;
        const FrameId id = FrameGetChild(frameId, child);
        // A hidden language list is skipped, so its column goes to the regions. With a width of
        // 600 and columns of 100 and 150, the region list gets 350, or 500 while languages are
        // hidden.
        if (!id || !FrameIsShown(id))
            continue;
        float size[2];
        DistrictDlgMeasure(id, available, size);
        place(child, right - dialog->columns[i], top - size[1], dialog->columns[i], size[1]);
        right -= dialog->columns[i];
    }
    float size[2];
    DistrictDlgMeasure(FrameGetChild(frameId, UI_CTL_DISTRICT_DLG_CHILD_REGIONS), available, size);
    // The width is held at 0 when the other columns already use up the whole client area.
    place(UI_CTL_DISTRICT_DLG_CHILD_REGIONS, 0, top - size[1], right > 0 ? right : 0, size[1]);
    (void)buttons;
}

void DistrictDlgCalcSize(DistrictDialog* dialog, const FrameMsgCalcSize& calc) {
    float available[2] = {calc.availableWidth, calc.availableHeight};
    float tallest = 0, widths = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        float size[2];
        DistrictDlgMeasure(FrameGetChild(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS + i),
                           available, size);
        // Columns grow but do not shrink. A hidden language list measures 0 yet keeps its earlier
        // width in the sum, so the dialog does not get narrower when region 5 is selected.
        if (size[0] > dialog->columns[i])
            dialog->columns[i] = size[0];
        tallest = size[1] > tallest ? size[1] : tallest;
        widths += dialog->columns[i];
    }
    float confirm[2], cancel[2];
    DistrictDlgMeasure(FrameGetChild(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_CONFIRM), available,
                       confirm);
    DistrictDlgMeasure(FrameGetChild(dialog->frameId, UI_CTL_DISTRICT_DLG_CHILD_CANCEL), available,
                       cancel);
    const float buttons = confirm[0] + cancel[0];
    // The width is that of the wider row: columns of 100, 150 and 200 against buttons totalling
    // 180 give 450. The height is the tallest list plus the taller button.
    calc.outSize[0] = widths > buttons ? widths : buttons;
    calc.outSize[1] = tallest + (confirm[1] > cancel[1] ? confirm[1] : cancel[1]);
}

}  // namespace

// ---------------------------------------------------------------------------

bool UiCtlDistrictEqual(const UiCtlDistrict& a, const UiCtlDistrict& b) {
    return a.mission == b.mission && a.territory == b.territory && a.language == b.language &&
           a.instance == b.instance;
}

uint32_t UiCtlDistrictEntryData(uint32_t type, int32_t territory, uint32_t language,
                                uint32_t number) {
    // Layout from the high end: 8 bits of territory, 8 of language, 4 of type and 12 of number.
    // Territory 2, language 5, type 1 and number 7 give 0x02051007. DistrictDecode must mirror any
    // change; oversized values are cut by the masks, so DistrictAdd checks the number first.
    return (uint32_t(territory) & 0xff) << 24 | (language & 0xff) << 16 | (type & 0xf) << 12 |
           (number & DISTRICT_NUMBER_MAX);
}

void UiCtlDistrictSetHost(const UiCtlDistrictHost* host) {
    // The hooks are copied, so the caller's struct need not outlive the call. Null clears them all
    // and brings back the fallbacks.
    s_districtHost = host ? *host : UiCtlDistrictHost{};
}

uint32_t UiCtlDistrictGetWait(FrameId frameId) {
    // Stays 0 if the frame does not handle the message.
    uint32_t wait = 0;
    FrameSendMsg(frameId, UI_CTL_DISTRICT_MSG_GET_WAIT, 0, reinterpret_cast<uintptr_t>(&wait));
    return wait;
}

// Window procedure of the chooser. Creation is handled first so that the state exists for the
// second switch; cases that break there go on to FrameDefProc, while those returning 0 end the
// handling.
uint32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    auto* chooser = reinterpret_cast<DistrictChooser*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!chooser, "!*hdr.param");
            chooser = new DistrictChooser;
            chooser->frameId = frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(chooser);
            FrameSetMouseFlags(frameId, 0, ~0u);
            const FrameId list =
                FrameCreate(frameId, DISTRICT_LIST_STYLES, UI_CTL_DISTRICT_CHILD_LIST,
                            UiCtlDropListProc, 0, nullptr);
            if (list)
                CtlDropListSetListHeight(list, DISTRICT_LIST_HEIGHT);
            DistrictUpdateEnable(chooser);
            // The end of a travel and the arrival of counts are announced by messages the chooser
            // must register for; without them the matching wait bits would keep the list disabled.
            for (uint32_t msg :
                 {UI_CTL_DISTRICT_MSG_TRAVEL_END_1, UI_CTL_DISTRICT_MSG_TRAVEL_RESULT,
                  UI_CTL_DISTRICT_MSG_COUNTS, UI_CTL_DISTRICT_MSG_TRAVEL_END_2})
                FrameRegisterMsg(frameId, msg);
            break;
        }
        default:
            break;
    }
    // Covers messages that arrive before creation or after the state has been freed.
    if (!chooser)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete chooser;
            *hdr->param = 0;
            break;
        case FRAME_MSG_ENABLE:
            DistrictUpdateEnable(chooser);
            break;
        case FRAME_MSG_NOTIFY:
            DistrictNotify(chooser, hdr, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const FrameId list = FrameGetChild(frameId, UI_CTL_DISTRICT_CHILD_LIST);
            if (!list)
                break;
            float available[2] = {layout->clientWidth, layout->clientHeight}, size[2] = {0, 0};
            FrameCalcSize(list, available, size);
            const float offset[2] = {0, 0};
            // The list keeps its own height. It spans the client width only with the full-width
            // style.
            const float placed[2] = {
                (hdr->styles & UI_CTL_DISTRICT_STYLE_FULL_WIDTH) ? layout->clientWidth : size[0],
                size[1]};
            FrameSetRect(list, offset, placed);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const FrameId list = FrameGetChild(frameId, UI_CTL_DISTRICT_CHILD_LIST);
            if (!list)
                break;
            float available[2] = {calc->availableWidth, calc->availableHeight}, size[2] = {0, 0};
            FrameCalcSize(list, available, size);
            calc->outSize[1] = size[1];
            // The width asked for is the list's own, cut to what is available; the wide style
            // takes all of it. With 200 available, a list of 150 gives 150 and one of 260 gives
            // 200.
            calc->outSize[0] =
                (hdr->styles & UI_CTL_DISTRICT_STYLE_WIDE) || calc->availableWidth < size[0]
                    ? calc->availableWidth
                    : size[0];
            return 0;
        }
        case UI_CTL_DISTRICT_MSG_SET_CURRENT: {
            const auto* district = reinterpret_cast<const UiCtlDistrict*>(p1);
            if (!district || UiCtlDistrictEqual(*district, chooser->current))
                return 0;
            // The mission must be a valid one or exactly the no-mission sentinel, and the
            // territory a known one. A refused district leaves the old state intact.
            if (!DistrictTerritoryKnown(district->territory) ||
                (district->mission >= UI_CTL_DISTRICT_NO_MISSION &&
                 district->mission != UI_CTL_DISTRICT_NO_MISSION)) {
                LogMsg(LOG_ERROR, "UI: district of mission %u, territory %d refused",
                       unsigned(district->mission), int(district->territory));
                return 0;
            }
            chooser->current = *district;
            const FrameId list = FrameGetChild(frameId, UI_CTL_DISTRICT_CHILD_LIST);
            // Closed before the refill, since the rows an open list displays are about to be
            // replaced.
            if (list)
                CtlDropListClose(list);
            DistrictRefill(chooser);
            // A disabled list may mean that a choice is pending in a dialog or a travel. The
            // display is then left alone so the shown district, which a confirmation would use, is
            // not overwritten.
            if (list && FrameIsEnabled(list))
                DistrictShowCurrent(chooser);
            return 0;
        }
        case UI_CTL_DISTRICT_MSG_GET_WAIT:
            *reinterpret_cast<uint32_t*>(p2) = chooser->wait;
            return 0;
        case UI_CTL_DISTRICT_MSG_TRAVEL_END_1:
        case UI_CTL_DISTRICT_MSG_TRAVEL_END_2:
            DistrictTravelEnded(chooser);
            return 0;
        case UI_CTL_DISTRICT_MSG_TRAVEL_RESULT: {
            const auto* word = reinterpret_cast<const uint32_t*>(p1);
            // Only a result of 0 ends the wait here; other values leave it to the end messages.
            if (word && *word == 0)
                DistrictTravelEnded(chooser);
            return 0;
        }
        case UI_CTL_DISTRICT_MSG_COUNTS: {
            const auto* key = reinterpret_cast<const uint32_t*>(p1);
            // The payload starts with mission and territory. Counts for another place, or ones
            // this chooser did not wait for, must not open its list.
            if (!key || !(chooser->wait & UI_CTL_DISTRICT_WAIT_COUNTS) ||
                key[0] != chooser->current.mission || int32_t(key[1]) != chooser->current.territory)
                return 0;
            // The wait ends first so that the list is enabled again before it is refilled and
            // opened.
            DistrictSetWait(chooser, UI_CTL_DISTRICT_WAIT_COUNTS, false);
            DistrictRefill(chooser);
            const FrameId list = FrameGetChild(frameId, UI_CTL_DISTRICT_CHILD_LIST);
            if (list)
                CtlDropListOpen(list);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Window procedure of the selection dialog, layered on UiCtlDlgProc, which is installed as its
// base when the class is created.
uint32_t UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    auto* dialog = reinterpret_cast<DistrictDialog*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= FRAME_STYLE_POPUP;
            *create->baseProc = UiCtlDlgProc;
            *create->baseFlags = 0;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!dialog, "!*hdr.param");
            dialog = new DistrictDialog;
            dialog->frameId = frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(dialog);
            // The base procedure finishes its own creation before the dialog adds its children,
            // and its result is what gets returned.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            DistrictDlgCreate(dialog, hdr->styles);
            return result;
        }
        default:
            break;
    }
    if (!dialog)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // Clearing the parameter after the delete sends later messages to the default path
            // instead of the freed record.
            delete dialog;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            DistrictDlgNotify(dialog, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            DistrictDlgLayout(dialog, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            DistrictDlgCalcSize(dialog, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case UI_CTL_DISTRICT_MSG_SET_CURRENT: {
            const auto* district = reinterpret_cast<const UiCtlDistrict*>(p1);
            if (district)
                DistrictDlgInit(dialog, *district);
            return 0;
        }
        case UI_CTL_DISTRICT_MSG_COUNTS: {
            const auto* key = reinterpret_cast<const uint32_t*>(p1);
            // Counts are taken only while the dialog waits and only for its mission; the territory
            // is compared with the present selection below.
            if (!key || !dialog->waitingForCounts || key[0] != dialog->mission)
                return 0;
            const DistrictDlgSelection s = DistrictDlgRead(frameId);
            if (int32_t(key[1]) != s.territory)
                return 0;
            dialog->waitingForCounts = false;
            // The selected number is requested again so that it keeps its row even if the new
            // count is lower.
            DistrictDlgFillDistricts(dialog, s.number);
            // Runs after the flag is cleared and the rows are in place, because both decide
            // whether a list is enabled.
            DistrictDlgEnableLists(dialog);
            const FrameId list = FrameGetChild(frameId, UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS);
            if (list)
                CtlDropListOpen(list);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
