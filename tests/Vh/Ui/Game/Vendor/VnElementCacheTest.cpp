// The element cache over the product's item client fed by its message
// handlers: stacks listed by ascending quantity (equal ones in arrival
// order) with their totals, a split stack keeping the total, nodes reused,
// the empty list, and a material without an element left out.
#include "Vh/Ui/Game/Vendor/VnElementCache.h"

#include "Vh/Const/ConstItem.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kEcBackpack = 10;
constexpr uint32_t kEcBag = 50;

class VnElementCacheTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        InWorld([&] {
            Item(kEcBag, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 0, kEcBackpack, 20, kEcBag);
        });
    }
    void TearDown() override {
        InWorld([] {
            if (VnElementCacheExists())
                VnElementCacheDestroy();
        });
        CVnMerchantFixture::TearDown();
    }
    // A material item of the element (ITEM_ELEMENTS: none) in the backpack.
    void Material(uint32_t id, uint32_t element, uint32_t quantity, uint32_t slot) {
        Send(350, {id, 7000 + id, VN_ELEMENT_ITEM_TYPE, 0u, 0u, 0u, 0u, 0u, 1u});
        Quantity(id, element, quantity);
        Place(id, kEcBackpack, slot);
    }
    // The item's details again with a new quantity (inside InWorld).
    void Quantity(uint32_t id, uint32_t element, uint32_t quantity) {
        if (element < ITEM_ELEMENTS)
            Send(352, {id, 0u, quantity, std::u16string(), 1u, (592u << 20) | (element << 8)});
        else
            Send(352, {id, 0u, quantity, std::u16string(), 0u});
    }
    // The element's list: "item:quantity" in order, then the total.
    static std::string List(uint32_t element) {
        std::string out;
        uint32_t iterator = 0;
        while (const uint32_t item = VnElementCacheNextItem(element, &iterator))
            out += std::to_string(item) + ":" + std::to_string(ItemCliGetQuantity(item)) + " ";
        return out + "= " + std::to_string(VnElementCacheGetTotal(element));
    }
};

TEST_F(VnElementCacheTest, StacksAreListedByQuantityAndSummed) {
    InWorld([&] {
        Material(1, 38, 5, 0);
        Material(2, 38, 2, 1);
        Material(3, 38, 5, 2);
        Material(4, 7, 9, 3);
        Item(5, 2, 0, 10);  // not a material
        Place(5, kEcBackpack, 4);
        VnElementCacheCreate();
        EXPECT_EQ(List(38), "2:2 1:5 3:5 = 12");
        EXPECT_EQ(List(7), "4:9 = 9");
        EXPECT_FALSE(VnElementCacheAddItem(5));
        EXPECT_FALSE(VnElementCacheAddItem(1)) << "listed once";

        // An empty element ends at once; an ended iterator stays ended.
        uint32_t iterator = 0;
        EXPECT_EQ(VnElementCacheNextItem(0, &iterator), 0u);
        iterator = 0;
        VnElementCacheNextItem(7, &iterator);
        EXPECT_EQ(iterator, VN_ELEMENT_ITERATOR_END);
        EXPECT_EQ(VnElementCacheNextItem(7, &iterator), 0u);
    });
}

// Splitting 3 off stack 1: its quantity changes (update) and a new stack
// arrives (add); the total stays, the lists move. A removed node is the
// next one used.
TEST_F(VnElementCacheTest, ASplitKeepsTheTotalAndFreedNodesAreReused) {
    InWorld([&] {
        Material(1, 38, 5, 0);
        Material(2, 38, 2, 1);
        VnElementCacheCreate();
        Quantity(1, 38, 2);
        EXPECT_TRUE(VnElementCacheUpdateItem(1));
        EXPECT_FALSE(VnElementCacheUpdateItem(1)) << "nothing changed";
        Material(3, 38, 3, 2);
        EXPECT_TRUE(VnElementCacheAddItem(3));
        EXPECT_EQ(List(38), "2:2 1:2 3:3 = 7");

        EXPECT_TRUE(VnElementCacheRemoveItem(2));
        EXPECT_FALSE(VnElementCacheRemoveItem(2));
        EXPECT_EQ(List(38), "1:2 3:3 = 5");
        // Item 2's node (the second made) now holds item 4, listed last.
        Material(4, 38, 10, 3);
        EXPECT_TRUE(VnElementCacheAddItem(4));
        EXPECT_EQ(List(38), "1:2 3:3 4:10 = 15");
        uint32_t iterator = 0;
        EXPECT_EQ(VnElementCacheNextItem(38, &iterator), 1u);
        EXPECT_EQ(VnElementCacheNextItem(38, &iterator), 3u);
        EXPECT_EQ(iterator, 2u);
    });
}

// A material whose data carry no element is left out with a Debug line.
TEST_F(VnElementCacheTest, AMaterialWithoutAnElementIsLeftOut) {
    CLogCapture log;
    InWorld([&] {
        Material(1, ITEM_ELEMENTS, 5, 0);
        Material(2, 38, 4, 1);
        VnElementCacheCreate();
        EXPECT_EQ(List(38), "2:4 = 4");
        EXPECT_FALSE(VnElementCacheAddItem(1));
        EXPECT_FALSE(VnElementCacheUpdateItem(1));
    });
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"material item 1 has no element") != std::u16string::npos;
    EXPECT_GE(lines, 1u);
}

}  // namespace
