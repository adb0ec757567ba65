// Speech bubbles and party labels: the bubble's text cleaning (links, marks,
// the short bubble's cut), its lifetime and fade in the agent texts'
// harness, and the party label's two forms.
#include "Vh/Ui/Game/AgentText/AtMonolog.h"

#include "Vh/Ui/Game/GmViewMsg.h"
#include "tests/Vh/Ui/Game/AgentText/AtHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// AtMonologStripCodes works in the buffer it is given and returns the length that remains, so the
// helper takes a copy and trims it to that count.
std::u16string AtMonologStrip(std::u16string text) {
    text.resize(AtMonologStripCodes(text.data(), uint32_t(text.size())));
    return text;
}

// AtMonologCut also returns a length. A cut line holds 28 characters and three dots, 31 in all, so
// it fits in the buffer of any line long enough to be cut and the resize only shrinks the text.
std::u16string AtMonologShort(std::u16string text, bool shortBubble) {
    text.resize(AtMonologCut(text.data(), uint32_t(text.size()), shortBubble));
    return text;
}

// A link loses what stands from its ';' up to the next ']', which is why "[a;[b] c" becomes "[a]
// c" with the inner '[' gone too. A link with nothing before or after the ';', or with no closing
// ']', stays as it is, and so does the text behind an empty-named one.
TEST(AtMonologClean, LinksAndMarks) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"[Sword;1234] and [Shield;99]", u"[Sword] and [Shield]"},
        {u"[;x][Sword;1234]", u"[;x][Sword;1234]"},  // the scan ends at the first
        {u"[Sword;]", u"[Sword;]"},
        {u"[Sword;12 and no end", u"[Sword;12 and no end"},
        {u"[a;[b] c", u"[a] c"},
        {u"<p>Hello<p> there<b>", u"Hello there<b>"},
        {u"a <b><p>", u"a <b><p>"},  // the scan ends at '<' without p
        {u"[x;1]<p>", u"[x]"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtMonologStrip(c.in), c.out) << std::string(c.in, c.in + 3);
}

TEST(AtMonologClean, ShortBubblesCutLongLines) {
    // The two lengths lie on either side of the limit: 31 characters are just what 28 and the dots
    // would take, so that line stays whole, while 40 are cut.
    const std::u16string forty(40, u'x'), thirtyOne(31, u'y');
    EXPECT_EQ(AtMonologShort(forty, true), std::u16string(28, u'x') + u"...");
    EXPECT_EQ(AtMonologShort(thirtyOne, true), thirtyOne);
    EXPECT_EQ(AtMonologShort(forty, false), forty);
}

class AtMonologTest : public CAtHarness {
protected:
    void SetUp() override {
        CAtHarness::SetUp();
        // String 402 is nothing but its parameter, so a line encoded with it decodes to the line
        // itself and its length is known to the lifetime test.
        StringFiles().PutStrings({{kAtMonologString, u"%str1%"}, {4, u"%num1%"}});
        Place(1, 0, 0);
    }
    FrameId Bubble(const char16_t* line, uint32_t lifetimeMs) {
        FrameId id = 0;
        // Both the coded line and the record that points to it end with this lambda, so the new
        // frame can read them only while FrameCreate runs.
        Run([&] {
            const std::u16string coded = TextEncodeFormat(kAtMonologString, {TextStr(7, line)});
            const GmViewMonologue record{1, coded.c_str(), lifetimeMs, 0};
            id = FrameCreate(m_view, 0, 1, AtMonologProc, reinterpret_cast<uintptr_t>(&record),
                             nullptr);
        });
        return id;
    }
    // A bubble destroys itself after its fade, so the tests ask this before they read the opacity
    // of one that may be gone.
    bool Valid(FrameId frame) {
        bool valid = false;
        Run([&] { valid = FrameIsValid(frame); });
        return valid;
    }
    float Opacity(FrameId frame) {
        float opacity = 0;
        Run([&] { opacity = FrameGetOpacity(frame); });
        return opacity;
    }
    static constexpr uint32_t kAtMonologString = 402;
};

// Lifetime 0 means that the reading time decides. The ticks add up to 2.3 s (still whole), 2.8 s
// (fading) and 4.0 s (gone), which leaves a margin on both sides of the 2.5 s and of the fade's
// end.
TEST_F(AtMonologTest, ALineStaysItsReadingTimeThenFades) {
    // 20 characters: 1 + 0.075 x 20 = 2.5 s.
    const FrameId bubble = Bubble(u"twenty characters!!!", 0);
    Update();
    bool shown = false;
    Run([&] { shown = FrameIsShown(bubble); });
    EXPECT_TRUE(shown) << "shown once decoded";
    for (int i = 0; i < 23; ++i)
        Tick(100);
    EXPECT_FLOAT_EQ(Opacity(bubble), 1.0f) << "still whole before 2.5 s";
    for (int i = 0; i < 5; ++i)
        Tick(100);
    ASSERT_TRUE(Valid(bubble));
    EXPECT_LT(Opacity(bubble), 1.0f) << "fading after 2.5 s";
    for (int i = 0; i < 12; ++i)
        Tick(100);
    EXPECT_FALSE(Valid(bubble)) << "gone after the fade";
}

// The same line as above would stay 2.5 s by its length. With 500 ms given it is already fading
// after 0.7 s, though not yet destroyed.
TEST_F(AtMonologTest, AGivenLifetimeWins) {
    const FrameId bubble = Bubble(u"twenty characters!!!", 500);
    Update();
    for (int i = 0; i < 7; ++i)
        Tick(100);
    ASSERT_TRUE(Valid(bubble));
    EXPECT_LT(Opacity(bubble), 1.0f);
}

TEST_F(AtMonologTest, PartyLabelsOfOneAndOfFive) {
    for (const uint32_t size : {1u, 5u}) {
        FrameId label = 0;
        Run([&] {
            // The second word is the party's size, which picks the form: child 5 for a single
            // member, children 4 and 6 from two members on. The array lives only as long as this
            // lambda, so the label has to read it during its creation.
            const uint32_t record[3] = {7, size, 0xffffffff};
            label = FrameCreate(m_view, 0, 2, AtPartyProc, reinterpret_cast<uintptr_t>(record),
                                nullptr);
        });
        Update();
        Run([&] {
            EXPECT_EQ(FrameGetChild(label, 5) != 0, size < 2) << size;
            EXPECT_EQ(FrameGetChild(label, 6) != 0, size >= 2) << size;
            EXPECT_EQ(FrameGetChild(label, 4) != 0, size >= 2) << size;
            // The label goes before the next size is tried, so the second round starts without the
            // first one's children.
            FrameDestroy(label);
        });
    }
}

}  // namespace
