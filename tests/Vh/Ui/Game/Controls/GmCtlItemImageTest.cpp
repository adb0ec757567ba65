// The item picture: its look as a table (background and overlay cells with
// and without an item, rarity colours, digits, glyph cells, markers, the
// faded icon), and on items fed to the item client: the server's count
// above 9999 shown as 9999 and logged once, a PvP item without an icon file
// becoming no item with its tooltip cleared, a new item destroying a
// running loader and the next draw making the new item's loader, the faded
// picture keeping its tooltip, a loader fading out once its file arrived.
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Two items with different icon files and counts, so that a test can swap one for the other on a
// live picture.
constexpr uint32_t kImgItem = 51;
constexpr uint32_t kImgOther = 52;
// Item flag that the look table expects to tint background cell 0 with 0xffaf78ff when rarity
// colours are on.
constexpr uint32_t kImgRare = 0x400000;
constexpr uint32_t kImgNewDyes = 0x20000000;

// Copies just the first digitCount entries, since the rest of the array carries no meaning. The
// most significant digit comes first, so 250 reads {2, 5, 0}, and a hidden count gives an empty
// list.
std::vector<uint32_t> GmImgDigits(const GmCtlItemImageLook& look) {
    return {look.digits, look.digits + look.digitCount};
}

// Checks the look as a pure function of its arguments, so no frame, item feed or archive is
// needed. Each row states its inputs first and the expected look after them.
TEST(GmCtlItemImage, LookByFlagsCountsAndGlyphs) {
    // The fields from flags to count are the arguments of the look function, in call order; those
    // from background onwards are the expected result. A glyphCell of -1 means no glyph, and a
    // marker of 0 means none.
    struct Case {
        const char* name;
        uint32_t flags, glyph;
        bool item;
        uint32_t itemFlags;
        bool rarity;
        uint32_t count;
        bool background;
        uint32_t backgroundCell, backgroundColor, overlayCell;
        uint32_t alpha, marker;
        int32_t glyphCell;
        std::vector<uint32_t> digits;
    };
    // Flags combine by precedence. 0x4 alone turns both background and overlay into cell 3; adding
    // 0x1000 changes the background to cell 2 but leaves the overlay at 3. Rarity colours only
    // background cell 0, and only with the preference on. Glyph digits start at cell 0 for '1', so
    // '3' is cell 2 and '0' comes last at 9.
    const Case cases[] = {
        {"flags 0x3 hide the background, the overlay stays (no item)",
         0x3,
         0,
         false,
         0,
         false,
         0,
         false,
         0,
         0xffffffff,
         0,
         0,
         0,
         -1,
         {}},
        {"flags 0x3 with an item",
         0x3,
         0,
         true,
         0,
         false,
         0,
         false,
         0,
         0xffffffff,
         0,
         255,
         0,
         -1,
         {}},
        {"rarity colour on cell 0",
         0,
         0,
         true,
         kImgRare,
         true,
         0,
         true,
         0,
         0xffaf78ff,
         0,
         255,
         0,
         -1,
         {}},
        {"rarity off by preference",
         0,
         0,
         true,
         kImgRare,
         false,
         0,
         true,
         0,
         0xffffffff,
         0,
         255,
         0,
         -1,
         {}},
        {"cell 3 takes no colour",
         0x4,
         0,
         true,
         kImgRare,
         true,
         0,
         true,
         3,
         0xffffffff,
         3,
         255,
         0,
         -1,
         {}},
        {"cell 2 wins over 3", 0x1004, 0, true, 0, true, 0, true, 2, 0xffffffff, 3, 255, 0, -1, {}},
        {"faded: overlay 2, alpha 192",
         0x8,
         0,
         true,
         0,
         false,
         0,
         true,
         0,
         0xffffffff,
         2,
         192,
         0,
         -1,
         {}},
        {"overlay 1", 0x800, 0, true, 0, false, 0, true, 0, 0xffffffff, 1, 255, 0, -1, {}},
        {"marker B wins over A",
         0xc0,
         0,
         true,
         0,
         false,
         0,
         true,
         0,
         0xffffffff,
         0,
         255,
         2,
         -1,
         {}},
        {"count 1 shows no digit",
         0x20,
         0,
         true,
         0,
         false,
         1,
         true,
         0,
         0xffffffff,
         0,
         255,
         0,
         -1,
         {}},
        {"count 250", 0x20, 0, true, 0, false, 250, true, 0, 0xffffffff, 0, 255, 0, -1, {2, 5, 0}},
        {"count 1234",
         0x20,
         0,
         true,
         0,
         false,
         1234,
         true,
         0,
         0xffffffff,
         0,
         255,
         0,
         -1,
         {1, 2, 3, 4}},
        {"count without flag 0x20",
         0,
         0,
         true,
         0,
         false,
         1234,
         true,
         0,
         0xffffffff,
         0,
         255,
         0,
         -1,
         {}},
        {"glyph '_' as '0'", 0, '_', true, 0, false, 0, true, 0, 0xffffffff, 0, 255, 0, 9, {}},
        {"glyph '0'", 0, '0', true, 0, false, 0, true, 0, 0xffffffff, 0, 255, 0, 9, {}},
        {"glyph '3'", 0, '3', true, 0, false, 0, true, 0, 0xffffffff, 0, 255, 0, 2, {}},
        {"glyph 'a'", 0, 'a', true, 0, false, 0, true, 0, 0xffffffff, 0, 255, 0, 1, {}},
        {"glyph 'z' none", 0, 'z', true, 0, false, 0, true, 0, 0xffffffff, 0, 255, 0, -1, {}},
    };
    for (const Case& c : cases) {
        const GmCtlItemImageLook look =
            GmCtlItemImageGetLook(c.flags, c.glyph, c.item, c.itemFlags, c.rarity, c.count);
        EXPECT_EQ(look.background, c.background) << c.name;
        EXPECT_EQ(look.backgroundCell, c.backgroundCell) << c.name;
        EXPECT_EQ(look.backgroundColor, c.backgroundColor) << c.name;
        EXPECT_EQ(look.overlayCell, c.overlayCell) << c.name;
        // There is no column for the icon: it is expected exactly when there is an item.
        EXPECT_EQ(look.icon, c.item) << c.name;
        // Without an icon the alpha has no effect, so the 0 in the row without an item is not
        // compared.
        if (c.item) {
            EXPECT_EQ(look.iconAlpha, c.alpha) << c.name;
        }
        EXPECT_EQ(look.marker, c.marker) << c.name;
        EXPECT_EQ(look.glyphCell, c.glyphCell) << c.name;
        EXPECT_EQ(GmImgDigits(look), c.digits) << c.name;
    }
    EXPECT_EQ(GmCtlItemImageRarityColor(0x10), 0xff00ff00u);
    // This value still contains the 0x10 bit that gave green above, so it also shows that
    // 0x10000000 takes precedence over it.
    EXPECT_EQ(GmCtlItemImageRarityColor(0x10000010), 0xffed1c24u);
    EXPECT_EQ(GmCtlItemImageRarityColor(0x20000), 0xffffd232u);
}

