// A recording agent view for the game state modules' tests: installs
// procedures for every entry of Vh/AgentView and logs each call as one line
// ("CreateMonster 5 0x20000001"; an event operation as "OnEvent 22/26 5 7
// 9 0", its variant after the slash; floats as the stream prints them; a
// pointer argument as the values it points at). AvCallWhenIdle runs its procedure at once
// (the action queue is empty) or, with SetDeferIdle(true), keeps it until
// RunIdle, as a view with queued actions would. The option bit answers
// SetOptionBit's value. The agent queries answer from `agents` and
// `characters`, the composites' manifests from `allCompositeFiles` and
// `compositeFiles`.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Vh/AgentView/AgentView.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Replaces the agent view with a table of procedures that record or answer for a test. The
// constructor fills the table and registers it; each procedure gets the object back through the
// user pointer. Most commands become a line of text in m_calls, which the test collects with Take,
// while queries read the public members that the test fills beforehand and log nothing. Idle
// procedures run at once or wait in m_idle for RunIdle. The registered table points into the
// object, so the object cannot be copied and must outlive the calls made through it.
class CAvCallLog {
public:
    CAvCallLog() {
        // The procedures capture nothing, so this pointer is their one way back to the log and its
        // data.
        m_services.user = this;
        m_services.charCreateMonster = [](void* u, uint32_t agent, uint32_t classId) {
            Self(u)->Log("CreateMonster", {agent}, classId);
        };
        // The player is logged before the class id, unlike the argument order, because Log puts
        // its hex value last: agent 5, class 0x10 and player 2 give "CreatePlayer 5 2 0x10".
        m_services.charCreatePlayer = [](void* u, uint32_t agent, uint32_t classId,
                                         uint32_t player) {
            Self(u)->Log("CreatePlayer", {agent, player}, classId);
        };
        m_services.charDestroy = [](void* u, uint32_t agent) { Self(u)->Log("Destroy", {agent}); };
        m_services.charResetPending = [](void* u, uint32_t agent) {
            Self(u)->Log("ResetPending", {agent});
        };
        m_services.charSetAllegiance = [](void* u, uint32_t agent, uint32_t code) {
            Self(u)->Log("SetAllegiance", {agent, code});
        };
        m_services.charSetPlayerInfo = [](void* u, uint32_t agent, uint32_t a, uint32_t b) {
            Self(u)->Log("SetPlayerInfo", {agent, a, b});
        };
        m_services.charSetClassOverride = [](void* u, uint32_t agent, uint32_t classId) {
            Self(u)->Log("SetClassOverride", {agent}, classId);
        };
        m_services.charClearClassOverride = [](void* u, uint32_t agent) {
            Self(u)->Log("ClearClassOverride", {agent});
        };
        m_services.charSetStatPair = [](void* u, uint32_t agent, uint32_t stat, float value,
                                        float second) {
            std::ostringstream line;
            line << "SetStatPair " << agent << " " << stat << " " << value << " " << second;
            Self(u)->m_calls.push_back(line.str());
        };
        // A flags word of 0 is left out by Log, so clearing all flags of agent 5 reads
        // "SetStatusFlags 5".
        m_services.charSetStatusFlags = [](void* u, uint32_t agent, uint32_t flags) {
            Self(u)->Log("SetStatusFlags", {agent}, flags);
        };
        m_services.charUpdateStatusFlags = [](void* u, uint32_t agent, uint32_t flags) {
            Self(u)->Log("UpdateStatusFlags", {agent}, flags);
        };
        m_services.setFocusAgent = [](void* u, uint32_t agent) {
            Self(u)->Log("SetFocusAgent", {agent});
        };
        m_services.testOptionBit = [](void* u) { return Self(u)->m_optionBit; };
        m_services.callWhenIdle = [](void* u, AvIdleProc proc, void* param) {
            CAvCallLog* self = Self(u);
            // Logged before the procedure runs, so whatever the procedure itself logs follows this
            // line.
            self->m_calls.push_back("CallWhenIdle");
            // The parameter is kept as a bare pointer, so with deferral on it has to stay valid
            // until RunIdle.
            if (self->m_deferIdle)
                self->m_idle.emplace_back(proc, param);
            else
                proc(param);
        };
        m_services.charOnEvent = [](void* u, uint32_t op, uint32_t agent, uint32_t a, uint32_t b,
                                    uint32_t c) {
            Self(u)->Line("OnEvent", Op(op), agent, a, b, c);
        };
        // The operation is printed as it stands here, not split into operation and variant as for
        // OnEvent.
        m_services.charOnFloatEvent = [](void* u, const AvCharFloatEvent* e) {
            Self(u)->Line("OnFloatEvent", e->op, e->agent, e->source, e->value, e->pending, e->kind,
                          e->flag);
        };
        m_services.charApplyLook = [](void* u, uint32_t agent, uint32_t value) {
            Self(u)->Line("ApplyLook", agent, value);
        };
        m_services.charSetAura = [](void* u, uint32_t agent, uint32_t aura, uint32_t on) {
            Self(u)->Line("SetAura", agent, aura, on);
        };
        m_services.charSetStatValue = [](void* u, uint32_t agent, uint32_t stat, float value) {
            Self(u)->Line("SetStatValue", agent, stat, value);
        };
        m_services.charSetStatRate = [](void* u, uint32_t agent, uint32_t stat, float rate) {
            Self(u)->Line("SetStatRate", agent, stat, rate);
        };
        m_services.charChangeStat = [](void* u, uint32_t agent, uint32_t stat, float value) {
            Self(u)->Line("ChangeStat", agent, stat, value);
        };
        // The gain flag is not printed as a value; it picks the name of the line.
        m_services.charSetLevel = [](void* u, uint32_t agent, uint32_t level, bool gain) {
            Self(u)->Line(gain ? "GainLevel" : "SetLevel", agent, level);
        };
        m_services.charShowStatGain = [](void* u, uint32_t agent, uint32_t kind, uint32_t amount) {
            // A kind with all bits set counts as no kind and is left out: "ShowStatGain 5 3" as
            // against "ShowStatGainKind 5 2 3" for kind 2.
            if (kind == ~0u)
                Self(u)->Line("ShowStatGain", agent, amount);
            else
                Self(u)->Line("ShowStatGainKind", agent, kind, amount);
        };
        m_services.charSetEquipment = [](void* u, uint32_t agent, uint32_t slot, uint32_t item) {
            // Item 0 empties the slot and gets a name of its own, so a test can tell it from
            // equipping.
            if (item)
                Self(u)->Line("SetEquipment", agent, slot, item);
            else
                Self(u)->Line("ClearEquipment", agent, slot);
        };
        m_services.charSetBaseModifier = [](void* u, uint32_t agent, float base, float modifier) {
            Self(u)->Line("SetBaseModifier", agent, base, modifier);
        };
        m_services.charSetVisible = [](void* u, uint32_t agent, uint32_t visible) {
            Self(u)->Line("SetVisible", agent, visible);
        };
        m_services.charOnControlledValue = [](void* u, uint32_t agent, uint32_t value) {
            Self(u)->Line("OnControlledValue", agent, value);
        };
        m_services.charOnMessage190 = [](void* u, uint32_t agent) {
            Self(u)->Line("OnMessage190", agent);
        };
        m_services.onMessage161 = [](void* u, const AvPoint* p, uint32_t agent, uint32_t a,
                                     uint32_t b, uint32_t c) {
            Self(u)->Line("OnMessage161", p->x, p->y, p->plane, agent, a, b, c);
        };
        // Agents and gadgets share this entry; the flag shows up as a prefix of the name, not as a
        // value.
        m_services.queueAction11 = [](void* u, bool gadget, uint32_t agent, const AvPoint* p,
                                      float value, uint32_t a, uint32_t b) {
            Self(u)->Line(gadget ? "GadgetQueueAction11" : "QueueAction11", agent, p->x, p->y,
                          p->plane, value, a, b);
        };
        m_services.onMessage167 = [](void* u, bool gadget, uint32_t agent, uint32_t a, uint32_t b) {
            Self(u)->Line(gadget ? "GadgetOnMessage167" : "OnMessage167", agent, a, b);
        };
        m_services.charPlayFile = [](void* u, uint32_t agent, const char16_t* path, uint32_t mode) {
            Self(u)->Line("PlayFile", agent, FileOf(path), mode);
        };
        m_services.mannequinSet = [](void* u, uint32_t index, const AvMannequin* m) {
            // Puts the words, the shorts and the bytes on one line in that order.
            std::ostringstream values;
            for (uint32_t w : m->words)
                values << " " << w;
            for (uint32_t w : m->shorts)
                values << " " << w;
            // The wide loop variable matters: a byte streamed as it is would come out as a
            // character, not as a number.
            for (uint32_t w : m->bytes)
                values << " " << w;
            // Each value was written with a space in front and Line adds one of its own, so the
            // first is cut off.
            Self(u)->Line("MannequinSet", index, values.str().substr(1));
        };
        m_services.mannequinRemove = [](void* u, uint32_t index) {
            Self(u)->Line("MannequinRemove", index);
        };
        m_services.mannequinPlace = [](void* u, uint32_t index, const float v[3], float x,
                                       float y) {
            Self(u)->Line("MannequinPlace", index, v[0], v[1], v[2], x, y);
        };
        m_services.setFocusMarker = [](void* u, uint32_t marker) {
            Self(u)->Line("SetFocusMarker", marker);
        };
        m_services.selectSetTarget = [](void* u, uint32_t agent) {
            // The target is stored as well as logged, so later target queries agree with it.
            // Storing 0 makes selectGetTarget fall back to the automatic target.
            Self(u)->manualTarget = agent;
            Self(u)->Line("SelectSetTarget", agent);
        };
        m_services.selectGetManualTarget = [](void* u) { return Self(u)->manualTarget; };
        m_services.selectGetTarget = [](void* u) {
            return Self(u)->manualTarget ? Self(u)->manualTarget : Self(u)->autoTarget;
        };
        m_services.selectGetAutoTarget = [](void* u) { return Self(u)->autoTarget; };
        m_services.selectAutoTargetHasPriority = [](void* u) { return Self(u)->autoTargetFirst; };
        // An unknown agent gives 0, which differs from the default type of a known one.
        m_services.agentGetType = [](void* u, uint32_t agent) {
            const auto found = Self(u)->agents.find(agent);
            return found != Self(u)->agents.end() ? found->second.type : 0u;
        };
        m_services.charGetStat = [](void* u, uint32_t agent, uint32_t stat, AvStat* out) {
            const Character* character = Self(u)->FindCharacter(agent);
            // On failure the output is left untouched, so a caller must look at the result first.
            if (!character)
                return false;
            *out = stat == AV_CHAR_STAT_ENERGY ? character->energy : character->health;
            return true;
        };
        // This and the other character queries with a plain result give 0 or false for a character
        // that is not found.
        m_services.charGetNameColor = [](void* u, uint32_t agent) {
            const Character* character = Self(u)->FindCharacter(agent);
            return character ? character->nameColor : 0u;
        };
        m_services.charGetTeamColor = [](void* u, uint32_t agent) {
            const Character* character = Self(u)->FindCharacter(agent);
            return character ? character->teamColor : 0u;
        };
        m_services.charGetDataFlag4 = [](void* u, uint32_t agent) {
            const Character* character = Self(u)->FindCharacter(agent);
            return character && character->dataFlag4;
        };
        m_services.charGetAllegiance = [](void* u, uint32_t agent) {
            const Character* character = Self(u)->FindCharacter(agent);
            return character ? character->allegiance : 0u;
        };
        m_services.compositeGetPlayerSummaryWord = [](void* u) {
            return Self(u)->playerSummaryWord;
        };
        // The sound is logged as the number that CSndCallLog gives for it, since the handle itself
        // is no readable value.
        m_services.agentAttachSound = [](void* u, uint32_t agent, HSound sound) {
            Self(u)->Log("AttachSound", {agent, CSndCallLog::Number(sound)});
        };
        m_services.agentReleaseSound = [](void* u, HSound sound) {
            Self(u)->Log("ReleaseSound", {CSndCallLog::Number(sound)});
        };
        m_services.agentRefresh = [](void* u, uint32_t agent) { Self(u)->Log("Refresh", {agent}); };
        m_services.agentRefreshAll = [](void* u) { Self(u)->Log("RefreshAll", {}); };
        m_services.cinematicBegin = [](void* u) { Self(u)->Log("CinematicBegin", {}); };
        m_services.cinematicEnd = [](void* u) { Self(u)->Log("CinematicEnd", {}); };
        m_services.musicPlayTheme = [](void* u, uint32_t theme) {
            Self(u)->Log("MusicTheme", {theme});
        };
        m_services.cineAnimate = [](void* u, uint32_t agent, uint32_t animation, bool loop,
                                    uint32_t offset) {
            Self(u)->Log("CineAnimate", {agent, animation, loop ? 1u : 0u, offset});
        };
        m_services.cineEndLoop = [](void* u, uint32_t agent) {
            Self(u)->Log("CineEndLoop", {agent});
        };
        // Goes through Line because Log takes whole numbers only and the opacity is a fraction.
        m_services.cineFade = [](void* u, uint32_t agent, float opacity, uint32_t ms) {
            Self(u)->Line("CineFade", agent, opacity, ms);
        };
        m_services.cinePlaySequence = [](void* u, uint32_t agent, uint32_t sequence, bool loop) {
            Self(u)->Log("CinePlaySequence", {agent, sequence, loop ? 1u : 0u});
        };
        m_services.cineSequenceValue = [](void* u, uint32_t agent, uint32_t sequence,
                                          float fraction) {
            Self(u)->Line("CineSequenceValue", agent, sequence, fraction);
        };
        m_services.cineStopSequence = [](void* u, uint32_t agent, uint32_t sequence) {
            Self(u)->Log("CineStopSequence", {agent, sequence});
        };
        m_services.cineWeapons = [](void* u, uint32_t agent, bool hide) {
            Self(u)->Log("CineWeapons", {agent, hide ? 1u : 0u});
        };
        m_services.gadgetCreate = [](void* u, uint32_t agent, uint32_t kind) {
            Self(u)->Log("GadgetCreate", {agent, kind});
        };
        m_services.gadgetDestroy = [](void* u, uint32_t agent) {
            Self(u)->Log("GadgetDestroy", {agent});
        };
        m_services.gadgetLaunch = [](void* u, uint32_t agent) {
            Self(u)->Log("GadgetLaunch", {agent});
        };
        m_services.gadgetSetBit5 = [](void* u, uint32_t agent, bool on) {
            Self(u)->Log("GadgetSetBit5", {agent, on ? 1u : 0u});
        };
        // The state is logged in hex and dropped when it is 0: state 3 gives "GadgetSetOff 5 0x3",
        // state 0 just "GadgetSetOff 5".
        m_services.gadgetSetOff = [](void* u, uint32_t agent, uint32_t state) {
            Self(u)->Log("GadgetSetOff", {agent}, state);
        };
        m_services.gadgetSetOn = [](void* u, uint32_t agent, uint32_t state) {
            Self(u)->Log("GadgetSetOn", {agent}, state);
        };
        m_services.gadgetSetTeam = [](void* u, uint32_t agent, uint32_t teamToken) {
            Self(u)->Log("GadgetSetTeam", {agent, teamToken});
        };
        m_services.gadgetSetValue = [](void* u, uint32_t agent, uint32_t value) {
            Self(u)->Log("GadgetSetValue", {agent, value});
        };
        m_services.agentGetHeight = [](void* u, uint32_t agent) {
            const auto found = Self(u)->agents.find(agent);
            return found != Self(u)->agents.end() ? found->second.height : 0.0f;
        };
        m_services.agentGetPosition = [](void* u, uint32_t agent, AvVec3* position) {
            const auto found = Self(u)->agents.find(agent);
            // An unknown agent returns false and leaves the caller's position as it was.
            if (found == Self(u)->agents.end())
                return false;
            *position = found->second.position;
            return true;
        };
        m_services.validate = [](void* u, uint32_t agent) {
            return Self(u)->agents.count(agent) != 0;
        };
        m_services.charGetPlayerId = [](void* u, uint32_t agent) {
            const auto found = Self(u)->characters.find(agent);
            return found != Self(u)->characters.end() ? found->second.playerId : 0u;
        };
        m_services.charGetFlags = [](void* u, uint32_t agent) {
            const auto found = Self(u)->characters.find(agent);
            return found != Self(u)->characters.end() ? found->second.flags : 0u;
        };
        m_services.charIsTall = [](void* u, uint32_t agent) {
            const Character* character = Self(u)->FindCharacter(agent);
            return character && character->tall;
        };
        m_services.agentGetFacing = [](void* u, uint32_t agent, AvVec2* facing) {
            const auto found = Self(u)->agents.find(agent);
            if (found == Self(u)->agents.end())
                return false;
            *facing = found->second.facing;
            return true;
        };
        m_services.agentGetStatus = [](void* u, uint32_t agent) {
            const auto found = Self(u)->agents.find(agent);
            return found != Self(u)->agents.end() ? found->second.status : 0u;
        };
        m_services.agentGetTeamToken = [](void* u, uint32_t agent) {
            const auto found = Self(u)->agents.find(agent);
            return found != Self(u)->agents.end() ? found->second.team : 0u;
        };
        m_services.getPickedAgent = [](void* u) { return Self(u)->pickedAgent; };
        // The list widens the alpha byte to 32 bits, so 128 is printed as a number and not as a
        // character.
        m_services.agentSetAlpha = [](void* u, uint32_t agent, uint8_t alpha) {
            Self(u)->Log("AgentSetAlpha", {agent, alpha});
        };
        // Adds to the caller's array without clearing it. A mask of 0 matches no agent.
        m_services.enumAgents = [](void* u, uint32_t mask, TArray<uint32_t>* ids) {
            for (const auto& [id, agent] : Self(u)->agents)
                if (agent.filter & mask)
                    ids->Add(id);
        };
        m_services.enumAgentsInRect = [](void* u, const float rect[4], uint32_t mask,
                                         TArray<uint32_t>* ids) {
            // The rectangle is read as least x, least y, greatest x, greatest y, with its edges
            // included: for 0, 0, 10, 10 an agent at (10, 3) is listed and one at (10.5, 3) is
            // not.
            for (const auto& [id, agent] : Self(u)->agents)
                if ((agent.filter & mask) && agent.position.x >= rect[0] &&
                    agent.position.x <= rect[2] && agent.position.y >= rect[1] &&
                    agent.position.y <= rect[3])
                    ids->Add(id);
        };
        // Unlike the manifest query for single composites below, this one also leaves a line in
        // the log.
        m_services.compositeAddAllManifest = [](void* u, TArray<uint32_t>* files) {
            Self(u)->Log("CompositeAddAllManifest", {});
            for (uint32_t file : Self(u)->allCompositeFiles)
                files->Add(file);
        };
        m_services.compositeGetManifest = [](void* u, uint32_t count, const uint32_t* composites,
                                             TArray<uint32_t>* files) {
            // Ids without an entry are skipped silently, and an id given twice adds its files
            // twice.
            for (uint32_t n = 0; n < count; ++n) {
                const auto found = Self(u)->compositeFiles.find(composites[n]);
                if (found != Self(u)->compositeFiles.end())
                    for (uint32_t file : found->second)
                        files->Add(file);
            }
        };
        // The texture is not logged; the line holds the flags, the seven emblem values and the
        // color id, all in decimal.
        m_services.compositeDrawEmblem = [](void* u, HGrTexture, uint32_t flags,
                                            const uint32_t emblem[7], uint32_t colorId) {
            Self(u)->Log("DrawEmblem", {flags, emblem[0], emblem[1], emblem[2], emblem[3],
                                        emblem[4], emblem[5], emblem[6], colorId});
        };
        // Registered last, once every entry above has been assigned.
        AvSetServices(&m_services);
    }
    ~CAvCallLog() {
        // Unregisters the table before the object goes away. It sets null rather than an earlier
        // table, so one log nested inside another would not bring the outer one back.
        AvSetServices(nullptr);
    }
    CAvCallLog(const CAvCallLog&) = delete;
    CAvCallLog& operator=(const CAvCallLog&) = delete;

