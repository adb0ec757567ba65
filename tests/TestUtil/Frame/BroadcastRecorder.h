// A recording receiver of game UI messages (FrameBroadcastMsg) for the game
// modules' tests, standing in for the frame tree. It keeps each message as
// its number N (the id less FRAME_MSG_EX) and a copy of the first
// `payloadWords` words behind the first parameter.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

struct RecordedUiMsg {
    uint32_t n = 0;
    std::vector<uint32_t> words;
    bool operator==(const RecordedUiMsg& other) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedUiMsg& msg) {
    out << msg.n << " {";
    for (size_t i = 0; i < msg.words.size(); ++i)
        out << (i ? ", " : "") << msg.words[i];
    return out << "}";
}

class CBroadcastRecorder {
public:
    // payloadWords: how many words to copy; the sender must provide at least
    // that many behind a non-null first parameter.
    explicit CBroadcastRecorder(unsigned payloadWords) : m_payloadWords(payloadWords) {
        FrameBroadcastRegister(Proc, this);
    }
    ~CBroadcastRecorder() {
        FrameBroadcastUnregister(Proc, this);
    }
    CBroadcastRecorder(const CBroadcastRecorder&) = delete;
    CBroadcastRecorder& operator=(const CBroadcastRecorder&) = delete;

    // The messages since the last call, each cut to the payload length of
    // the message at the same place in `like` (for comparing with it).
    std::vector<RecordedUiMsg> TakeLike(const std::vector<RecordedUiMsg>& like) {
        std::vector<RecordedUiMsg> out;
        for (size_t i = 0; i < m_messages.size(); ++i) {
            RecordedUiMsg msg = m_messages[i];
            if (i < like.size() && like[i].words.size() < msg.words.size())
                msg.words.resize(like[i].words.size());
            out.push_back(std::move(msg));
        }
        m_messages.clear();
        return out;
    }
    // The message numbers only.
    std::vector<uint32_t> TakeIds() {
        std::vector<uint32_t> out;
        for (const RecordedUiMsg& msg : m_messages)
            out.push_back(msg.n);
        m_messages.clear();
        return out;
    }

private:
    static void Proc(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        auto* self = static_cast<CBroadcastRecorder*>(user);
        RecordedUiMsg msg;
        msg.n = msgId - FRAME_MSG_EX;
        if (p1) {
            msg.words.resize(self->m_payloadWords);
            memcpy(msg.words.data(), reinterpret_cast<const void*>(p1), 4 * self->m_payloadWords);
        }
        self->m_messages.push_back(std::move(msg));
    }

    unsigned m_payloadWords;
    std::vector<RecordedUiMsg> m_messages;
};
