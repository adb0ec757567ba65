// One card of the card carousel (UiCardSelect.h): its graphics-core models
// and label. The back quad carries the owner's material; the border is two
// rectangular frames whose texture glints along the perimeter; the glow is
// a clone of one corner-glow model shared by every live card (made with the
// first card, closed with the last); the label is the glyph models of its
// decoded text.
//
// Invariants: s_cardCount (UiCardSelectLiveCards) counts live cards and the
// shared glow exists exactly while it is non-zero; a card's text holds its
// coded text and, from `mark` on, the decoded text.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/SmoothDamp.h"

#include <cstdint>
#include <vector>

HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrMaterial);

// A card's label layout inputs, from the carousel's last layout.
struct CardSelectTextFrame {
    uint32_t frameId;
    float textScale[2];  // the face in text units
    // Vertical labels stack their characters one under the other, upright
    // (the text language of simplified Chinese); otherwise a vertical label
    // is its line turned a quarter.
    bool stackCharacters = false;
};

class CardSelectCard {
public:
    // A card on rect (x0, y0, x1, y1) with the material and uv rectangle
    // (uMin, vMin, uMax, vMax) on its back.
    CardSelectCard(HGrMaterial material, const float rect[4], const float uv[4]);
    ~CardSelectCard();
    CardSelectCard(const CardSelectCard&) = delete;
    CardSelectCard& operator=(const CardSelectCard&) = delete;

    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    void SetMaterial(HGrMaterial material);
    // Stores the coded label (forgetting the decoded one).
    void SetCodedText(const char16_t* coded, bool vertical);
    // Drops the decoded text: the coded text alone stays.
    void ForgetDecoded();
    void AppendDecoded(const char16_t* text);
    const char16_t* Coded() const;
    bool HasCoded() const {
        return m_text.Count() > 0;
    }
    bool HasDecoded() const {
        return m_mark != uint32_t(-1);
    }
    // Lays the decoded text out into glyph models (white when enabled, grey
    // otherwise); nothing without decoded text or a face size. A vertical
    // label of stacked characters lays out each character alone.
    void LayoutText(const CardSelectTextFrame& frame);
    // Advances the glint by dt seconds and sets the border's texture offset.
    void AdvanceGlint(float dt);
    // Places every model for this frame at path point p with tangent v,
    // turned about x by (fade - 1) pi / 2; textAxis are card units per text
    // unit. The world transform stack is left as it was.
    void Place(const Coord3f& p, const Coord3f& v, float fade, const Coord3f& textAxis);
    // Appends the models to draw (the border only when selected is true).
    void Collect(TArray<HGrModel>* out, bool selected) const;
    bool HitTest(const Coord3f& origin, const Coord3f& direction) const;

    HGrModel Back() const {
        return m_back;
    }
    uint32_t GlyphModelCount() const {
        return uint32_t(m_glyphModels.size());
    }
    // The label's placement on the card (card units, the face's centre at
    // the origin) of each stacked character, or of the whole line: its
    // glyph bounds' centre after the last Place. False past the last.
    bool LabelPartCentre(uint32_t part, float out[2]) const;

    uint32_t flags = 0;
    CSmoothDamp scale{0.1f, 1.0f, 1.0f, 0.0f};

private:
    void CloseGlyphs();
    void LayoutStacked(const CardSelectTextFrame& frame, const float box[4], uint32_t color);
    void SetGlint();

    HGrModel m_glow = nullptr;
    HGrModel m_back = nullptr;
    float m_rect[4];
    float m_glintPhase = 0;
    HGrModel m_border = nullptr;
    TArray<char16_t> m_text{128};
    TArray<float> m_glyphQuads{16};  // four floats per laid-out part
    std::vector<HGrModel> m_glyphModels;
    // Stacked characters: the first glyph model of each character (its
    // bounds at the same place in m_glyphQuads), and where Place put each
    // part's centre.
    std::vector<uint32_t> m_stackFirst;
    std::vector<float> m_partCentres;
    uint32_t m_mark = uint32_t(-1);
    Coord3f m_textOffset = {0, 0, 0};
};
