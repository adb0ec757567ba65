// The text control: the single-line label of the interface. It shows a coded
// text decoded in the current language, or a plain text, measures itself
// from it and draws it into content layer 6.
//
// The coded and the decoded text share one buffer (CCtlTextBuffer): the
// coded text with its terminator, then the decoded text with its
// terminator, so a language change only truncates the buffer back to the
// coded part. A plain text is the whole buffer (decoded index 0) and is
// kept across language changes. Later controls keep their texts in the same
// buffer.
//
// With CTLTEXT_STYLE_MODEL the control keeps the models of its last draw and
// recolours them (message 89) without laying the text out again.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>
#include <string>

constexpr uint32_t CTLTEXT_STYLE_CENTER = 0x4000;        // layout flag 0x1
constexpr uint32_t CTLTEXT_STYLE_RIGHT = 0x8000;         // layout flag 0x2
constexpr uint32_t CTLTEXT_STYLE_BOTTOM = 0x10000;       // layout flag 0x8
constexpr uint32_t CTLTEXT_STYLE_VCENTER = 0x20000;      // layout flag 0x4
constexpr uint32_t CTLTEXT_STYLE_SINGLE_LINE = 0x80000;  // layout flag 0x10
constexpr uint32_t CTLTEXT_STYLE_MODEL = 0x100000;

// Control messages: p1 input, p2 output (a std::u16string for texts).
enum CtlTextMsg : uint32_t {
    CTLTEXT_MSG_GET_CODED = 86,    // p2 std::u16string*: the stored text up to its first terminator
    CTLTEXT_MSG_GET_COLOR = 87,    // p2 uint32_t*
    CTLTEXT_MSG_GET_DECODED = 88,  // p2 std::u16string*: empty while none
    CTLTEXT_MSG_SET_MODEL_COLOR = 89,   // p1 ARGB; CTLTEXT_STYLE_MODEL only
    CTLTEXT_MSG_SET_COLOR = 90,         // p1 const uint32_t*
    CTLTEXT_MSG_SET_LAYOUT_FLAGS = 91,  // p1 extra layout flags
    CTLTEXT_MSG_SET_TEXT = 92,          // p1 coded text
    CTLTEXT_MSG_SET_DECODED_TEXT = 93,  // p1 plain text
};
constexpr uint32_t CTLTEXT_NOTIFY_DECODED = 7;  // p1 the decode tag

// The coded text and its decoded form in one array. Each text is stored
// with its terminator; an unterminated input ends at its first 0.
class CCtlTextBuffer {
public:
    static constexpr uint32_t NONE = 0xffffffff;

    bool Empty() const {
        return m_text.empty();
    }
    // The coded text waits for its decode.
    void SetCoded(const char16_t* coded);
    void SetPlain(const char16_t* text);
    void AppendDecoded(const char16_t* decoded);
    // Back to the coded part, waiting for a new decode; a plain text stays.
    // True when the control must decode again.
    bool ForgetDecoded();
    bool IsPlain() const {
        return !m_text.empty() && m_decodedIndex == 0;
    }
    bool HasDecoded() const {
        return !m_text.empty() && m_decodedIndex != NONE;
    }
    const char16_t* Coded() const {
        return m_text.c_str();
    }
    // Null while none.
    const char16_t* Decoded() const {
        return HasDecoded() ? m_text.c_str() + m_decodedIndex : nullptr;
    }
    uint32_t DecodedIndex() const {
        return m_decodedIndex;
    }
    // The decoded text's length without its terminator (it is the last text
    // held and has no terminator inside); 0 while none.
    uint32_t DecodedLength() const {
        return HasDecoded() ? uint32_t(m_text.size() - m_decodedIndex - 1) : 0;
    }
    size_t Size() const {
        return m_text.size();
    }

private:
    std::u16string m_text;  // texts with their terminators
    uint32_t m_decodedIndex = NONE;
};

// The control's procedure; create parameter: a coded text or null.
uint32_t CtlTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The text layout flags the styles ask for.
uint32_t CtlTextLayoutFlags(uint32_t styles);

void CtlTextSetText(FrameId frameId, const char16_t* codedText);
void CtlTextSetDecodedText(FrameId frameId, const char16_t* text);
void CtlTextSetColor(FrameId frameId, uint32_t argb);
uint32_t CtlTextGetColor(FrameId frameId);
void CtlTextSetLayoutFlags(FrameId frameId, uint32_t flags);
std::u16string CtlTextGetDecodedText(FrameId frameId);
