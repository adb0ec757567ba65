// The feat table and the server settings. See Vh/Mission/Cli/MissionState.h.
//
// A feat group is asked for on demand and, once the server says it is
// complete, answered from here for a minute. Settings are three tables of
// named values that live as long as the context (an instance change keeps
// them); only the settings table (389) is read.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"

using namespace MissionState;

namespace {

// Keeps feats and server settings as records deliver them. MsnFeatsRequest sends message 141
// unless a fresh group is cached; 402 records then store feats one at a time, and a 403 marks
// their group complete, stamps the time and broadcasts, after which MsnFeatsGet can read the set.
// The complete flag also separates one answer from the next, since the first feat after completion
// discards the old set. Settings records 387 to 389 each update one named entry in the table
// chosen by the record id.
constexpr unsigned FEAT_TEXT_UNITS = 64;
constexpr unsigned FEAT_PARAM_UNITS = 20;

// Group 2 with subgroup 3 gives 131075. Pairs stay distinct as long as both numbers fit in 16
// bits.
uint32_t FeatKey(uint32_t group, uint32_t subgroup) {
    return group * 65536 + subgroup;
}

// Null is accepted because items are placed by index and may leave gaps. Freeing the one buffer
// releases the text and the parameters together.
void FeatFree(MsnFeat* feat) {
    if (!feat)
        return;
    MemFree(feat->buffer);
    MemFree(feat);
}

void FreeItems(MsnFeatGroup* group) {
    for (MsnFeat* feat : group->items)
        FeatFree(feat);
    group->items.Trim(0);
}

MsnFeatGroup* FindGroup(const MsnFeats* feats, uint32_t group, uint32_t subgroup) {
    return feats->groups.Find(FeatKey(group, subgroup));
}

void FeatStore(MsnFeats* feats, const void* record) {
    CMsnRecord rec(record);
    const uint32_t group = rec.U32();
    const uint32_t byteA = rec.U32();
    const uint32_t subgroup = rec.U32();
    const uint32_t index = rec.U32();
    const uint32_t value = rec.U32();
    const char16_t* text = rec.Str(FEAT_TEXT_UNITS);
    uint32_t paramCount = rec.U32();
    if (paramCount > MSN_FEAT_PARAMS)
        paramCount = MSN_FEAT_PARAMS;  // the message layer holds it to the definition
    if (!CheckShownText(402, text))
        return;
    MsnFeatGroup* found = FindGroup(feats, group, subgroup);
    // The limit stops new groups only; a known group still takes feats. Refusing here, before any
    // allocation, leaves nothing to free.
    if (!found && feats->count >= MSN_FEAT_MAX_GROUPS) {
        Refuse(402, "too many feat groups");
        return;
    }

    // One block: the text and each parameter, each with its terminator.
    const char16_t* params[MSN_FEAT_PARAMS];
    // Counts the terminators too: "abc" with parameters "x" and "10" needs 4 + 2 + 3 = 9 units.
    size_t units = StrLen(text) + 1;
    for (uint32_t i = 0; i < paramCount; ++i) {
        params[i] = rec.Str(FEAT_PARAM_UNITS);
        units += StrLen(params[i]) + 1;
    }
    auto* feat = static_cast<MsnFeat*>(MEM_ALLOC(sizeof(MsnFeat), MEM_FLAG_ZERO));
    feat->buffer = static_cast<char16_t*>(MEM_ALLOC(units * sizeof(char16_t), 0));
    char16_t* at = feat->buffer;
    // Copies a string with its terminator, moves the write position past it and returns where the
    // copy begins. It has to see the same strings that were counted above, or the block overruns.
    auto put = [&at](const char16_t* s) {
        const unsigned n = StrLen(s) + 1;
        MemCopy(at, s, n * sizeof(char16_t));
        at += n;
        return at - n;
    };
    feat->group = group;
    feat->byteA = byteA;
    feat->subgroup = subgroup;
    feat->index = index;
    feat->value = value;
    feat->text = put(text);
    feat->paramCount = paramCount;
    for (uint32_t i = 0; i < paramCount; ++i)
        feat->params[i] = put(params[i]);

    if (!found) {
        found = new MsnFeatGroup;
        found->SetKey(FeatKey(group, subgroup));
        found->group = group;
        found->subgroup = subgroup;
        feats->groups.Add(found);
        ++feats->count;
    } else if (found->complete) {
        // A feat for a complete group opens a new answer, so the old set is dropped first;
        // otherwise old items at indexes the new answer lacks would remain.
        FreeItems(found);
        found->complete = 0;
    }
    MsnFeat*& slot = SlotAt(&found->items, index);
    // A repeated index replaces the earlier feat. For an index not used before, this relies on
    // SlotAt handing out a null slot.
    FeatFree(slot);
    slot = feat;
}

}  // namespace

MsnFeatGroup::~MsnFeatGroup() {
    FreeItems(this);
}

MsnFeats::MsnFeats() {
    groups.SetLinkOffset(ListMemberOffset(&MsnFeatGroup::link));
}

MsnFeats::~MsnFeats() {
    MsnFeatsClear(this);
}

void MsnFeatsClear(MsnFeats* feats) {
    // Deleting a group frees its feats through its destructor. The count is kept by hand and must
    // be reset along with the list.
    feats->groups.DeleteAll();
    feats->count = 0;
}