// Puts one item picture on the frame harness, backed by a test archive and an item feed. Tests
// create the picture, change it by messages and read back its look, item, count, tooltip and
// loader child. Set-up goes from archive to feed to picture, and tear-down takes them away in the
// opposite order.
class GmCtlItemImageFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        Run([this] {
            m_feed = std::make_unique<CGmItemFeed>();
            // File ids the test archive does not hold: the icons are missing.
            // Undyed (dye 0 in the new packing).
            m_feed->Add(kImgItem, 7001, 11, kImgNewDyes, 12345, u"");
            // File 7002 is the one the loader test later puts into the archive, while 7001 stays
            // absent throughout.
            m_feed->Add(kImgOther, 7002, 11, kImgNewDyes, 3, u"");
        });
    }
    void TearDown() override {
        Run([this] {
            // A test may end without a picture or with one already destroyed, so both are checked.
            // The picture goes before the feed, as it shows items that the feed supplied.
            if (m_image && FrameIsValid(m_image))
                FrameDestroy(m_image);
        });
        Tick(0);
        Run([this] { m_feed.reset(); });
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    // Creates the picture and ticks once, so the first draw has happened on return. Tests count on
    // this: the loader is made by a draw, and they look for it straight afterwards.
    void Create(uint32_t flags, uint32_t itemId, uint32_t type = GM_CTL_ITEM_TYPE_ITEM) {
        const GmCtlItemImageCreate create{flags, 0, itemId, type};
        Run([&] {
            m_image = FrameCreate(0, 0, 5, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create),
                                  u"ItemImage");
            const float offset[2] = {100, 100}, size[2] = {64, 64};
            FrameSetRect(m_image, offset, size);
        });
        Tick(16);
    }
    GmCtlItemImageLook Look() {
        GmCtlItemImageLook look{};
        Run([&] {
            FrameSendMsg(m_image, GM_ITEM_IMAGE_MSG_GET_LOOK, 0,
                         reinterpret_cast<uintptr_t>(&look));
        });
        return look;
    }
    // Works for any message that writes one 32-bit value through its second parameter. The result
    // stays 0 if nothing is written, so expecting a non-zero value also proves that the message
    // was answered.
    uint32_t Get(uint32_t msg) {
        uint32_t out = 0;
        Run([&] { FrameSendMsg(m_image, msg, 0, reinterpret_cast<uintptr_t>(&out)); });
        return out;
    }
    // Deliberately does not tick, unlike Create, so a test can see what the message alone changed
    // before the next draw adds its part.
    void SetItem(uint32_t itemId, uint32_t type) {
        const GmCtlItemImageSetItem set{0, itemId, type};
        Run([&] {
            FrameSendMsg(m_image, GM_ITEM_IMAGE_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&set), 0);
        });
    }
    bool HasTip() {
        bool tip = false;
        Run([&] { tip = FrameHasTip(m_image); });
        return tip;
    }
    // Returns 0 when the picture has no loader child, which is how the tests recognise that
    // nothing is being waited for.
    FrameId Loader() {
        FrameId loader = 0;
        Run([&] { loader = FrameGetChild(m_image, GM_CTL_ITEM_CHILD_LOADER); });
        return loader;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGmItemFeed> m_feed;
    FrameId m_image = 0;
};

