// Command execution of the Direct3D 9 back end: the context table, the one
// thread that may enter, and the dispatch of the command types.
//
// Invariants:
// - Only the latched thread enters; the latch is released when a
//   DDI_CMD_DESTROY or DDI_CMD_ENUMERATE leaves the context table empty, so
//   a device-choice probe leaves no thread bound.
// - The table grows on entry to the DDI id + 1 (with null holes) and shrinks
//   only by dropping null entries from its end after those two commands.
// - A context exists from DDI_CMD_CREATE to DDI_CMD_DESTROY; while it holds
//   a reference on the runtime binding, `holdsBinding` says so.
#include "Engine/Gr/Dx9/Dx9Ddi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9Geometry.h"
#include "Engine/Gr/Dx9/Dx9PerfOverlay.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Engine/Gr/Dx9/Dx9TextureBind.h"

#include <vector>

namespace {

// Runs the commands of one device id at a time and passes each to the part of the back end that
// carries it out. Dx9DdiExecute checks the id, enters through the thread latch, makes room in the
// table and gives Record to DdiWalk; Record looks the context up and calls Dx9DdiCommand, which
// dispatches on the record's type. The table, the latch and the callback copy are shared by all
// devices. Commands of one buffer can create or delete the very context they address, so a context
// pointer must not be kept from one record to the next.
std::vector<DxContext*> s_contexts;
CDdiThreadLatch s_latch;
// One copy for all contexts: each accepted DDI_CMD_CREATE overwrites it, so the services of the
// latest created device are in force for the others as well.
DdiCallbacks s_callbacks;

// Passed through the walk as an untyped pointer. It holds the id and not the context, because the
// context behind the id can change between two records.
struct WalkState {
    uint32_t contextIndex;
};

// Only the end of the table may shrink, since an entry's position is its device id. With contexts
// at 0 and 2, destroying 2 leaves one entry, while destroying 0 leaves three, the first of them
// null. The latch is released only when nothing is left.
void TrimTable() {
    while (!s_contexts.empty() && !s_contexts.back())
        s_contexts.pop_back();
    if (s_contexts.empty())
        s_latch.Forget();
}

// Looks the context up again for each record, so a command after a create in the same buffer sees
// the new context, and one after a destroy sees null.
uint32_t Record(void* param, const DdiCommand* record, uint32_t extent) {
    uint32_t index = static_cast<WalkState*>(param)->contextIndex;
    // A destroy or enumeration earlier in the buffer may have trimmed the
    // table below this id.
    return Dx9DdiCommand(index, Dx9DdiContext(index), record, extent);
}

}  // namespace

// Returns DDI_RESULT_FAILED for an id out of range, otherwise the result of the walk.
uint32_t Dx9DdiExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer) {
    // Comes before the latch and the table are touched, so a refused id neither binds the thread
    // nor grows the table. It also keeps contextIndex + 1 below from wrapping to 0.
    if (contextIndex >= DX9_MAX_CONTEXTS) {
        LogMsg(LOG_ERROR, "Direct3D9: device id %u refused", contextIndex);
        return DDI_RESULT_FAILED;
    }
    // Lives until the function returns, so the table change and the whole walk lie within one
    // entry.
    CDdiEntryScope scope(s_latch);
    // Growing to id 2 from an empty table gives three null entries. They stand for devices not
    // created yet, and TrimTable removes them again if none is.
    if (s_contexts.size() < contextIndex + 1)
        s_contexts.resize(contextIndex + 1, nullptr);
    // On the stack, which is enough because it is used only during the walk below.
    WalkState state = {contextIndex};
    return DdiWalk(buffer, bytes, Record, &state);
}

