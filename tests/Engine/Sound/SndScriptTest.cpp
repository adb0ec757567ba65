/*
 * Assembles small sound scripts, loads them as SndScriptCode and runs them in an SndScriptContext
 * to check what their opcodes do. Run executes until the script waits, returning the milliseconds
 * to wait, or ends, returning 0. Requests to the outside are recorded by a host double; the rest
 * is read from the context's child description, envelopes and variables. Many scripts finish with
 * a push of 0 and opcode 11, a wait that becomes 1 ms, so that the context can be examined before
 * the script ends. Global variables and callbacks outlive a context, so the teardown shuts the
 * sound system down.
 */
#include "Engine/Sound/SndScript.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMusic.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/Sound/SndScriptAsm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records what the script asks of its host; children "play" while
// childrenPlaying is set.
class CHostRecord final : public ISndScriptHost {
public:
    void PlayChild(const std::u16string& path, const SndInfo& info, const SndEnvelopes&) override {
        children.push_back(path);
        childFlags.push_back(info.flags);
    }
    // Records the path, a space and the three parameters as single digits: 9, 8, 7 after a.wav
    // gives "a.wav 987". This works for parameters from 0 to 9.
    void PlayMusic(const std::u16string& path, const SndInfo& info, const SndEnvelopes&, int32_t a,
                   int32_t b, int32_t c) override {
        musicFlags.push_back(info.flags);
        music.push_back(path + u" " + std::u16string(1, char16_t(u'0' + a)) + char16_t(u'0' + b) +
                        char16_t(u'0' + c));
    }
    bool ChildrenPlaying() override {
        return childrenPlaying;
    }
    bool MusicPlaying() override {
        return musicPlaying;
    }
    void StopAllMusic(uint32_t fadeMs) override {
        musicStops.push_back(fadeMs);
    }
    void RampEnvironmentMix(float mix, uint32_t ms) override {
        mixRamps.emplace_back(mix, ms);
    }

    std::vector<std::u16string> children;
    std::vector<uint32_t> childFlags;
    std::vector<std::u16string> music;
    std::vector<uint32_t> musicFlags;
    std::vector<uint32_t> musicStops;
    std::vector<std::pair<float, uint32_t>> mixRamps;
    bool childrenPlaying = false;
    bool musicPlaying = false;
};

class SndScriptTest : public ::testing::Test {
protected:
    void TearDown() override {
        SndShutdown();  // variables, callbacks and the categories found on demand
    }
    // Builds and loads a script and gives it a new context in place of the previous one, so a
    // reference from an earlier Start dangles after the next. SND_FLAG_PRIORITY stands for the
    // parent's flags, which a child inherits and opcode 33 reads.
    SndScriptContext& Start(const CSndScriptAsm& as,
                            const std::vector<std::u16string>& strings = {},
                            std::u16string folder = {}) {
        const std::vector<uint8_t> file = as.Build(strings);
        m_code =
            SndScriptCode::Load(u"test", std::move(folder), uint32_t(file.size()), file.data());
        EXPECT_TRUE(m_code);
        m_context = std::make_unique<SndScriptContext>(m_code, &m_host, SND_FLAG_PRIORITY,
                                                       Coord3f{1, 2, 3}, 5.0f);
        return *m_context;
    }

    CLogCapture m_log;
    CHostRecord m_host;
    std::shared_ptr<const SndScriptCode> m_code;
    std::unique_ptr<SndScriptContext> m_context;
};

TEST_F(SndScriptTest, LoadRefusesOtherBlocksAndDropsAnUnendedLastString) {
    const uint8_t junk[] = {'f', 'f', 'v', 'c', 2};
    EXPECT_FALSE(SndScriptCode::Load(u"model", {}, sizeof junk, junk));
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"Sound script model is not a script container"});
    // UTF-16 units, low byte first: "a" and "bc" are each ended by a zero unit, while "d" is
    // followed by half a unit and no end, so two strings remain.
    const std::vector<uint8_t> table = {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 'd', 0, 'e'};
    const std::vector<uint8_t> file = CSndScriptAsm::Container(table, {2, 1});
    auto code = SndScriptCode::Load(u"s", {}, uint32_t(file.size()), file.data());
    ASSERT_TRUE(code);
    ASSERT_EQ(code->StringCount(), 2u);
    EXPECT_EQ(code->String(1), u"bc");
    EXPECT_EQ(code->Code(), (std::vector<uint8_t>{2, 1, SND_SCRIPT_OP_END}));
    // Opcode 2 has too few bytes behind it for its operands; running it must end the script and
    // not read beyond the code.
    SndScriptContext context(code, &m_host, 0, {}, 0);
    EXPECT_EQ(context.Run(), 0u) << "operands running past the code end the script";
    EXPECT_TRUE(context.HasEnded());
}