TEST_F(GmCtlItemImageFrame, ServerCountsBeyondFourDigitsShowAsNineNineNineNine) {
    // Has to exist before the picture is created, because the first draw inside Create may already
    // log the line counted below.
    CLogCapture log;
    Create(GM_CTL_ITEM_FLAG_COUNT, kImgItem);
    EXPECT_EQ(Get(GM_ITEM_IMAGE_MSG_GET_COUNT), 12345u) << "the count itself is kept";
    EXPECT_EQ(GmImgDigits(Look()), (std::vector<uint32_t>{9, 9, 9, 9}));
    // Forces a second draw of the same count. Without it, a message logged on every draw would
    // still appear just once and the check below would prove nothing.
    Run([&] { FrameContentClear(m_image); });
    Tick(16);
    EXPECT_EQ(GmImgDigits(Look()), (std::vector<uint32_t>{9, 9, 9, 9}));
    unsigned lines = 0;
    for (const std::u16string& line : log.DrainText())
        if (line.find(u"shown as 9999") != std::u16string::npos)
            ++lines;
    EXPECT_EQ(lines, 1u) << "logged once for the item";
    // The override wins over the server's count.
    Run([&] { FrameSendMsg(m_image, GM_ITEM_IMAGE_MSG_SET_COUNT, 250, 0); });
    // The digits belong to the drawn content, so the override needs a redraw before it is looked
    // at. 250 lies under the limit and is shown as it is.
    Run([&] { FrameContentClear(m_image); });
    Tick(16);
    EXPECT_EQ(GmImgDigits(Look()), (std::vector<uint32_t>{2, 5, 0}));
}

