// The skill texts and hot-key use: type lines by flags and the concise
// preference (with the attack table and the global rule, and every logged
// case), number texts with their colour tags, the description's two
// shapes, fractions, title ranks (with the mend for a progress record in
// tenths and a divisor of 0), availability per mission, and the target
// choice of a hot-key skill read back from the scripted game connection.
// A walk over the whole skill table checks that our own data holds no
// combination the type table asserts on.
#include "Vh/Ui/Game/GmSkillText.h"

#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The attack check at the end of HotkeyTargetChoice spells this id as a literal 9 in its expected
// message, so a new value here has to be carried over there.
constexpr uint32_t kSkFoe = 9;
constexpr uint32_t kSkOther = 10;

// Answers a copy, so tests can change fields of the row without touching the shared skill table.
ConstSkill SkRow(uint32_t type, uint32_t flags = 0) {
    ConstSkill row = *ConstSkillGetData(0);  // an unused row: no attribute, no title
    // The expected log lines end in "(skill 1)" because of this id.
    row.id = 1;
    row.type = type;
    row.flags = flags;
    return row;
}

// The first used skill of the table that fits.
uint32_t SkFind(const std::function<bool(const ConstSkill&)>& fits) {
    // Starts at 1 because 0 stands for no skill. The lowest fitting id wins, so a test gets the
    // same skill on each run over the same table.
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill& row = *ConstSkillGetData(id);
        // A name id of TEXTSTRS marks an unused row. It is tested before fits, so the callers'
        // conditions do not have to exclude such rows themselves.
        if (row.nameTextId != TEXTSTRS && fits(row))
            return id;
    }
    // ADD_FAILURE marks the test failed but does not stop it; the caller goes on with skill 0.
    ADD_FAILURE() << "no such skill in the table";
    return 0;
}

// The tests touch the client state inside InWorld and copy results out through captured locals.
// The helpers below wrap that pattern, so the test bodies can compare plain values.
class GmSkillText : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        InWorld([] {
            // The path is set before PrefStartup and points to a place that should not exist, so
            // that a player's stored preferences do not decide which texts appear.
            PrefSetLocalPath(u"/nonexistent/vh-gm-skill-text-test/Prefs.ini");
            PrefStartup();
        });
    }
    void TearDown() override {
        InWorld([] {
            // UseHotkey leaves its skill bar in the context; it is cleared here while the base
            // fixture is still up.
            CharClient::CharCliGetContext()->hotKeys.Reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CGmAgentWorld::TearDown();
    }
    // The preference stays as set for the following calls of the same test, so a test that depends
    // on the mode has to set it each time the mode matters.
    void Concise(bool on) {
        InWorld([&] { PrefSetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS, on); });
    }
    // Takes a row instead of an id, which lets tests ask about flag combinations that need not
    // exist in the table.
    uint32_t TypeId(const ConstSkill& row, bool plain) {
        uint32_t id = 0;
        InWorld([&] { id = GmSkGetTypeTextIdOfRow(row, plain); });
        return id;
    }
    std::string Text(const std::function<const char16_t*()>& make) {
        std::string out;
        // The coded string is decoded in the same InWorld call that makes it, so the raw pointer
        // does not outlive that call.
        InWorld([&] { out = CodedToText(make()); });
        return out;
    }
    // Puts the skill on the controlled character's hot key 0 and uses it;
    // answers the game messages sent.
    std::vector<std::string> UseHotkey(uint32_t skill) {
        InWorld([&] {
            // A bar of a single slot: the arrays have one element, matching the count of 1 passed
            // below, and the skill lands on hot key 0.
            const uint32_t skills[1] = {skill}, copies[1] = {0};
            CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(kPlayerAgent, 1, skills,
                                                                       copies, true);
            // Takes out what was sent up to here, so that SentText answers just the messages of
            // the hot-key use. The callers' checks for exactly one message rest on this.
            m_world->Sent();
            GmSkUseHotkey(kPlayerAgent, 0);
        });
        return SentText();
    }
    void AddFoe(uint32_t agent, bool dead = false) {
        InWorld([&] {
            // The agent id is part of the class value, so two foes get different ones: agent 9
            // gives base + 29, agent 10 gives base + 30.
            m_world->CreateChar(agent, CHAR_CLASS_PLAYER_BASE + 20 + agent, 2);
            AddChar(agent, 3);
            if (dead)
                m_world->Send({26, {agent, 0x10u}});
        });
    }
};

