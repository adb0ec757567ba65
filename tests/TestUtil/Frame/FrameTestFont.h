// Test helper: a fixed-advance font for the frame text. Every character is
// half as wide as the font is high (8 x 16 at 16 pixels), so widths are
// exact; fonts are tokens (no graphics object behind them) and each glyph
// model built is recorded as a line instead. CFrameTestFont installs itself
// as the frame fonts' engine for one scope and puts the glyph fonts back
// (with no font records nor styles) when it ends; construct it on the
// thread that runs the frame functions.
#pragma once

#include "Engine/Frame/FrameText.h"

#include <cstdint>
#include <string>
#include <vector>

class CFrameTestFont {
public:
    struct Built {
        std::u16string text;
        float x, y, height;
        uint32_t color, flags;
    };

    CFrameTestFont() {
        FrameSetTextTables(nullptr);
        FrameSetFontEngine(&m_engine);
    }
    ~CFrameTestFont() {
        FrameSetTextTables(nullptr);
        FrameSetFontEngine(nullptr);
    }
    CFrameTestFont(const CFrameTestFont&) = delete;
    CFrameTestFont& operator=(const CFrameTestFont&) = delete;

    std::vector<Built> built;
    uint32_t created = 0;                // fonts made (from records or the default)
    uint32_t released = 0;               // fonts released
    std::vector<std::u16string> ranges;  // addRange calls, as "first-term file"

private:
    // The default font is 16 pixels high like the ones made from records.
    static constexpr uint32_t DEFAULT_PIXELS = 16;

    static CFrameTestFont* Self(void* user) {
        return static_cast<CFrameTestFont*>(user);
    }
    static HGrFont Token(CFrameTestFont* self, uint32_t pixels) {
        // The token carries the pixel height: (count << 8) | pixels.
        ++self->created;
        return reinterpret_cast<HGrFont>(uintptr_t(self->created) << 8 | (pixels & 0xFF));
    }
    static HGrFont Create(void* user, const Coord2u& extents) {
        return Token(Self(user), extents.y);
    }
    static HGrFont CreateDefault(void* user) {
        return Token(Self(user), DEFAULT_PIXELS);
    }
    static void AddRange(void* user, HGrFont, uint16_t first, uint16_t term, const char16_t* file) {
        Self(user)->ranges.push_back(std::u16string(1, char16_t(first)) + u"-" +
                                     std::u16string(1, char16_t(term)) + u" " + file);
    }
    static uint32_t PixelHeight(void*, HGrFont font) {
        return uint32_t(reinterpret_cast<uintptr_t>(font) & 0xFF);
    }
    static void Release(void* user, HGrFont) {
        ++Self(user)->released;
    }
    static void Measure(void*, HGrFont, const char16_t*, uint32_t length, float maxWidth,
                        float height, uint32_t, uint32_t* outChars, float* outWidth) {
        const float advance = height / 2;
        uint32_t fit = 0;
        while (fit < length && float(fit + 1) * advance <= maxWidth)
            ++fit;
        *outChars = fit;
        *outWidth = float(fit) * advance;
    }
    static void MeasureWidths(void*, HGrFont, const char16_t*, uint32_t length, float maxWidth,
                              float height, uint32_t, uint32_t* outChars, float* outWidth,
                              float* widths, uint32_t capacity) {
        const float advance = height / 2;
        uint32_t fit = 0;
        for (; fit < length; ++fit) {
            const float width = float(fit + 1) * advance;
            if (!(width <= maxWidth))
                break;
            if (fit < capacity)
                widths[fit] = width;
        }
        *outChars = fit;
        *outWidth = float(fit) * advance;
    }
    static HGrModel Build(void* user, HGrFont, const char16_t* text, uint32_t length, float height,
                          const Coord3f& origin, uint32_t color, uint32_t flags) {
        Self(user)->built.push_back(
            {std::u16string(text, length), origin.x, origin.y, height, color, flags});
        return nullptr;
    }

    const FrameFontEngine m_engine{this,    Create,  CreateDefault, AddRange,      PixelHeight,
                                   Release, Measure, Build,         MeasureWidths, nullptr};
};
