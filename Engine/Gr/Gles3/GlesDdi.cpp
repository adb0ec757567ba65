// The GLES back end's entry: the context table, the thread latch and the
// command switch.
#include "Engine/Gr/Gles3/GlesDdi.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gles3/GlesBuffer.h"
#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesDraw.h"
#include "Engine/Gr/Gles3/GlesMaterial.h"
#include "Engine/Gr/Gles3/GlesTexture.h"

namespace {

// Each command buffer enters through GlesDdiExecute, which makes sure a table slot exists for the
// context index, enters the thread latch's scope and hands the records one by one to Execute.
// Execute looks the device up afresh for each record and passes the work to the device, draw,
// buffer, texture or material parts. The table owns the GlContext objects: DdiCreate allocates one
// into its slot and DdiDestroy deletes it. Table and latch are tied together, since trimming the
// table to nothing also forgets the latched thread. The services table is a single copy shared by
// every device.
constexpr unsigned TABLE_GROWTH = 64;
// Context indices are the core's device ids; one far beyond any device
// count is a fault of the caller, refused before it sizes the table.
constexpr uint32_t MAX_CONTEXTS = 4096;

TArray<GlContext*> s_contexts{TABLE_GROWTH};
CDdiThreadLatch s_latch;
// A copy by value, so the table a create command points to is not needed once the command is done.
// A later create replaces it for the devices that already exist, too.
DdiCallbacks s_callbacks;

// Makes index a valid slot and does nothing when it already is one. With one entry and index 3 it
// appends nulls for slots 1, 2 and 3.
void GrowTable(uint32_t index) {
    for (unsigned i = s_contexts.Count(); i <= index; ++i)
        s_contexts.Add(nullptr);
}

// Only the tail can go, because a device's position is its id: {A, null, B, null} shrinks to three
// entries and keeps the hole at 1. An empty table releases the latch, so the next buffer may come
// from another thread.
void DropTrailingNulls() {
    unsigned count = s_contexts.Count();
    while (count && !s_contexts[count - 1])
        --count;
    s_contexts.SetCount(count);
    if (!count)
        s_latch.Forget();
}

}  // namespace

// Null stands for both an index past the table's end and a slot without a device, so callers need
// a single test.
GlContext* GlesDdiGetContext(uint32_t contextIndex) {
    return contextIndex < s_contexts.Count() ? s_contexts[contextIndex] : nullptr;
}

