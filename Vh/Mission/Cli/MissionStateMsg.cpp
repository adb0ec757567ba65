// The instance state's receive side: which sub-object takes which message.
// See Vh/Mission/Cli/MissionState.h.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

using namespace MissionState;

// Routes received messages by id alone, most to a sub-object's receive function and 391 straight
// into the event value. The list names exactly the 36 ids that the dispatcher below accepts, so an
// id added to one has to be added to the other.
const uint32_t MSN_STATE_RECV_IDS[36] = {
    367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 382, 383, 384, 385, 386, 387, 388,
    389, 391, 400, 402, 403, 413, 414, 416, 417, 418, 419, 422, 423, 424, 425, 428, 429, 430};

// The id ranges do not overlap, so the order of the tests is free. An id between them, such as
// 378, gives false; a routed id gives its sub-object's own result.
bool MsnStateRecv(const MsnStateParts& parts, const void* record) {
    const uint32_t msgId = RecordId(record);
    if (msgId == 391) {
        *parts.eventValue = CMsnRecord(record).U32();
        return true;
    }
    if (msgId >= 367 && msgId <= 377)
        return MsnTournRecv(parts.tourn, parts.view, record);
    if (msgId >= 382 && msgId <= 386)
        return MsnClockRecv(parts.clock, record);
    if (msgId >= 387 && msgId <= 389)
        return MsnSettingsRecv(parts.settings, record);
    if (msgId == 400)
        return MsnTeamEventRecv(parts.team, parts.view, record);
    if (msgId == 402 || msgId == 403)
        return MsnFeatsRecv(parts.feats, record);
    if (msgId == 413 || msgId == 414)
        return MsnObserveRecv(parts.observe, record);
    if (msgId >= 416 && msgId <= 419)
        return MsnBarsRecv(parts.bars, record);
    if (msgId >= 422 && msgId <= 425)
        return MsnScoreRecv(parts.score, record);
    if (msgId >= 428 && msgId <= 430)
        return MsnTeamRecv(parts.team, record);
    return false;
}
