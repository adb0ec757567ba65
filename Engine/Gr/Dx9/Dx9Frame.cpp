// Frame and target operations of the Direct3D 9 back end (see Dx9Frame.h
// for the invariants).
#include "Engine/Gr/Dx9/Dx9Frame.h"

#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9PerfOverlay.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Engine/Gr/Dx9/Dx9TextureBind.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <algorithm>
#include <cstring>

namespace {

// The wait used by the frame limiter in Dx9FramePresent, which calls it unchecked. It can never be
// null, because Dx9FrameSetSleepProc puts IoSleep back when handed null.
void (*s_sleep)(uint32_t ms) = IoSleep;

const DdiCallbacks& FrameCb() {
    return Dx9DdiCallbacks();
}

// Takes the pointer by reference so that the caller's variable or context field is nulled along
// with the release. A second call then does nothing, and FetchTargets can tell from the null that
// a surface must be fetched again.
void ReleaseSurface(IDirect3DSurface9*& surface) {
    if (surface)
        surface->Release();
    surface = nullptr;
}

// For operations that give up on a lost device. Dx9FrameBeginScene does not use this test, since
// it first tries to bring the device back.
bool Usable(const DxContext* context) {
    return context->d3dDevice && !context->devLost;
}

// Callers treat every other format as 16-bit: two bytes a pixel in Dx9FramePresent and RGB565 for
// the cursor image.
bool Is32BitFormat(D3DFORMAT format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// The back buffer and the device's depth surface, fetched when missing.
void FetchTargets(DxContext* context) {
    // The Get calls add a reference, which the context holds until Dx9FramePresent releases it.
    // Within a frame the surface is therefore fetched only once.
    if (!context->backBuffer)
        DX9_CHECK(
            context->d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &context->backBuffer));
    // The call fails when no depth surface is bound. The field then stays null, and targets that
    // rely on it are bound without depth.
    if (!context->depthSurface &&
        FAILED(context->d3dDevice->GetDepthStencilSurface(&context->depthSurface)))
        context->depthSurface = nullptr;
}

// Level 0 of a render-target texture with its size; null surface when the
// texture has none (the texture module's answer in *result when asked).
IDirect3DSurface9* TargetSurface(DxContext* context, uint32_t textureId, uint32_t* width,
                                 uint32_t* height, uint32_t* result = nullptr) {
    // The returned surface carries a reference that the caller must release. The first flag is
    // false to get the target itself; Dx9FrameReadPixels passes true there to get a copy in system
    // memory.
    IDirect3DSurface9* surface = nullptr;
    uint32_t format = GR_FORMATS;
    uint32_t answer =
        Dx9TexGetSurface(context, textureId, false, true, &format, width, height, &surface);
    if (result)
        *result = answer;
    return surface;
}

// Variants with unused bits share the layout of those with alpha, so both map to one engine
// format. GR_FORMATS means that there is no match, which Dx9FrameReadPixels turns into
// DDI_RESULT_NOT_SUPPORTED.
uint32_t GrFormatOf(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8:
            return GR_FORMAT_RGB888;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return GR_FORMAT_ARGB8888;
        case D3DFMT_R5G6B5:
            return GR_FORMAT_RGB565;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return GR_FORMAT_ARGB1555;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            return GR_FORMAT_ARGB4444;
        default:
            return GR_FORMATS;
    }
}