TEST_F(GmSkillText, TypeLinesByFlagsAndTheConcisePreference) {
    struct Case {
        const char* name;
        uint32_t type, flags;
        bool concise, plain;
        uint32_t id;
    };
    // The same row can give different ids by mode: type 4 with elite and touch is 949 in verbose
    // mode and 64889 in concise mode. The plain argument outranks both the preference and the
    // flags, as the type 3 row shows: 956 although it is elite and concise is on.
    const Case cases[] = {
        {"elite touch, verbose: touch dropped", 4, SKILLFLAG_ELITE | SKILLFLAG_TOUCH, false, false,
         949},
        {"elite touch, concise", 4, SKILLFLAG_ELITE | SKILLFLAG_TOUCH, true, false, 64889},
        {"elite half range, concise", 4, SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE, true, false,
         71977},
        {"plain text drops every form", 3, SKILLFLAG_ELITE, true, true, 956},
        {"elite type 3", 3, SKILLFLAG_ELITE, false, false, 957},
        {"type 6 touch reads as plain", 6, SKILLFLAG_TOUCH, true, false, 950},
        {"type 6 alternate", 6, 0x800000 | SKILLFLAG_ELITE, false, false, 92312},
        {"type 17: no line", 17, 0, false, false, 1},
        {"type 18: no line", 18, SKILLFLAG_ELITE, false, false, 1},
        {"type 29 outside chapter five", 29, 0, false, false, 51773},
        {"attack 8 combo 2", 14, 0, false, false, 929},
        {"attack 185 any combo", 14, SKILLFLAG_ELITE, false, false, 920},
        {"attack 2 half range", 14, SKILLFLAG_HALF_RANGE, true, false, 64883},
        {"attack 64 elite touch", 14, SKILLFLAG_ELITE | SKILLFLAG_TOUCH, true, false, 71974},
        {"global title 40", 22, SKILLFLAG_ELITE, false, false, 73527},
        {"global profession 8", 22, 0, false, false, 934},
    };
    // Attack rows get their weapon mask and combo by comparing the case's name, so renaming a case
    // means changing the matching string here too. Otherwise the row keeps the defaults of row 0
    // and the expected id no longer fits.
    for (const Case& c : cases) {
        ConstSkill row = SkRow(c.type, c.flags);
        if (std::string(c.name) == "attack 8 combo 2") {
            row.weaponMask = 8;
            row.providedLink = 2;
        } else if (std::string(c.name) == "attack 185 any combo") {
            // 185 is 128 + 32 + 16 + 8 + 1, so it contains the 8 of the case above. The whole mask
            // decides, not a single bit: this one reads 920, mask 8 with combo 2 reads 929.
            row.weaponMask = 185;
            row.providedLink = 3;
        } else if (std::string(c.name) == "attack 2 half range") {
            row.weaponMask = 2;
        } else if (std::string(c.name) == "attack 64 elite touch") {
            row.weaponMask = 64;
        } else if (c.type == 22 && c.flags) {
            // For type 22 the elite flag in the case table also picks the branch: with flags the
            // row gets a title, without flags a profession.
            row.title = 40;
        } else if (c.type == 22) {
            row.profession = 8;
        }
        Concise(c.concise);
        EXPECT_EQ(TypeId(row, c.plain), c.id) << c.name;
    }
}

