// A recording receiver of game UI messages (FrameBroadcastMsg) for the game
// modules' tests, standing in for the frame tree. It keeps each message as
// its number N (the id less FRAME_MSG_GAME) and a copy of the first
// `payloadWords` words behind the first parameter (the agent messages whose
// first parameter is the agent id: that id as the one word); a message registered
// with Typed<Src, Dst>(N) instead keeps a deep copy of its payload: a Dst
// made from the Src record the first parameter points at (Dst owns copies
// of whatever Src points to), readable as Payload<Dst>(i) and printed with
// Dst's operator<< in TakeText.
//
// It also answers as the game windows do, before it records the message:
// Answer(N, proc) runs proc on message N's first parameter; AcceptMapLoads
// sets the "accepted" word of the mission client's map load (0x98), and
// SetCameraView fills the game camera's record (0x6f).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Mission/Cli/MissionClient.h"

#include <any>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct RecordedUiMsg {
    uint32_t n = 0;
    std::vector<uint32_t> words;
    bool operator==(const RecordedUiMsg& other) const = default;
};

// A typed message as kept: its number, its first parameter as passed and
// the deep copy of its payload (empty for an untyped message).
struct RecordedUiCall {
    uint32_t n = 0;
    uintptr_t p1 = 0;
    std::any payload;
    std::string text;  // "0x<n>" then " <payload>" or " p1=<value>" when non-zero
};

inline std::ostream& operator<<(std::ostream& out, const RecordedUiMsg& msg) {
    out << msg.n << " {";
    for (size_t i = 0; i < msg.words.size(); ++i)
        out << (i ? ", " : "") << msg.words[i];
    return out << "}";
}

// The agent's creation, removal and focus carry the agent id itself as
// their first parameter: recorded as their one word.
inline bool RecorderIsValueMsg(uint32_t n) {
    return n == 0x07 || n == 0x08 || n == 0x22;
}

class CBroadcastRecorder {
public:
    // payloadWords: how many words to copy; the sender must provide at least
    // that many behind a non-null first parameter.
    explicit CBroadcastRecorder(unsigned payloadWords = 0) : m_payloadWords(payloadWords) {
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
        m_calls.clear();
        return out;
    }
    // The message numbers only.
    std::vector<uint32_t> TakeIds() {
        std::vector<uint32_t> out;
        for (const RecordedUiMsg& msg : m_messages)
            out.push_back(msg.n);
        m_messages.clear();
        m_calls.clear();
        return out;
    }

    // Message n's payload is a Src record, kept as a Dst made from it.
    template <class Src, class Dst = Src>
    void Typed(uint32_t n) {
        m_copiers[n] = [](uintptr_t p1, std::string* text) {
            const Dst copy(*reinterpret_cast<const Src*>(p1));
            std::ostringstream out;
            out << copy;
            *text = out.str();
            return std::any(copy);
        };
    }
    // Message n's first parameter is handed to answer during the broadcast.
    void Answer(uint32_t n, std::function<void(uintptr_t p1)> answer) {
        m_answers[n] = std::move(answer);
    }
    // A window takes (or, with false, no window takes) every map load.
    void AcceptMapLoads(bool accept) {
        if (!accept) {
            m_answers.erase(MISSION_UI_MAP_LOAD);
            return;
        }
        Answer(MISSION_UI_MAP_LOAD,
               [](uintptr_t p1) { *reinterpret_cast<const MissionCliMapLoad*>(p1)->accepted = 1; });
    }
    // The game view's answer to a camera request: {position, look-at point,
    // field of view} written through the record's three pointers.
    static constexpr uint32_t CAMERA_VIEW = 0x6f;
    void SetCameraView(const float position[3], const float target[3], float fov) {
        struct View {
            float position[3];
            float target[3];
            float fov;
        } view{{position[0], position[1], position[2]}, {target[0], target[1], target[2]}, fov};
        Answer(CAMERA_VIEW, [view](uintptr_t p1) {
            float* const* out = reinterpret_cast<float* const*>(p1);
            memcpy(out[0], view.position, sizeof(view.position));
            memcpy(out[1], view.target, sizeof(view.target));
            *out[2] = view.fov;
        });
    }

    // The calls since the last take, as text (see RecordedUiCall).
    std::vector<std::string> TakeText() {
        std::vector<std::string> out;
        for (const RecordedUiCall& call : m_calls)
            out.push_back(call.text);
        m_calls.clear();
        m_messages.clear();
        return out;
    }
    const std::vector<RecordedUiCall>& Calls() const {
        return m_calls;
    }
    template <class Dst>
    const Dst& Payload(size_t i) const {
        return std::any_cast<const Dst&>(m_calls.at(i).payload);
    }

private:
    static void Proc(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        auto* self = static_cast<CBroadcastRecorder*>(user);
        RecordedUiMsg msg;
        msg.n = msgId - FRAME_MSG_GAME;
        const auto answer = self->m_answers.find(msg.n);
        if (answer != self->m_answers.end() && p1)
            answer->second(p1);
        RecordedUiCall call{msg.n, p1, {}, {}};
        std::ostringstream text;
        text << "0x" << std::hex << msg.n;
        const auto copier = self->m_copiers.find(msg.n);
        if (copier != self->m_copiers.end() && p1) {
            std::string payload;
            call.payload = copier->second(p1, &payload);
            text << " " << payload;
        } else if (p1) {
            text << " p1=" << std::dec << p1;
        }
        call.text = text.str();
        self->m_calls.push_back(std::move(call));
        if (RecorderIsValueMsg(msg.n)) {
            msg.words.assign(1, uint32_t(p1));
        } else if (p1 && self->m_payloadWords) {
            msg.words.resize(self->m_payloadWords);
            memcpy(msg.words.data(), reinterpret_cast<const void*>(p1), 4 * self->m_payloadWords);
        }
        self->m_messages.push_back(std::move(msg));
    }

    unsigned m_payloadWords;
    std::vector<RecordedUiMsg> m_messages;
    std::vector<RecordedUiCall> m_calls;
    std::map<uint32_t, std::function<std::any(uintptr_t, std::string*)>> m_copiers;
    std::map<uint32_t, std::function<void(uintptr_t)>> m_answers;
};