// Copies a render target (resolving a multisampled one) into the kept
// system-memory surface; the runtime's answer as a DDI result.
uint32_t CopyToReadBack(DxContext* context, IDirect3DSurface9* source, uint32_t width,
                        uint32_t height, D3DFORMAT format, bool multisampled) {
    IDirect3DDevice9* device = context->d3dDevice;
    // GetRenderTargetData needs a system-memory destination of exactly the source's size and
    // format, so the kept surface is replaced as soon as one of these differs and is reused
    // otherwise.
    if (!context->readBack || context->readBackWidth != width ||
        context->readBackHeight != height || context->readBackFormat != format) {
        ReleaseSurface(context->readBack);
        HRESULT result = device->CreateOffscreenPlainSurface(
            width, height, format, D3DPOOL_SYSTEMMEM, &context->readBack, nullptr);
        if (FAILED(result)) {
            LogMsg(LOG_ERROR, "(%u, %u, %u)\n", width, height, unsigned(format));
            Dx9CheckResult(result, __FILE__, __LINE__);
        }
        // Recorded after a failed creation too; the null surface still makes the next call try
        // again.
        context->readBackWidth = width;
        context->readBackHeight = height;
        context->readBackFormat = format;
    }
    IDirect3DSurface9* resolved = nullptr;
    // GetRenderTargetData cannot read a multisampled surface, so the samples are first resolved
    // into a temporary target without multisampling.
    if (multisampled) {
        HRESULT result = device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0,
                                                    0, &resolved, nullptr);
        if (FAILED(result)) {
            // Eviction frees the video memory taken by managed textures and buffers, which the
            // runtime can load again from its own copies. The creation then gets a second try.
            device->EvictManagedResources();
            result = device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, 0,
                                                &resolved, nullptr);
        }
        if (FAILED(result)) {
            LogMsg(LOG_ERROR,
                   "Unable to create temp resolving surface for anti-aliased back buffer. "
                   "(%u, %u) %u 0x%08x",
                   width, height, unsigned(format), unsigned(result));
            resolved = nullptr;
        } else if (HRESULT copy =
                       device->StretchRect(source, nullptr, resolved, nullptr, D3DTEXF_POINT);
                   FAILED(copy)) {
            LogMsg(LOG_ERROR, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", width,
                   height, unsigned(format), unsigned(copy));
            ReleaseSurface(resolved);
        }
    }
    // When the resolve failed, the source itself is passed, so the caller gets whatever error the
    // runtime gives for it. Releasing a null resolved surface does nothing.
    HRESULT result = device->GetRenderTargetData(resolved ? resolved : source, context->readBack);
    ReleaseSurface(resolved);
    if (result == D3DERR_DEVICELOST)
        return DDI_RESULT_DEVICE_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_RESULT_NOT_SUPPORTED;
    return FAILED(result) ? DDI_RESULT_FAILED : DDI_RESULT_OK;
}

}  // namespace

void Dx9FrameSetSleepProc(void (*sleepMs)(uint32_t ms)) {
    s_sleep = sleepMs ? sleepMs : IoSleep;
}

// The id recorded by Dx9FrameSetRenderTarget, or DDI_INVALID_ID for the back buffer. It is
// recorded before the colour surface is obtained, so it can name a target the device did not take.
uint32_t Dx9FrameGetRenderTarget(const DxContext* context) {
    return context->devRenderTarget;
}

// An estimate from size and format alone, without row padding or multisampling. Formats not listed
// count as 4 bytes: 1024 x 768 gives 3145728 bytes by default and 1572864 for D3DFMT_D16.
uint32_t Dx9FrameSurfaceBytes(const D3DSURFACE_DESC& desc) {
    uint32_t bytes = 4;
    switch (desc.Format) {
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_D16:
            bytes = 2;
            break;
        case D3DFMT_R8G8B8:
            bytes = 3;
            break;
        default:
            break;
    }
    return desc.Width * desc.Height * bytes;
}

uint32_t Dx9FrameBeginScene(DxContext* context) {
    // Makes the call repeatable: once a scene is open, later callers such as Dx9FrameClear pass
    // straight through.
    if (context->inScene)
        return DDI_RESULT_OK;
    // Validation runs only when the device is lost or missing. It can succeed and still leave no
    // device, which is why the pointer is tested again below.
    if ((context->devLost || !context->d3dDevice) && !Dx9DeviceValidate(context, DX9_PENDING_LOST))
        return DDI_RESULT_DEVICE_LOST;
    if (!context->d3dDevice)  // no window: nothing to draw into
        return DDI_RESULT_DEVICE_LOST;
    if (FAILED(context->d3dDevice->BeginScene()))
        return DDI_RESULT_DEVICE_LOST;
    // Set only after BeginScene succeeded, so a failed attempt is made again by the next command.
    context->inScene = 1;
    return DDI_RESULT_OK;
}

uint32_t Dx9FrameClear(DxContext* context, const DdiCmdClear* cmd) {
    // Beginning the scene also tries to restore a lost device, so the Clear call below can rely on
    // a device being there. Any result other than 0 ends the command.
    if (uint32_t result = Dx9FrameBeginScene(context))
        return result;
    uint32_t flags = 0;
    if (cmd->flags & DDI_CLEAR_COLOR)
        flags |= D3DCLEAR_TARGET;
    // Direct3D fails the whole Clear when depth or stencil is asked for with no depth surface
    // bound. Dropping just those flags lets the colour clear go through. depthDisabled comes from
    // Dx9FrameSetRenderTarget.
    if ((cmd->flags & (DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL)) && context->depthDisabled)
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: depth cleared on a target without depth (dropped)");
    else {
        if (cmd->flags & DDI_CLEAR_DEPTH)
            flags |= D3DCLEAR_ZBUFFER;
        // A stencil clear on a depth format without stencil bits would also fail the whole call,
        // so the flag is left out without a log entry.
        if ((cmd->flags & DDI_CLEAR_STENCIL) && context->stencil)
            flags |= D3DCLEAR_STENCIL;
    }
    // With no rectangles given, the clear covers the current viewport, not necessarily the whole
    // target. Depth goes to 1.0, the far end, and stencil to 0.
    context->d3dDevice->Clear(0, nullptr, flags, cmd->color, 1.0f, 0);
    return DDI_RESULT_OK;
}