TEST_F(SndScriptTest, WaitsResumeAfterTheirInstructionAndRunsAreBounded) {
    CSndScriptAsm as;
    // A turn of the loop is three instructions (push, drop, jump) and leaves the stack level, so
    // it is the limit of 500 that stops it, after some 166 turns, and not a full stack.
    as.Push(5).Op(11).Push(7).Local(1, 3).Push(0).Op(11).Label("top").Push(1).Op(3).Jump(9, "top");
    SndScriptContext& context = Start(as);
    EXPECT_EQ(context.Run(), 5u);
    EXPECT_EQ(context.Run(), 1u) << "a wait out of range becomes 1 ms";
    EXPECT_FALSE(context.HasEnded());
    EXPECT_EQ(context.Run(), 0u) << "a loop without a wait ends after 500 instructions";
    EXPECT_TRUE(context.HasEnded());
}

TEST_F(SndScriptTest, OpcodesShapeTheNextChild) {
    struct Case {
        const char* name;
        std::vector<int32_t> pushes;
        uint8_t op;
        uint32_t setFlags;
        float SndInfo::*member;
        // Pan and frequency are given in hundredths: -50 is -0.5 and 150 is 1.5. A value out of
        // range need not go to the nearer limit: pan 300 is 3.0 and becomes -1.0. Distance 3
        // becomes 36.0, which is 3 * 12.
        float value;
    } cases[] = {
        {"pan", {-50}, 14, SND_FLAG_PAN, &SndInfo::pan, -0.5f},
        {"pan out of range", {300}, 14, SND_FLAG_PAN, &SndInfo::pan, -1.0f},
        {"frequency 5.0 is out of range", {500}, 16, SND_FLAG_FREQUENCY, &SndInfo::frequency, 0.2f},
        {"frequency", {150}, 16, SND_FLAG_FREQUENCY, &SndInfo::frequency, 1.5f},
        {"positioning", {2}, 17, SND_FLAG_3D | SND_FLAG_DISTANCE | SND_FLAG_MOVING, nullptr, 0},
        {"timed", {900}, 19, SND_FLAG_REPEAT, nullptr, 0},
        {"looping", {0}, 19, SND_FLAG_LOOPING, nullptr, 0},
        {"meter", {}, 36, SND_FLAG_FILTER, nullptr, 0},
        {"distance", {3}, 43, 0, &SndInfo::distance, 36.0f},
        {"volume envelope",
         {100, -20000},
         20,
         SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_KEEP_OFFSET,
         nullptr,
         0},
        {"pan envelope", {100, 50}, 21, SND_FLAG_PAN_ENVELOPE | SND_FLAG_PAN, nullptr, 0},
    };
    for (const Case& c : cases) {
        CSndScriptAsm as;
        for (int32_t v : c.pushes)
            as.Push(v);
        // The wait halts the script right after the opcode, with the child description as the
        // opcode left it.
        as.Op(c.op).Push(0).Op(11);
        SndScriptContext& context = Start(as);
        EXPECT_EQ(context.Run(), 1u) << c.name;
        const SndInfo& info = context.ChildInfo();
        EXPECT_EQ(info.flags & c.setFlags, c.setFlags) << c.name;
        EXPECT_EQ(info.flags & SND_FLAG_TYPE_MASK, SND_TYPE_EFFECT) << c.name;
        if (c.member) {
            EXPECT_FLOAT_EQ(info.*c.member, c.value) << c.name;
        }
    }
    CSndScriptAsm volume;
    volume.Push(-20000).Op(23).Push(0).Op(11);
    // The comma makes Run finish before ChildInfo is read; m_context is the new context by then,
    // as Start has replaced it.
    EXPECT_EQ((Start(volume).Run(), m_context->ChildInfo().volumeOffset), SND_VOLUME_SILENT);
    CSndScriptAsm category;
    category.Push(int32_t(SND_CATEGORY_MUSIC)).Op(24).Push(0).Op(11);
    Start(category).Run();
    EXPECT_EQ(m_context->ChildInfo().category, SND_CATEGORY_MUSIC);
    EXPECT_TRUE(m_context->ChildInfo().flags & SND_FLAG_HAS_CATEGORY);
}

