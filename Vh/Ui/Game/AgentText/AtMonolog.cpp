// The speech bubble over an agent: the line it says, cleaned and filtered,
// in a bubble whose tail points at the agent; it lives for its lifetime
// (given, or the text's reading time) and then fades out over a second.
// A change of the chat filter level filters it again from the unfiltered
// text.
#include "Vh/Ui/Game/AgentText/AtMonolog.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmViewMsg.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Turns an agent's line into a bubble that removes itself. Creation hands the raw text to a child
// text control; when that reports the text decoded, OnDecoded stores it in m_unfiltered, Clean
// derives m_display from it, and the frame is shown. Measuring and drawing read m_display, so both
// stay empty until then. The timer, started at creation or on decoding, begins the fade that ends
// in the frame's destruction.
constexpr uint32_t AT_MONOLOG_FLAG_SHORT = 0x8;
// Set when creation gave a duration, so that OnDecoded leaves the running timer alone.
constexpr uint32_t AT_MONOLOG_FLAG_FIXED = 0x200;
constexpr uint32_t AT_MONOLOG_CHILD_TEXT = 3;
constexpr uint32_t AT_MONOLOG_TEXT_STYLES = 0x100001;
constexpr uint32_t AT_MONOLOG_TIMER = 0;
constexpr float AT_MONOLOG_FADE_SECONDS = 1.0f;
constexpr float AT_MONOLOG_MAX_WIDTH = 256.0f;
constexpr uint32_t AT_MONOLOG_ART = 144538;
constexpr uint32_t AT_MONOLOG_TEX_OP = 7;
constexpr uint32_t AT_MONOLOG_LAYER_FLAGS = 0x192;
constexpr uint32_t AT_MONOLOG_COLUMNS = 6;
constexpr uint32_t AT_MONOLOG_ROWS = 4;
// Six indices for each of the 5 by 3 cells, 90 in total.
constexpr uint32_t AT_MONOLOG_INDICES = (AT_MONOLOG_COLUMNS - 1) * (AT_MONOLOG_ROWS - 1) * 6;

// A miss returns length, and so does a start at or past the end. Searches can therefore be
// chained, with one check on the last result.
uint32_t AtMonologFind(const char16_t* text, uint32_t length, uint32_t from, char16_t ch) {
    for (uint32_t i = from; i < length; ++i)
        if (text[i] == ch)
            return i;
    return length;
}

// The 1 added to the moved count carries the terminating zero along. With length 10, at 4 and
// count 3, four units move: the last three characters and the zero.
uint32_t AtMonologRemove(char16_t* text, uint32_t length, uint32_t at, uint32_t count) {
    std::memmove(text + at, text + at + count, (length - at - count + 1) * sizeof(char16_t));
    return length - count;
}

// Both arrays count their terminating zero, so a Count() of 1 is an empty text and the length to
// pass on is Count() - 1.
class CAtMonolog : public CAtAvoid {
public:
    CAtMonolog(FrameId frameId, uint32_t agent)
        : CAtAvoid(frameId, agent), m_display(128), m_unfiltered(128) {}

    void OnDecoded();
    void Clean(uint32_t level);
    void OnDraw(const FrameMsgDraw& draw);

    TArray<char16_t> m_display;
    TArray<char16_t> m_unfiltered;
};

// Rebuilds m_display from m_unfiltered on each call, because filtering and cutting lose characters
// that a later, milder level may need again.
void CAtMonolog::Clean(uint32_t level) {
    m_display.SetCount(m_unfiltered.Count());
    // With no units there is not even a terminator, and Count() - 1 below would wrap round to a
    // huge length.
    if (!m_unfiltered.Count())
        return;
    std::memcpy(m_display.Ptr(), m_unfiltered.Ptr(), m_unfiltered.Count() * sizeof(char16_t));
    const uint32_t before = m_display.Count() - 1;
    const uint32_t after =
        AtMonologClean(m_display.Ptr(), before, level, (m_flags & AT_MONOLOG_FLAG_SHORT) != 0);
    // Cleaning works inside the buffer sized above, so a longer result would already have been
    // written past its end.
    ASSERT_TEXT(before >= after, "text->Count() >= newText.Count()");
    m_display.SetCount(after + 1);
}