bool MsnFeatsRecv(MsnFeats* feats, const void* record) {
    switch (RecordId(record)) {
        case 402:
            FeatStore(feats, record);
            return true;
        case 403: {
            CMsnRecord rec(record);
            const uint32_t group = rec.U32();
            const uint32_t subgroup = rec.U32();
            MsnFeatGroup* found = FindGroup(feats, group, subgroup);
            if (!found)
                return true;
            // If the flag is still set, no feat has arrived since the last completion, so this
            // answer is empty and the old items must go.
            if (found->complete)
                FreeItems(found);
            found->complete = 1;
            found->completeMs = TimeGetMs();
            FrameBroadcastWords(MISSION_UI_FEAT_GROUP - FRAME_MSG_GAME, {group, subgroup});
            return true;
        }
        default:
            return false;
    }
}

// Returns null for an unknown group, an index past the end or a gap. It does not look at the
// complete flag, so a group still filling can be read.
const MsnFeat* MsnFeatsGet(const MsnFeats* feats, uint32_t group, uint32_t subgroup,
                           uint32_t index) {
    const MsnFeatGroup* found = FindGroup(feats, group, subgroup);
    if (!found || index >= found->items.Count())
        return nullptr;
    return found->items[index];
}

void MsnFeatsRequest(const MsnFeats* feats, uint32_t group, uint32_t subgroup) {
    // The complete flag, not a non-zero time, marks a cached group: a group
    // may complete at millisecond 0, and new items clear the flag.
    const MsnFeatGroup* found = FindGroup(feats, group, subgroup);
    // The unsigned difference survives the clock's wrap: a stamp of 0xfffffff0 read at 0x10 gives
    // 32 ms. A cached group is answered with the same broadcast as a 403, so the caller waits for
    // one message either way.
    if (found && found->complete && TimeGetMs() - found->completeMs < MSN_FEAT_CACHE_MS) {
        FrameBroadcastWords(MISSION_UI_FEAT_GROUP - FRAME_MSG_GAME, {group, subgroup});
        return;
    }
    CharMsgUp141 up{141, group & 0xffff, subgroup & 0xff};
    CharMsgSendRecord(&up, sizeof(up));
}

// ---------------------------------------------------------------------------
// Server settings

namespace {

constexpr unsigned SETTING_TEXT_UNITS = 256;

// The name as 8-bit characters; characters outside ASCII become '?'.
void NarrowName(const char16_t* name, char (&out)[MSN_SETTING_NAME_CHARS + 1]) {
    unsigned i = 0;
    // The array has one element more than the limit, so the terminator fits even after a name is
    // cut.
    for (; i < MSN_SETTING_NAME_CHARS && name[i]; ++i)
        out[i] = name[i] < 0x80 ? char(name[i]) : '?';
    out[i] = 0;
}

MsnSettingEntry* SettingFindOrAdd(uint32_t msgId, MsnSettingTable* table, const char16_t* name) {
    char narrow[MSN_SETTING_NAME_CHARS + 1];
    NarrowName(name, narrow);
    // Looked up before the limit is checked, so names already in a full table can still be
    // updated. The limit applies to each table separately.
    if (MsnSettingEntry* entry = table->entries.Find(narrow))
        return entry;
    if (table->count >= MSN_SETTINGS_MAX) {
        Refuse(msgId, "too many setting names");
        return nullptr;
    }
    auto* entry = new MsnSettingEntry;
    entry->SetString(narrow);
    table->entries.Add(entry);
    ++table->count;
    return entry;
}

}  // namespace

MsnSettingEntry::~MsnSettingEntry() {
    MemFree(text);
}

MsnSettingTable::MsnSettingTable() {
    entries.SetLinkOffset(ListMemberOffset(&MsnSettingEntry::link));
}

MsnSettingTable::~MsnSettingTable() {
    entries.DeleteAll();
}

bool MsnSettingsRecv(MsnSettings* settings, const void* record) {
    const uint32_t msgId = RecordId(record);
    if (msgId < 387 || msgId > 389)
        return false;
    CMsnRecord rec(record);
    const char16_t* name = rec.Str(MSN_SETTING_NAME_CHARS);
    // A server text is checked like every other before it is kept.
    const char16_t* text = msgId == 388 ? rec.Str(SETTING_TEXT_UNITS) : nullptr;
    // Checked before the entry is looked up, so a refused text adds no name to the table.
    if (text && !MissionState::CheckShownText(msgId, text))
        return true;
    MsnSettingTable* table = msgId == 387   ? &settings->numbersA
                             : msgId == 388 ? &settings->texts
                                            : &settings->settings;
    MsnSettingEntry* entry = SettingFindOrAdd(msgId, table, name);
    if (!entry)
        return true;
    if (msgId == 388) {
        // Kept as received (nothing shows it), the whole slot.
        if (!entry->text)
            entry->text = static_cast<char16_t*>(
                MEM_ALLOC(SETTING_TEXT_UNITS * sizeof(char16_t), MEM_FLAG_ZERO));
        MemCopy(entry->text, text, SETTING_TEXT_UNITS * sizeof(char16_t));
    } else {
        // The number follows the name directly in 387 and 389, so it is read only after the name.
        entry->value = rec.U32();
    }
    return true;
}

// The default is returned only for a name that has no entry; a stored 0 comes back as 0. Values
// are held unsigned, so 4294967295 reads as -1.
int32_t MsnSettingsGetValue(const MsnSettings* settings, const char* name, int32_t defaultValue) {
    const MsnSettingEntry* entry = settings->settings.entries.Find(name);
    return entry ? int32_t(entry->value) : defaultValue;
}