uint32_t Dx9FramePresent(DxContext* context, const DdiCmdEndFrame* cmd) {
    // Without a window there is nothing to show, which counts as success; a window without a
    // device is reported as a lost device.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    if (!context->d3dDevice)
        return DDI_RESULT_DEVICE_LOST;
    // Present has to come outside a BeginScene/EndScene pair, so an open scene is closed first.
    Dx9DeviceEndScene(context);

    const uint32_t pixel = Is32BitFormat(context->deviceMode.Format) ? 4 : 2;
    // Starts with one screen-sized image at the display format and adds the surfaces the context
    // holds at this moment. At 1024 x 768 in 32 bits, with a back buffer and a 32-bit depth
    // surface, that is 3 x 3145728 = 9437184 bytes. The sum feeds the counter and Dx9TexBudget.
    uint32_t targets = context->deviceMode.Width * context->deviceMode.Height * pixel;
    for (IDirect3DSurface9* surface :
         {context->backBuffer, context->depthSurface, context->sharedDepth}) {
        D3DSURFACE_DESC desc{};
        if (surface && !FAILED(surface->GetDesc(&desc)))
            targets += Dx9FrameSurfaceBytes(desc);
    }
    if (FrameCb().PerfAddCounter) {
        FrameCb().PerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->frameResourceMemory);
        FrameCb().PerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, context->frameResourceMemory + targets);
    }
    // A device reset fails while references to the back buffer or other default-pool surfaces are
    // held, so they are not kept from frame to frame. This must follow the size count above;
    // FetchTargets gets them again when needed.
    ReleaseSurface(context->backBuffer);
    ReleaseSurface(context->depthSurface);
    Dx9PerfOverlayDraw(context);

    if (!cmd->skipPresent) {
        // The loss is only noted here. The next Dx9FrameBeginScene sees the flag and tries to
        // restore the device.
        if (context->d3dDevice->Present(nullptr, nullptr, 0, nullptr) == D3DERR_DEVICELOST)
            context->devLost = 1;
        if (context->minFrameMs) {
            uint64_t now = TimeGetFileTime();
            // A first frame, or a clock set back, has no length to limit.
            if (context->lastPresent && now >= context->lastPresent) {
                // File time counts in units of 100 ns, so 10000 of them make a millisecond. With
                // minFrameMs at 16 and 5 ms elapsed, the wait is 11 ms. The comparison keeps the
                // unsigned subtraction from wrapping.
                uint64_t elapsed = (now - context->lastPresent) / 10000;
                if (elapsed < context->minFrameMs)
                    s_sleep(context->minFrameMs - uint32_t(elapsed));
            }
            context->lastPresent = now;
        }
    }

    // From here on the work is done for skipped presents too, so buffers, the texture budget, the
    // frame number and input advance with every frame ended on a live device.
    Dx9BufferEndFrame(context);
    Dx9TexBudget(context, targets);
    // The count wraps from 0xFFFFFFFF to 1, so counting never yields frame 0.
    context->frame = context->frame == 0xFFFFFFFF ? 1 : context->frame + 1;
    // A per-frame sum, cleared only after it has gone to the counters above and Dx9TexBudget has
    // run.
    context->frameResourceMemory = 0;
    OsInputEndFrame(context->devWindow->GetHandle());
    // Cleared before posting, so one recorded error sends one message to the window.
    if (context->driverError) {
        context->driverError = 0;
        OsInputPostMessage(
            OsQueuedMsg{context->devWindow->GetHandle(), OS_WM_DRIVER_ERROR, 0, 0, nullptr});
    }
    return DDI_RESULT_OK;
}