// Runs when the child control reports its text decoded. The unfiltered copy must be stored before
// Clean reads it, and the reading time is taken from the cleaned text, which is what the player
// sees.
void CAtMonolog::OnDecoded() {
    std::u16string decoded;
    FrameSendMsg(FrameGetChild(m_frameId, AT_MONOLOG_CHILD_TEXT), CTLTEXT_MSG_GET_DECODED, 0,
                 reinterpret_cast<uintptr_t>(&decoded));
    m_unfiltered.SetCount(uint32_t(decoded.size() + 1));
    std::memcpy(m_unfiltered.Ptr(), decoded.c_str(), (decoded.size() + 1) * sizeof(char16_t));
    Clean(PrefGetChatFilterLevel());
    if (!(m_flags & AT_MONOLOG_FLAG_FIXED))
        FrameSetTimer(m_frameId, AT_MONOLOG_TIMER, GmTextReadSeconds(m_display.Ptr()));
    FrameShow(m_frameId, true);
    // The new text can change the bubble's size as well as its look, so the drawn content is
    // dropped and the layout is run again.
    FrameContentClear(m_frameId);
    FrameInvalidateLayout(m_frameId);
}

// Builds the bubble as a grid of 6 by 4 vertices, so that the corners and the tail keep their size
// while the cells between them stretch, and then lays the text over it.
void CAtMonolog::OnDraw(const FrameMsgDraw& draw) {
    if (!(draw.invalidLayers & 1) || m_display.Count() < 2)
        return;
    const float x0 = 0, y0 = 0, x1 = draw.clientWidth, y1 = draw.clientHeight;
    // The tail's column sits at the agent's anchor, inside the bubble.
    float a = std::max(0.0f, std::min(m_anchor[0] - m_position[0], m_box[2] - m_box[0])) - 4;
    // The left limit is applied last and wins in a narrow bubble. At width 100 with the anchor 100
    // units in, a goes from 96 to 88, and the tail's column spans 88 to 96, ending where the right
    // edge column begins.
    a = std::min(a, (x1 - x0) - 12);
    a = std::max(a, 4.0f);
    const float t = x0 + a;
    // The tail's column is 8 wide, and the 4 taken off a above centres it on the anchor.
    const float xs[AT_MONOLOG_COLUMNS] = {x0, x0 + 4, t, t + 8, x1 - 4, x1};
    const float us[AT_MONOLOG_COLUMNS] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    // The rows run from y1 down to y0. The 4 and 10 unit bands agree with the numbers answered to
    // FRAME_MSG_GET_MARGINS, so change them together.
    const float ys[AT_MONOLOG_ROWS] = {y1, y1 - 4, y0 + 10, y0};
    const float vs[AT_MONOLOG_ROWS] = {0, 0.0625f, 0.84375f, 1};
    FrameQuadVertex vertices[AT_MONOLOG_COLUMNS * AT_MONOLOG_ROWS];
    for (uint32_t c = 0; c < AT_MONOLOG_COLUMNS; ++c)
        for (uint32_t r = 0; r < AT_MONOLOG_ROWS; ++r)
            vertices[c * AT_MONOLOG_ROWS + r] = {xs[c], ys[r], 0, us[c], vs[r]};
    uint16_t indices[AT_MONOLOG_INDICES];
    uint32_t n = 0;
    for (uint32_t r = 0; r + 1 < AT_MONOLOG_ROWS; ++r)
        for (uint32_t c = 0; c + 1 < AT_MONOLOG_COLUMNS; ++c) {
            // Vertices are stored column by column, so v + 4 is the same row one column on; that 4
            // is AT_MONOLOG_ROWS. Column 1, row 2 gives v = 6 and the triangles 6, 10, 11 and 6,
            // 11, 7.
            const auto v = uint16_t(c * AT_MONOLOG_ROWS + r);
            const uint16_t cell[6] = {v, uint16_t(v + 4), uint16_t(v + 5),
                                      v, uint16_t(v + 5), uint16_t(v + 1)};
            for (uint16_t index : cell)
                indices[n++] = index;
        }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(AT_MONOLOG_ART, path);
    HGrMaterial material = FrameArtMaterialCreate(path, AT_MONOLOG_TEX_OP, AT_MONOLOG_LAYER_FLAGS);
    HGrGeoset geoset = GrGeosetCreate(AT_MONOLOG_COLUMNS * AT_MONOLOG_ROWS, FRAME_QUAD_FVF,
                                      vertices, AT_MONOLOG_INDICES, indices, 0);
    // If the geoset or the material could not be made, the background is left out and the text is
    // still drawn.
    if (geoset && material) {
        HHandle geometry = HandleFrom(geoset);
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (model) {
            GrModelSetSortGroup(model, FRAME_MODEL_SORT_GROUP);
            GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(model, 0);
            // The layer takes its own reference and gives the frame's alpha.
            FrameContentAddModels(m_frameId, 1, &model, 0);
            HandleClose(HandleFrom(model));
        }
    }
    // The local handles are closed outside the block above, so that one is released even when the
    // other failed.
    if (geoset)
        HandleClose(HandleFrom(geoset));
    if (material)
        HandleClose(HandleFrom(material));
    const float rect[4] = {x0, y0, x1, y1};
    FrameContentAddText(m_frameId, m_display.Ptr(), m_display.Count() - 1, rect, 0,
                        FRAME_TEXT_STYLE_DEFAULT, 0, 0xffffffff, nullptr, nullptr,
                        FRAME_LAYER_TEXT);
}

}  // namespace