TEST_F(GmCtlItemImageFrame, PvpItemWithoutIconFileBecomesNoItem) {
    // Searches the constant table for one entry without an icon file and one with, and stops when
    // both are found. It starts at 1 because 0 stands for no item, both as an id and as the
    // not-found value here.
    uint32_t bare = 0, drawn = 0;
    for (uint32_t i = 1; i < ITEM_PVP_ITEM_COUNT && (!bare || !drawn); ++i) {
        const uint32_t file = ConstItemPvpGetItem(i)->modelFileId;
        if (!file && !bare)
            bare = i;
        if (file && !drawn)
            drawn = i;
    }
    // Both kinds are needed: the drawn item first gives the picture an id and a tooltip, so that
    // their loss after the change can be seen.
    ASSERT_TRUE(bare && drawn);
    Create(0, drawn, GM_CTL_ITEM_TYPE_PVP_ITEM);
    EXPECT_EQ(Get(GM_ITEM_IMAGE_MSG_GET_ITEM), drawn);
    EXPECT_TRUE(HasTip());
    // The item and the tooltip are checked before the tick, so the message itself must drop them.
    // The tick after that checks that the draw adds neither an icon nor a loader.
    SetItem(bare, GM_CTL_ITEM_TYPE_PVP_ITEM);
    EXPECT_EQ(Get(GM_ITEM_IMAGE_MSG_GET_ITEM), 0u);
    EXPECT_FALSE(HasTip());
    Tick(16);
    const GmCtlItemImageLook look = Look();
    EXPECT_FALSE(look.icon) << "only the overlay and background";
    EXPECT_EQ(Loader(), 0u) << "nothing to load";
}

TEST_F(GmCtlItemImageFrame, NewItemReplacesARunningLoader) {
    Create(0, kImgItem);
    const FrameId first = Loader();
    ASSERT_NE(first, 0u) << "the icon file is missing: the loader stands in";
    SetItem(kImgOther, GM_CTL_ITEM_TYPE_ITEM);
    bool valid = true;
    // Validity is asked before any tick, which pins the destruction to the item change. A loader
    // that lived until the next draw would fail here.
    Run([&] { valid = FrameIsValid(first); });
    EXPECT_FALSE(valid) << "the old item's loader is gone";
    Tick(16);
    EXPECT_NE(Loader(), 0u) << "the new item's loader, made by the next draw";
}

TEST_F(GmCtlItemImageFrame, LoaderPollsUntilTheIconFileArrivesThenFadesOut) {
    Create(0, kImgOther);
    const FrameId loader = Loader();
    ASSERT_NE(loader, 0u);
    // Comparing the frame id and not just its presence shows that the same loader keeps waiting
    // across the ticks and is not made anew each time.
    for (int i = 0; i < 5; ++i)
        Tick(100);
    EXPECT_EQ(Loader(), loader) << "still waiting";
    // Supplies the file of kImgOther. Its content is mere filler, as the test follows the loader
    // and never looks at the picture itself.
    m_archive->Put(7002, 0, std::vector<uint8_t>(16, 1));
    // Eleven ticks of 100 leave room for the loader to notice the file and then to finish fading.
    for (int i = 0; i < 11; ++i)
        Tick(100);
    EXPECT_EQ(Loader(), 0u) << "faded out and gone";
    Tick(16);
    EXPECT_EQ(Loader(), 0u) << "the redraw finds the file";
}

TEST_F(GmCtlItemImageFrame, FadedPictureKeepsItsTooltip) {
    // Created with the flag already set, the picture has an item but no tooltip, which gives the
    // steps below a known start.
    Create(GM_CTL_ITEM_FLAG_FADED, kImgItem);
    EXPECT_EQ(Look().iconAlpha, 192u);
    EXPECT_FALSE(HasTip()) << "set by nobody";
    // The flag must be off while the item changes, or the change would not set the tooltip whose
    // survival is tested next.
    Run([&] { FrameSendMsg(m_image, GM_ITEM_IMAGE_MSG_SET_FLAGS, 0, 0); });
    SetItem(kImgOther, GM_CTL_ITEM_TYPE_ITEM);
    EXPECT_TRUE(HasTip());
    Run([&] { FrameSendMsg(m_image, GM_ITEM_IMAGE_MSG_SET_FLAGS, GM_CTL_ITEM_FLAG_FADED, 0); });
    // Going to no item is the strongest case: without the flag, the PvP test above shows the
    // tooltip being cleared when the item becomes 0.
    SetItem(0, GM_CTL_ITEM_TYPE_ITEM);
    EXPECT_TRUE(HasTip()) << "flag 0x8 leaves the tooltip as it was";
}

}  // namespace
