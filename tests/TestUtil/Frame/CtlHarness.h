// The controls' harness: the UI harness (FrameHarness.h) with what control
// tests need, all restored in TearDown.
//
// - A recording parent (CtlHarnessParentProc): logs every control
//   notification it gets as "notify CODE ID P1" (CODE the child's code) and
//   then runs the test's reaction, if any.
// - A recording skin (CtlHarnessSkinProc), pushed over a control by
//   CreateSkinned: logs each draw element as "element CODE (RECT) layer L"
//   and each text hook as "text 'TEXT' (RECT) layout=F flags=F value=V",
//   then passes both on; it answers the metrics hook with the words a test
//   sets (skinMetrics) and logs nothing for it.
// - Verbs besides the UI harness's: `press NAME X Y`, `drag NAME X Y`,
//   `release NAME X Y` (left button, at X Y of the named frame in frame
//   units from its bottom-left), `chord CODE CODE ...` (keys pressed in order
//   and released in reverse, for modifiers), `ime TEXT` (input-method
//   characters), `osk done`, `osk type TEXT` (characters) and `osk text
//   TEXT` (the keyboard's whole text for its last request, as a text-input
//   record), `clip TEXT` (the clipboard's text).
// - QueueBlock: an OS record with a payload (a copy the event layer frees),
//   for input-method records; ImeCompositionBlock builds the composition
//   block of Base/Os/Ime.h.
// - A fake clipboard (OsClipboardSetProcs) holding `clipboard`.
// - A scripted on-screen keyboard (an input listener): its requests are
//   kept in `oskRequests`; the osk verbs answer through the listener poll.
// - WindowSubCodes(): the sub-codes of the device's DDI_CMD_WINDOW records.
// - CtlGolden(name): the layout dump and the recorded lines compared with
//   tests/Engine/Controls/Golden/NAME.txt (VH_UPDATE_GOLDEN=1 writes it).
#pragma once

#include "Base/Os/Clipboard.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Ddi.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Golden.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The skin's hooks and answers; set before the control is created.
struct CtlHarnessSkinSpec {
    uint32_t textMsg = 0;     // the control's text hook (0: none logged)
    uint32_t metricsMsg = 0;  // the control's metrics hook (0: not answered)
    std::vector<uint32_t> metrics;
};

class CCtlHarnessRecords {
public:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static CtlHarnessSkinSpec& Skin() {
        static CtlHarnessSkinSpec s_skin;
        return s_skin;
    }
    static FrameProcFn& NextBase() {
        static FrameProcFn s_base = nullptr;
        return s_base;
    }
    using ParentReaction = std::function<void(FrameId child, uint32_t notifyId, uintptr_t p1)>;
    static ParentReaction& Reaction() {
        static ParentReaction s_reaction;
        return s_reaction;
    }
    static std::string Rect(const float rect[4]) {
        char text[96];
        std::snprintf(text, sizeof(text), "(%.2f %.2f %.2f %.2f)", rect[0], rect[1], rect[2],
                      rect[3]);
        return text;
    }
    static std::string Narrow(const char16_t* text, uint32_t length) {
        std::string out;
        for (uint32_t i = 0; text && i < length && text[i]; ++i)
            out += text[i] < 0x80 ? char(text[i]) : '?';
        return out;
    }
};

