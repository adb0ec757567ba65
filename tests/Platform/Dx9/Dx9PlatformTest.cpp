// The runtime seam: libraries load only from an installed runtime, and the
// entry points found there are the runtime's.
#include "Platform/Dx9/Dx9Platform.h"

#include "tests/TestUtil/Gr/Dx9Fake.h"

#include <gtest/gtest.h>

namespace {

// Exercises the Direct3D and GDI entry points through a fake runtime whose faults member decides
// what is missing or fails. The tests load a library, look its functions up by name, cast them to
// their types and then work with the returned objects or handles. The fake starts out with no
// runtime, so a test clears noRuntime before it expects a load to succeed. Counters in the fake
// are compared with zero after cleanup to show that nothing is left over.
TEST(Dx9PlatformTest, LibrariesLoadOnlyFromAnInstalledRuntime) {
    EXPECT_EQ(Dx9LoadLibrary("d3d9.dll"), nullptr);  // the product's state
    EXPECT_EQ(Dx9GetProcAddress(nullptr, "Direct3DCreate9"), nullptr);
    Dx9FreeLibrary(nullptr);
    CDx9Fake fake;
    EXPECT_EQ(Dx9LoadLibrary("d3d9.dll"), nullptr);  // the fake without a runtime
    fake.faults.noRuntime = false;
    // Faults can strike a single library: ddraw.dll is refused here while d3d9.dll still loads
    // below.
    fake.faults.noDdraw = true;
    EXPECT_EQ(Dx9LoadLibrary("ddraw.dll"), nullptr);
    // A library the fake does not offer is refused even with the runtime present.
    EXPECT_EQ(Dx9LoadLibrary("opengl32.dll"), nullptr);
    Dx9Module* d3d9 = Dx9LoadLibrary("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    EXPECT_EQ(Dx9GetProcAddress(d3d9, "Direct3DCreate8"), nullptr);
    auto create = reinterpret_cast<PFN_Direct3DCreate9>(Dx9GetProcAddress(d3d9, "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    // The SDK version has to match; one less gives a null object instead of an error code.
    EXPECT_EQ(create(D3D_SDK_VERSION - 1), nullptr);
    IDirect3D9* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    d3d->Release();
    EXPECT_EQ(fake.liveObjects, 0u);
    Dx9FreeLibrary(d3d9);
}

TEST(Dx9PlatformTest, OverlayTextIsDrawnIntoTheSelectedSection) {
    CDx9Fake fake;
    fake.faults.noRuntime = false;
    Dx9Module* gdi = Dx9LoadLibrary("gdi32.dll");
    ASSERT_NE(gdi, nullptr);
    // Looks every GDI function up in the same module, which keeps the casts below short.
    auto proc = [&](const char* name) { return Dx9GetProcAddress(gdi, name); };
    auto createFont = reinterpret_cast<PFN_CreateFontW>(proc("CreateFontW"));
    auto createDc = reinterpret_cast<PFN_CreateCompatibleDC>(proc("CreateCompatibleDC"));
    auto createDib = reinterpret_cast<PFN_CreateDIBSection>(proc("CreateDIBSection"));
    auto select = reinterpret_cast<PFN_SelectObject>(proc("SelectObject"));
    auto textColor = reinterpret_cast<PFN_SetTextColor>(proc("SetTextColor"));
    auto textOut = reinterpret_cast<PFN_TextOutW>(proc("TextOutW"));
    auto deleteObject = reinterpret_cast<PFN_DeleteObject>(proc("DeleteObject"));
    auto deleteDc = reinterpret_cast<PFN_DeleteDC>(proc("DeleteDC"));
    // Checked together before the first call, because calling through a null pointer would crash
    // the test. GdiFlush and SetBkMode need only be present; they are not called here.
    ASSERT_TRUE(createFont && createDc && createDib && select && textColor && textOut &&
                deleteObject && deleteDc && proc("GdiFlush") && proc("SetBkMode"));

    HFONT font = createFont(16, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0,
                            u"Verdana");
    HDC dc = createDc(0);
    BITMAPINFO info{};
    // The negative height asks for a top-down bitmap, so the first row in memory is the top one
    // and a pixel is found at y * 128 + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 128, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = createDib(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
    ASSERT_TRUE(font && dc && dib && bits);
    info.bmiHeader.biBitCount = 24;
    // Set to something non-null so that the null expected below proves that the refused 24-bit
    // request cleared it.
    void* refused = &info;
    EXPECT_EQ(createDib(dc, &info, DIB_RGB_COLORS, &refused, 0, 0), 0u);
    EXPECT_EQ(refused, nullptr);
    select(dc, font);
    // Selecting returns the object that was replaced; no bitmap had been selected before, hence 0.
    EXPECT_EQ(select(dc, dib), 0u);
    textColor(dc, 0x00FFFFFF);
    // The text starts at y = 16, the second of the two 16-pixel rows in the 32-pixel-high bitmap.
    EXPECT_EQ(textOut(dc, 0, 16, u"A", 1), 1);
    const auto* pixels = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(pixels[size_t(20) * 128 + 2], 0x00FFFFFFu);  // row 1 of the texture
    EXPECT_EQ(pixels[size_t(4) * 128 + 2], 0u);            // row 0 stays black
    // The font, the device context and one bitmap; the refused bitmap added nothing.
    EXPECT_EQ(fake.gdiObjects, 3u);
    // Each successful deletion returns 1, so a sum of 3 means that all three objects went.
    EXPECT_EQ(deleteObject(dib) + deleteObject(font) + deleteDc(dc), 3);
    // A handle that is already deleted is reported as a failure and does not lower the count
    // again.
    EXPECT_EQ(deleteDc(dc), 0);
    EXPECT_EQ(fake.gdiObjects, 0u);
    Dx9FreeLibrary(gdi);
}

// The fake device the back end's later parts stand on: read-back of a
// cleared frame, buffer locks with their flags, loss from a chosen frame.
TEST(Dx9PlatformTest, FakeDeviceReadsBackLocksAndLoses) {
    CDx9Fake fake;
    fake.faults.noRuntime = false;
    // Frames count from 1: the first Present succeeds and the second reports the loss.
    fake.faults.lostFromFrame = 2;
    Dx9Module* d3d9 = Dx9LoadLibrary("d3d9.dll");
    auto create = reinterpret_cast<PFN_Direct3DCreate9>(Dx9GetProcAddress(d3d9, "Direct3DCreate9"));
    IDirect3D9* d3d = create(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 8;
    params.BackBufferHeight = 4;
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = D3DFMT_INTZ;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                &device),
              D3DERR_NOTAVAILABLE);  // no such depth format
    params.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                &device),
              D3D_OK);

    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff336699, 1.0f, 0), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DTexture9* staging = nullptr;
    IDirect3DSurface9* stagingSurface = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &backBuffer), D3D_OK);
    // GetRenderTargetData copies into system memory, so the staging texture uses that pool and has
    // the size of the 8 by 4 back buffer.
    ASSERT_EQ(
        device->CreateTexture(8, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
        D3D_OK);
    ASSERT_EQ(staging->GetSurfaceLevel(0, &stagingSurface), D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(backBuffer, stagingSurface), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(stagingSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Index 31 is the last of the 32 pixels, which shows that the clear and the copy reached the
    // far corner. The index takes the rows as packed, 8 pixels each.
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[8 * 4 - 1], 0xff336699u);
    stagingSurface->UnlockRect();

    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(
        device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vertices, nullptr),
        D3D_OK);
    void* data = nullptr;
    // The range would end at 32 + 64 = 96 in a buffer of 64 bytes.
    EXPECT_EQ(vertices->Lock(32, 64, &data, 0), D3DERR_INVALIDCALL);  // past the end
    EXPECT_EQ(vertices->Lock(0, 32, &data, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(vertices->Unlock(), D3D_OK);
    // The list holds the surface lock, the refused buffer lock with flags 0 and the discarding
    // lock, so failed attempts are recorded too.
    EXPECT_EQ(fake.lockFlags, (std::vector<uint32_t>{D3DLOCK_READONLY, 0, D3DLOCK_DISCARD}));
    EXPECT_EQ(device->SetStreamSource(0, vertices, 0, 16), D3D_OK);
    // Setting the same stream again succeeds, but the fake counts it as redundant.
    EXPECT_EQ(device->SetStreamSource(0, vertices, 0, 16), D3D_OK);
    EXPECT_EQ(fake.redundant["SetStreamSource"], 1u);

    EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    // This answer means that the device is lost but ready for Reset, which has to come before
    // frames can be presented again.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    // Three calls were made, but the lost one is not counted.
    EXPECT_EQ(fake.presents, 2u);

    // Each object is released before the one it came from, with the device and then the Direct3D
    // object last.
    for (IUnknown* object : std::initializer_list<IUnknown*>{vertices, stagingSurface, staging,
                                                             backBuffer, device, d3d})
        object->Release();
    EXPECT_EQ(fake.liveObjects, 0u);
    Dx9FreeLibrary(d3d9);
}

}  // namespace
