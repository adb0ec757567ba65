// Test helper: a text decoder that answers at once with the coded text
// written out (CodedToText: "<id>(<tag>=...)", literals as they stand), so
// that tests read what a control was asked to show without string files.
// It is installed for the object's scope.
#pragma once

#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"

#include <string>

class CTextEchoDecoder {
public:
    CTextEchoDecoder() {
        m_decoder.user = nullptr;
        m_decoder.decode = [](void*, const char16_t* coded, TextDecodeResultProc result,
                              void* param) {
            const std::string text = CodedToText(coded);
            const std::u16string wide(text.begin(), text.end());
            result(param, wide.c_str());
        };
        TextSetDecoder(&m_decoder);
    }
    ~CTextEchoDecoder() {
        TextSetDecoder(nullptr);
    }
    CTextEchoDecoder(const CTextEchoDecoder&) = delete;
    CTextEchoDecoder& operator=(const CTextEchoDecoder&) = delete;

private:
    TextDecoder m_decoder{};
};
