// The character info panel on the frame harness, over characters of the
// network client's session whose summaries the test writes: each summary
// field becomes its line (decoded through in-memory string files), PvP
// characters show their type and no campaign, professions with and without
// a second one, the mode icons lit from the player flags, the notice for
// unusable summaries, and re-targeting without a new panel.
#include "Vh/Ui/Char/UiChInfo.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Characters go into the global session list as encoded summary bytes, and the panel finds them
// there by name, so Add must come before Show. Show creates the panel or re-targets it and then
// ticks the harness; after that Line, Query and Icons read back what the panel displays and
// answers. The map row and the character list outlive a single case, which is why both are reset
// around each one. The location text is traced from this map id through its row to the name text
// below.
constexpr uint32_t kChInfoMap = 77;
constexpr uint32_t kChInfoMapName = 9001;

// The defaults describe a complete roleplaying character, so a case changes only the fields it is
// about.
struct ChInfoSummary {
    uint32_t profession = 1;
    uint32_t secondary = 2;
    uint32_t chapter = 1;
    uint32_t level = 17;
    uint32_t mapId = kChInfoMap;
    bool instance = false;
    uint32_t pvp = 0;
    uint32_t flags[3] = {1, 1, 1};  // player flags 0, 1, 2
};

class UiChInfoTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        std::map<uint32_t, std::u16string> strings = {
            {CHINFO_TEXT_NAME, u"%str1%"},
            {CHINFO_TEXT_MARKER, u""},
            {CHINFO_TEXT_MARKER_ALT, u""},
            {CHINFO_TEXT_LOCATION, u"At %str1%"},
            {CHINFO_TEXT_TYPE_ROLEPLAY, u"Roleplay"},
            {CHINFO_TEXT_TYPE_PVP, u"PvP"},
            {CHINFO_TEXT_LEVEL, u"Level %num1%"},
            {CHINFO_TEXT_UNUSABLE, u"Unusable"},
            {CHINFO_TEXT_INSTANCE, u"Instance"},
            {CHINFO_TEXT_PROFESSIONS, u"%str1%/%str2%"},
            {CHINFO_TEXT_NO_PROFESSION, u"None"},
            {kChInfoMapName, u"Harbour"},
        };
        // The text ids of professions and campaign are asked from the constant tables, so these
        // names stay right if the ids there change. Only professions 1 and 2 and chapter 1 get a
        // text here.
        strings[ConstCharGetProfessionName(1)] = u"Warrior";
        strings[ConstCharGetProfessionName(2)] = u"Ranger";
        strings[ConstChapterGetCampaignTextId(1)] = u"First";
        StringFiles().PutStrings(strings);
        Run([] {
            // Starts from a copy of row 0 so that every field but the name holds real client data.
            ConstMission row = *ConstMissionGetClientData(0);
            row.nameTextId = kChInfoMapName;
            ConstMissionSetTestRow(kChInfoMap, &row);
            GcSession().characters.SetCount(0);
        });
    }
    void TearDown() override {
        Run([this] {
            if (m_info)
                FrameDestroy(m_info);
            // Takes the test row out again, so that later tests in the same process do not find it
            // under this map id.
            ConstMissionSetTestRow(kChInfoMap, nullptr);
            GcSession().characters.SetCount(0);
        });
        CFrameHarness::TearDown();
    }

    void Add(const char16_t* name, const ChInfoSummary& s, bool usable = true) {
        Run([&] {
            // Zeroed first, so the summary bytes past the encoded length are zero, and so are the
            // three bytes an unusable record claims to have.
            GcCharacter record{};
            StrCopy(record.name, name, 20);
            if (usable) {
                CUiChSummary summary;
                // The primary profession has no field of its own in the summary: it travels inside
                // the packed appearance, while the secondary one is stored separately below.
                summary.appearance = CharCliAppearancePack(3, s.profession);
                summary.chapter = s.chapter;
                summary.level = s.level;
                summary.mapId = s.mapId;
                // The map id stays set next to the key, which lets a case check which of the two
                // the location line prefers.
                if (s.instance)
                    summary.instanceKey[0] = 5;
                summary.isPvp = s.pvp;
                summary.profSecondary = s.secondary;
                summary.playerFlag0 = s.flags[0];
                summary.playerFlag1 = s.flags[1];
                summary.playerFlag2 = s.flags[2];
                TArray<uint8_t> bytes;
                // Encode fills the array and its return value becomes the record's length. The
                // copy is not bounded by the record's buffer, so the encoded summary has to fit in
                // it.
                record.summaryBytes = summary.Encode(&bytes);
                std::memcpy(record.summary, bytes.Ptr(), bytes.Count());
            } else {
                record.summaryBytes = 3;  // no summary reads from three bytes
            }
            GcSession().characters.Add(record);
        });
    }
    // The first call passes the name as the creation parameter, later ones send it in a message to
    // the same frame. One case can thus check that nothing of the previous character stays behind.
    void Show(const char16_t* name) {
        Run([&] {
            if (!m_info)
                m_info = FrameCreate(FrameRootId(), FRAME_STYLE_FILL_PARENT, 14, UiChInfoProc,
                                     reinterpret_cast<uintptr_t>(name), u"Info");
            else
                FrameSendMsg(m_info, CHINFO_MSG_SET_CHARACTER, reinterpret_cast<uintptr_t>(name),
                             0);
        });
        // The cases read the lines directly after Show, so the ticks the panel gets before that
        // have to happen here.
        for (int i = 0; i < 3; ++i)
            Tick(16);
    }
    // The line's decoded text, or "(hidden)".
    std::string Line(uint32_t code) {
        // A missing child and one that is not shown both give "(hidden)"; an empty result means
        // the line is shown but has no text. Characters are narrowed one by one, so the test
        // strings must stay ASCII.
        std::string out;
        Run([&] {
            const FrameId child = FrameGetChild(m_info, code);
            if (!child || !FrameIsShown(child)) {
                out = "(hidden)";
                return;
            }
            for (char16_t ch : CtlTextGetDecodedText(child))
                out += char(ch);
        });
        return out;
    }
    uint32_t Query(uint32_t msg) {
        // The panel writes its answer through the second parameter. The start value makes an
        // unanswered message fail even where 0 is expected.
        uint32_t value = 0xdead;
        Run([&] { FrameSendMsg(m_info, msg, 0, reinterpret_cast<uintptr_t>(&value)); });
        return value;
    }
    std::string Icons() {
        std::string out;
        Run([&] {
            for (uint32_t i = 0; i < CHINFO_ICONS; ++i) {
                // The second word tells whether the icon is lit, the first is printed as one
                // digit. Zeros to begin with make an icon that does not answer read as unlit, "-".
                uint32_t state[2] = {0, 0};
                FrameSendMsg(FrameGetChild(m_info, CHINFO_CHILD_ICON_FIRST + i),
                             UI_CTL_MODE_ICON_MSG_GET, 0, reinterpret_cast<uintptr_t>(state));
                out += state[1] ? char('0' + state[0]) : '-';
            }
        });
        return out;
    }

    FrameId m_info = 0;
};

