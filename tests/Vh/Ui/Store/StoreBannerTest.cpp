// The promotion banner's tables: what each kind shows, where its text
// column goes, and which banner and item the account's promotion bits pick.
// The banner and the start page as frames: StorePagesTest.
#include "Vh/Ui/Store/StoreBanner.h"

#include "Vh/Ui/Store/StoreCatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace {

struct KindRow {
    uint32_t kind;
    uint32_t headline;
    uint32_t sub;
    bool gold;
    int32_t subStyle;
    bool button;
};

// Column width c, right-edge distance m (as fractions of the picture
// width) and the sub text's bottom v, as the layout table gives them.
struct ColumnRow {
    uint32_t kind;
    double c;
    double m;
    double v;
};

}  // namespace

TEST(StoreBanner, EachKindShowsItsTexts) {
    const KindRow rows[] = {
        {0, 0, 0, false, 7, false},         {1, 0, 0, false, 7, false},
        {2, 78769, 78771, false, 7, false}, {3, 80948, 80949, false, 7, true},
        {4, 78770, 78772, false, 7, true},  {5, 0, 88095, false, 9, false},
        {6, 0, 88928, false, 7, false},     {7, 0, 89037, false, 7, false},
        {8, 0, 90035, false, 7, false},     {9, 0, 92286, false, 7, false},
        {10, 0, 92295, false, 7, false},    {11, 93367, 92304, false, 9, false},
        {12, 0, 93056, false, 7, false},    {13, 0, 94066, false, 7, false},
        {14, 0, 94706, true, 7, false},     {15, 0, 94706, true, 7, false},
        {16, 0, 94706, true, 7, false},     {17, 94703, 94699, true, 7, false},
        {18, 94704, 94699, true, 7, false}, {19, 94705, 94699, true, 7, false},
        {20, 0, 96305, false, 7, false},    {21, 0, 97690, false, 7, false},
        {22, 0, 97841, false, 7, false},    {23, 0, 0, false, 7, false},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.kind);
        const StoreBannerKind kind = StoreBannerKindOf(row.kind);
        EXPECT_EQ(kind.headline, row.headline);
        EXPECT_EQ(kind.sub, row.sub);
        EXPECT_EQ(kind.subColor, row.gold ? 0xffffba00u : 0xffffffffu);
        EXPECT_EQ(kind.subStyle, row.subStyle);
        EXPECT_EQ(kind.button, row.button);
    }
    // Every kind its own picture, but 11 shows 6's and 4 none (the fills
    // only); nothing beyond the table.
    EXPECT_EQ(StoreBannerKindOf(11).art, StoreBannerKindOf(6).art);
    EXPECT_EQ(StoreBannerKindOf(4).art, 0u);
    EXPECT_EQ(StoreBannerKindOf(23).art, 0u);
    EXPECT_NE(StoreBannerKindOf(0).art, StoreBannerKindOf(1).art);
}

