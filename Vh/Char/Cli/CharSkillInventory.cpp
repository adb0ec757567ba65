// The skill inventory (known skills and their copy counts) and the receive
// handlers of the skill messages, which check what the server names before
// the skill bars or the inventory see it. See Vh/Char/Cli/CharSkill.h.
//
// Invariants:
// - Bit 0 and bits of SKILLS and above are never set in the known set.
// - m_counts is sorted by skill and holds only known skills.
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Char/Cli/CharSorted.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Char/CharMsg.h"

#include <cmath>
#include <cstring>

using namespace CharClient;

namespace {

// The one sort key of m_counts. Each search and insert below goes through it, so the order in the
// table and the order the binary search expects stay the same.
constexpr auto BySkill = [](const SkillCopies& entry) { return entry.skill; };

// Keeps only the bits of skill ids 1..SKILLS-1; true when any other was set.
bool MaskToSkills(CBitArray& bits) {
    bool dropped = bits.BitTest(0);
    bits.SetBit(0, false);
    // Count() is in 32-bit words, so the loop covers every stored bit from SKILLS up, including
    // the spare bits of the last word.
    for (unsigned bit = SKILLS; bit < 32 * bits.Count(); ++bit)
        if (bits.BitTest(bit)) {
            dropped = true;
            bits.SetBit(bit, false);
        }
    return dropped;
}

}  // namespace