TEST_F(UiChInfoTest, EachSummaryFieldBecomesItsLine) {
    Add(u"Ada", ChInfoSummary{});
    Show(u"Ada");
    EXPECT_EQ(Line(CHINFO_CHILD_NAME), "Ada");
    // Profession 1 comes back out of the packed appearance and 2 from its own field; the format
    // "%str1%/%str2%" joins their names.
    EXPECT_EQ(Line(CHINFO_CHILD_PROFESSIONS), "Warrior/Ranger");
    EXPECT_EQ(Line(CHINFO_CHILD_TYPE), "Roleplay");
    EXPECT_EQ(Line(CHINFO_CHILD_CAMPAIGN), "First");
    EXPECT_EQ(Line(CHINFO_CHILD_LEVEL), "Level 17");
    EXPECT_EQ(Line(CHINFO_CHILD_LOCATION), "At Harbour");
    EXPECT_EQ(Line(CHINFO_CHILD_NOTICE), "(hidden)");
    EXPECT_EQ(Query(CHINFO_MSG_GET_CHAPTER), 1u);
    EXPECT_EQ(Query(CHINFO_MSG_GET_PROF_PRIMARY), 1u);
    EXPECT_EQ(Query(CHINFO_MSG_GET_PROF_SECONDARY), 2u);
    EXPECT_EQ(Query(CHINFO_MSG_SUMMARY_IS_VALID), 1u);
    EXPECT_EQ(Query(CHINFO_MSG_IS_PVP), 0u);
    // Flags 0, 1 and 2 light icons 0, 1 and 3; icon 2 never lights.
    EXPECT_EQ(Icons(), "01-3");
}