    // The calls since the last take.
    std::vector<std::string> Take() {
        // Hands the lines over and leaves an empty list, so the next take starts afresh.
        return std::exchange(m_calls, {});
    }
    // Turning deferral off does not run what is already waiting; that still needs RunIdle.
    void SetDeferIdle(bool defer) {
        m_deferIdle = defer;
    }
    void SetOptionBit(bool on) {
        m_optionBit = on;
    }
    // Runs the deferred idle procedures in order; returns how many ran.
    size_t RunIdle() {
        // The list is moved out first, so a procedure may ask for another idle call while this
        // loop runs. With two waiting and the first deferring a third, this returns 2 and the
        // third waits for the next RunIdle.
        std::vector<std::pair<AvIdleProc, void*>> idle = std::exchange(m_idle, {});
        for (const auto& [proc, param] : idle)
            proc(param);
        return idle.size();
    }

    // What AvSelectGetManualTarget answers (AvSelectSetTarget sets it too),
    // and AvSelectGetAutoTarget; AvSelectGetTarget answers the manual
    // target, else the automatic one.
    uint32_t manualTarget = 0;
    uint32_t autoTarget = 0;
    bool autoTargetFirst = false;  // AvSelectAutoTargetHasPriority
    // What AvCompositeGetPlayerSummaryWord answers.
    uint32_t playerSummaryWord = 0;
    // The live agent views (AvValidate, AvAgentGetHeight, AvAgentGetPosition,
    // AvAgentGetFacing, AvAgentGetStatus, AvAgentGetTeamToken; the
    // enumerations list those whose filter bits meet the mask, by id).
    struct Agent {
        AvVec3 position;
        // Has no default of its own: an entry made by agents[5] starts at 0, but a plain local
        // Agent has to set it.
        float height;
        AvVec2 facing{1.0f, 0.0f};
        uint32_t status = 0;
        uint32_t team = 0;
        // With the default of 0 an agent meets no mask, so a test must set this before the
        // enumerations list it.
        uint32_t filter = 0;
        uint32_t type = 0xdb;  // AvAgentGetType: a character unless set
    };
    // What AvGetPickedAgent answers.
    uint32_t pickedAgent = 0;
    // The map is ordered, so enumerations give ascending ids whatever the order of insertion.
    std::map<uint32_t, Agent> agents;
    // The character views (AvCharGetPlayerId, AvCharGetFlags and the rest
    // of the character queries; a character answers only while it also has
    // an agent view in `agents`, except for the first two).
    struct Character {
        // The player id and the flags have no defaults and come first, so a character can be
        // written as just those two values.
        uint32_t playerId;
        uint32_t flags;
        uint32_t allegiance = 0;
        AvStat energy{1, 0, 0, 1, 0};
        AvStat health{1, 0, 0, 1, 0};
        uint32_t nameColor = 0;
        uint32_t teamColor = 0;
        bool dataFlag4 = false;
        bool tall = false;  // AvCharIsTall
    };
    std::map<uint32_t, Character> characters;
    // The files CompositeAddAllManifest appends, and CompositeGetManifest's
    // per composite id.
    std::vector<uint32_t> allCompositeFiles;
    // The files are added in the order of each list, composite by composite.
    std::map<uint32_t, std::vector<uint32_t>> compositeFiles;

private:
    // Needs an entry in both maps, so removing the agent view hides the character without erasing
    // it. The pointer leads into the map and holds as long as that entry does.
    const Character* FindCharacter(uint32_t agent) const {
        const auto found = characters.find(agent);
        return found != characters.end() && agents.count(agent) ? &found->second : nullptr;
    }
    // The cast is valid because the constructor stores a pointer of exactly this type.
    static CAvCallLog* Self(void* user) {
        return static_cast<CAvCallLog*>(user);
    }
    static std::string Op(uint32_t op) {
        // The low byte is the operation and the bits above it the variant: 6678 is 26 * 256 + 22
        // and prints as "22/26", while plain 22 prints as "22".
        return op >> 8 ? std::to_string(op & 0xff) + "/" + std::to_string(op >> 8)
                       : std::to_string(op);
    }
    // An archive path as "#<file id>".
    static std::string FileOf(const char16_t* path) {
        // The call needs somewhere to put the stream, but the log leaves it out, so paths that
        // differ in the stream alone look the same.
        uint8_t stream = 0;
        return "#" + std::to_string(ExtractArchiveFileId(path, &stream));
    }
    // Takes any mix of types that can be streamed and writes them in argument order, each after a
    // space. A byte would print as a character, so callers widen it first.
    template <class... T>
    void Line(const char* name, const T&... values) {
        std::ostringstream line;
        line << name;
        ((line << " " << values), ...);
        m_calls.push_back(line.str());
    }
    // Values in decimal, then an optional class id or flags word in hex.
    void Log(const char* name, std::initializer_list<uint32_t> values, uint32_t hex = 0) {
        std::ostringstream line;
        line << name;
        for (uint32_t v : values)
            line << " " << v;
        // Zero doubles as "not given", so a real value of 0 does not show in the line. The switch
        // to hex comes after the decimal values and ends with this local stream.
        if (hex)
            line << " 0x" << std::hex << hex;
        m_calls.push_back(line.str());
    }

    // The braces empty every entry before the constructor body starts to fill the table.
    AvServices m_services{};
    std::vector<std::string> m_calls;
    // Procedures with their parameters, oldest first, filled only while deferral is on.
    std::vector<std::pair<AvIdleProc, void*>> m_idle;
    bool m_deferIdle = false;
    bool m_optionBit = false;
};