TEST_F(SndScriptTest, ChildrenAndMusicPlayThroughTheHost) {
    // Arguments come off the top: opcode 26 takes string 0, then 9, 8 and 7, which the host
    // records as 987. Playing a child uses up the pan set for it, but the flags set by 26 stay, so
    // the later opcode 13 plays b.wav as music.
    CSndScriptAsm as;
    as.Push(50)
        .Op(14)
        .Push(0)
        .Op(13)  // panned child
        .Push(1)
        .Op(13)  // the flags are back to the saved ones
        .Push(9)
        .Op(13)  // past the table: nothing
        .Push(7)
        .Push(8)
        .Push(9)
        .Push(0)
        .Op(26)  // music with its parameters
        .Push(1)
        .Op(13)  // the child flags are music's now: from the file only
        .Op(27)
        .Push(32)
        .Op(38);
    SndScriptContext& context = Start(as, {u"a.wav", u"b.wav"}, u"sfx");
    m_host.childrenPlaying = true;
    EXPECT_EQ(context.Run(), SND_SCRIPT_WAIT_MS) << "waits for the children";
    // A child's path is joined to the script's folder; the music paths checked below are not.
    EXPECT_EQ(m_host.children, (std::vector<std::u16string>{u"sfx/a.wav", u"sfx/b.wav"}));
    EXPECT_TRUE(m_host.childFlags[0] & SND_FLAG_PAN);
    EXPECT_FALSE(m_host.childFlags[1] & SND_FLAG_PAN);
    EXPECT_TRUE(m_host.childFlags[1] & SND_FLAG_PRIORITY) << "from the parent";
    EXPECT_EQ(m_host.music, (std::vector<std::u16string>{u"a.wav 987", u"b.wav 000"}));
    EXPECT_FALSE(m_host.musicFlags[0] & SND_FLAG_MUSIC_FILE_ONLY);
    EXPECT_TRUE(m_host.musicFlags[1] & SND_FLAG_MUSIC_FILE_ONLY);
    // The script stands at opcode 27 and asks the host again in this run. Once no child plays it
    // goes on to 38, which stops music with a fade of 32 ms.
    EXPECT_EQ(context.Run(), SND_SCRIPT_WAIT_MS);
    m_host.childrenPlaying = false;
    EXPECT_EQ(context.Run(), 0u);
    EXPECT_EQ(m_host.musicStops, (std::vector<uint32_t>{32}));
}

TEST_F(SndScriptTest, StackAndLocalsStayInBounds) {
    CSndScriptAsm underflow;
    // The second drop finds the stack empty and leaves the 4 in the bottom slot. Storing to local
    // 40 puts that 4 in local 0, which is then loaded and waited on, so Run gives 4.
    underflow.Push(4).Op(3).Op(3).Local(1, 40).Local(0, 0).Op(11);
    EXPECT_EQ(Start(underflow).Run(), 4u) << "empty pops read the bottom; local 40 is local 0";

    CSndScriptAsm overflow;
    // Two instructions a turn allow at most 250 pushes before the limit of 500 instructions, so
    // the stack must fill sooner than that for its message to be logged.
    overflow.Label("top").Push(1).Jump(9, "top");
    EXPECT_EQ(Start(overflow).Run(), 0u);
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"Sound script stack overflow, script ended"});
}