TEST_F(GmSkillText, UnknownTypesAndAttackCombinationsLogAndShowText3) {
    struct Case {
        const char* name;
        uint32_t type, compat, combo, profession;
        const char16_t* log;
    };
    // The log shows the mask in four hex digits and the combo in decimal. The global case reports
    // title 48 because SkRow leaves the title of row 0 in place, which means no title.
    const Case cases[] = {
        {"type 0", 0, 0, 0, 0, u"There is no string to describe skill 1's type."},
        {"type 30", 30, 0, 0, 0, u"There is no string to describe skill 1's type."},
        {"attack 1 with combo 2", 14, 1, 2, 0,
         u"provides combo state 2 and has attackCompat flags of 0x0001. (skill 1)"},
        {"attack 8 without combo", 14, 8, 0, 0,
         u"provides combo state 0 and has attackCompat flags of 0x0008. (skill 1)"},
        {"attack 4", 14, 4, 0, 0, u"an attack skill with attackCompat flags of 0x0004. (skill 1)"},
        {"global profession 3", 22, 0, 0, 3,
         u"a global skill that is associated with profession 3 and title 48. (skill 1)"},
    };
    for (const Case& c : cases) {
        ConstSkill row = SkRow(c.type);
        row.weaponMask = c.compat;
        row.providedLink = uint8_t(c.combo);
        row.profession = uint8_t(c.profession);
        // A fresh capture for each case. Types 0 and 30 log the same sentence, so with a shared
        // capture the second would pass on the line of the first.
        CLogCapture log;
        EXPECT_EQ(TypeId(row, false), 3u) << c.name;
        EXPECT_TRUE(log.Contains(c.log)) << c.name;
    }
}

// Our own skill table never holds a flag its type has no text for.
TEST_F(GmSkillText, EverySkillRowHasATypeLineInBothModes) {
    // Unused rows are of type 0 and log; the others have their lines or
    // log their unnamed attack and global combinations.
    CLogCapture log;
    for (const bool concise : {false, true}) {
        Concise(concise);
        InWorld([&] {
            for (uint32_t id = 1; id < SKILLS; ++id) {
                // Plain and full lines in both modes make four lookups per skill. The ids are not
                // compared; the walk is there to reach the type table's asserts with real rows.
                GmSkGetTypeTextId(id, false);
                GmSkGetTypeTextId(id, true);
            }
        });
    }
    log.Drain();
}

TEST_F(GmSkillText, DescriptionsScaleTheirNumbersBetweenColourTags) {
    ConstSkill row = SkRow(4);
    // The two ends are the values at rank 0 and rank 15, with a straight line between. For ranks 0
    // to 12 the first number runs from 10 to 10 + 30 x 12 / 15 = 34, and the third from 20 down to
    // 20 - 20 x 12 / 15 = 4.
    row.scale1[0] = 10;
    row.scale1[1] = 40;
    // Equal ends make a number that does not depend on rank, so it is expected as a single value
    // without colour tags.
    row.scale2[0] = row.scale2[1] = 5;
    row.scale3[0] = 20;
    row.scale3[1] = 0;  // scales down: at rank 15 it is 0, never below
    row.attribute = 3;
    row.descTextId = 500;
    row.conciseTextId = 501;
    EXPECT_EQ(Text([&] { return GmSkGetDescriptionOfRow(row, 0, 12, false); }),
              "876(10=[948],11=[500(10=[8(7=\"<c=#8fff8f>\") + 859(1=10,2=34) + "
              "8(7=\"</c>\")],11=[4(1=5)],12=[8(7=\"<c=#8fff8f>\") + 859(1=20,2=4) + "
              "8(7=\"</c>\")])],12=[878(10=[" +
                  std::to_string(ConstAttribGetNameTextId(3)) + "])])");
    // Type 17 has no type line, so the description takes the shorter shape 877: the body moves to
    // argument 10 and the attribute line to 11, which is text 1 here because CHAR_ATTRIBS means no
    // attribute.
    row.type = 17;
    row.attribute = CHAR_ATTRIBS;
    // Both ranks are 15, so each scaled number collapses to one value, 40 and 0, but keeps its
    // colour tags. The last argument picks the concise text 501 instead of 500.
    EXPECT_EQ(Text([&] { return GmSkGetDescriptionOfRow(row, 15, 15, true); }),
              "877(10=[501(10=[8(7=\"<c=#8fff8f>\") + 4(1=40) + 8(7=\"</c>\")],11=[4(1=5)],"
              "12=[8(7=\"<c=#8fff8f>\") + 4(1=0) + 8(7=\"</c>\")])],11=[1])");
    row.type = 8;
    row.attribute = 3;
    EXPECT_NE(Text([&] { return GmSkGetDescriptionOfRow(row, 0, 0, false); }).find(",12=[1])"),
              std::string::npos)
        << "type 8 shows no attribute line";
    // The row is still type 8 with attribute 3, so this also shows that a title puts its line
    // where type 8 leaves the attribute line empty.
    row.title = 7;
    EXPECT_NE(
        Text([&] {
            return GmSkGetDescriptionOfRow(row, 0, 0, false);
        }).find("12=[97702(10=[" + std::to_string(ConstTitleGetClientData(7)->nameTextId) + "])])"),
        std::string::npos)
        << "a title line";
}