// In "[Sword;123]" the bracket is at 0, the semicolon at 6 and the closing bracket at 10. Four
// characters go from 6 on, which leaves "[Sword]" with length 7.
uint32_t AtMonologStripCodes(char16_t* text, uint32_t length) {
    for (uint32_t at = 0;;) {
        const uint32_t open = AtMonologFind(text, length, at, u'[');
        const uint32_t semi = AtMonologFind(text, length, open, u';');
        const uint32_t close = AtMonologFind(text, length, semi, u']');
        // A missing '[', ';' or ']' makes close equal length, because each search starts where the
        // one before it ended.
        if (close >= length || semi == open + 1 || close == semi + 1)
            break;
        length = AtMonologRemove(text, length, semi, close - semi);
        // The closing bracket now stands at semi, so the search goes on from there without reading
        // the name again.
        at = semi;
    }
    for (uint32_t at = 0;;) {
        const uint32_t lt = AtMonologFind(text, length, at, u'<');
        // The length test comes first, which keeps the two lookups inside the text; a miss gives
        // lt == length and ends here too.
        if (lt + 2 >= length || text[lt + 1] != u'p' || text[lt + 2] != u'>')
            break;
        length = AtMonologRemove(text, length, lt, 3);
        // The search resumes at the same place, because another mark may have moved up: "<p><p>Hi"
        // becomes "Hi".
        at = lt;
    }
    return length;
}

// The result is at most 31 long, 28 characters and three dots. A text of 31 stays whole, while one
// of 40 is cut to 31.
uint32_t AtMonologCut(char16_t* text, uint32_t length, bool shortBubble) {
    if (!shortBubble || length <= AT_MONOLOG_SHORT_MAX)
        return length;
    // Four units are copied, the dots and the terminating zero.
    std::memcpy(text + AT_MONOLOG_SHORT_CUT, u"...", 4 * sizeof(char16_t));
    return AT_MONOLOG_SHORT_CUT + 3;
}

// Codes go first, so the filter sees the text as it will be shown, and the cut comes last, so its
// limit applies to the filtered text. The length StripCodes returns is not needed, since the
// filter may change it and it is measured again afterwards.
uint32_t AtMonologClean(char16_t* text, uint32_t length, uint32_t filterLevel, bool shortBubble) {
    AtMonologStripCodes(text, length);
    // The filter may empty the text; it never lengthens it.
    ChatFilterText(text, filterLevel);
    return AtMonologCut(text, uint32_t(std::char_traits<char16_t>::length(text)), shortBubble);
}