namespace {

uint32_t NotImplemented(uint32_t type) {
    LOG_THROTTLED(LOG_ERROR, "GLES DDI command not implemented: %u", type);
    return DDI_RESULT_FAILED;
}

uint32_t Enumerate(const DdiCmdEnumerate* cmd) {
    uint32_t result = DDI_RESULT_NO_CONTEXT;
    // Without a bound entry-point table there is nothing to drive, so adapter 0 is then reported
    // as missing. Each output address is optional and is filled only when given.
    if (cmd->adapter == 0 && GrGlApiIsBound()) {
        if (uint32_t* flags = DdiAddrGet<uint32_t>(cmd->flags))
            *flags = GLES_CAPS;
        auto* name = DdiAddrGet<char16_t>(cmd->name);
        if (name && cmd->nameChars)
            StrCopy(name, u"OpenGL ES 3 over EGL", cmd->nameChars);
        if (auto* record = DdiAddrGet<const void*>(cmd->record))
            *record = nullptr;
        result = DDI_RESULT_OK;
    }
    // A probe from any thread leaves no latch behind.
    DropTrailingNulls();
    return result;
}

// Order matters here: the services table, the device id and the slot are all set before
// GlesDevCreate runs, because it calls the services with that id.
uint32_t DdiCreate(uint32_t index, const DdiCmdCreate* cmd) {
    if (index < s_contexts.Count() && s_contexts[index]) {
        LogMsg(LOG_ERROR, "GLES: context %u already holds a device", index);
        return DDI_RESULT_NO_CONTEXT;
    }
    const auto* callbacks = DdiAddrGet<const DdiCallbacks>(cmd->callbacks);
    if (!callbacks) {
        LogMsg(LOG_ERROR, "GLES: device creation without the services table");
        return DDI_RESULT_NO_CONTEXT;
    }
    s_callbacks = *callbacks;
    // GlesDdiExecute has already grown the table, but an enumeration earlier in the same buffer
    // may have trimmed it again.
    GrowTable(index);
    auto* context = new GlContext;
    context->devId = index;
    s_contexts[index] = context;
    // A failed creation leaves the context for the destroy command.
    return GlesDevCreate(context, cmd);
}

// Reached from Execute only with a device in the slot, which is why the index is used unchecked.
uint32_t DdiDestroy(uint32_t index) {
    GlContext* context = s_contexts[index];
    uint32_t result = GlesDevDestroy(context);
    // Runs after the surface has been destroyed but before the delete, as the draw record hangs
    // off the context.
    GlesDrawShutdown(context);
    delete context;
    // Cleared before the trim, which would otherwise stop at a pointer to the deleted context.
    s_contexts[index] = nullptr;
    DropTrailingNulls();
    return result;
}

uint32_t Execute(const uint32_t index, const DdiCommand* record, uint32_t extent) {
    // An enumeration earlier in the buffer may have dropped the slot.
    GlContext* context = GlesDdiGetContext(index);
    const uint32_t type = record->type;
    // These commands must work on an empty slot, so they are decided before the test for a device.
    // The second switch may then rely on a context that is not null.
    switch (type) {
        case DDI_CMD_CREATE:
            return DdiCreate(index, reinterpret_cast<const DdiCmdCreate*>(record));
        case DDI_CMD_ENUMERATE:
            return Enumerate(reinterpret_cast<const DdiCmdEnumerate*>(record));
        case DDI_CMD_ENUMERATE_MODE:
            return DDI_RESULT_NOT_AVAILABLE;
        default:
            break;
    }
    if (!context) {
        LOG_THROTTLED(LOG_ERROR, "GLES: command %u for context %u, which holds no device", type,
                      index);
        return DDI_RESULT_NO_CONTEXT;
    }
    switch (type) {
        case DDI_CMD_CLEAR:
            return GlesDevClear(context, reinterpret_cast<const DdiCmdClear*>(record));
        case DDI_CMD_SET_CLIP_PLANES:
            return GlesDrawSetClipPlanes(
                context, reinterpret_cast<const DdiCmdSetClipPlanes*>(record), extent);
        case DDI_CMD_DESTROY_WINDOW:
            return GlesDevDestroyWindow(context);
        case DDI_CMD_SET_CURSOR:
            return GlesDevSetCursor(context, reinterpret_cast<const DdiCmdSetCursor*>(record));
        case DDI_CMD_DESTROY:
            // The context is deleted in this call, so nothing may touch it afterwards. A later
            // record in the same buffer looks the slot up again and is refused.
            return DdiDestroy(index);
        case DDI_CMD_GET_WINDOW:
            return GlesDevGetWindow(context, reinterpret_cast<const DdiCmdGetWindow*>(record));
        case DDI_CMD_SET_FOG:
            return GlesDevSetFog(context, reinterpret_cast<const DdiCmdSetFog*>(record));
        case DDI_CMD_SET_HAZE:
            return GlesDevSetHaze(context, reinterpret_cast<const DdiCmdSetHaze*>(record));
        case DDI_CMD_WINDOW:
            return GlesDevWindowCommand(context, reinterpret_cast<const DdiCmdWindow*>(record));
        case DDI_CMD_RESET:
            return GlesDevReset(context);
        // Accepted without effect, so a buffer that carries them does not fail.
        case DDI_CMD_SET_STATS_DISPLAY:
        case DDI_CMD_PERF_GRAPH:
            return DDI_RESULT_OK;
        case DDI_CMD_END_FRAME:
            return GlesDevPresent(context, reinterpret_cast<const DdiCmdEndFrame*>(record));
        case DDI_CMD_READ_PIXELS:
            return GlesDevReadPixels(context, reinterpret_cast<const DdiCmdReadPixels*>(record));
        case DDI_CMD_VALIDATE:
            return GlesDevValidate(context,
                                   reinterpret_cast<const DdiCmdValidate*>(record)->pending);
        case DDI_CMD_SET_RENDER_TARGET:
            return GlesDevSetRenderTarget(context,
                                          reinterpret_cast<const DdiCmdSetRenderTarget*>(record));
        case DDI_CMD_SET_VIEWPORT:
            return GlesDevSetViewport(context, reinterpret_cast<const DdiCmdSetViewport*>(record));
        case DDI_CMD_DRAW_BATCH:
            if (!context->devSurface) {
                LOG_THROTTLED(LOG_ERROR, "GLES: a draw batch without a surface refused");
                return DDI_RESULT_FAILED;
            }
            return GlesDrawBatch(context, reinterpret_cast<const DdiCmdDrawBatch*>(record), extent);
        case DDI_CMD_SET_TEXTURE_SET:
        case DDI_CMD_DRAW_DYNASET:
        case DDI_CMD_DRAW_GEOSET:
            LogMsg(LOG_ERROR, "GLES: draw command %u outside of a draw batch refused", type);
            return DDI_RESULT_FAILED;
        case DDI_CMD_RELEASE_ID: {
            uint32_t idType = reinterpret_cast<const DdiCmdReleaseId*>(record)->idType;
            // Id types in range but without objects here fall through the chain below and still
            // answer OK; a type out of range is an error.
            if (idType >= DDI_IDS) {
                LogMsg(LOG_ERROR, "GLES: release of id type %u refused", idType);
                return DDI_RESULT_FAILED;
            }
            uint32_t id = reinterpret_cast<const DdiCmdReleaseId*>(record)->id;
            if (idType == DDI_ID_GEOSET)
                GlesBufferReleaseGeoset(context, id);
            else if (idType == DDI_ID_TEXTURE)
                GlesTexRelease(context, id);
            else if (idType == DDI_ID_SHADER)
                GlesMaterialRelease(context, id);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_TEXTURE_REFERENCES:
            return GlesTexReference(context,
                                    reinterpret_cast<const DdiCmdTextureReferences*>(record));
        case DDI_CMD_TEXTURE_UPDATE:
            return GlesTexUpdate(context, reinterpret_cast<const DdiCmdTextureUpdate*>(record));
        case DDI_CMD_VALIDATE_MATERIAL:
            return GlesMaterialValidate(
                context, reinterpret_cast<const DdiCmdValidateMaterial*>(record)->shaderId);
        case DDI_CMD_SET_LIGHT:
            return GlesDrawSetLight(context, reinterpret_cast<const DdiCmdSetLight*>(record));
        default:
            return NotImplemented(type);
    }
}

}  // namespace

const DdiCallbacks& GlesCallbacks() {
    return s_callbacks;
}

void GlesSetCallbacks(const DdiCallbacks& callbacks) {
    s_callbacks = callbacks;
}

uint32_t GlesDdiContextTableSize() {
    return s_contexts.Count();
}

uint32_t GlesDdiExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer) {
    if (contextIndex >= MAX_CONTEXTS) {
        LogMsg(LOG_ERROR, "GLES: context index %u refused", contextIndex);
        return DDI_RESULT_NO_CONTEXT;
    }
    // The slot is made even for a probe or a refused command. Such an empty tail stays until the
    // next enumeration or destruction trims it.
    if (contextIndex >= s_contexts.Count())
        GrowTable(contextIndex);
    CDdiEntryScope scope(s_latch);
    return DdiWalkEach(buffer, bytes, [contextIndex](const DdiCommand* record, uint32_t extent) {
        return Execute(contextIndex, record, extent);
    });
}