TEST_F(GmSkillText, FractionsInQuarters) {
    // Below 1 the whole part is text 1 rather than a 0. The 0.1 case pins the rounding of small
    // values: 0.4 of a quarter still shows as a quarter, and just 0 shows no fraction.
    const std::pair<float, const char*> cases[] = {
        {0.25f, "1 + 8(7=\"\\u00bc\")"},
        {1.5f, "4(1=1) + 8(7=\"\\u00bd\")"},
        {2.0f, "4(1=2)"},
        {0.1f, "1 + 8(7=\"\\u00bc\")"},
        {0.0f, "1"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        InWorld([&] { out = CodedToTextEscaped(GmSkFormatFraction(value)); });
        EXPECT_EQ(out, text) << value;
    }
}

TEST_F(GmSkillText, TitleRanksFromProgressAndDivisor) {
    const uint32_t skill = SkFind([](const ConstSkill& row) { return row.title < TITLES; });
    const uint32_t title = ConstSkillGetData(skill)->title;
    // Builds a title message in which only the title, the index of its progress record and the
    // divisor matter to these checks. Sending it again for the same title replaces the earlier
    // values.
    const auto track = [&](uint32_t progressIndex, uint32_t divisor) {
        NetPeerValues values{title, 1u, 1u, progressIndex, 3u, 4u, 5u, 6u, divisor, 8u};
        values.push_back(std::u16string());
        values.push_back(std::u16string());
        return NetPeerMsg{246, values};
    };
    const auto rank = [&] {
        // Starts at 99, so a lookup that did not run cannot pass for the expected rank 0.
        uint32_t out = 99;
        InWorld([&] { out = GmSkGetAttribRank(skill, kPlayerAgent); });
        return out;
    };
    EXPECT_EQ(rank(), 0u) << "a title the character does not have";
    InWorld([&] {
        // Two progress records with the same value 100: index 2 is a plain count, index 3 has the
        // second word set to 1, which makes it count in tenths. The track messages choose between
        // them by index.
        m_world->Send({243, {2u, 0u, 100u, std::u16string()}});
        m_world->Send({243, {3u, 1u, 100u, std::u16string()}});
        m_world->Send(track(2, 150));
    });
    EXPECT_EQ(rank(), 15u) << "100 x 30 / 150 = 20, capped";
    InWorld([&] { m_world->Send(track(2, 400)); });
    // 100 x 30 / 400 = 7.5, cut down to 7 rather than rounded.
    EXPECT_EQ(rank(), 7u);
    CLogCapture log;
    InWorld([&] { m_world->Send(track(3, 150)); });
    EXPECT_EQ(rank(), 0u) << "a progress record in tenths";
    InWorld([&] { m_world->Send(track(2, 0)); });
    EXPECT_EQ(rank(), 0u) << "no divisor";
    EXPECT_TRUE(log.Contains(u"no rank divisor"));
}

TEST_F(GmSkillText, AttributeRanksAndHeroes) {
    // A title of TITLES means none, so the rank has to come from the attribute and not from title
    // progress.
    const uint32_t skill = SkFind(
        [](const ConstSkill& row) { return row.title == TITLES && row.attribute < CHAR_ATTRIBS; });
    InWorld([&] {
        // The agent's attribute record is created before the update that fills it. Of the two
        // values sent, 9 and 11, the rank is expected to be the second.
        CharClient::CharCliGetContext()->attribs.Create(kPlayerAgent, 0, 0);
        CharClient::CharCliGetContext()->attribs.ServerUpdateAttrib(
            kPlayerAgent, ConstSkillGetData(skill)->attribute, 9, 11);
    });
    uint32_t rank = 0;
    InWorld([&] { rank = GmSkGetAttribRank(skill, kPlayerAgent); });
    EXPECT_EQ(rank, 11u);
    // The fixture's own TearDown does not touch the attributes, so the record made above is
    // removed here.
    InWorld([&] { CharClient::CharCliGetContext()->attribs.Remove(kPlayerAgent); });
}

TEST_F(GmSkillText, AvailabilityByMission) {
    const uint32_t pvp = SkFind([](const ConstSkill& row) { return row.flags & 0x80000; });
    // Leaves out skills with 0x80000 or 0x2000000, so that a refusal below can be put down to the
    // elite flag.
    const uint32_t elite = SkFind([](const ConstSkill& row) {
        return (row.flags & SKILLFLAG_ELITE) && !(row.flags & 0x2080000);
    });
    const uint32_t plain = SkFind([](const ConstSkill& row) { return !(row.flags & 0x2480004); });
    const auto find = [](const std::function<bool(const ConstMission&)>& fits) {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (fits(*ConstMissionGetClientData(m)))
                return m;
        // MISSIONS stands for no match. Unlike SkFind this does not fail the test; the checks that
        // need such a mission are skipped below.
        return uint32_t(MISSIONS);
    };
    const uint32_t noPvp = find([](const ConstMission& m) { return m.flags & 0x40000; });
    // Missions with 0x40000 are left out because they have a refusal rule of their own, tested
    // separately through noPvp.
    const uint32_t kind1 = find([](const ConstMission& m) {
        return m.kind[1] == 1 && m.limitsOpaque[3] != 20 && !(m.flags & 0x40000);
    });
    const auto available = [&](uint32_t mission, uint32_t skill) {
        bool out = false;
        InWorld([&] {
            // The mission id stays changed after the call, so each check names the mission it
            // needs.
            m_world->Mission().missionId = mission;
            out = GmSkIsAvailable(skill);
        });
        return out;
    };
    EXPECT_TRUE(available(noPvp, 0)) << "no skill";
    if (noPvp < MISSIONS) {
        EXPECT_FALSE(available(noPvp, pvp));
        EXPECT_TRUE(available(noPvp, plain));
    }
    if (kind1 < MISSIONS) {
        EXPECT_FALSE(available(kind1, elite));
        EXPECT_TRUE(available(kind1, plain));
    }
    EXPECT_TRUE(available(723, plain)) << "an open mission";
    // A sealed-deck mission: without a seed every skill, with one only the
    // deck's.
    EXPECT_TRUE(available(796, plain));
    InWorld([] { PrefSetValue(PREF_VALUE_SEALED_SEED, 0x1234); });
    uint32_t inDeck = 0, outOfDeck = 0;
    InWorld([&] {
        for (uint32_t id = 1; id < SKILLS && (!inDeck || !outOfDeck); ++id) {
            const ConstSkill& row = *ConstSkillGetData(id);
            // Skips skills with flags that other rules look at, so the answers for mission 796
            // depend on the deck alone.
            if (row.nameTextId == TEXTSTRS || (row.flags & 0x2480004))
                continue;
            // A skill counts as in the deck when it is found under its own profession or under
            // profession 0.
            const bool has = ConstSealedDeckHasSkill(id, 0x1234, row.profession, false) ||
                             ConstSealedDeckHasSkill(id, 0x1234, 0, false);
            (has ? inDeck : outOfDeck) = id;
        }
    });
    // Stops here if either is missing: id 0 means no skill, which is available anywhere, so the
    // checks below would say nothing about the deck.
    ASSERT_TRUE(inDeck && outOfDeck);
    EXPECT_TRUE(available(796, inDeck));
    EXPECT_FALSE(available(796, outOfDeck));
}

TEST_F(GmSkillText, HotkeyTargetChoice) {
    // Types 0 and 17 and skills without a recharge are left out, so that the skill found is one a
    // hot key can send. Type 14 is the attack type and goes by a different message.
    const auto skillOf = [](uint32_t kind, bool attack) {
        return SkFind([&](const ConstSkill& row) {
            return row.targetKind == kind && (row.type == 14) == attack && row.type != 0 &&
                   row.type != 17 && row.recharge != CONST_SKILL_NO_RECHARGE;
        });
    };
    // The foes have to exist before the cases run, since a target is checked against the living
    // characters.
    AddFoe(kSkFoe);
    AddFoe(kSkOther);
    const uint32_t noTarget = skillOf(0, false);
    const uint32_t foes = skillOf(5, false);    // a living foe
    const uint32_t anyone = skillOf(1, false);  // any living character
    struct Case {
        const char* name;
        uint32_t skill, manual, automatic;
        bool autoFirst;
        uint32_t target, manualAfter;
    };
    // The manual target is tried first, or the automatic one if autoTargetFirst is set. An
    // automatic target used because there is no manual one is stored as manual: 0 and 10 send 10
    // and leave 10 behind. With autoTargetFirst the manual target 9 stays although 10 is sent.
    // Falling back on the character itself does not set a manual target either. When nothing fits,
    // the message still goes out, with target 0.
    const Case cases[] = {
        {"no target kind", noTarget, kSkFoe, kSkOther, false, 0, kSkFoe},
        {"manual first", foes, kSkFoe, kSkOther, false, kSkFoe, kSkFoe},
        {"automatic with priority", foes, kSkFoe, kSkOther, true, kSkOther, kSkFoe},
        {"no manual: the automatic becomes manual", foes, 0, kSkOther, false, kSkOther, kSkOther},
        {"the character itself", anyone, 0, 0, false, kPlayerAgent, 0},
        {"nothing valid: the manual target", foes, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        InWorld([&] {
            // Set anew for each case because using a skill can write the manual target.
            Av().manualTarget = c.manual;
            Av().autoTarget = c.automatic;
            Av().autoTargetFirst = c.autoFirst;
        });
        const std::vector<std::string> sent = UseHotkey(c.skill);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        // The third word is the chosen target; the second is the 0 expected for every case here.
        EXPECT_EQ(sent[0],
                  "msg 70 { " + std::to_string(c.skill) + " 0 " + std::to_string(c.target) + " 0 }")
            << c.name;
        uint32_t manual = 0;
        InWorld([&] { manual = Av().manualTarget; });
        EXPECT_EQ(manual, c.manualAfter) << c.name;
    }
    // Attack skills go as message 39, with the callout when Ctrl is held.
    const uint32_t attack = skillOf(5, true);
    // The automatic target is still 0 and without priority from the last case, so the manual one
    // decides.
    InWorld([&] { Av().manualTarget = kSkFoe; });
    HoldCallout(true);
    const std::vector<std::string> sent = UseHotkey(attack);
    ASSERT_EQ(sent.size(), 1u);
    // The 9 is kSkFoe, and the closing 1 is the callout, where the messages above end in 0.
    EXPECT_EQ(sent[0], "msg 39 { " + std::to_string(attack) + " 0 9 1 }");
}

}  // namespace