inline uint32_t CtlHarnessParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId >= FRAME_NOTIFY_EX) {
            CCtlHarnessRecords::Lines().push_back("notify " + std::to_string(notify->childCode) +
                                                  " " + std::to_string(notify->notifyId) + " " +
                                                  std::to_string(notify->notifyData));
            if (CCtlHarnessRecords::Reaction())
                CCtlHarnessRecords::Reaction()(notify->childFrameId, notify->notifyId,
                                               notify->notifyData);
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

inline uint32_t CtlHarnessSkinProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const CtlHarnessSkinSpec& skin = CCtlHarnessRecords::Skin();
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CCtlHarnessRecords::NextBase();
    } else if (hdr->msgId == FRAME_MSG_DRAW_ELEMENT) {
        const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
        CCtlHarnessRecords::Lines().push_back("element " + std::to_string(element->element) + " " +
                                              CCtlHarnessRecords::Rect(element->rect) + " layer " +
                                              std::to_string(element->layer));
    } else if (skin.textMsg && hdr->msgId == skin.textMsg) {
        const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
        char tail[96];
        std::snprintf(tail, sizeof(tail), " layout=0x%x flags=0x%x value=%u", text->layoutFlags,
                      text->textFlags, text->value);
        CCtlHarnessRecords::Lines().push_back(
            "text '" + CCtlHarnessRecords::Narrow(text->text, text->textLength) + "' " +
            CCtlHarnessRecords::Rect(text->rect) + tail);
    } else if (skin.metricsMsg && hdr->msgId == skin.metricsMsg && p2) {
        auto* words = reinterpret_cast<uint32_t*>(p2);
        for (size_t i = 0; i < skin.metrics.size(); ++i)
            words[i] = skin.metrics[i];
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// A float as the metrics record stores it.
inline uint32_t CtlHarnessFloatWord(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

class CCtlHarness : public CFrameHarness, private OsInputListener {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        ResetRecords();
        Run([this] {
            s_self = this;
            OsClipboardSetProcs(&CLIPBOARD);
            OsInputAddListener(this, 0);
        });
    }
    void TearDown() override {
        Run([this] {
            OsInputRemoveListener(this);
            OsClipboardSetProcs(nullptr);
            s_self = nullptr;
        });
        ResetRecords();
        CFrameHarness::TearDown();
    }
    static void ResetRecords() {
        CCtlHarnessRecords::Lines().clear();
        CCtlHarnessRecords::Skin() = CtlHarnessSkinSpec{};
        CCtlHarnessRecords::NextBase() = nullptr;
        CCtlHarnessRecords::Reaction() = nullptr;
    }

    // A recording parent of that name and rectangle under the root (on the
    // game thread).
    static FrameId CreateParent(const char16_t* name, float x, float y, float width, float height) {
        const FrameId id = FrameCreate(0, 0, 1, CtlHarnessParentProc, 0, name);
        const float offset[2] = {x, y}, size[2] = {width, height};
        FrameSetRect(id, offset, size);
        return id;
    }
    // The control with the recording skin over it (on the game thread).
    static FrameId CreateSkinned(FrameId parent, uint32_t styles, uint32_t code,
                                 FrameProcFn control, uintptr_t createParam, const char16_t* name) {
        CCtlHarnessRecords::NextBase() = control;
        return FrameCreate(parent, styles, code, CtlHarnessSkinProc, createParam, name);
    }
    static void SetParentReaction(CCtlHarnessRecords::ParentReaction reaction) {
        CCtlHarnessRecords::Reaction() = std::move(reaction);
    }
    static CtlHarnessSkinSpec& Skin() {
        return CCtlHarnessRecords::Skin();
    }
    // The lines recorded since the last call, the ones starting with
    // `prefix` when given.
    std::vector<std::string> Records(const std::string& prefix = "") {
        Settle();
        std::vector<std::string> out;
        for (const std::string& line : CCtlHarnessRecords::Lines())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        CCtlHarnessRecords::Lines().clear();
        return out;
    }

    std::vector<uint32_t> WindowSubCodes() const {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < recorder.Count(); ++i)
            if (recorder[i].type == DDI_CMD_WINDOW)
                out.push_back(recorder.As<DdiCmdWindow>(i).subCode);
        return out;
    }

    void CtlGolden(const char* name) {
        std::string trace = LayoutDump() + "records\n";
        for (const std::string& line : Records())
            trace += "  " + line + "\n";
        GoldenCompare(GoldenPath("tests/Engine/Controls/Golden", name), trace);
    }

    // The window pixel of a point of a placed frame (frame units from its
    // bottom-left).
    bool FramePixel(const char16_t* name, float x, float y, int32_t* px, int32_t* py) {
        bool found = false;
        float at[2] = {};
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            FrameLayoutPass();
            const FrameId id = FrameFindNamed(FrameRootId(), name);
            if (!id)
                return;
            float frame[4], client[4], clip[4];
            FrameGetRects(id, frame, client, clip);
            at[0] = frame[0] + x;
            at[1] = frame[1] + y;
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            found = true;
        });
        EXPECT_TRUE(found) << "no frame of that name";
        *px = int32_t(at[0] * float(width) / extent[0]);
        *py = int32_t(float(height) - at[1] * float(height) / extent[1]);
        return found;
    }

    // An OS record whose payload is a copy of bytes (value = its size).
    void QueueBlock(uint32_t kind, const std::vector<uint8_t>& bytes) {
        void* payload = MemAlloc(bytes.size(), 0, __FILE__, __LINE__);
        std::memcpy(payload, bytes.data(), bytes.size());
        Queue({kind, 0, 0, uint32_t(bytes.size()), 0, payload});
    }
    // A composition block: the whole text (terminator added), the
    // composition range, caret, flags and clauses {start, end, attribute}.
    static std::vector<uint8_t> ImeCompositionBlock(const std::u16string& text, uint32_t start,
                                                    uint32_t end, uint32_t cursor,
                                                    uint32_t composing, uint32_t interim,
                                                    const std::vector<uint32_t>& clauses = {}) {
        const uint32_t words[8] = {start,
                                   end,
                                   cursor,
                                   composing,
                                   interim,
                                   uint32_t(clauses.size() / 3),
                                   uint32_t((text.size() + 1) * 2),
                                   uint32_t(clauses.size() * 4)};
        std::vector<uint8_t> block(sizeof(words) + words[6] + words[7]);
        std::memcpy(block.data(), words, sizeof(words));
        std::memcpy(block.data() + sizeof(words), text.c_str(), words[6]);
        if (!clauses.empty())
            std::memcpy(block.data() + sizeof(words) + words[6], clauses.data(), words[7]);
        return block;
    }
    // Header words, then the strings each with its terminator.
    static std::vector<uint8_t> ImeListBlock(const std::vector<uint32_t>& header,
                                             const std::vector<std::u16string>& strings) {
        std::vector<uint8_t> block(header.size() * 4);
        std::memcpy(block.data(), header.data(), block.size());
        for (const std::u16string& text : strings) {
            const size_t at = block.size();
            block.resize(at + (text.size() + 1) * 2);
            std::memcpy(block.data() + at, text.c_str(), (text.size() + 1) * 2);
        }
        return block;
    }

    std::u16string clipboard;
    struct OskRequest {
        uint32_t mode;
        std::u16string text;
        uint32_t id;
    };
    std::vector<OskRequest> oskRequests;
    bool oskShown = false;

    bool MoreVerb(const std::string& verb, std::istringstream& words) override {
        std::string name;
        float x = 0, y = 0;
        if ((verb == "press" || verb == "drag" || verb == "release") && words >> name >> x >> y) {
            int32_t px = 0, py = 0;
            if (!FramePixel(std::u16string(name.begin(), name.end()).c_str(), x, y, &px, &py))
                return true;
            Move(px, py);
            if (verb == "press")
                Down();
            else if (verb == "release")
                Up();
            return true;
        }
        if (verb == "chord") {
            std::vector<uint32_t> keys;
            for (uint32_t key; words >> key;)
                keys.push_back(key);
            for (uint32_t key : keys)
                KeyDown(key);
            for (auto key = keys.rbegin(); key != keys.rend(); ++key)
                KeyUp(*key);
            return !keys.empty();
        }
        if (verb == "ime" && words >> name) {
            for (char ch : name)
                Queue({OS_MSG_IME_CHAR, 0, 0, uint32_t(uint8_t(ch)), 0, nullptr});
            return true;
        }
        if (verb == "clip") {
            std::string text;
            std::getline(words >> std::ws, text);
            clipboard.assign(text.begin(), text.end());
            return true;
        }
        if (verb == "osk" && words >> name) {
            std::lock_guard<std::mutex> lock(m_oskLock);
            if (name == "done") {
                m_oskPending.push_back({OS_MSG_OSK_DONE, 0, 0, m_oskId, 0, nullptr});
                return true;
            }
            std::string text;
            if (name == "text") {
                std::getline(words >> std::ws, text);
                std::u16string wide(text.begin(), text.end());
                auto* payload = static_cast<char16_t*>(
                    MemAlloc((wide.size() + 1) * sizeof(char16_t), 0, __FILE__, __LINE__));
                std::memcpy(payload, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
                m_oskPending.push_back({OSK_TEXT_INPUT_KIND, 0, 0, m_oskId, 0, payload});
                return true;
            }
            if (name == "type" && words >> text) {
                for (char ch : text)
                    m_oskPending.push_back({OS_MSG_CHAR, 0, 0, uint32_t(uint8_t(ch)), 0, nullptr});
                return true;
            }
        }
        return false;
    }

private:
    static FrameId FrameFindNamed(FrameId id, const char16_t* name) {
        const char16_t* own = FrameGetName(id);
        if (own && std::u16string(own) == name)
            return id;
        for (FrameId child = FrameGetFirstChild(id); child; child = FrameGetNextSibling(child))
            if (const FrameId found = FrameFindNamed(child, name))
                return found;
        return 0;
    }

    // The on-screen keyboard, polled on the game thread.
    void Poll(OsInputDeliverProc deliver, void* context) override {
        std::vector<OsMsg> pending;
        {
            std::lock_guard<std::mutex> lock(m_oskLock);
            pending.swap(m_oskPending);
        }
        for (const OsMsg& record : pending)
            deliver(&record, context);
    }
    bool IsOskAvailable() override {
        return true;
    }
    uint32_t ShowOsk(uint32_t mode, const char16_t* text, uint32_t, uint32_t, const float*,
                     uint32_t* id) override {
        std::lock_guard<std::mutex> lock(m_oskLock);
        *id = ++m_oskId;
        oskRequests.push_back({mode, text ? text : u"", *id});
        oskShown = true;
        return 1;
    }
    void HideOsk() override {
        oskShown = false;
    }

    static char16_t* ClipGet(unsigned maxChars, TArray<char16_t>* text) {
        const std::u16string& held = s_self->clipboard;
        for (size_t i = 0; i < held.size() && i + 1 < maxChars; ++i)
            text->Add(held[i]);
        text->Add(0);
        return text->Ptr();
    }
    static void ClipSet(const char16_t* text) {
        s_self->clipboard = text;
    }
    static constexpr OsClipboardProcs CLIPBOARD = {ClipGet, ClipSet};
    // The event layer's text-input kind (the keyboard's whole text).
    static constexpr uint32_t OSK_TEXT_INPUT_KIND = 25;
    static inline CCtlHarness* s_self = nullptr;

    std::mutex m_oskLock;
    std::vector<OsMsg> m_oskPending;
    uint32_t m_oskId = 0;
};
