// The cinematic client's context, its messages and entry points. See
// Vh/Cinematic/Cli/CinematicCli.h.
#include "Vh/Cinematic/Cli/CinematicCli.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/MapWorld.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Cinematic/Cli/CinematicCliInt.h"

namespace {

// Turns the cinematic messages into the life of one CCinePlayer per context. Data chunks collect
// in a buffer until an empty one has them parsed into a new script, which then waits for the begin
// message; an empty cinematic starts at once with a blank player. CinematicCliUpdate advances the
// script and, when the player reports its end, tears it down through EndScript, the path that
// replacement, reset and the context's destruction also take. Interface frames hear of starts and
// ends by broadcast.
constexpr uint32_t MSG_SKIP = 254;
constexpr uint32_t MSG_SERVER_VALUES = 255;
constexpr uint32_t MSG_START_TRACK = 256;
constexpr uint32_t MSG_EMPTY = 257;
constexpr uint32_t MSG_CHARACTER = 258;
constexpr uint32_t MSG_BEGIN = 259;
constexpr uint32_t MSG_DATA = 260;
constexpr uint32_t MSG_END_MARKER = 261;

struct CinematicCliContext;
void EndScript(CinematicCliContext* context, bool announce);

struct CinematicCliContext {
    // Owned by the context; null means that no cinematic is loaded. Loaded is not yet playing:
    // CINE_FLAG_PLAYING tells the two apart.
    CCinePlayer* script = nullptr;
    // Chunks come a kilobyte at a time: a large step (below it the array
    // doubles) keeps a long script from copying itself over and over.
    TArray<uint8_t> data{64 * 1024};
    bool dataRefused = false;  // the transfer outgrew CINE_SCRIPT_MAX_BYTES

    ~CinematicCliContext() {
        EndScript(this, false);
    }
};

const TPropModule<PROP_SLOT_CINEMATIC, PropObjectCreate<CinematicCliContext>,
                  PropObjectDestroy<CinematicCliContext>>
    s_propModule;

// Creates the context on first use, so callers need no null check.
CinematicCliContext* Context() {
    auto* context = static_cast<CinematicCliContext*>(PropGet(PROP_SLOT_CINEMATIC));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<CinematicCliContext*>(PropObjectCreate<CinematicCliContext>());
        PropSet(PROP_SLOT_CINEMATIC, context);
    }
    return context;
}

void (*s_pauseProc)(bool paused) = nullptr;
bool s_serverDataLogged = false;

void CliBroadcast(uint32_t n, uintptr_t p1) {
    FrameBroadcastMsg(FRAME_MSG_GAME + n, p1, 0);
}

// The end teardown; the script is gone before anyone hears of the end.
void EndScript(CinematicCliContext* context, bool announce) {
    // The pointer is kept in a local because the context's is cleared before the delete and the
    // broadcast. A frame that asks CinematicCliIsRunning while handling CINE_UI_ENDED thus gets
    // false.
    CCinePlayer* script = context->script;
    if (!script)
        return;
    script->LeaveModes();
    context->script = nullptr;
    delete script;
    if (announce)
        CliBroadcast(CINE_UI_ENDED, 0);
}

// A new cinematic replaces a running one, which ends as if skipped.
void EndRunning(CinematicCliContext* context) {
    if (!context->script)
        return;
    LogMsg(LOG_DEBUG, "Cinematic already running (map #%d)", int32_t(MapGetId()));
    // Skip has to come first, since EndScript deletes the player.
    context->script->Skip();
    EndScript(context, true);
}

