// Pixel tests on the system's EGL and GL: whether a GLES 3 pbuffer can be
// made here, and the RGB images they compare with their goldens (binary PPM
// files of our own build, under the test's folder in the source tree).
#pragma once

#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct CPixelImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The pixel at (x, y) counted from the image's bottom-left, as ARGB.
inline uint32_t PixelAt(const CPixelImage& image, uint32_t x, uint32_t y) {
    const size_t i = 3 * (size_t(image.height - 1 - y) * image.width + x);
    return 0xFF000000u | uint32_t(image.rgb[i]) << 16 | uint32_t(image.rgb[i + 1]) << 8 |
           image.rgb[i + 2];
}

// How many pixels of a rectangle (x0..x1 x y0..y1, exclusive ends, from the
// bottom-left) the test accepts (it takes the ARGB word of PixelAt).
template <typename Test>
uint32_t PixelCount(const CPixelImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                    const Test& test) {
    uint32_t count = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            count += test(PixelAt(image, x, y)) ? 1 : 0;
    return count;
}

// The rectangle at (x, y), rows from the top, of a picture read back as
// ARGB 8888 words `stride` pixels wide, as an RGB image.
inline CPixelImage PixelFromArgb(const uint32_t* argb, uint32_t stride, uint32_t x, uint32_t y,
                                 uint32_t width, uint32_t height) {
    CPixelImage image;
    image.width = width;
    image.height = height;
    image.rgb.reserve(size_t(width) * height * 3);
    for (uint32_t row = y; row < y + height; ++row)
        for (uint32_t column = x; column < x + width; ++column) {
            const uint32_t pixel = argb[size_t(row) * stride + column];
            image.rgb.push_back(uint8_t(pixel >> 16));
            image.rgb.push_back(uint8_t(pixel >> 8));
            image.rgb.push_back(uint8_t(pixel));
        }
    return image;
}

// Whether EGL gives a GLES 3 pbuffer here, probed once as the back end will
// make it.
inline bool PixelEglAvailable() {
    static const bool available = [] {
        if (!GrGlApiIsBound())
            return false;
        IGrWindow* window = GrWindowCreate(
            "probe", GR_WINDOW_FLAG_HEADLESS, [](const GrWindowEvent&, IGrWindow*, void*) {},
            nullptr);
        if (!window)
            return false;
        IGrWindowSurface* surface = GrWindowCreateSurface(window);
        const bool ok = surface && surface->MakeCurrent();
        if (surface)
            surface->Destroy();
        window->Destroy();
        return ok;
    }();
    return available;
}

// The golden image `name` in a folder of the source tree (VH_TEST_DATA_DIR
// is tests/data).
inline std::string PixelGoldenPath(const char* folder, const std::string& name) {
    const std::filesystem::path root =
        std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path();
    return (root / folder / (name + ".ppm")).string();
}

inline bool PixelReadPpm(const std::string& path, CPixelImage* image) {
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

inline void PixelWritePpm(const std::string& path, const CPixelImage& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

// Compares an image with its golden `name` in a folder of the source tree:
// at most `outliers` of the pixels may differ by more than `tolerance` in a
// channel. VH_UPDATE_GOLDEN writes the golden instead; the folder named by
// the environment variable `dumpVar`, when set, receives a copy of the image.
inline void PixelExpectGolden(const char* folder, const std::string& name, const CPixelImage& got,
                              int32_t tolerance, double outliers, const char* dumpVar) {
    if (const char* dir = std::getenv(dumpVar))
        PixelWritePpm((std::filesystem::path(dir) / (name + ".ppm")).string(), got);
    const std::string path = PixelGoldenPath(folder, name);
    if (std::getenv("VH_UPDATE_GOLDEN")) {
        PixelWritePpm(path, got);
        return;
    }
    CPixelImage want;
    ASSERT_TRUE(PixelReadPpm(path, &want)) << "no golden image " << path;
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    size_t wrong = 0;
    std::string first;
    for (size_t i = 0; i < got.rgb.size(); i += 3) {
        int32_t worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int32_t(got.rgb[i + c]) - int32_t(want.rgb[i + c])));
        if (worst <= tolerance)
            continue;
        if (!wrong++)
            first = "first at (" + std::to_string(i / 3 % got.width) + ", " +
                    std::to_string(i / 3 / got.width) + ") off by " + std::to_string(worst);
    }
    EXPECT_LE(double(wrong), outliers * got.width * got.height)
        << name << ": " << wrong << " pixels differ; " << first;
}