namespace CharClient {

// Null means only that no count is stored. A known skill with a single copy may have no entry, so
// callers ask m_known whether the skill is known.
SkillCopies* CSkillInventory::FindCount(uint32_t skill) {
    return SortedFind(m_counts, skill, BySkill);
}
const SkillCopies* CSkillInventory::FindCount(uint32_t skill) const {
    // The cast reuses the search of the other overload, which changes nothing, and the result
    // becomes const again on return.
    return const_cast<CSkillInventory*>(this)->FindCount(skill);
}
void CSkillInventory::RemoveCount(uint32_t skill) {
    // The entry's distance from the start of the array is the index Delete needs. A skill without
    // an entry is left alone.
    if (SkillCopies* entry = FindCount(skill))
        m_counts.Delete(unsigned(entry - m_counts.Ptr()));
}

// The known bit decides first: an unknown skill has 0 copies. A known skill without an entry in
// m_counts has 1, so the table is needed only for other counts.
uint32_t CSkillInventory::GetCopies(uint32_t skill) const {
    if (!m_known.BitTest(skill))
        return 0;
    const SkillCopies* entry = FindCount(skill);
    return entry ? entry->copies : 1;
}

// Walks the known skills in ascending order. The caller starts with a cursor of 0 and passes it
// back unchanged. At the end the call returns false with skill and copies set to 0, and the cursor
// stays where it was.
bool CSkillInventory::Enum(uint32_t* cursor, uint32_t* skill, uint32_t* copies) const {
    *skill = *copies = 0;
    // The search starts at a word index with a mask that hides the bits already visited. A cursor
    // of 37 gives word 1 and mask ~0u << 5, so skills 32 to 36 are skipped and 37 is the first
    // candidate.
    const int found = m_known.FindNextSet(*cursor / 32, ~0u << (*cursor % 32));
    if (found < 0)
        return false;
    *skill = uint32_t(found);
    // Holds because bit 0 is never set in the known set; a skill of 0 would look like the end of
    // the walk.
    ASSERT_TEXT(*skill, "*skill");
    *copies = GetCopies(*skill);
    ASSERT_TEXT(*copies, "*copies");
    *cursor = *skill + 1;
    return true;
}

// Replaces the whole known set. Stored counts survive for skills that are still known, and a newly
// known skill without an entry reads as one copy.
void CSkillInventory::SetKnownWords(unsigned count, const uint32_t* words) {
    m_known.SetBytes(words, 4 * count);
    if (MaskToSkills(m_known))
        LogMsg(LOG_ERROR, "Known skills: bits outside the skill ids 1..%u ignored", SKILLS - 1);
    // Drops the counts of skills that are no longer known. Running from the end keeps the indices
    // still to visit valid when Delete closes the gap.
    for (unsigned i = m_counts.Count(); i-- > 0;)
        if (!m_known.BitTest(m_counts[i].skill))
            m_counts.Delete(i);
    // Sent last, so that listeners find the known set and the counts already in agreement.
    Broadcast(CHAR_UI_SKILLS_KNOWN);
}

void CSkillInventory::SetSecondWords(unsigned count, const uint32_t* words) {
    m_second.SetBytes(words, 4 * count);
}

// The number given is the new total, not an increment: 3 on a skill that had 2 leaves 3. An entry
// is stored even for a total of 1, which GetCopies reads the same as no entry.
void CSkillInventory::AddCopies(uint32_t skill, uint32_t copies) {
    ASSERT_TEXT(copies, "copies");
    m_known.SetBit(skill, true);
    if (SkillCopies* entry = FindCount(skill))
        entry->copies = copies;
    else
        SortedInsertAt(m_counts, SortedLowerBound(m_counts, skill, BySkill),
                       SkillCopies{skill, copies});
    // Copies are numbered from 0, so the highest copy of a total of 3 is copy 2. A total of 0
    // would wrap here, hence the assert above.
    BroadcastPayload(CHAR_UI_SKILL_COPY_ADDED, CharUiSkillCopyAdded{skill, copies - 1, 0xffffffff});
}

// Sets the total without telling the UI. 0 makes the skill unknown, 1 leaves it known with no
// entry, and 2 or more is stored in m_counts. Removing the entry at 0 keeps the table limited to
// known skills.
void CSkillInventory::SetCopies(uint32_t skill, uint32_t copies) {
    m_known.SetBit(skill, copies != 0);
    if (copies <= 1)
        RemoveCount(skill);
    else if (SkillCopies* entry = FindCount(skill))
        entry->copies = copies;
    else
        SortedInsertAt(m_counts, SortedLowerBound(m_counts, skill, BySkill),
                       SkillCopies{skill, copies});
}

void CSkillInventory::Forget(uint32_t skill) {
    // Read before the known bit is cleared, since GetCopies returns 0 for an unknown skill and no
    // copy would be announced as gone.
    const uint32_t copies = GetCopies(skill);
    m_known.SetBit(skill, false);
    RemoveCount(skill);
    // One message for each copy, highest first: 3 copies give 2, 1, 0. A skill that was not known
    // gives none.
    for (uint32_t copy = copies; copy-- > 0;)
        BroadcastPayload(CHAR_UI_SKILL_COPY_GONE, CharUiSkillCopy{skill, copy});
}

// Turns one copy of the source into the first copy of the target. All refusals come before the
// first change, so a false return leaves inventory, UI and bar untouched.
bool CSkillInventory::ConvertCopy(uint32_t targetSkill, uint32_t sourceSkill, uint32_t sourceCopy) {
    if (targetSkill == sourceSkill || FindCount(targetSkill))
        return false;
    SkillCopies* source = FindCount(sourceSkill);
    // Without an entry the source counts as one copy, so only copy 0 is accepted. With a count of
    // 3, copies 0 to 2 are.
    const uint32_t copies = source ? source->copies : 1;
    if (sourceCopy >= copies)
        return false;
    // The target gets no entry in m_counts, because a known skill without one already reads as one
    // copy.
    m_known.SetBit(targetSkill, true);
    BroadcastPayload(CHAR_UI_SKILL_COPY_ADDED, CharUiSkillCopyAdded{targetSkill, 0, 0xffffffff});
    // With two or more copies the source stays known with one less, and 2 becomes a stored 1.
    // Otherwise its last copy is gone, and both the entry and the known bit have to go together.
    if (source && source->copies >= 2) {
        --source->copies;
    } else {
        RemoveCount(sourceSkill);
        m_known.SetBit(sourceSkill, false);
    }
    BroadcastPayload(CHAR_UI_SKILL_COPY_GONE, CharUiSkillCopy{sourceSkill, sourceCopy});
    // The hot keys are changed only after the inventory is final. With no controlled agent (0)
    // there is no bar to change.
    if (const uint32_t controlled = CharCliAgentGetControlled())
        CharCliGetContext()->hotKeys.ReplaceSkillCopy(controlled, targetSkill, sourceSkill,
                                                      sourceCopy);
    return true;
}

// Empties both bit sets and the counts without any broadcast.
void CSkillInventory::Reset() {
    m_known.SetBytes(nullptr, 0);
    m_second.SetBytes(nullptr, 0);
    m_counts.Trim(0);
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

uint32_t CharCliSkillGetCopies(uint32_t skill) {
    return CharCliGetContext()->skills.GetCopies(skill);
}
bool CharCliSkillIsKnown(uint32_t skill) {
    return CharCliGetContext()->skills.Known().BitTest(skill);
}
bool CharCliSkillEnumKnown(uint32_t* cursor, uint32_t* skill, uint32_t* copies) {
    return CharCliGetContext()->skills.Enum(cursor, skill, copies);
}
const uint32_t* CharCliSkillGetKnownBits(unsigned* words) {
    const CBitArray& known = CharCliGetContext()->skills.Known();
    *words = known.Count();
    // Points at the inventory's own words, not at a copy, so it follows later changes of the set.
    // Skill s is bit s % 32 of word s / 32.
    return known.Ptr();
}

// ---------------------------------------------------------------------------
// Receive handlers

namespace {

// The checks every skill message shares; each refuses with one Error line.
bool AgentOk(uint32_t msgId, uint32_t agent) {
    // Only the upper bound is checked; agent 0 passes.
    if (agent < AGENT_MAX_ID)
        return true;
    Refuse(msgId, "agent id out of range", agent);
    return false;
}
// Skill 0 stands for an empty hot key, so only the messages that fill a bar pass emptyAllowed.
// Everywhere else 0 is refused, which keeps bit 0 of the known set clear.
bool SkillOk(uint32_t msgId, uint32_t skill, bool emptyAllowed = false) {
    if (skill >= SKILLS || (!skill && !emptyAllowed)) {
        Refuse(msgId, skill ? "skill id out of range" : "skill 0", skill);
        return false;
    }
    return true;
}
// Checks a copy index, which must stay below the limit. Copy totals are checked separately in
// SkillRecv and may equal the limit.
bool CopyOk(uint32_t msgId, uint32_t copy) {
    if (copy < CHAR_SKILL_COPY_LIMIT)
        return true;
    Refuse(msgId, "skill copy out of range", copy);
    return false;
}
// The copy is looked at only when the skill passed, so a bad pair logs one line, not two.
bool SkillCopyOk(uint32_t msgId, uint32_t skill, uint32_t copy) {
    return SkillOk(msgId, skill) && CopyOk(msgId, copy);
}
bool HotKeyOk(uint32_t msgId, uint32_t hotKey) {
    if (hotKey < CHAR_SKILL_HOTKEYS)
        return true;
    Refuse(msgId, "hot key out of range", hotKey);
    return false;
}
// Recharge times the clock can hold (well inside half the 32-bit range).
constexpr uint32_t RECHARGE_MAX_SECONDS = 1000000;
bool SecondsOk(uint32_t msgId, float seconds) {
    if (std::isfinite(seconds) && seconds >= 0.0f && seconds <= float(RECHARGE_MAX_SECONDS))
        return true;
    // The value as the server sent it: a negative or huge one has no
    // unsigned form.
    LogMsg(LOG_ERROR, "Character message %u refused: %s (%g)", msgId,
           "recharge time negative, too long or not a number", double(seconds));
    return false;
}

// 218: agent, skill count, skills, copies (a list of its own count), reset.
void RecvSkillBar(CHotKeyTable& bar, const CharMsgArg* a) {
    const uint32_t agent = a[0].u, count = a[1].u;
    const auto* skills = static_cast<const uint32_t*>(a[2].p);
    const auto* copies = static_cast<const uint32_t*>(a[3].p);
    // The two lists carry their own lengths, and the loop below reads copies by the skill count. 8
    // skills need 32 bytes of copies; extra ones are ignored.
    if (a[3].bytes < 4 * count)
        return Refuse(218, "fewer copies than skills", a[3].bytes / 4);
    // The whole list is checked before the bar sees any of it, so one bad entry leaves the old bar
    // complete.
    for (uint32_t i = 0; i < count; ++i)
        if (!SkillOk(218, skills[i], true) || !CopyOk(218, copies[i]))
            return;
    bar.ServerSetSkillBar(agent, count, skills, copies, a[4].u != 0);
}

void RecvConvert(uint32_t target, uint32_t source, uint32_t copy) {
    if (!SkillOk(214, target) || !SkillCopyOk(214, source, copy))
        return;
    if (!CharCliGetContext()->skills.ConvertCopy(target, source, copy))
        return Refuse(214, "conversion contradicts the skill inventory", source);
    // Follows the added and gone messages that ConvertCopy sends and the change of the bar, so
    // listeners see the finished conversion.
    Broadcast(CHAR_UI_SKILL_CONVERTED, target);
}

// The messages that carry agent, skill, copy (and more) for a bar.
bool RecvBarCopy(CHotKeyTable& bar, uint32_t msgId, const CharMsgArg* a) {
    const uint32_t agent = a[0].u, skill = a[1].u, copy = a[2].u;
    // A refused message still returns true: it was recognised and needs no other handler. False is
    // left for ids the switch does not list.
    if (!AgentOk(msgId, agent) || !SkillCopyOk(msgId, skill, copy))
        return true;
    switch (msgId) {
        case 104:
            // Here a copy missing from the bar is reported. The other calls in this switch give no
            // result to check.
            if (!bar.SetActive(agent, skill, copy))
                Refuse(msgId, "skill copy not on the agent's bar", skill);
            return true;
        case 209:
            bar.SetAdrenaline(agent, skill, copy, a[3].u);
            return true;
        case 210:
            bar.SpendAdrenaline(agent, skill, copy);
            return true;
        case 226:
        case 227:
            bar.PendingRemove(agent, skill, copy);
            return true;
        case 228:
            // The client counts its own requests itself.
            if (agent != CharCliAgentGetControlled())
                bar.PendingAdd(agent, skill, copy);
            return true;
        case 229:
            if (a[3].u > RECHARGE_MAX_SECONDS)
                Refuse(msgId, "recharge time too long", a[3].u);
            else
                bar.StartRecharge(agent, skill, copy, a[3].u);
            return true;
        case 230:
            bar.ClearRecharge(agent, skill, copy);
            return true;
        case 231:
            bar.DisableRecharge(agent, skill, copy);
            return true;
        case 232:
            // The float is checked before the bar uses it, so a NaN, negative or oversized time
            // never reaches the clock arithmetic.
            if (SecondsOk(msgId, ArgFloat(a[4])))
                bar.SetRecharge(agent, skill, copy, a[3].u, ArgFloat(a[4]));
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace CharClient {

// Entry point for the skill messages. It checks the arguments, then hands them to the bars or the
// inventory, which rely on those checks. True means the id belongs here, even when the content was
// refused; false means it does not.
bool SkillRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    CharCliContext* context = CharCliGetContext();
    CHotKeyTable& bar = context->hotKeys;
    CSkillInventory& inventory = context->skills;
    switch (msgId) {
        case 104:
        case 209:
        case 210:
        case 226:
        case 227:
        case 228:
        case 229:
        case 230:
        case 231:
        case 232:
            // RecvBarCopy reads agent, skill and copy before it looks at the id. Its switch must
            // list the same ids as the cases above, or a valid message would come back as not
            // handled.
            ASSERT_TEXT(count >= 3, "the stub passes the message's fields");
            return RecvBarCopy(bar, msgId, a);
        case 100:
            if (AgentOk(msgId, a[0].u) && HotKeyOk(msgId, a[1].u))
                bar.SetHotKeyFlag(a[0].u, a[1].u, a[2].u != 0);
            return true;
        case 101:
            if (AgentOk(msgId, a[0].u))
                bar.SetHotKeyFlags(a[0].u, a[1].u & 0xff);
            return true;
        case 105:
            if (AgentOk(msgId, a[0].u))
                bar.ClearActive(a[0].u);
            return true;
        case 207:
            if (AgentOk(msgId, a[0].u))
                bar.AddAdrenaline(a[0].u, a[1].u);
            return true;
        case 208:
            if (AgentOk(msgId, a[0].u))
                bar.ClearAdrenaline(a[0].u);
            return true;
        case 217:
            // The checks stop at the first failure, so one message logs at most one refusal. Skill
            // 0 is allowed and leaves the hot key empty.
            if (AgentOk(msgId, a[0].u) && HotKeyOk(msgId, a[1].u) && SkillOk(msgId, a[2].u, true) &&
                CopyOk(msgId, a[3].u))
                bar.ServerSetHotKey(a[0].u, a[1].u, a[2].u, a[3].u);
            return true;
        case 218:
            if (AgentOk(msgId, a[0].u))
                RecvSkillBar(bar, a);
            return true;
        case 211:  // byte count, words
            // This message counts bytes while the inventory takes words: 12 bytes are 3 words.
            // Message 219 already counts words and is passed on undivided.
            inventory.SetSecondWords(a[0].u / 4, static_cast<const uint32_t*>(a[1].p));
            return true;
        case 219:  // word count, words
            inventory.SetKnownWords(a[0].u, static_cast<const uint32_t*>(a[1].p));
            return true;
        case 214:
            RecvConvert(a[0].u, a[1].u, a[2].u);
            return true;
        case 220:
            if (!SkillOk(msgId, a[0].u))
                return true;
            // A total may equal the limit, since its highest copy index is then one below it. 0 is
            // refused because AddCopies announces copy total - 1.
            if (!a[1].u || a[1].u > CHAR_SKILL_COPY_LIMIT)
                Refuse(msgId, "copy count 0 or out of range", a[1].u);
            else
                inventory.AddCopies(a[0].u, a[1].u);
            return true;
        case 221:
            if (!SkillOk(msgId, a[0].u))
                return true;
            // Unlike message 220, a total of 0 is valid here and makes the skill unknown.
            if (a[1].u > CHAR_SKILL_COPY_LIMIT)
                Refuse(msgId, "copy count out of range", a[1].u);
            else
                inventory.SetCopies(a[0].u, a[1].u);
            return true;
        case 222:
            if (SkillOk(msgId, a[0].u))
                inventory.Forget(a[0].u);
            return true;
        default:
            return false;
    }
}

}  // namespace CharClient