// A block with bytes extends the transfer; one with zero bytes closes it and builds the script.
// The new script does not play until MSG_BEGIN.
void RecvData(CinematicCliContext* context, uint32_t bytes, const void* block) {
    if (bytes) {
        if (context->dataRefused)
            return;
        // The sum is made in 64 bits, so a huge byte count cannot wrap round and pass the test. A
        // script of exactly CINE_SCRIPT_MAX_BYTES is still accepted.
        if (context->data.Count() + uint64_t(bytes) > CINE_SCRIPT_MAX_BYTES) {
            LogMsg(LOG_ERROR, "Cinematic script outgrew %u bytes; the transfer is dropped",
                   CINE_SCRIPT_MAX_BYTES);
            // Later chunks are ignored while this is set. The closing block clears it, so the next
            // transfer starts afresh.
            context->dataRefused = true;
            context->data.Trim(0);
            return;
        }
        context->data.Append(static_cast<const uint8_t*>(block), bytes);
        return;
    }
    // Runs before the refusal is looked at, so a running cinematic ends even when the transfer
    // meant to replace it was dropped.
    EndRunning(context);
    if (context->dataRefused) {
        context->dataRefused = false;
        return;
    }
    auto* script = new CCinePlayer();
    CineParseScript(context->data.Ptr(), context->data.Count(), &script->data);
    context->script = script;
    context->data.Trim(0);
}

void RecvEmpty(CinematicCliContext* context, uint32_t flag) {
    EndRunning(context);
    context->script = new CCinePlayer();
    context->data.Trim(0);
    context->dataRefused = false;
    context->script->BeginPlayback();
    CliBroadcast(CINE_UI_STARTED, 0);
    if (flag)
        CliBroadcast(CINE_UI_EMPTY_FLAG, 0);
}

// The argument list a stub forwards: `count` values, or pointers where
// `pointers` has the argument's bit.
bool ArgsFit(uint32_t msgId, const CharMsgArg* args, unsigned count, unsigned want,
             uint32_t pointers) {
    // With a wrong count the loop never runs, so no argument is read. In `pointers`, bit i stands
    // for argument i: 0x4 with three arguments means two values, then a pointer.
    bool fit = count == want;
    for (unsigned i = 0; fit && i < count; ++i)
        fit = args[i].kind == ((pointers >> i) & 1 ? CharMsgArg::PTR : CharMsgArg::U32);
    if (!fit)
        LogMsg(LOG_ERROR, "Cinematic message %u with an unexpected argument list dropped", msgId);
    return fit;
}

bool NeedsScript(const CinematicCliContext* context, uint32_t msgId) {
    if (context->script)
        return true;
    LogMsg(LOG_ERROR, "Cinematic message %u without a script dropped", msgId);
    return false;
}

void CineAgentNotify(const AgentNotifyInfo*) {}

// Agents of the cinematic actors' definition carry nothing of their own.
void CineAgentFactory(uint32_t, uint32_t, uint32_t serverData, AgentNotifyProc* proc,
                      void** userData, float*, uint32_t*) {
    if (serverData && !s_serverDataLogged) {
        LogMsg(LOG_ERROR, "Cinematic actor agent came with server data %u; ignored", serverData);
        s_serverDataLogged = true;
    }
    *proc = &CineAgentNotify;
    *userData = nullptr;
}

}  // namespace

void CineSetDownloadsPaused(bool paused) {
    if (s_pauseProc)
        s_pauseProc(paused);
}

// Looks the script up anew, so a sound that finishes after the cinematic has ended does nothing.
void CineSoundCallback(uint32_t, void*) {
    if (CCinePlayer* script = Context()->script)
        script->NextLineCallback();
}

void CinematicCliSetDownloadPauseProc(void (*proc)(bool paused)) {
    s_pauseProc = proc;
}

void CinematicCliInstall() {
    AgentDefine(CINE_AGENT_DEF, &CineAgentFactory);
    CharMsgSetClient(CHAR_MSG_CLIENT_CINEMATIC, &CinematicCliRecv, nullptr);
}

void CinematicCliUninstall() {
    CharMsgSetClient(CHAR_MSG_CLIENT_CINEMATIC, nullptr, nullptr);
}

