// Pixel tests of the GLES back end on the system's EGL and GL (Mesa's
// surfaceless platform renders into pbuffers without a display): each case
// renders through the graphics device's API into a small pbuffer, reads the
// frame back with GrDeviceReadPixels and compares it with its golden PPM
// image (tests/Engine/Gr/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites them,
// to be looked at before they are committed).
//
// What keeps them stable across Mesa versions: the exact RGBA8 config, no
// multisampling, no dithering, ±2/255 per channel (±4 where filtering is
// the subject), nearest sampling otherwise, probes away from edges where
// rasterisation rules could differ. Without an EGL display the cases are
// skipped, unless CI is set in the environment: there they fail.
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t TOLERANCE = 2;

void IgnoreEvent(const GrWindowEvent&, IGrWindow*, void*) {}

// Whether EGL gives a GLES 3 pbuffer here, probed once as the back end will
// make it.
bool EglAvailable() {
    static const bool available = [] {
        if (!GrGlApiIsBound())
            return false;
        IGrWindow* window = GrWindowCreate("probe", GR_WINDOW_FLAG_HEADLESS, IgnoreEvent, nullptr);
        if (!window)
            return false;
        IGrWindowSurface* surface = GrWindowCreateSurface(window);
        bool ok = surface && surface->MakeCurrent();
        if (surface)
            surface->Destroy();
        window->Destroy();
        return ok;
    }();
    return available;
}

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

std::string GoldenPpm(const std::string& name) {
    std::filesystem::path root =
        std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path();
    return (root / "tests/Engine/Gr/GlPixel/Golden" / (name + ".ppm")).string();
}

bool ReadPpm(const std::string& path, Image* image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned max = 0;
    if (!(in >> magic >> image->width >> image->height >> max) || magic != "P6" || max != 255)
        return false;
    in.get();
    image->rgb.resize(size_t(image->width) * image->height * 3);
    return bool(
        in.read(reinterpret_cast<char*>(image->rgb.data()), std::streamsize(image->rgb.size())));
}

void WritePpm(const std::string& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string GlDescription() {
    const GrGlApi& gl = GrGlApiGet();
    auto text = [&](GLenum name) {
        const GLubyte* s = gl.glGetString ? gl.glGetString(name) : nullptr;
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return "GL_RENDERER " + text(GL_RENDERER) + ", GL_VERSION " + text(GL_VERSION);
}

struct PixelCase {
    const char* name;
    uint32_t width, height;  // of the read-back
    std::function<void(HGrDevice)> render;
};

void Clear(HGrDevice device, uint32_t color) {
    GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR, color);
}

const PixelCase CASES[] = {
    // 0xAARRGGBB lands as R 0x33, G 0x66, B 0x99.
    {"ClearByteOrder", 64, 64,
     [](HGrDevice device) {
         Clear(device, 0xFF336699);
         GrDeviceEndSubFrame(device);
     }},
    // The unit rectangle runs y upwards: (0.5, 0.5)-(1, 1) is the top right
    // quarter of the image.
    {"ViewportClear", 64, 64,
     [](HGrDevice device) {
         Clear(device, 0xFF000000);
         GrDeviceSetViewport(device, 0.5f, 0.5f, 1.0f, 1.0f);
         Clear(device, 0xFFFF0000);
         GrDeviceEndSubFrame(device);
     }},
    // Top strip red, left strip green over it, the rest blue: a flip or a
    // mirror in the read-back shows.
    {"ReadBackOrientation", 64, 64,
     [](HGrDevice device) {
         Clear(device, 0xFF0000FF);
         GrDeviceSetViewport(device, 0.0f, 0.75f, 1.0f, 1.0f);
         Clear(device, 0xFFFF0000);
         GrDeviceSetViewport(device, 0.0f, 0.0f, 0.25f, 1.0f);
         Clear(device, 0xFF00FF00);
         GrDeviceEndSubFrame(device);
     }},
    // New size metrics re-make the pbuffer at the next frame.
    {"PbufferResizedByMetrics", 32, 16,
     [](HGrDevice device) {
         GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 10, 32);
         GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 11, 16);
         Clear(device, 0xFF20A040);
         GrDeviceSetViewport(device, 0.5f, 0.0f, 1.0f, 0.5f);
         Clear(device, 0xFFFFFFFF);
         GrDeviceEndSubFrame(device);
     }},
};

class GlPixel : public ::testing::TestWithParam<PixelCase> {
protected:
    void SetUp() override {
        if (!EglAvailable()) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
        m_previous = DdiSetBackEnd(DDI_INTERFACE_GLES3, GlesDdiExecute);
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 10, 64);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 11, 64);
        ASSERT_TRUE(GrDeviceValidate(m_device));
    }
    void TearDown() override {
        if (m_device)
            HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        GrDeviceResetInterfaceChoice();
        if (m_previous || m_device)
            DdiSetBackEnd(DDI_INTERFACE_GLES3, m_previous);
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
};

TEST_P(GlPixel, MatchesItsGolden) {
    const PixelCase& c = GetParam();
    c.render(m_device);
    std::vector<uint32_t> argb(size_t(c.width) * c.height);
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {c.width, c.height}, argb.data()));
    Image got;
    got.width = c.width;
    got.height = c.height;
    for (uint32_t pixel : argb) {
        got.rgb.push_back(uint8_t(pixel >> 16));
        got.rgb.push_back(uint8_t(pixel >> 8));
        got.rgb.push_back(uint8_t(pixel));
    }
    const std::string path = GoldenPpm(c.name);
    if (std::getenv("VH_UPDATE_GOLDEN")) {
        WritePpm(path, got);
        return;
    }
    Image want;
    ASSERT_TRUE(ReadPpm(path, &want)) << "no golden image " << path;
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    unsigned wrong = 0;
    std::ostringstream first;
    for (size_t i = 0; i < got.rgb.size(); ++i) {
        if (std::abs(int32_t(got.rgb[i]) - int32_t(want.rgb[i])) <= TOLERANCE)
            continue;
        if (!wrong++) {
            size_t pixel = i / 3;
            first << "first at (" << pixel % c.width << ", " << pixel / c.width << ") channel "
                  << i % 3 << ": " << int(got.rgb[i]) << " for " << int(want.rgb[i]);
        }
    }
    EXPECT_EQ(wrong, 0u) << c.name << ": " << first.str() << "; " << GlDescription();
}

INSTANTIATE_TEST_SUITE_P(Cases, GlPixel, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<PixelCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