TEST_F(SndScriptTest, VariablesEventsAndRandomValues) {
    // Static so that the callback lambda can reach it without a capture; cleared because it
    // outlives the test.
    static std::vector<uint32_t> s_keys;
    s_keys.clear();
    SndRegisterCallback([](uint32_t key, void*) { s_keys.push_back(key); }, 77, nullptr);
    CSndScriptAsm as;
    as.Push(6)
        .Push(0x10)
        .Op(44)  // context variable 0x10 = 6
        .Push(0x10)
        .Op(45)
        .Push(0x20)
        .Op(46)  // global 0x20 = context 0x10
        .Push(3)
        .Op(29)
        .Push(77)
        .Op(37)  // event 3, callback 77
        .Label("again")
        .Push(2)
        .Push(1)
        .Push(3)
        .Op(39)
        .Local(1, 1)
        .Push(2)
        .Op(40)
        .Jump(7, "bad")
        .Push(0)
        .Op(11)
        .Jump(9, "again")
        .Label("bad")
        .Push(999)
        .Op(11);
    SndScriptContext& context = Start(as);
    // A jump to "bad" would wait 999 ms, so a hundred runs that return 1 show that it was not
    // taken.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(context.Run(), 1u) << "39 never repeats the previous value";
    EXPECT_EQ(context.GetVar(0x10), 6);
    EXPECT_EQ(SndGetVar(0x20), 6);
    // Taking the event clears it, yet its value can still be read afterwards.
    EXPECT_TRUE(context.TakeEvent());
    EXPECT_FALSE(context.TakeEvent());
    EXPECT_EQ(context.GetEventValue(), 3);
    EXPECT_EQ(s_keys, std::vector<uint32_t>{77});
    SndUnregisterCallback(77);
}

// Opcodes that read the music state and variables or reach outside the
// script: each row's code leaves its answer in context variable 1 or shows
// its effect through the host, the variables or the call log.
TEST_F(SndScriptTest, OpcodesReachMusicVariablesAndRamps) {
    struct Case {
        const char* name;
        std::function<void(CSndScriptAsm&)> code;
        int32_t answer;  // context variable 1
        // Null for opcodes that leave a result on the stack, which the row then stores in variable
        // 1. Rows with an effect store nothing, so there variable 1 reads 0.
        std::function<bool()> effect;
    } cases[] = {
        {"25 music mode", [](CSndScriptAsm& as) { as.Op(25); }, 4, nullptr},
        {"30 music plays", [](CSndScriptAsm& as) { as.Op(30); }, 1, nullptr},
        {"33 priority flag", [](CSndScriptAsm& as) { as.Op(33); }, int32_t(SND_FLAG_PRIORITY),
         nullptr},
        {"34 music parameter", [](CSndScriptAsm& as) { as.Op(34); }, 9, nullptr},
        {"35 parameter bit 3", [](CSndScriptAsm& as) { as.Push(3).Op(35); }, 8, nullptr},
        {"35 parameter bit 1", [](CSndScriptAsm& as) { as.Push(1).Op(35); }, 0, nullptr},
        {"35 bit 35 is bit 3", [](CSndScriptAsm& as) { as.Push(35).Op(35); }, 8, nullptr},
        {"31 stops music with its own fades", [](CSndScriptAsm& as) { as.Op(31); }, 0,
         [this] { return m_host.musicStops == std::vector<uint32_t>{UINT32_MAX}; }},
        {"32 sets the music mode", [](CSndScriptAsm& as) { as.Push(6).Op(32); }, 0,
         [] { return SndGetMusicMode() == 6 && SndGetVar(SND_VAR_MUSIC_PARAM) == 0; }},
        {"42 environment mix", [](CSndScriptAsm& as) { as.Push(100).Push(25).Op(42); }, 0,
         [this] {
             return m_host.mixRamps == std::vector<std::pair<float, uint32_t>>{{0.25f, 100}};
         }},
    };
    for (const Case& c : cases) {
        // Mode 4 and parameter 9, binary 1001: bit 3 is set and gives 8, bit 1 is clear and gives
        // 0, and bit 35 wraps to 35 - 32 = 3.
        SndSetMusicMode(4, 9);
        m_host = CHostRecord{};
        m_host.musicPlaying = true;
        CSndScriptAsm as;
        c.code(as);
        if (!c.effect)
            as.Push(1).Op(44);
        as.Push(0).Op(11);
        SndScriptContext& context = Start(as);
        EXPECT_EQ(context.Run(), 1u) << c.name;
        EXPECT_EQ(context.GetVar(1), c.answer) << c.name;
        if (c.effect) {
            EXPECT_TRUE(c.effect()) << c.name;
        }
    }

    // 41 ramps a type's scale (a type out of range is type 0).
    CSndCallLog calls;
    CSndScriptAsm ramp;
    // The type is on top, then the percentage, then the time: 250, 50, 3 ramps type 3 to 0.5 in
    // 250 ms.
    ramp.Push(250).Push(50).Push(3).Op(41).Push(10).Push(100).Push(9).Op(41).Push(0).Op(11);
    EXPECT_EQ(Start(ramp).Run(), 1u);
    EXPECT_EQ(calls.Take(), (std::vector<std::string>{"TypeScale 3 0.5 250", "TypeScale 0 1 10"}));
}

