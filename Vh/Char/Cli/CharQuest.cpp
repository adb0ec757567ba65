// The quest log, task lines, map markers, progress bits, the map point and
// the explored map: their receive handlers, getters and the quest requests.
// See Vh/Char/Cli/CharQuest.h.
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharQuestInt.h"
#include "Vh/Char/Cli/CharTextInt.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"

#include <algorithm>
#include <cstring>

using namespace CharClient;

namespace {

constexpr auto ById = [](const auto& record) { return record.id; };

QuestState& Quests() {
    return CharCliGetContext()->quests;
}

void FreeChallenge(Challenge& challenge) {
    FreeText(challenge.name);
    FreeText(challenge.text2);
    FreeText(challenge.text3);
    FreeText(challenge.desc1);
    FreeText(challenge.desc2);
}

void ClearMarkers(QuestState& quests) {
    for (Marker& marker : quests.markerArray)
        FreeText(marker.name);
    quests.markerArray.Trim(0);
}

void ClearQuestLog(QuestState& quests) {
    for (Challenge& challenge : quests.challengeSortArray)
        FreeChallenge(challenge);
    quests.challengeSortArray.Trim(0);
}

void EndMapReception(QuestState& quests) {
    quests.accumMapInitData.Destroy();
    quests.accumMapInitOffset = 0;
}

Challenge* FindQuest(uint32_t id) {
    return SortedFind(Quests().challengeSortArray, id, ById);
}

// The program's own lookups: the id was read from the log.
Challenge& RequireQuest(uint32_t id) {
    Challenge* challenge = FindQuest(id);
    ASSERT_TEXT(challenge, "ptr");
    return *challenge;
}

AgentPoint PointOf(const CharMsgArg& arg) {
    const auto* pos = static_cast<const CharMsgPos*>(arg.p);
    return AgentPoint{pos->x, pos->y, pos->plane, 0};
}

CharUiQuest Payload(const Challenge& challenge) {
    return CharUiQuest{challenge.id, challenge.point, challenge.mapId, challenge.flags};
}

// The quest of a message that may add one; null (refused) when the id lies
// beyond the limit or the log is full.
Challenge* FindOrInsertQuest(uint32_t msgId, uint32_t id, bool* inserted) {
    *inserted = false;
    if (id >= CHAR_QUEST_ID_LIMIT)
        return Refuse(msgId, "quest id out of range", id), nullptr;
    TArray<Challenge>& log = Quests().challengeSortArray;
    const unsigned at = SortedLowerBound(log, id, ById);
    if (at < log.Count() && log[at].id == id)
        return &log[at];
    if (log.Count() >= CHAR_QUEST_LOG_LIMIT)
        return Refuse(msgId, "quest log full", id), nullptr;
    Challenge fresh{};
    fresh.id = id;
    *inserted = true;
    return &SortedInsertAt(log, at, fresh);
}

// A quest the message must find in the log; null (refused) otherwise.
Challenge* QuestOf(uint32_t msgId, uint32_t id) {
    Challenge* challenge = FindQuest(id);
    if (!challenge)
        Refuse(msgId, "quest not in the log", id);
    return challenge;
}

void RemoveQuest(uint32_t id) {
    QuestState& quests = Quests();
    TArray<Challenge>& log = quests.challengeSortArray;
    const unsigned at = SortedLowerBound(log, id, ById);
    if (at < log.Count() && log[at].id == id) {
        FreeChallenge(log[at]);
        log.Delete(at);
    }
    if (quests.activeChallenge == id)
        quests.activeChallenge = 0;
    Broadcast(CHAR_UI_QUEST_REMOVED, reinterpret_cast<uintptr_t>(&id));
}

// 73 and 80: the quest found or added, its texts and value written.
// A quest's or a task's text: the windows use it as a coded parameter, so
// it is empty or a well-formed coded text; anything else refuses the
// message before it touches the log.
const char16_t* CodedSlotString(uint32_t msgId, const CharMsgArg& arg) {
    const char16_t* text = SlotString(msgId, arg);
    if (!text || !text[0] || TextValidateCoded(text))
        return text;
    Refuse(msgId, "text that is not a coded text", 0);
    return nullptr;
}

void RecvQuestAdd(uint32_t msgId, uint32_t id, uint32_t flags, const CharMsgArg* texts,
                  uint32_t value, const AgentPoint& point, uint32_t mapId) {
    const char16_t* t[3];
    for (int k = 0; k < 3; ++k)
        if (!(t[k] = CodedSlotString(msgId, texts[k])))
            return;
    bool inserted = false;
    Challenge* challenge = FindOrInsertQuest(msgId, id, &inserted);
    if (!challenge)
        return;
    if (inserted || msgId == 80)
        challenge->flags = flags;
    SetText(challenge->name, t[0]);
    SetText(challenge->text2, t[1]);
    SetText(challenge->text3, t[2]);
    challenge->value = value;
    challenge->point = point;
    challenge->mapId = mapId;
    if (msgId == 73)
        Quests().activeChallenge = id;
    BroadcastPayload(CHAR_UI_QUEST_ADDED, CharUiQuest{id, point, mapId, flags});
}

void RecvQuestMarker(uint32_t msgId, const CharMsgArg* a) {
    Challenge* challenge = QuestOf(msgId, a[0].u);
    if (!challenge)
        return;
    challenge->point = PointOf(a[1]);
    challenge->mapId = a[2].u;
    QuestState& quests = Quests();
    switch (msgId) {
        case 77:
            challenge->flags |= CHAR_QUEST_FLAG_MARKER_UPDATED;
            BroadcastPayload(CHAR_UI_QUEST_MARKER, Payload(*challenge));
            break;
        case 81:
            if (quests.activeChallenge == challenge->id)
                BroadcastPayload(CHAR_UI_QUEST_ACTIVE_MARKER, Payload(*challenge));
            break;
        default:
            quests.activeChallenge = challenge->id;
            BroadcastPayload(CHAR_UI_QUEST_ACTIVE, Payload(*challenge));
            break;
    }
}

void RecvQuestDesc(uint32_t msgId, const CharMsgArg* a) {
    const char16_t* first = CodedSlotString(msgId, a[1]);
    const char16_t* second = msgId == 76 ? CodedSlotString(msgId, a[2]) : first;
    if (!first || !second)
        return;
    Challenge* challenge = QuestOf(msgId, a[0].u);
    if (!challenge)
        return;
    if (msgId == 76) {
        challenge->flags |= CHAR_QUEST_FLAG_DESC_FILLED;
        SetText(challenge->desc1, first);
    } else if (!(challenge->flags & CHAR_QUEST_FLAG_DESC_FILLED)) {
        return;
    }
    SetText(challenge->desc2, second);
    BroadcastPayload(CHAR_UI_QUEST_DESC, Payload(*challenge));
}

// ---------------------------------------------------------------------------
// Tasks

void RecvTask(uint32_t msgId, const CharMsgArg* a) {
    TArray<TaskEntry>& tasks = CharCliGetContext()->taskArray;
    const uint32_t id = a[0].u;
    const unsigned at = SortedLowerBound(tasks, id, ById);
    TaskEntry* task = at < tasks.Count() && tasks[at].id == id ? &tasks[at] : nullptr;
    switch (msgId) {
        case 187: {
            const char16_t* text = CodedSlotString(msgId, a[2]);
            if (!text || task)
                return;
            if (tasks.Count() >= CHAR_TASK_LIMIT)
                return Refuse(msgId, "too many task lines", id);
            TaskEntry& added = SortedInsertAt(tasks, at, TaskEntry{id, nullptr, a[1].u});
            SetText(added.text, text);
            BroadcastPayload(CHAR_UI_TASK_ADDED, CharUiTask{id, added.text, added.flags});
            break;
        }
        case 188:
            if (!task)
                return;
            task->flags |= 0x2;
            Broadcast(CHAR_UI_TASK_DONE, reinterpret_cast<uintptr_t>(&id));
            break;
        default: {
            const char16_t* text = CodedSlotString(msgId, a[1]);
            if (!text || !task)
                return;
            SetText(task->text, text);
            Broadcast(CHAR_UI_TASK_TEXT, reinterpret_cast<uintptr_t>(&id));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Markers

// The marker of a message that changes one, null when its slot does not
// hold it (the message is then ignored).
Marker* MarkerOf(uint32_t id) {
    TArray<Marker>& markers = Quests().markerArray;
    return id && id < markers.Count() && markers[id].id == id ? &markers[id] : nullptr;
}

void RecvMarker(uint32_t msgId, const CharMsgArg* a) {
    const uint32_t id = msgId == 141 ? a[1].u : a[0].u;
    if (msgId == 141) {
        if (!id || id >= CHAR_MARKER_LIMIT)
            return Refuse(msgId, "marker id out of range", id);
        const char16_t* name = SlotString(msgId, a[6]);
        if (!name)
            return;
        TArray<Marker>& markers = Quests().markerArray;
        if (markers.Count() <= id) {
            const unsigned old = markers.Count();
            markers.SetCount(id + 1);
            markers.Zero(old, id + 1 - old);
        }
        Marker& marker = markers[id];
        marker.id = id;
        marker.point = PointOf(a[2]);
        marker.value8 = a[3].u;
        marker.values[0] = a[4].u;
        marker.values[1] = a[5].u;
        SetText(marker.name, name);
    } else {
        Marker* marker = MarkerOf(id);
        if (!marker)
            return;
        if (msgId == 142) {
            FreeText(marker->name);
            *marker = Marker{};
        } else if (msgId == 143) {
            marker->value8 = a[1].u;
        } else {
            marker->values[1] = a[1].u;
        }
    }
    Broadcast(CHAR_UI_MARKER, id);
}

void FillView(const Marker& marker, CharMarkerView* view) {
    view->id = marker.id;
    view->point = marker.point;
    view->value8 = marker.value8;
    view->values[0] = marker.values[0];
    view->values[1] = marker.values[1];
    view->name = marker.name ? marker.name : u"";
}

// ---------------------------------------------------------------------------
// Bits

// Bit sets of up to 32 or 64 words replaced by a message's bytes (the
// message layer bounds them).
void ReplaceBits(CBitArray& bits, const CharMsgArg& byteCount, const CharMsgArg& data) {
    bits.SetBytes(data.p, byteCount.u);
}

void RecvMissionBit(uint32_t mission, uint32_t flags) {
    CBitArray* pair = &Quests().missionBits[flags & 0x4 ? 2 : 0];
    pair[0].SetBit(mission, flags & 0x1);
    pair[1].SetBit(mission, flags & 0x2);
    Broadcast(CHAR_UI_MISSION_BITS);
}

// ---------------------------------------------------------------------------
// The explored map

void BuildExploredMap(QuestState& quests) {
    const uint32_t x = quests.accumMapInitDims[0], y = quests.accumMapInitDims[1];
    quests.mapDims[0] = x;
    quests.mapDims[1] = y;
    const uint32_t words = uint32_t(uint64_t(x) * y / 32);
    quests.mapBits.SetCount(words);
    if (words) {
        quests.mapBits.Zero(0, words);
        CharCliExploredMapDecode(quests.accumMapInitData.begin(), quests.accumMapInitData.Count(),
                                 x, y, quests.mapBits.begin());
    }
    EndMapReception(quests);
}

void RecvMapStart(const CharMsgArg* a) {
    const auto* dims = static_cast<const uint32_t*>(a[0].p);
    const uint32_t x = dims[0], y = dims[1], bytes = a[1].u;
    if (x % 32)
        return Refuse(139, "explored map width not a multiple of 32", x);
    if (uint64_t(x) * y / 32 > CHAR_MAP_MAX_WORDS)
        return Refuse(139, "explored map too large", y);
    if (bytes > CHAR_MAP_MAX_BYTES)
        return Refuse(139, "explored map data too large", bytes);
    QuestState& quests = Quests();
    quests.accumMapInitDims[0] = x;
    quests.accumMapInitDims[1] = y;
    quests.accumMapInitData.SetCountExact(bytes);
    quests.accumMapInitOffset = 0;
    if (!bytes)
        BuildExploredMap(quests);
}

void RecvMapData(const CharMsgArg* a) {
    QuestState& quests = Quests();
    const uint32_t total = quests.accumMapInitData.Count();
    if (quests.accumMapInitOffset >= total)
        return Refuse(138, "explored map data without a map being received", a[0].u);
    const uint32_t n = std::min(4 * a[0].u, total - quests.accumMapInitOffset);
    memcpy(quests.accumMapInitData.begin() + quests.accumMapInitOffset, a[1].p, n);
    quests.accumMapInitOffset += n;
    if (quests.accumMapInitOffset == total)
        BuildExploredMap(quests);
}

void RecvMapMark(const CharMsgArg* a) {
    QuestState& quests = Quests();
    if (!quests.mapBits.Count())
        return;
    const auto* cell = static_cast<const uint32_t*>(a[0].p);
    const uint32_t x = cell[0], y = cell[1], width = quests.mapDims[0], height = quests.mapDims[1];
    if (x >= width || y >= height)
        return Refuse(140, "explored map cell outside the map", x >= width ? x : y);
    const uint32_t x0 = x - std::min(x, 1u);
    const uint32_t n = std::min(x + 2, width) - x0;
    for (const uint32_t row : {y - std::min(y, 1u), y, std::min(y + 1, height - 1)}) {
        const uint64_t first = uint64_t(row) * width + x0;
        for (uint64_t bit = first; bit < first + n; ++bit)
            quests.mapBits[unsigned(bit / 32)] |= 1u << (bit % 32);
    }
    Broadcast(CHAR_UI_MAP_EXPLORED);
}

}  // namespace

namespace CharClient {

QuestState::~QuestState() {
    ClearQuestLog(*this);
    ClearMarkers(*this);
}

void QuestsReset(QuestState& quests) {
    ClearQuestLog(quests);
    quests.activeChallenge = 0;
    ClearMarkers(quests);
    EndMapReception(quests);
    quests.accumMapInitDims[0] = quests.accumMapInitDims[1] = 0;
}

const AgentPoint* FindMarkerPoint(uint32_t marker) {
    const Marker* found = MarkerOf(marker);
    return found ? &found->point : nullptr;
}

bool QuestRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    switch (msgId) {
        case 73:
        case 74:
        case 75:
        case 76:
        case 77:
        case 80:
        case 81:
        case 82:
        case 83:
        case 84:
        case 103:
        case 138:
        case 139:
        case 140:
        case 141:
        case 142:
        case 143:
        case 144:
        case 148:
        case 149:
        case 153:
        case 187:
        case 188:
        case 189:
        case 250:
        case 251:
            break;
        default:
            return false;
    }
    ASSERT_TEXT(count >= 1, "the stub passes the message's fields");
    QuestState& quests = Quests();
    switch (msgId) {
        case 73:
            RecvQuestAdd(73, a[0].u, a[3].u, &a[4], a[7].u, PointOf(a[1]), a[2].u);
            break;
        case 74:
            if (a[0].u >= CHAR_QUEST_ID_LIMIT)
                return Refuse(msgId, "quest id out of range", a[0].u), true;
            quests.challengeCompleteBits.SetBit(a[0].u, true);
            RemoveQuest(a[0].u);
            break;
        case 75:
            ReplaceBits(quests.challengeCompleteBits, a[0], a[1]);
            break;
        case 76:
        case 84:
            RecvQuestDesc(msgId, a);
            break;
        case 77:
        case 81:
        case 83:
            RecvQuestMarker(msgId, a);
            break;
        case 80:
            RecvQuestAdd(80, a[0].u, a[1].u, &a[2], a[5].u, AGENT_INVALID_POSITION,
                         CHAR_QUEST_MAP_NONE);
            break;
        case 82:
            RemoveQuest(a[0].u);
            break;
        case 103: {
            AgentPoint& point = CharCliGetContext()->mapPoint;
            point = PointOf(a[0]);
            BroadcastPayload(CHAR_UI_MAP_POINT, point);
            break;
        }
        case 138:
            RecvMapData(a);
            break;
        case 139:
            RecvMapStart(a);
            break;
        case 140:
            RecvMapMark(a);
            break;
        case 141:
        case 142:
        case 143:
        case 144:
            RecvMarker(msgId, a);
            break;
        case 148:
            for (uint32_t set = 0; set < CHAR_MISSION_BIT_SETS; ++set)
                ReplaceBits(quests.missionBits[set], a[2 * set], a[2 * set + 1]);
            Broadcast(CHAR_UI_MISSION_BITS);
            break;
        case 149:
            RecvMissionBit(a[0].u, a[1].u);
            break;
        case 153:
            quests.missionBits[4].SetBit(a[0].u, true);
            BroadcastPayload(CHAR_UI_MISSION_BIT4, CharUiIdValue{a[0].u, a[1].u});
            break;
        case 187:
        case 188:
        case 189:
            RecvTask(msgId, a);
            break;
        case 250:
            ReplaceBits(quests.locationBits, a[0], a[1]);
            break;
        default: {
            quests.locationBits.SetBit(a[0].u, true);
            const CharUiLocationNoticeEntry entry{4, {a[1].u, 0, a[2].u}};
            BroadcastPayload(CHAR_UI_LOCATION_NOTICE, CharUiLocationNotice{0, 1, &entry});
            break;
        }
    }
    return true;
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// The explored map's decoder

uint32_t CharCliExploredMapDecode(const uint8_t* data, uint32_t bytes, uint32_t x, uint32_t y,
                                  uint32_t* words) {
    ASSERT_TEXT(x % 32 == 0, "the explored map's width is a multiple of 32");
    const uint32_t bandWords = x / 2;  // 16 rows of x cells
    const uint32_t bands = y / CHAR_MAP_BAND_ROWS;
    uint32_t at = 0, band = 0;
    for (; band < bands && bytes - at >= 2; ++band) {
        const uint32_t length = data[at] | uint32_t(data[at + 1]) << 8;
        at += 2;
        const uint32_t end = bytes - at < length ? bytes : at + length;
        uint32_t* out = words + uint64_t(band) * bandWords;
        uint32_t stored = 0;  // words of the band written
        uint32_t word = 0, filled = 0;
        bool set = false, first = true;
        while (at < end && stored < bandWords) {
            uint32_t run = 0;
            uint8_t b;
            do {
                b = data[at++];
                run += b;
            } while (b == 255 && at < end);
            if (!first)
                ++run;
            first = false;
            while (run && stored < bandWords) {
                const uint32_t take = std::min(run, 32 - filled);
                if (set)
                    word |= (take == 32 ? 0xffffffffu : ((1u << take) - 1)) << filled;
                filled += take;
                run -= take;
                if (filled == 32) {
                    out[stored++] = word;
                    word = 0;
                    filled = 0;
                }
            }
            set = !set;
        }
        at = end;
    }
    return band;
}

// ---------------------------------------------------------------------------
// Getters

CharQuestInfo CharCliQuestGetInfo(uint32_t quest) {
    const Challenge& challenge = RequireQuest(quest);
    return CharQuestInfo{ShownText(challenge.name), ShownText(challenge.text2), challenge.flags};
}

bool CharCliQuestGetDesc(uint32_t quest, CharQuestDesc* desc) {
    const Challenge& challenge = RequireQuest(quest);
    if (!(challenge.flags & CHAR_QUEST_FLAG_DESC_FILLED))
        return false;
    *desc = CharQuestDesc{ShownText(challenge.desc1), ShownText(challenge.desc2),
                          ShownText(challenge.text3), challenge.value};
    return true;
}

bool CharCliQuestGetActive(uint32_t* id, AgentPoint* point, uint32_t* mapId) {
    const Challenge* challenge = FindQuest(Quests().activeChallenge);
    if (id)
        *id = challenge ? challenge->id : 0;
    if (point)
        *point = challenge ? challenge->point : AGENT_INVALID_POSITION;
    if (mapId)
        *mapId = challenge ? challenge->mapId : CHAR_QUEST_MAP_NONE;
    return challenge != nullptr;
}

const CBitArray& CharCliQuestGetCompleteBits() {
    return Quests().challengeCompleteBits;
}

uint32_t CharCliQuestEnum(uint32_t* index) {
    const TArray<Challenge>& log = Quests().challengeSortArray;
    return *index < log.Count() ? log[(*index)++].id : CHAR_QUEST_ENUM_END;
}

uint32_t CharCliTaskEnum(uint32_t* index) {
    const TArray<TaskEntry>& tasks = CharCliGetContext()->taskArray;
    return *index < tasks.Count() ? tasks[(*index)++].id : CHAR_QUEST_ENUM_END;
}

CharTaskInfo CharCliTaskGet(uint32_t task) {
    const TaskEntry* entry = SortedFind(CharCliGetContext()->taskArray, task, ById);
    ASSERT_TEXT(entry, "ptr");
    return CharTaskInfo{ShownText(entry->text), entry->flags};
}

bool CharCliMarkerGet(uint32_t marker, CharMarkerView* view) {
    const TArray<Marker>& markers = Quests().markerArray;
    *view = CharMarkerView{};
    view->name = u"";
    if (marker >= markers.Count() || !markers[marker].id)
        return false;
    ASSERT_TEXT(markers[marker].id == marker, "marker.markerId == markerId");
    FillView(markers[marker], view);
    return true;
}

bool CharCliMarkerEnum(uint32_t* index, CharMarkerView* view) {
    const TArray<Marker>& markers = Quests().markerArray;
    for (; *index < markers.Count(); ++*index) {
        if (markers[*index].id) {
            FillView(markers[(*index)++], view);
            return true;
        }
    }
    return false;
}

uint32_t CharCliMissionTestBits(uint32_t mission) {
    const CBitArray* bits = Quests().missionBits;
    return (bits[0].BitTest(mission) ? 2 : 0) | (bits[1].BitTest(mission) ? 1 : 0);
}

uint32_t CharCliMissionTestBitsAlt(uint32_t mission) {
    const CBitArray* bits = Quests().missionBits;
    return (bits[2].BitTest(mission) ? 2 : 0) | (bits[3].BitTest(mission) ? 1 : 0);
}

const CBitArray& CharCliGetMissionCompleteBitsAlt() {
    return Quests().missionBits[2];
}

const CBitArray& CharCliGetMissionBonusBitsAlt() {
    return Quests().missionBits[3];
}

uint32_t CharCliGetMissionState(uint32_t mission) {
    const CBitArray* bits = Quests().missionBits;
    return (bits[0].BitTest(mission) ? 1 : 0) | (bits[1].BitTest(mission) ? 2 : 0);
}

uint32_t CharCliGetMissionCompleted(uint32_t mission) {
    const CBitArray* bits = Quests().missionBits;
    return (bits[0].BitTest(mission) ? 1 : 0) | (bits[2].BitTest(mission) ? 2 : 0);
}

const CBitArray& CharCliGetMissionRequirementBits() {
    return CharCliQuestGetCompleteBits();
}

const CBitArray& CharCliGetMissionBits(uint32_t set) {
    ASSERT_TEXT(set < CHAR_MISSION_BIT_SETS, "set < CHAR_MISSION_BIT_SETS");
    return Quests().missionBits[set];
}

const CBitArray& CharCliGetMissionUnlockBits() {
    return Quests().missionBits[4];
}

const CBitArray& CharCliGetLocationBits() {
    return Quests().locationBits;
}

void CharCliGetMapDims(uint32_t dims[2]) {
    dims[0] = Quests().mapDims[0];
    dims[1] = Quests().mapDims[1];
}

const uint32_t* CharCliGetMapBits() {
    const TArray<uint32_t>& bits = Quests().mapBits;
    return bits.Count() ? bits.begin() : nullptr;
}

AgentPoint CharCliGetMapPoint() {
    return CharCliGetContext()->mapPoint;
}

// ---------------------------------------------------------------------------
// Requests

void CharCliQuestSetActiveNone() {
    Quests().activeChallenge = CHAR_QUEST_NONE;
    Broadcast(CHAR_UI_QUEST_ACTIVE_NONE);
    CharMsgSend19();
}

void CharCliQuestCommand(uint32_t quest) {
    ASSERT_TEXT(FindQuest(quest), "context->challengeSortArray.Find(challenge)");
    CharMsgSend17(quest);
}

void CharCliQuestRequestInfo(uint32_t quest) {
    ASSERT_TEXT(FindQuest(quest), "context->challengeSortArray.Find(challenge)");
    CharMsgSend18(quest);
}

void CharCliQuestSetActive(uint32_t quest) {
    const Challenge& challenge = RequireQuest(quest);
    Quests().activeChallenge = quest;
    const bool hasPoint = AgentPointIsValid(challenge.point);
    if (hasPoint)
        BroadcastPayload(CHAR_UI_QUEST_ACTIVE_MARKER, Payload(challenge));
    CharMsgSend20(quest, hasPoint ? 0 : 1);
}
