// Test helper: collects the messages logged while it lives, through a log
// queue reader of its own.
#pragma once

#include "Base/Rtl/Log.h"

#include <string>
#include <utility>
#include <vector>

class CLogCapture {
public:
    CLogCapture() : m_reader(LogQueueCreate(0)) {}
    ~CLogCapture() {
        LogQueueFree(m_reader);
    }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // The messages logged since the last call, with their severities.
    std::vector<std::pair<unsigned, std::u16string>> Drain() {
        std::vector<std::pair<unsigned, std::u16string>> out;
        unsigned severity;
        while (const char16_t* text = LogQueueRead(m_reader, &severity))
            out.emplace_back(severity, text);
        return out;
    }
    // The same, texts only.
    std::vector<std::u16string> DrainText() {
        std::vector<std::u16string> out;
        for (auto& message : Drain())
            out.push_back(std::move(message.second));
        return out;
    }
    // Whether a message logged since the last drain holds the text (the
    // messages are drained).
    bool Contains(const char16_t* text) {
        bool found = false;
        for (const std::u16string& message : DrainText())
            found = found || message.find(text) != std::u16string::npos;
        return found;
    }

private:
    LogQueue* m_reader;
};