// A script that waits 1 ms in a loop runs for ever: whatever it adds each
// turn must stay bounded.
TEST_F(SndScriptTest, LoopsCannotGrowVariablesOrEnvelopesWithoutBound) {
    // Local 0 counts the turns, so each turn names a new variable. The instruction limit has to
    // apply to a single run, or a thousand turns would exceed it.
    CSndScriptAsm as;
    as.Label("top")
        .Push(7)
        .Local(0, 0)
        .Op(44)  // context variable counter = 7
        .Push(7)
        .Local(0, 0)
        .Op(46)  // global variable counter = 7
        .Push(0)
        .Push(-100)
        .Op(20)  // one more volume key
        .Push(0)
        .Push(50)
        .Op(21)
        .Push(0)
        .Push(150)
        .Op(22)
        .Local(0, 0)
        .Push(1)
        .Op(4)
        .Local(1, 0)
        .Op(3)  // counter + 1
        .Push(1)
        .Op(11)
        .Jump(9, "top");
    SndScriptContext& context = Start(as);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(context.Run(), 1u);
    EXPECT_EQ(context.VarCount(), SND_SCRIPT_MAX_VARS);
    EXPECT_EQ(context.GetVar(0), 7);
    EXPECT_EQ(context.GetVar(SND_SCRIPT_MAX_VARS), 0);
    EXPECT_EQ(SndGetVar(SND_MAX_VARS - 1), 7) << "no variable was set before the script";
    EXPECT_EQ(SndGetVar(SND_MAX_VARS), 0);
    EXPECT_EQ(context.ChildEnvelopes().volume.KeyCount(), SND_SCRIPT_MAX_KEYS);
    EXPECT_EQ(context.ChildEnvelopes().pan.KeyCount(), SND_SCRIPT_MAX_KEYS);
    EXPECT_EQ(context.ChildEnvelopes().frequency.KeyCount(), SND_SCRIPT_MAX_KEYS);
    // One line for each kind of limit, though many additions were refused, and one for the three
    // envelopes together. The lines come in the order in which the limits are reached, so changing
    // a limit can reorder them.
    EXPECT_EQ(m_log.DrainText(),
              (std::vector<std::u16string>{u"Sound script variables full, new ones ignored",
                                           u"Sound script envelope full, keys ignored",
                                           u"Sound variables full, variable 0x100 ignored"}));
}

TEST_F(SndScriptTest, ResetStartsAgainWithEveryLocalCleared) {
    CSndScriptAsm as;
    as.Local(0, 20)
        .Push(1)
        .Op(44)  // context variable 1 = local 20
        .Push(50)
        .Op(14)  // pan the next child
        .Push(9)
        .Local(1, 20)
        .Op(3)
        .Push(1)
        .Op(11)
        .Op(10);
    SndScriptContext& context = Start(as);
    EXPECT_EQ(context.Run(), 1u);
    EXPECT_EQ(context.Run(), 0u);
    EXPECT_TRUE(context.HasEnded());
    context.Reset();
    EXPECT_FALSE(context.HasEnded());
    EXPECT_FALSE(context.ChildInfo().flags & SND_FLAG_PAN) << "the child description starts again";
    // Variable 1 is set to 5 so that the 0 read afterwards must come from the second run's copy of
    // local 20; the first run left 9 in that local.
    context.SetVar(1, 5);
    EXPECT_EQ(context.Run(), 1u);
    EXPECT_EQ(context.GetVar(1), 0) << "local 20 was cleared";
}

}  // namespace