// Works in two stages. The first switch takes the commands that must work without a context; after
// it, an unknown type fails and a missing context is reported, so the handlers in the second
// switch can rely on a non-null context.
uint32_t Dx9DdiCommand(uint32_t contextIndex, DxContext* context, const DdiCommand* record,
                       uint32_t extent) {
    switch (record->type) {
        case DDI_CMD_CREATE: {
            auto* cmd = reinterpret_cast<const DdiCmdCreate*>(record);
            const auto* table = DdiAddrGet<const DdiCallbacks>(cmd->callbacks);
            // A second create for the same id is refused, as it would overwrite the only table
            // entry that leads to the existing context.
            if (!table || context) {
                LogMsg(LOG_ERROR, "Direct3D9: device %u: create refused (%s)", contextIndex,
                       context ? "exists" : "no services");
                return DDI_RESULT_FAILED;
            }
            s_callbacks = *table;
            // A destroy earlier in the buffer may have trimmed the entry that Dx9DdiExecute made:
            // destroy and then create for id 0 arrives here with an empty table, and the store
            // below would be out of range.
            if (s_contexts.size() < contextIndex + 1)
                s_contexts.resize(contextIndex + 1, nullptr);
            s_latch.Check();  // binds again after a trim earlier in the buffer
            context = new DxContext;
            // Entered in the table before the device is created, so a lookup by id during creation
            // finds it. After a failed creation it remains there until DDI_CMD_DESTROY, and a new
            // create is refused until then.
            s_contexts[contextIndex] = context;
            context->deviceId = contextIndex;
            return Dx9DeviceCreate(context, cmd->adapter);  // the context stays on failure
        }
        case DDI_CMD_DESTROY:
            if (context) {
                // The device goes first, while the context and its table entry are still valid;
                // the entry is cleared before TrimTable looks for nulls.
                Dx9DeviceDestroy(context);
                delete context;
                s_contexts[contextIndex] = nullptr;
            }
            // Also runs when there was no context, which removes the null entry added on entry and
            // lets go of the thread if the table is empty. Destroying a missing device thus
            // succeeds.
            TrimTable();
            return DDI_RESULT_OK;
        case DDI_CMD_ENUMERATE: {
            // The result is kept because the table has to be trimmed whether the enumeration
            // succeeded or not.
            uint32_t result = Dx9AdapterEnumerate(reinterpret_cast<const DdiCmdEnumerate*>(record));
            TrimTable();
            return result;
        }
        case DDI_CMD_ENUMERATE_MODE:
            return Dx9AdapterEnumerateMode(reinterpret_cast<const DdiCmdEnumerateMode*>(record));
        case DDI_CMD_UNUSED_19:
        case DDI_CMD_UNUSED_31:
        case DDI_CMD_SET_SHADER:  // only inside a batch
            return DDI_RESULT_FAILED;
        case DDI_CMD_SET_TEXTURE_SET:
        case DDI_CMD_DRAW_DYNASET:
        case DDI_CMD_DRAW_GEOSET:
            FATAL("Encountered draw command outside of draw batch");
        default:
            break;
    }
    // Tested before the context, so an unknown type fails the same way with or without a device. A
    // known type that has no handler gives DDI_RESULT_NO_CONTEXT or, with a context,
    // DDI_RESULT_NOT_SUPPORTED.
    if (record->type >= DDI_CMDS)
        return DDI_RESULT_FAILED;
    if (!context)
        return DDI_RESULT_NO_CONTEXT;
    switch (record->type) {
        case DDI_CMD_CLEAR:
            return Dx9FrameClear(context, reinterpret_cast<const DdiCmdClear*>(record));
        case DDI_CMD_SET_CLIP_PLANES:
            return Dx9FrameSetClipPlanes(
                context, reinterpret_cast<const DdiCmdSetClipPlanes*>(record), extent);
        case DDI_CMD_DESTROY_WINDOW:
            return Dx9DeviceDestroyWindow(context);
        case DDI_CMD_COPY_BACK_BUFFER:
            return Dx9FrameCopyBackBuffer(context,
                                          reinterpret_cast<const DdiCmdCopyBackBuffer*>(record));
        case DDI_CMD_SET_CURSOR:
            return Dx9FrameSetCursor(context, reinterpret_cast<const DdiCmdSetCursor*>(record));
        case DDI_CMD_DISABLE_CAPS:
            return Dx9DeviceDisableCaps(context,
                                        reinterpret_cast<const DdiCmdDisableCaps*>(record)->mask);
        case DDI_CMD_GET_DESCRIPTION:
            return Dx9FrameGetDescription(context,
                                          reinterpret_cast<const DdiCmdGetDescription*>(record));
        case DDI_CMD_GET_WINDOW:
            return Dx9FrameGetWindow(context, reinterpret_cast<const DdiCmdGetWindow*>(record));
        case DDI_CMD_SET_FOG:
            return Dx9FrameSetFog(context, reinterpret_cast<const DdiCmdSetFog*>(record));
        case DDI_CMD_SET_HAZE:
            return Dx9FrameSetHaze(context, reinterpret_cast<const DdiCmdSetHaze*>(record));
        case DDI_CMD_WINDOW:
            return Dx9FrameWindow(context, reinterpret_cast<const DdiCmdWindow*>(record));
        case DDI_CMD_RESET:
            return Dx9DeviceReset(context);
        case DDI_CMD_END_FRAME:
            return Dx9FramePresent(context, reinterpret_cast<const DdiCmdEndFrame*>(record));
        case DDI_CMD_READ_PIXELS:
            return Dx9FrameReadPixels(context, reinterpret_cast<const DdiCmdReadPixels*>(record));
        case DDI_CMD_VALIDATE:
            // The handler answers with a truth value, so it is turned into a result code here;
            // returned as it is, success would read as an error.
            return Dx9DeviceValidate(context,
                                     reinterpret_cast<const DdiCmdValidate*>(record)->pending)
                       ? DDI_RESULT_OK
                       : 1;
        case DDI_CMD_SET_RENDER_TARGET:
            return Dx9FrameSetRenderTarget(context,
                                           reinterpret_cast<const DdiCmdSetRenderTarget*>(record));
        case DDI_CMD_SET_VIEWPORT:
            return Dx9FrameSetViewport(context, reinterpret_cast<const DdiCmdSetViewport*>(record));
        case DDI_CMD_DRAW_BATCH:
            // With a scene already open, a lost or failed device drops the batch quietly and the
            // caller sees success. Outside a scene the code goes on, so that Dx9FrameBeginScene
            // can report the state.
            if ((context->devLost || context->driverError) && context->inScene)
                return DDI_RESULT_OK;
            if (uint32_t result = Dx9FrameBeginScene(context))
                return result;
            // Checked again after the scene call, which may have returned 0 although an error was
            // pending: driverError set with inScene 0 passes the first test and ends here.
            if (context->driverError)
                return DDI_RESULT_NEEDS_RESET;
            return Dx9DrawBatch(context, reinterpret_cast<const DdiCmdDrawBatch*>(record), extent);
        case DDI_CMD_SET_LIGHT:
            return Dx9DrawSetLight(context, reinterpret_cast<const DdiCmdSetLight*>(record));
        case DDI_CMD_SET_STATS_DISPLAY:
            return Dx9PerfOverlayShow(context,
                                      reinterpret_cast<const DdiCmdSetStatsDisplay*>(record));
        case DDI_CMD_PERF_GRAPH:
            return Dx9PerfOverlaySample(context, reinterpret_cast<const DdiCmdPerfGraph*>(record));
        case DDI_CMD_RELEASE_ID: {
            const auto* release = reinterpret_cast<const DdiCmdReleaseId*>(record);
            uint32_t idType = release->idType;
            // Filters the id types first, so the last branch below can take DDI_ID_PERF_GRAPH
            // without a test. A new releasable type needs both a place here and its own branch.
            if (idType != DDI_ID_GEOSET && idType != DDI_ID_PERF_GRAPH && idType != DDI_ID_SHADER &&
                idType != DDI_ID_TEXTURE) {
                LogMsg(LOG_ERROR, "Dx9: release of id %u refused: id type %u holds no objects here",
                       release->id, idType);
                return DDI_RESULT_FAILED;
            }
            if (idType == DDI_ID_GEOSET)
                Dx9BufferReleaseGeoset(context, release->id);
            else if (idType == DDI_ID_TEXTURE)
                Dx9TexRelease(context, release->id);
            else if (idType == DDI_ID_SHADER)
                Dx9ShaderRelease(context, release->id);
            else
                Dx9PerfOverlayRelease(context, release->id);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_VALIDATE_MATERIAL:
            // A context can exist without a device after a failed create, so the pointer is tested
            // separately from the context.
            if (!context->d3dDevice)
                return DDI_RESULT_NO_CONTEXT;
            if (context->devLost)
                return DDI_RESULT_DEVICE_LOST;
            return Dx9ShaderValidate(
                context, reinterpret_cast<const DdiCmdValidateMaterial*>(record)->shaderId);
        case DDI_CMD_TEXTURE_REFERENCES:
            // Without a usable device there is nothing to make resident, and the command counts as
            // done; material validation above reports an error instead.
            if (!context->d3dDevice || context->devLost)
                return DDI_RESULT_OK;
            return Dx9TexMakeResident(context,
                                      reinterpret_cast<const DdiCmdTextureReferences*>(record));
        case DDI_CMD_TEXTURE_UPDATE: {
            const auto* update = reinterpret_cast<const DdiCmdTextureUpdate*>(record);
            // A lost device cannot lock: the texture is made again from the
            // core's data when next used.
            if (!context->d3dDevice || context->devLost) {
                Dx9TexRelease(context, update->textureId);
                return DDI_RESULT_OK;
            }
            return Dx9TexUpdateRect(context, update);
        }
        default:
            // The handlers of the device's other commands are not built yet.
            return DDI_RESULT_NOT_SUPPORTED;
    }
}

// The reference stays valid for the whole run, but what it refers to changes with the next
// accepted create.
const DdiCallbacks& Dx9DdiCallbacks() {
    return s_callbacks;
}

// The size of the table, null holes included, not the number of live devices. A loop up to this
// count has to test each Dx9DdiContext result for null.
uint32_t Dx9DdiContextCount() {
    return uint32_t(s_contexts.size());
}

// Null means either an id past the end or a hole, and callers cannot tell which. The pointer is
// good until DDI_CMD_DESTROY for that id.
DxContext* Dx9DdiContext(uint32_t contextIndex) {
    return contextIndex < s_contexts.size() ? s_contexts[contextIndex] : nullptr;
}