void CinematicCliRecv(void*, uint32_t msgId, const CharMsgArg* args, unsigned count) {
    CinematicCliContext* context = Context();
    switch (msgId) {
        case MSG_SKIP:
            // A skip may cross the natural end of the cinematic: then there
            // is nothing left to skip.
            if (ArgsFit(msgId, args, count, 0, 0) && context->script)
                context->script->Skip();
            return;
        case MSG_SERVER_VALUES:
            if (ArgsFit(msgId, args, count, 2, 0) && context->script &&
                (context->script->flags & CINE_FLAG_PLAYING)) {
                // The broadcast carries the address of this local, so a receiver must copy the
                // values if it wants to keep them.
                const CineUiServerValues values = {args[0].u, args[1].u};
                CliBroadcast(CINE_UI_SERVER_VALUES, reinterpret_cast<uintptr_t>(&values));
            }
            return;
        case MSG_START_TRACK:
            if (ArgsFit(msgId, args, count, 1, 0) && NeedsScript(context, msgId))
                context->script->StartTrack(args[0].u);
            return;
        case MSG_EMPTY:
            if (ArgsFit(msgId, args, count, 1, 0))
                RecvEmpty(context, args[0].u);
            return;
        case MSG_CHARACTER:
            // Only the low 16 bits of the second value are used, and the text length is passed in
            // characters: 10 bytes give 5.
            if (ArgsFit(msgId, args, count, 3, 0x4) && NeedsScript(context, msgId))
                context->script->DefineCharacter(args[0].u, args[1].u & 0xffff,
                                                 static_cast<const char16_t*>(args[2].p),
                                                 args[2].bytes / sizeof(char16_t));
            return;
        case MSG_BEGIN:
            if (!ArgsFit(msgId, args, count, 0, 0) || !NeedsScript(context, msgId))
                return;
            if (context->script->flags & CINE_FLAG_PLAYING) {
                LogMsg(LOG_ERROR, "Cinematic playback began twice; dropped");
                return;
            }
            context->script->BeginPlayback();
            // The 1 marks a scripted start; RecvEmpty sends 0.
            CliBroadcast(CINE_UI_STARTED, 1);
            return;
        case MSG_DATA:
            if (ArgsFit(msgId, args, count, 2, 0x2)) {
                // The smaller of the stated and the actual size counts: 1000 stated with 600
                // present appends 600. A null block counts as zero bytes and so closes the
                // transfer.
                const uint32_t bytes = args[0].u < args[1].bytes ? args[0].u : args[1].bytes;
                RecvData(context, args[1].p ? bytes : 0, args[1].p);
            }
            return;
        case MSG_END_MARKER:
            // Only sets a flag; the teardown is left to CinematicCliUpdate.
            if (ArgsFit(msgId, args, count, 0, 0) && NeedsScript(context, msgId))
                context->script->flags |= CINE_FLAG_END_REQUESTED;
            return;
        default:
            LogMsg(LOG_ERROR, "Cinematic message %u is not one of the cinematic client's; dropped",
                   msgId);
            return;
    }
}

bool CinematicCliIsRunning() {
    return Context()->script != nullptr;
}

// Sends a request and leaves the local script alone. The skip itself happens when MSG_SKIP
// arrives.
void CinematicCliRequestSkip() {
    if (!Context()->script)
        return;
    const CharMsgUp99 record = {CINE_MSG_SKIP_REQUEST};
    CharMsgSendRecord(&record, sizeof(record));
}

void CinematicCliUpdate(float seconds, CinematicCamera* camera) {
    CinematicCliContext* context = Context();
    if (!context->script)
        return;
    // EndScript deletes the script, so it must not be touched after this.
    if (context->script->Update(seconds, camera))
        EndScript(context, true);
}

// Ends without a broadcast and also discards a half-received transfer, whose bytes would otherwise
// lead the next script.
void CinematicCliReset() {
    CinematicCliContext* context = Context();
    EndScript(context, false);
    context->data.Trim(0);
    context->dataRefused = false;
}

void CinematicCliGetQueueCounts(uint32_t counts[4]) {
    if (const CCinePlayer* script = Context()->script) {
        script->GetQueueCounts(counts);
        return;
    }
    for (int i = 0; i < 4; ++i)
        counts[i] = 0;
}
