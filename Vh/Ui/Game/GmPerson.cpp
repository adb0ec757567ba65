// The online notice queue. See Vh/Ui/Game/GmPerson.h.
#include "Vh/Ui/Game/GmPerson.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <vector>

namespace {

// Holds back online-status notices for a while, so that what is known of one person can merge, and
// then hands them on. PersonNotify finds a waiting notice by type and character name or appends a
// new one; PersonUpdate counts them down and passes the due ones to the dispatch procedure. The
// notices live in one heap queue between PersonContextCreate and PersonContextDestroy, while the
// dispatch procedure is set apart from it and survives both.
struct PersonNotice {
    uint32_t type;
    float secondsUntilDispatch;
    char16_t characterName[PERSON_NAME_CHARS + 1];
    char16_t friendName[PERSON_NAME_CHARS + 1];
    char16_t guildMemberName[PERSON_NAME_CHARS + 1];
};

struct PersonQueue {
    std::vector<PersonNotice> notices;  // in the order they were first recorded
};
PersonQueue* s_personQueue = nullptr;

void PersonDispatchNothing(uint32_t, const char16_t*, const char16_t*, const char16_t*) {}
PersonDispatchProc s_personDispatch = PersonDispatchNothing;

void PersonCopyName(char16_t* dst, const char16_t* src) {
    StrCopy(dst, src ? src : u"", PERSON_NAME_CHARS + 1);
}

}  // namespace

void PersonContextCreate() {
    // Creating twice drops the old queue with its waiting notices instead of leaking it.
    delete s_personQueue;
    s_personQueue = new PersonQueue;
}

void PersonContextReset() {
    if (s_personQueue)
        s_personQueue->notices.clear();
}

void PersonContextDestroy() {
    delete s_personQueue;
    s_personQueue = nullptr;
}

void PersonSetDispatchProc(PersonDispatchProc proc) {
    s_personDispatch = proc ? proc : PersonDispatchNothing;
}

void PersonNotify(uint32_t type, const char16_t* characterName, const char16_t* friendName,
                  const char16_t* guildMemberName) {
    if (!s_personQueue || type >= PERSON_NOTIFICATION_TYPES || !characterName || !*characterName)
        return;
    PersonNotice* notice = nullptr;
    // The comparison covers the same 20 characters that are stored, so a name of 25 still matches
    // its own cut copy.
    for (PersonNotice& n : s_personQueue->notices)
        if (n.type == type && !StrCmpI(n.characterName, characterName, PERSON_NAME_CHARS)) {
            notice = &n;
            break;
        }
    if (!notice) {
        if (s_personQueue->notices.size() >= PERSON_QUEUE_MAX) {
            static bool s_logged = false;
            if (!s_logged)
                LogMsg(LOG_ERROR, "Person notices: the queue is full; a notice is dropped");
            s_logged = true;
            return;
        }
        PersonNotice& added = s_personQueue->notices.emplace_back();
        added.type = type;
        added.secondsUntilDispatch = PERSON_DISPATCH_SECONDS;
        PersonCopyName(added.characterName, characterName);
        PersonCopyName(added.friendName, nullptr);
        PersonCopyName(added.guildMemberName, nullptr);
        notice = &added;
    }
    // Only a non-empty name overwrites, so a guild notice cannot blank the friend name an earlier
    // call supplied. The countdown is not restarted.
    if (friendName && *friendName)
        PersonCopyName(notice->friendName, friendName);
    if (guildMemberName && *guildMemberName)
        PersonCopyName(notice->guildMemberName, guildMemberName);
}

void PersonUpdate(float seconds) {
    if (!s_personQueue || s_personQueue->notices.empty())
        return;
    // A negative (or NaN) step counts as none.
    const float step = seconds > 0.0f ? seconds : 0.0f;
    // Due notices are copied out and dispatched after the loop, so a dispatch procedure that calls
    // PersonNotify cannot upset the iteration. With steps of 0.5 a notice of 2.0 seconds falls due
    // on the fourth.
    std::vector<PersonNotice> due;
    auto& notices = s_personQueue->notices;
    for (auto it = notices.begin(); it != notices.end();) {
        it->secondsUntilDispatch -= step;
        if (it->secondsUntilDispatch <= 0.0f) {
            due.push_back(*it);
            it = notices.erase(it);
        } else {
            ++it;
        }
    }
    for (const PersonNotice& n : due)
        s_personDispatch(n.type, n.characterName, n.friendName, n.guildMemberName);
}

unsigned PersonGetPendingCount() {
    return s_personQueue ? unsigned(s_personQueue->notices.size()) : 0;
}
