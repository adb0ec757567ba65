// The inventory windows' pixel art, written into a pixel scene's archive: the
// bag background a dark panel with a light rim (cut in thirds), the item
// pictures' cells a grey square with a dark inset, and each item's icon a
// flat colour with a white corner mark (top left) so a flipped or shifted
// icon shows (the model file's interface picture stream).
#pragma once

#include "Engine/Gr/GrUiTexture.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kInvPixPanel = 0xFF4A3828, kInvPixRim = 0xFFC8B088;

// A w x h picture tiled with a cw x ch cell that `paint` colours.
inline std::vector<uint8_t> InvPixFlat(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch,
                                       uint32_t (*paint)(uint32_t x, uint32_t y)) {
    std::vector<uint32_t> argb(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            argb[size_t(y) * w + x] = paint(x % cw, y % ch);
    return TgaFile(w, h, argb);
}

inline std::vector<uint8_t> InvPixIcon(uint32_t color) {
    std::vector<uint32_t> argb(64 * 64, color);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            argb[size_t(y) * 64 + x] = 0xFFFFFFFF;
    return TgaFile(64, 64, argb);
}

// The bag background and the picture cells.
inline void InvPixArtWrite(CUiModelArchive& archive) {
    archive.Put(INV_BAG_ART_BACKGROUND, 0, InvPixFlat(32, 32, 32, 32, [](uint32_t x, uint32_t y) {
                    return x < 3 || x >= 29 || y < 3 || y >= 29 ? kInvPixRim : kInvPixPanel;
                }));
    archive.Put(GM_CTL_ITEM_ART_FRAME, 0, InvPixFlat(128, 128, 52, 64, [](uint32_t x, uint32_t y) {
                    return x < 6 || x >= 46 || y < 6 || y >= 58 ? 0xFF909090u : 0xFF303030u;
                }));
}