uint32_t AtMonologProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bubble = static_cast<CAtMonolog*>(AtGetObject(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // The frame starts hidden, and OnDecoded shows it once there is a text to measure.
            if (p1)
                *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_HIDDEN;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!bubble, "!obj");
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            const auto* create = reinterpret_cast<const GmViewMonologue*>(param);
            ASSERT_TEXT(create, "msg.createParam");
            bubble = new CAtMonolog(hdr->frameId, create->agent);
            *hdr->param = reinterpret_cast<uintptr_t>(bubble);
            if (create->flag)
                bubble->m_flags |= AT_MONOLOG_FLAG_SHORT;
            // A duration of 2500 ms sets the timer to 2.5 seconds from creation, whenever the text
            // is decoded. With zero, OnDecoded starts the timer instead.
            if (create->durationMs) {
                FrameSetTimer(hdr->frameId, AT_MONOLOG_TIMER, float(create->durationMs) / 1000.0f);
                bubble->m_flags |= AT_MONOLOG_FLAG_FIXED;
            }
            const FrameId text = FrameCreate(hdr->frameId, AT_MONOLOG_TEXT_STYLES,
                                             AT_MONOLOG_CHILD_TEXT, CtlTextProc, 0, nullptr);
            if (text) {
                // The object is stored and its short and fixed flags are set before the child gets
                // its text, so they hold whenever the decoded notice arrives.
                CtlTextSetText(text, create->text ? create->text : u"");
                FrameSendMsg(text, CTLTEXT_MSG_SET_MODEL_COLOR, 0xffffffff, 0);
            }
            FrameRegisterMsg(hdr->frameId, AT_UI_CHAT_FILTER_CHANGED);
            FrameEnable(hdr->frameId, false);
            bubble->m_flags |= AT_FLAG_ANCHOR_HEAD;
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete bubble;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!bubble)
        return AtBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_GET_MARGINS:
            if (p2)
                *reinterpret_cast<FrameMargins*>(p2) = {4, 10, 4, 4};
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify && notify->childCode == AT_MONOLOG_CHILD_TEXT &&
                notify->notifyId == CTLTEXT_NOTIFY_DECODED) {
                bubble->OnDecoded();
                return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            float size[2] = {0, 0};
            if (bubble->m_display.Count() > 1) {
                // An available width of zero or less counts as no limit, which leaves the 256 unit
                // maximum.
                const float width = calc->availableWidth > 0
                                        ? std::min(calc->availableWidth, AT_MONOLOG_MAX_WIDTH)
                                        : AT_MONOLOG_MAX_WIDTH;
                const float rect[4] = {0, 0, width, 0};
                float bounds[4] = {};
                FrameMeasureText(hdr->frameId, bubble->m_display.Ptr(),
                                 bubble->m_display.Count() - 1, rect, 0, FRAME_TEXT_STYLE_DEFAULT,
                                 bounds);
                size[0] = bounds[2] - bounds[0];
                size[1] = bounds[3] - bounds[1];
            }
            // An empty or undecoded text still asks for 2 by 2 units; a text measuring 120 by 30
            // asks for 122 by 32.
            calc->outSize[0] = size[0] + 2;
            calc->outSize[1] = size[1] + 2;
            return 0;
        }
        case FRAME_MSG_TIMER:
            if (p1 && reinterpret_cast<const FrameMsgTimer*>(p1)->code == AT_MONOLOG_TIMER)
                FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, AT_MONOLOG_FADE_SECONDS,
                                 FRAME_FADE_DESTROY);
            return 0;
        case FRAME_MSG_DRAW:
            bubble->OnDraw(*reinterpret_cast<const FrameMsgDraw*>(p1));
            return FrameDefProc(hdr, p1, p2);
        case AT_UI_CHAT_FILTER_CHANGED:
            // Before decoding there is nothing to filter, and OnDecoded will read the level
            // itself. The timer is not touched here, so a filter change does not lengthen the
            // bubble's life.
            if (bubble->m_unfiltered.Count() > 1) {
                const auto* level = reinterpret_cast<const uint32_t*>(p1);
                // A message without a level falls back to the stored preference.
                bubble->Clean(level ? *level : PrefGetChatFilterLevel());
                FrameContentClear(hdr->frameId);
                FrameInvalidateLayout(hdr->frameId);
            }
            return 0;
        default:
            break;
    }
    return AtBaseProc(hdr, p1, p2);
}