uint32_t Dx9FrameCopyBackBuffer(DxContext* context, const DdiCmdCopyBackBuffer* cmd) {
    if (!Usable(context))
        return DDI_RESULT_DEVICE_LOST;
    Dx9DeviceEndScene(context);
    // The copy is meant for the finished frame, so the caller must have switched back from any
    // texture target first.
    ASSERT_TEXT(context->devRenderTarget == DDI_INVALID_ID,
                "context->devRenderTarget == DDI_INVALID_ID");
    // A reference of its own, separate from context->backBuffer, and released before returning.
    IDirect3DSurface9* back = nullptr;
    DX9_CHECK(context->d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    uint32_t width = 0, height = 0;
    IDirect3DSurface9* dest = TargetSurface(context, cmd->textureId, &width, &height);
    uint32_t result = DDI_RESULT_NOT_SUPPORTED;
    // Sizes must match exactly, as nothing is scaled. A texture without a surface, one of another
    // size, or a copy that fails for a reason other than device loss leaves the result at
    // DDI_RESULT_NOT_SUPPORTED.
    if (dest && width == context->backBufferDesc.Width &&
        height == context->backBufferDesc.Height) {
        HRESULT copy = context->d3dDevice->StretchRect(back, nullptr, dest, nullptr, D3DTEXF_NONE);
        if (copy == D3DERR_DEVICELOST) {
            result = DDI_RESULT_DEVICE_LOST;
        } else if (FAILED(copy)) {
            D3DSURFACE_DESC desc{};
            dest->GetDesc(&desc);
            LogMsg(LOG_ERROR, "Failed to copy %u to %u.\n", unsigned(context->deviceMode.Format),
                   unsigned(desc.Format));
            Dx9CheckResult(copy, __FILE__, __LINE__);
        } else {
            result = DDI_RESULT_OK;
        }
    }
    ReleaseSurface(dest);
    ReleaseSurface(back);
    return result;
}

uint32_t Dx9FrameReadPixels(DxContext* context, const DdiCmdReadPixels* cmd) {
    if (!Usable(context))
        return DDI_RESULT_DEVICE_LOST;
    // The procedure is needed on the failure path as well as for a good read, so a record without
    // one is refused before the scene is ended.
    auto convert = DdiAddrGet<void>(cmd->convert);
    if (!convert) {
        LogMsg(LOG_ERROR, "Direct3D9: a read-back without conversion refused");
        return DDI_RESULT_FAILED;
    }
    Dx9DeviceEndScene(context);
    // The overlay shows over the frame, not inside a texture target.
    if (context->devRenderTarget == DDI_INVALID_ID)
        Dx9PerfOverlayDraw(context);
    IDirect3DSurface9* source = nullptr;
    uint32_t width = 0, height = 0, format = GR_FORMATS;
    D3DFORMAT d3dFormat = D3DFMT_UNKNOWN;
    bool multisampled = false;
    if (context->devRenderTarget == DDI_INVALID_ID) {
        width = context->backBufferDesc.Width;
        height = context->backBufferDesc.Height;
        // An empty back buffer counts as success, and the conversion procedure is not called.
        if (!width || !height)
            return DDI_RESULT_OK;
        d3dFormat = context->deviceMode.Format;
        format = GrFormatOf(d3dFormat);
        // Tested before the back buffer is fetched, so this return has no reference to give back.
        if (format == GR_FORMATS) {
            LogMsg(LOG_ERROR, "Direct3D9: no read-back of display format %u", unsigned(d3dFormat));
            return DDI_RESULT_NOT_SUPPORTED;
        }
        DX9_CHECK(context->d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &source));
        multisampled = context->multisampleType != D3DMULTISAMPLE_NONE;
    } else {
        // The texture module copies a render target into system memory.
        uint32_t result = Dx9TexGetSurface(context, context->devRenderTarget, true, true, &format,
                                           &width, &height, &source);
        if (result != DDI_RESULT_OK)
            return result;
        if (!width || !height) {
            ReleaseSurface(source);
            return DDI_RESULT_OK;
        }
    }
    uint32_t result = DDI_RESULT_OK;
    // A texture target arrives as a system-memory copy that can be locked directly. The back
    // buffer has to go through CopyToReadBack, and the surface locked is then the context's kept
    // one, which must not be released here.
    IDirect3DSurface9* lockable = source;
    if (context->devRenderTarget == DDI_INVALID_ID) {
        result = CopyToReadBack(context, source, width, height, d3dFormat, multisampled);
        lockable = context->readBack;
    }

    auto proc = reinterpret_cast<DdiReadPixelsProc>(convert);
    void* dest = DdiAddrGet<void>(cmd->bits);
    D3DLOCKED_RECT locked{};
    if (result == DDI_RESULT_OK && lockable &&
        !FAILED(lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // The address of the record's width is passed as a Coord2u, so its height must follow
        // directly. The locked pitch goes along because rows may be padded beyond width times
        // pixel size.
        proc(dest, cmd->format, reinterpret_cast<const Coord2u*>(&cmd->width), locked.pBits, format,
             width, height, uint32_t(locked.Pitch));
        DX9_CHECK(lockable->UnlockRect());
        ReleaseSurface(source);
    } else {
        ReleaseSurface(source);
        // After a failed copy or lock the procedure still runs, with null source bits and a pitch
        // of 0, so every conversion procedure has to accept a null source.
        proc(dest, cmd->format, reinterpret_cast<const Coord2u*>(&cmd->width), nullptr, format,
             width, height, 0);
    }
    return result;
}

uint32_t Dx9FrameSetRenderTarget(DxContext* context, const DdiCmdSetRenderTarget* cmd) {
    if (!Usable(context))
        return DDI_RESULT_DEVICE_LOST;
    IDirect3DDevice9* device = context->d3dDevice;
    // GetDepthStencilSurface returns whatever is bound at the time, so the device's own surface is
    // fetched before this function binds another.
    FetchTargets(context);
    IDirect3DSurface9* depthTexture = nullptr;
    if (cmd->depthId != DDI_INVALID_ID) {
        uint32_t depthWidth = 0, depthHeight = 0;
        uint32_t answer = DDI_RESULT_OK;
        // Resolved before anything changes: if it fails, the recorded target and the device's
        // bindings stay as they were.
        depthTexture = TargetSurface(context, cmd->depthId, &depthWidth, &depthHeight, &answer);
        if (!depthTexture) {
            LogMsg(LOG_ERROR, "Direct3D9: depth texture %u has no surface (%u)", cmd->depthId,
                   answer);
            return answer ? answer : DDI_RESULT_FAILED;
        }
    }
    // Must be set before Dx9FrameApplyViewport is called below, which reads it to choose the
    // target size.
    context->devRenderTarget = cmd->colorId;
    if (cmd->colorId == DDI_INVALID_ID) {
        // The back buffer keeps depth whatever useDepthBuffer says.
        context->depthDisabled = 0;
        if (device->SetRenderTarget(0, context->backBuffer) == D3DERR_DRIVERINTERNALERROR) {
            Dx9DeviceSetDriverError(context);
            ReleaseSurface(depthTexture);
            return DDI_RESULT_NEEDS_RESET;
        }
        // The device takes its own reference to a bound surface, so the one on the depth texture
        // can be released right after.
        device->SetDepthStencilSurface(depthTexture ? depthTexture : context->depthSurface);
        ReleaseSurface(depthTexture);
        // Setting render target 0 resets the viewport to the full target, so the stored fractions
        // are applied again.
        Dx9FrameApplyViewport(context);
        return DDI_RESULT_OK;
    }

    uint32_t width = 0, height = 0, result = DDI_RESULT_OK;
    IDirect3DSurface9* surface = TargetSurface(context, cmd->colorId, &width, &height, &result);
    if (!surface) {
        // The id stays recorded; the device keeps its target.
        ReleaseSurface(depthTexture);
        return result;
    }
    // Follows the request and not the binding: under DX9_COMPAT_ALWAYS_BIND_DEPTH a depth surface
    // may be bound while Dx9FrameClear still drops depth clears.
    context->depthDisabled = cmd->useDepthBuffer ? 0 : 1;
    IDirect3DSurface9* depth = nullptr;
    if (cmd->useDepthBuffer || (context->device.compatFlags & DX9_COMPAT_ALWAYS_BIND_DEPTH)) {
        // A depth surface must be at least as large as the colour target and have the same
        // multisampling. A given depth texture comes first, then the device's own surface if it
        // fits, then the shared one. With a 1024 x 768 back buffer, a 512 x 512 target can use the
        // device's surface, while 2048 x 512 is too wide and takes the shared one.
        if (depthTexture) {
            depth = depthTexture;
        } else if (width <= context->backBufferDesc.Width &&
                   height <= context->backBufferDesc.Height &&
                   context->multisampleType == D3DMULTISAMPLE_NONE) {
            depth = context->depthSurface;
        } else {
            if (context->sharedDepthWidth < width || context->sharedDepthHeight < height) {
                // The grown size is kept even when the surface cannot be
                // made: targets within it then go without depth until the
                // next reset forgets it.
                ReleaseSurface(context->sharedDepth);
                // Each side grows on its own and does not shrink here, so one surface serves
                // targets of different shapes. After 2048 x 512, a request for 512 x 1024 makes it
                // 2048 x 1024.
                context->sharedDepthWidth = std::max(context->sharedDepthWidth, width);
                context->sharedDepthHeight = std::max(context->sharedDepthHeight, height);
                // Managed resources are evicted to make room in video memory before the larger
                // surface is created.
                device->EvictManagedResources();
                HRESULT made = device->CreateDepthStencilSurface(
                    context->sharedDepthWidth, context->sharedDepthHeight, context->depthFormat,
                    D3DMULTISAMPLE_NONE, 0, 1, &context->sharedDepth, nullptr);
                if (made == D3DERR_OUTOFVIDEOMEMORY) {
                    context->sharedDepth = nullptr;
                    // Not an early return: the colour target is still bound, without depth, and
                    // this result reaches the caller at the end.
                    result = DDI_RESULT_OUT_OF_VIDMEM;
                } else if (FAILED(made)) {
                    Dx9CheckResult(made, __FILE__, __LINE__);
                }
            }
            depth = context->sharedDepth;
        }
    }
    if (device->SetRenderTarget(0, surface) == D3DERR_DRIVERINTERNALERROR) {
        Dx9DeviceSetDriverError(context);
        ReleaseSurface(surface);
        ReleaseSurface(depthTexture);
        return DDI_RESULT_NEEDS_RESET;
    }
    // A null depth unbinds the previous surface, which might be too small for the new target. The
    // device's own and shared surfaces stay with the context; only the references taken in this
    // call are released.
    device->SetDepthStencilSurface(depth);
    ReleaseSurface(surface);
    ReleaseSurface(depthTexture);
    return result;
}

uint32_t Dx9FrameApplyViewport(DxContext* context) {
    if (!Usable(context))
        return DDI_RESULT_DEVICE_LOST;
    // The back buffer's size also serves as the fallback when a texture target's dimensions cannot
    // be had.
    uint32_t width = context->backBufferDesc.Width, height = context->backBufferDesc.Height;
    if (context->devRenderTarget != DDI_INVALID_ID) {
        uint32_t targetWidth = 0, targetHeight = 0;
        if (Dx9TexGetDims(context, context->devRenderTarget, &targetWidth, &targetHeight)) {
            width = targetWidth;
            height = targetHeight;
        }
    }
    const float* v = context->viewport;
    // Rounding takes no negative values: a viewport outside the unit square
    // is clamped to it.
    auto at = [](uint32_t size, float fraction) {
        // Edges are rounded, not widths, so neighbouring viewports meet without a gap or overlap.
        // Split at 0.5, a width of 1025 gives 512.5 for both sides of the seam, and both round
        // alike.
        return MathRoundUnsigned(float(size) * std::clamp(fraction, 0.0f, 1.0f));
    };
    uint32_t left = at(width, v[0]), right = at(width, v[2]);
    // The stored y runs upwards from the bottom while Direct3D counts down from the top, so the
    // edges swap. For y from 0.5 to 1 on a height of 600, top is 0 and bottom is 300, the upper
    // half.
    uint32_t top = at(height, 1.0f - v[3]), bottom = at(height, 1.0f - v[1]);
    // Reversed or equal edges give a size of 0 instead of letting the unsigned subtraction wrap.
    D3DVIEWPORT9 viewport{
        left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0, 0.0f, 1.0f};
    return FAILED(context->d3dDevice->SetViewport(&viewport)) ? DDI_RESULT_NOT_SUPPORTED
                                                              : DDI_RESULT_OK;
}

uint32_t Dx9FrameSetViewport(DxContext* context, const DdiCmdSetViewport* cmd) {
    // Stored as fractions even when the device is lost or applyNow is off, so that a later
    // Dx9FrameApplyViewport can use them with any target size.
    context->viewport[0] = cmd->x0;
    context->viewport[1] = cmd->y0;
    context->viewport[2] = cmd->x1;
    context->viewport[3] = cmd->y1;
    if (cmd->applyNow && Usable(context))
        return Dx9FrameApplyViewport(context);
    return DDI_RESULT_OK;
}

void Dx9FrameApplyClipPlanes(DxContext* context) {
    // Never programmed into the device: the draw path folds the plane into
    // the projection.
    context->clipPlanes = uint32_t(context->planes.size());
}

uint32_t Dx9FrameSetClipPlanes(DxContext* context, const DdiCmdSetClipPlanes* cmd,
                               uint32_t extent) {
    // The extent covers the header and the planes after it. Dividing the remaining bytes, rather
    // than multiplying the count, means that a huge count cannot overflow past the check.
    uint32_t room = (extent - sizeof(DdiCmdSetClipPlanes)) / sizeof(DdiClipPlane);
    if (cmd->count > room) {
        LogMsg(LOG_ERROR, "Direct3D9: %u clip planes in a record with room for %u refused",
               cmd->count, room);
        return DDI_RESULT_FAILED;
    }
    const auto* planes = reinterpret_cast<const DdiClipPlane*>(cmd + 1);
    // Copied out of the record, replacing the earlier planes; a count of 0 empties the list.
    context->planes.assign(planes, planes + cmd->count);
    if (cmd->applyNow && Usable(context))
        Dx9FrameApplyClipPlanes(context);
    return DDI_RESULT_OK;
}

uint32_t Dx9FrameSetFog(DxContext* context, const DdiCmdSetFog* cmd) {
    const float start = cmd->start, end = cmd->end;
    // An end of 0 or a range that is empty or reversed turns fog off. The vectors and colour then
    // keep their old values, so they mean something only while fogOn is set.
    context->fogOn = end != 0.0f && end > start ? 1 : 0;
    if (!context->fogOn)
        return DDI_RESULT_OK;
    const float scale = 1.0f / (end - start);
    context->fogVector[0] = start;
    context->fogVector[1] = end;
    context->fogVector[2] = scale;
    // Precomputed so that end * scale - distance * scale falls from 1 at start to 0 at end. For
    // 100 to 500 the scale is 0.0025 and this term 1.25: 1.25 - 0.25 = 1 at 100, and 1.25 - 1.25 =
    // 0 at 500.
    context->fogVector[3] = end * scale;
    context->fogColor = cmd->color;
    // Red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The top byte is ignored and
    // alpha fixed at 1: 0x00FF8000 becomes about 1.0, 0.502, 0.0, 1.0.
    context->fogColorVector[0] = float(cmd->color >> 16 & 0xFF) / 255.0f;
    context->fogColorVector[1] = float(cmd->color >> 8 & 0xFF) / 255.0f;
    context->fogColorVector[2] = float(cmd->color & 0xFF) / 255.0f;
    context->fogColorVector[3] = 1.0f;
    return DDI_RESULT_OK;
}

uint32_t Dx9FrameSetHaze(DxContext* context, const DdiCmdSetHaze* cmd) {
    if (context->device.compatFlags & DX9_COMPAT_NO_HAZE)
        return DDI_RESULT_OK;
    const float start = cmd->start, end = cmd->end;
    // Unlike fog, an end of 0 is accepted as long as start is below it.
    context->hazeOn = end > start ? 1 : 0;
    if (!context->hazeOn)
        return DDI_RESULT_OK;
    const float scale = 1.0f / (end - start);
    context->hazeVector[0] = start;
    // The second component holds half the scale, where the fog vector has the end. A range of 0 to
    // 200 gives 0, 0.0025, 0.005 and 1.0.
    context->hazeVector[1] = scale / 2.0f;
    context->hazeVector[2] = scale;
    context->hazeVector[3] = end * scale;
    return DDI_RESULT_OK;
}

// Zeroes the colour of pixels less than half opaque: alpha 127 is cleared, 128 is kept. The flag
// must match how the colour buffer was filled, as it sets the element size used for indexing.
void Dx9FrameMaskCursor(bool wide, void* color, const uint8_t* alpha) {
    for (uint32_t i = 0; i < GR_WINDOW_CURSOR_PIXELS; ++i) {
        if (alpha[i] >= 128)
            continue;
        if (wide)
            static_cast<uint32_t*>(color)[i] = 0;
        else
            static_cast<uint16_t*>(color)[i] = 0;
    }
}

// Works from the context alone, so the cursor can be set again without a new command. With no
// texture, or an unsuitable one, the window's cursor is destroyed rather than left showing the old
// image.
void Dx9FrameApplyCursor(DxContext* context) {
    IGrWindow* window = context->devWindow;
    if (!window)
        return;
    if (context->cursorId == DDI_INVALID_ID) {
        window->DestroyCursor();
        return;
    }
    Coord2u dims{};
    uint32_t levels = 0, flags = 0;
    // The comma expression fetches the description only once the id has proved valid, then
    // compares the size it filled in. Both sides must match exactly, since the arrays below have a
    // fixed size.
    if (!FrameCb().TextureIsValid(context->cursorId) ||
        (FrameCb().TextureGetDesc(context->cursorId, &dims, &levels, &flags),
         dims.x != GR_WINDOW_CURSOR_SIZE || dims.y != GR_WINDOW_CURSOR_SIZE)) {
        LogMsg(LOG_ERROR, "Direct3D9: cursor texture %u is not %u x %u", context->cursorId,
               GR_WINDOW_CURSOR_SIZE, GR_WINDOW_CURSOR_SIZE);
        window->DestroyCursor();
        return;
    }
    uint8_t alpha[GR_WINDOW_CURSOR_PIXELS] = {};
    uint32_t color[GR_WINDOW_CURSOR_PIXELS] = {};  // also holds 16-bit pixels
    const bool wide = Is32BitFormat(context->deviceMode.Format);
    const uint32_t format = wide ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB565;
    const uint32_t pitch = GR_WINDOW_CURSOR_SIZE * (wide ? 4 : 2);
    // Opacity is read separately as 8-bit alpha because RGB565 has no room for it. Both reads must
    // come before Dx9FrameMaskCursor, which needs the two arrays filled.
    FrameCb().TextureBlt(context->cursorId, alpha, GR_FORMAT_A8, GR_WINDOW_CURSOR_SIZE, 0);
    FrameCb().TextureBlt(context->cursorId, color, format, pitch, 0);
    Dx9FrameMaskCursor(wide, color, alpha);
    window->SetCursorImage(format, color, alpha, context->cursorHotX, context->cursorHotY);
}

uint32_t Dx9FrameSetCursor(DxContext* context, const DdiCmdSetCursor* cmd) {
    // Refused before anything is stored, so the recorded cursor stays unchanged on a device
    // without this capability.
    if (!(context->device.caps & DX9_CAPS_HAL))
        return DDI_RESULT_NOT_SUPPORTED;
    context->cursorId = cmd->textureId;
    context->cursorHotX = int32_t(cmd->hotX);
    context->cursorHotY = int32_t(cmd->hotY);
    Dx9FrameApplyCursor(context);
    return DDI_RESULT_OK;
}

uint32_t Dx9FrameGetDescription(DxContext* context, const DdiCmdGetDescription* cmd) {
    // Both outputs are optional: a null address skips that one, and the command still succeeds.
    if (auto* current = DdiAddrGet<uint32_t>(cmd->isCurrent))
        *current = (context->device.compatFlags & DX9_COMPAT_OUTDATED_DRIVER) ? 0 : 1;
    auto* text = DdiAddrGet<char16_t>(cmd->buffer);
    if (text && cmd->chars) {
        uint32_t n = 0;
        const char16_t* name = context->device.vendorName;
        constexpr uint32_t NAME_CHARS = sizeof(context->device.vendorName) / sizeof(char16_t);
        // Stops one short of the buffer to leave room for the terminator: 5 chars hold at most 4
        // of the name, and 1 holds just the terminator. The NAME_CHARS limit keeps the read inside
        // vendorName even if it has no terminator.
        for (; n + 1 < cmd->chars && n < NAME_CHARS && name[n]; ++n)
            text[n] = name[n];
        text[n] = 0;
    }
    return DDI_RESULT_OK;
}

uint32_t Dx9FrameGetWindow(DxContext* context, const DdiCmdGetWindow* cmd) {
    // Gives the address of the IGrWindow object, not the system handle that GetHandle returns; it
    // is 0 when there is no window.
    if (auto* out = DdiAddrGet<uintptr_t>(cmd->window))
        *out = reinterpret_cast<uintptr_t>(context->devWindow);
    return DDI_RESULT_OK;
}

uint32_t Dx9FrameWindow(DxContext* context, const DdiCmdWindow* cmd) {
    if (!context->devWindow)
        return DDI_RESULT_OK;
    // ImeCompleteComposition is the highest operation code let through to ImeCommand. Without a
    // window the command is dropped as a success before this check.
    if (cmd->subCode > ImeCompleteComposition) {
        LogMsg(LOG_ERROR, "Direct3D9: input-method operation %u refused", cmd->subCode);
        return DDI_RESULT_FAILED;
    }
    ImeCommand(context->devWindow->GetHandle(), cmd->subCode, cmd->arg1, cmd->arg2);
    return DDI_RESULT_OK;
}