TEST_F(UiChInfoTest, VariantsOfTypeProfessionsAndLocation) {
    ChInfoSummary pvp;
    pvp.pvp = 1;
    // Without a second profession the line is the bare name "Warrior", with no slash.
    pvp.secondary = 0;
    pvp.instance = true;
    pvp.flags[0] = pvp.flags[1] = pvp.flags[2] = 0;
    Add(u"Bo", pvp);
    ChInfoSummary none;
    none.profession = 0;
    // A second profession without a first must not show: the line reads "None" whatever this value
    // is.
    none.secondary = 11;
    none.mapId = 0;
    Add(u"Cy", none);

    Show(u"Bo");
    EXPECT_EQ(Line(CHINFO_CHILD_TYPE), "PvP");
    // The summary still holds chapter 1, so the line is hidden because of the PvP type and not for
    // want of a campaign.
    EXPECT_EQ(Line(CHINFO_CHILD_CAMPAIGN), "(hidden)");
    EXPECT_EQ(Line(CHINFO_CHILD_PROFESSIONS), "Warrior");
    // Map 77 is set as well, yet the instance wins: "At Instance", not "At Harbour".
    EXPECT_EQ(Line(CHINFO_CHILD_LOCATION), "At Instance");
    EXPECT_EQ(Query(CHINFO_MSG_IS_PVP), 1u);
    EXPECT_EQ(Icons(), "----");

    // Re-targeted in place: no profession at all, and neither instance nor
    // map leaves the location line empty.
    const FrameId panel = m_info;
    Show(u"Cy");
    EXPECT_EQ(m_info, panel);
    EXPECT_EQ(Line(CHINFO_CHILD_NAME), "Cy");
    EXPECT_EQ(Line(CHINFO_CHILD_PROFESSIONS), "None");
    EXPECT_EQ(Line(CHINFO_CHILD_LOCATION), "");
    // The panel showed "PvP" for Bo just before, so this also checks that the type line is written
    // anew.
    EXPECT_EQ(Line(CHINFO_CHILD_TYPE), "Roleplay");
}

TEST_F(UiChInfoTest, UnusableSummaryShowsTheNameAndTheNotice) {
    Add(u"Di", ChInfoSummary{}, false);
    Show(u"Di");
    EXPECT_EQ(Line(CHINFO_CHILD_NAME), "Di");
    EXPECT_EQ(Line(CHINFO_CHILD_NOTICE), "Unusable");
    for (uint32_t code : {CHINFO_CHILD_PROFESSIONS, CHINFO_CHILD_TYPE, CHINFO_CHILD_CAMPAIGN,
                          CHINFO_CHILD_LEVEL, CHINFO_CHILD_LOCATION})
        EXPECT_EQ(Line(code), "(hidden)") << code;
    // Query returns an unsigned value, so the cast is needed to compare the missing chapter with
    // -1.
    EXPECT_EQ(int32_t(Query(CHINFO_MSG_GET_CHAPTER)), -1);
    EXPECT_EQ(Query(CHINFO_MSG_GET_PROF_PRIMARY), CHINFO_PROFESSION_NONE);
    EXPECT_EQ(Query(CHINFO_MSG_SUMMARY_IS_VALID), 0u);
    // A name the list does not hold reads the same way.
    Show(u"Nobody");
    EXPECT_EQ(Line(CHINFO_CHILD_NOTICE), "Unusable");
}

}  // namespace