// One row per kind: the text column on a 1024 x 256 picture centred on a
// 1280-wide root, with a 20-high sub text, a 30-high headline, a 16-high
// font and a 140-wide buy button.
TEST(StoreBanner, EachKindPlacesItsColumn) {
    const double w = 1024, hp = 256, root = 1280, sub = 20, head = 30, font = 16, button = 140;
    const double third = 0.33333 - 0.05;
    const ColumnRow rows[] = {
        {2, 0.375, 0.95 - 0.375, 0.85}, {3, third, 0.05, 0.6},
        {4, third, 0.05, 0.6},          {5, 0.6, 0.4, 0.6},
        {6, 0.35, 0.025, 0.37},         {7, 0.35, 0.025, 0.47},
        {8, 0.35, 0.025, 0.5},          {9, 0.35, 0.025, 0.5},
        {10, 0.35, 0.025, 0.5},         {11, 0.75, 0.59 - 0.75, 0.45},
        {12, 0.35, 0.025, 0.5},         {13, 0.35, 0.025, 0.5},
        {14, 0.4, 0.025, 0.47},         {15, 0.4, 0.025, 0.47},
        {16, 0.4, 0.025, 0.47},         {17, 0.4, 0.025, 0.47},
        {18, 0.4, 0.025, 0.47},         {19, 0.4, 0.025, 0.47},
        {20, 0.35, 0.025, 0.5},         {21, 0.35, 0.025, 0.5},
        {22, 0.35, 0.025, 0.5},
    };
    for (const ColumnRow& row : rows) {
        SCOPED_TRACE(row.kind);
        const StoreBannerPlacement place =
            StoreBannerPlace(row.kind, float(root), float(w), float(hp), float(sub), float(head),
                             float(font), float(button));
        const double left = (root - w) / 2, c = row.c * w, m = row.m * w;
        EXPECT_FLOAT_EQ(place.pictureX, 128);
        EXPECT_FLOAT_EQ(place.fillWidth, 128);
        EXPECT_NEAR(place.column, c, 0.01);
        EXPECT_NEAR(place.subX, left + w - c - m, 0.01);
        EXPECT_NEAR(place.subY, row.v * hp - sub, 0.01);
        EXPECT_NEAR(place.headlineX, place.subX, 0.01);
        EXPECT_NEAR(place.headlineY, place.subY - head - font + 10, 0.01);
        EXPECT_NEAR(place.buttonX, left + w - m - (button + c) / 2, 0.01);
        EXPECT_NEAR(place.buttonY, place.headlineY - 2 * font, 0.01);
    }
}

// Kinds 0 and 1 place the pictures only; kinds beyond the table have no
// column; kind 11's column reaches past the picture's right edge.
TEST(StoreBanner, PictureOnlyKindsAndTheWideColumn) {
    for (uint32_t kind : {0u, 1u, 23u}) {
        SCOPED_TRACE(kind);
        const StoreBannerPlacement place = StoreBannerPlace(kind, 1024, 1024, 256, 20, 30, 16, 0);
        EXPECT_FLOAT_EQ(place.pictureX, 0);
        EXPECT_FLOAT_EQ(place.column, 0);
        if (kind <= 1) {
            EXPECT_FLOAT_EQ(place.subX, 0);
        }
    }
    const StoreBannerColumn wide = StoreBannerColumnOf(11, 1000);
    EXPECT_LT(wide.m, 0);
    const StoreBannerPlacement place = StoreBannerPlace(11, 1000, 1000, 250, 20, 30, 16, 0);
    EXPECT_GT(place.subX + place.column, 1000) << "past the picture's right edge";
    EXPECT_NEAR(place.subX, 410, 0.01);
}

// The first bit in each table's order wins, and the banner and the item
// its click opens may come from different bits.
TEST(StoreBanner, PromotionBitsPickTheBannerAndItsItem) {
    struct Row {
        uint32_t bits;
        uint32_t kind;
        uint32_t item;
    };
    const Row rows[] = {
        {0, 13, STORE_NO_ITEM},
        {0x2, 1, STORE_NO_ITEM},
        {0x2 | 0x20, 1, 74},
        {0x20 | 0x8, 5, 74},
        {0x40 | 0x8, 5, 61},
        {0x40000 | 0x80, 21, 96},
        {0x80 | 0x80000, 10, 80},
        {0x80000 | 0x100, 22, 99},
        {0x100, 11, STORE_NO_ITEM},
        {0x200 | 0x400, 12, 84},
        {0x400, 13, 88},
        {0x4000 | 0x20000, 17, 93},
        {0x8000, 18, STORE_NO_ITEM},
        {0x10000, 19, STORE_NO_ITEM},
        {0x20000, 20, 93},
        {0x1 | 0x10 | 0x800, 13, STORE_NO_ITEM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        EXPECT_EQ(StorePromotionKind(row.bits), row.kind);
        EXPECT_EQ(StorePromotionItem(row.bits), row.item);
    }
}
