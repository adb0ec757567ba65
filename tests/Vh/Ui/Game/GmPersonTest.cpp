// The online notice queue on a game UI context: notices merge by type and
// character name, wait their two seconds on the frame tick and go with the
// context's reset and end.
#include "Vh/Ui/Game/GmPerson.h"

#include "Vh/Ui/Game/GmContext.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Shared by the recorder, which is a plain function, and the tests. SetUp empties it before each
// test.
std::vector<std::string>& Dispatched() {
    static std::vector<std::string> dispatched;
    return dispatched;
}

// Writes one line per dispatch as type, character/friend/guild. Both slashes stay when a name is
// missing, as in "0 Ada Vale/ada/".
void RecordDispatch(uint32_t type, const char16_t* character, const char16_t* friendName,
                    const char16_t* guildName) {
    Dispatched().push_back(std::to_string(type) + " " + Narrow(character) + "/" +
                           Narrow(friendName) + "/" + Narrow(guildName));
}

// Installs the recorder before the context exists and removes it only after the context is gone,
// so a dispatch at any point of the context's life would be recorded.
class GmPerson : public ::testing::Test {
protected:
    void SetUp() override {
        Dispatched().clear();
        PersonSetDispatchProc(RecordDispatch);
        GmContextCreate();
    }
    void TearDown() override {
        GmContextDestroy();
        PersonSetDispatchProc(nullptr);
    }
};

TEST_F(GmPerson, NoticesMergeByTypeAndNameAndWaitTwoSeconds) {
    PersonNotify(PERSON_CAME_ONLINE, u"Ada Vale", u"ada", nullptr);
    PersonUpdate(1.5f);
    // Merges into the first notice: the spelling "Ada Vale" and the friend name stay, the guild
    // name is added, and the wait isn't restarted.
    PersonNotify(PERSON_CAME_ONLINE, u"ADA VALE", nullptr, u"Ada of the Guild");
    PersonNotify(PERSON_WENT_OFFLINE, u"Ada Vale", u"ada", nullptr);
    EXPECT_EQ(PersonGetPendingCount(), 2u) << "the same type and name (any case) merge";
    // Brings the first notice to 1.5 + 0.49 = 1.99 seconds, just short of the limit; the next step
    // of 0.01 completes it.
    PersonUpdate(0.49f);
    EXPECT_TRUE(Dispatched().empty());
    PersonUpdate(0.01f);
    EXPECT_EQ(Dispatched(), std::vector<std::string>{"1 Ada Vale/ada/Ada of the Guild"})
        << "two seconds after the first notice, names merged";
    // The offline notice was queued 1.5 seconds in, so it had waited only 0.5 when the first one
    // went out.
    PersonUpdate(2.0f);
    EXPECT_EQ(Dispatched().back(), "0 Ada Vale/ada/");
    EXPECT_EQ(PersonGetPendingCount(), 0u);
}

TEST_F(GmPerson, BadNoticesAndStepsChangeNothing) {
    // The type count itself is one past the last valid type. An empty or null character name is
    // refused too, even with a friend name given.
    PersonNotify(PERSON_NOTIFICATION_TYPES, u"Ada", nullptr, nullptr);
    PersonNotify(PERSON_CAME_ONLINE, u"", u"ada", nullptr);
    PersonNotify(PERSON_CAME_ONLINE, nullptr, u"ada", nullptr);
    EXPECT_EQ(PersonGetPendingCount(), 0u);
    const std::u16string longName(40, u'n');
    PersonNotify(PERSON_CAME_ONLINE, longName.c_str(), longName.c_str(), nullptr);
    PersonUpdate(-5.0f);
    PersonUpdate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(Dispatched().empty()) << "a negative or NaN step counts as none";
    // Exactly two seconds are enough, so the step of -5 didn't lengthen the wait and the NaN
    // didn't spoil the timer.
    PersonUpdate(2.0f);
    EXPECT_EQ(Dispatched(),
              std::vector<std::string>{"1 " + std::string(PERSON_NAME_CHARS, 'n') + "/" +
                                       std::string(PERSON_NAME_CHARS, 'n') + "/"})
        << "names cut to their size";
    for (unsigned i = 0; i < PERSON_QUEUE_MAX + 3; ++i) {
        // Gives each notice its own name so that none merge: 0 is "pAa", 25 is "pZa" and 26 is
        // "pAb". The names differ in more than case, which merging ignores.
        const char16_t name[] = {u'p', char16_t(u'A' + i % 26), char16_t(u'a' + i / 26), 0};
        PersonNotify(PERSON_CAME_ONLINE, name, nullptr, nullptr);
    }
    EXPECT_EQ(PersonGetPendingCount(), PERSON_QUEUE_MAX);
}

TEST_F(GmPerson, TheQueueLivesWithTheContext) {
    PersonNotify(PERSON_CAME_ONLINE, u"Ada", nullptr, nullptr);
    GmContextReset();
    EXPECT_EQ(PersonGetPendingCount(), 0u);
    PersonNotify(PERSON_CAME_ONLINE, u"Ada", nullptr, nullptr);
    GmContextDestroy();
    PersonNotify(PERSON_CAME_ONLINE, u"Bo", nullptr, nullptr);
    // Longer than the two-second wait, so a notice that had outlived the context would be
    // dispatched here.
    PersonUpdate(5.0f);
    EXPECT_EQ(PersonGetPendingCount(), 0u);
    EXPECT_TRUE(Dispatched().empty()) << "gone with the context";
    // Gives TearDown a context to destroy again.
    GmContextCreate();
}

}  // namespace
