// The marked-up text control: its record, decodes, the frame side of the
// markup pass (text pieces, link buttons, picture children) and messages.
#include "Engine/Controls/CtlTextMl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Shows decoded markup as text lines, link buttons and picture children. A new coded text is
// stored and sent to be decoded; the answer is appended to the same buffer, optionally edited by
// the parent, and followed by a new layout. Measuring, layout, drawing and the link scan run the
// same markup pass, with callbacks that act according to the mode in CtlMlFrameCtx. The layout
// creates or reuses the child frames and records the placed lines, which the draw replays while
// nothing has changed. Creating or destroying children and notifying the parent can destroy the
// control, so frame validity is tested before work goes on.
constexpr uint32_t CTLML_LAYER_MASK = 1u << CTLML_LAYER;
// An area for passes that must not stop for room (the anchor scan, a size
// request without a limit). Such passes run from y = 0 downwards, where
// floats keep their fractions.
constexpr float CTLML_SCAN_WIDTH = 65536;
// Just below y = 1048576 a float moves in steps of 1/16, so line heights summed from there would
// be rounded. Near 0 the steps are far smaller.
constexpr float CTLML_SCAN_HEIGHT = 1048576;

// One link piece found by the scan pass. CTLML_NOTIFY_LINKS hands the parent a pointer to this
// text, so the record must outlive that notification.
struct CtlMlLinkRecord {
    int32_t linkId;
    TArray<char16_t> text;  // with its terminator
};

// The text pieces of one style, flags and colour that a layout pass placed:
// lines [first, first + count) of the record's drawing lines.
struct CtlMlDrawRun {
    // An index and not a pointer, because the vector of lines may move its storage while later
    // pieces are added.
    uint32_t first;
    uint32_t count;
    int32_t style;
    uint32_t flags;
    uint32_t color;
};

struct CtlMlRecord {
    FrameId frameId = 0;
    CCtlTextBuffer text;
    // When set, each decoded text is offered to the parent for editing before it is shown, and
    // CTLML_MSG_REVERT can start the decode afresh.
    bool revertable = false;
    // The state each of the control's passes starts from. Changes go through CtlMlSetInitial so
    // that the kept drawing is dropped with them.
    CtlTextMlState initial = CtlTextMlDefaultState();
    TArray<CtlMlLinkRecord*> links{32};
    // The link buttons' anchors: the first anchorsUsed belong to the last
    // layout's buttons, the rest are kept for the next one.
    TArray<CtlTextMlAnchor*> anchors{64};
    unsigned anchorsUsed = 0;
    // Owned. The position is the image index used by the markup, so a picture without a file keeps
    // its place as a null entry.
    TArray<HGrMaterial> images{64};
    // The first layout after a decode logs the text's markup errors.
    bool diagPending = false;
    // What the last layout pass placed, which the draw adds to the layer
    // again while the pass would place the same (valid, same decoded text,
    // client size, styles and pixel size): a change costs one markup pass.
    // Every change of text, state or style drops it.
    std::vector<FrameTextLine> drawLines;
    TArray<CtlMlDrawRun> drawRuns{16};
    bool drawValid = false;
    // Compared by address only. Code that changes the decoded text in place must therefore also
    // call CtlMlForgetDrawing.
    const char16_t* drawText = nullptr;
    float drawSize[2] = {0, 0};
    uint32_t drawStyles = 0;
    float drawPixel = 0;
    // The link buttons of the last layout, given to the link pieces of the
    // next one in order (making and destroying frames was most of a
    // change's cost); those left over are destroyed after it.
    TArray<FrameId> spareLinks{32};
    uint32_t spareNext = 0;
};

// The one bullet picture shared by all the controls of this kind: a view rectangle inside a larger
// piece of art, with the offset handed to the markup.
struct CtlMlBullet {
    HGrMaterial material = nullptr;
    float artSize[2] = {0, 0};
    float viewPos[2] = {0, 0};
    float viewSize[2] = {0, 0};
    float offset[2] = {0, 0};
};
CtlMlBullet s_ctlMlBullet;
uint32_t s_ctlMlPasses = 0;

// Draw adds unlinked text to the content layer. Layout places everything, makes the children and
// keeps the lines. Measure wants only the bounds, and scan collects the link texts.
enum CtlMlMode : uint32_t {
    CTLML_MODE_DRAW,
    CTLML_MODE_LAYOUT,
    CTLML_MODE_MEASURE,
    CTLML_MODE_SCAN
};

struct CtlMlFrameCtx {
    FrameId frameId;
    uint32_t styles;
    CtlMlRecord* record;  // null for a measure without a control
    CtlMlMode mode;
    // Counts the lines that asked for a link button in this pass and stops at CTLML_MAX_LINKS.
    uint32_t buttons;
    bool gone;  // the control was destroyed by a handler during the pass
};

float CtlMlStyleHeight(void* user, int32_t style) {
    return FrameTextStyleGetHeight(static_cast<CtlMlFrameCtx*>(user)->frameId, style);
}

bool CtlMlFileExists(void*, uint32_t fileId) {
    return FileArchiveHasDefault() && FileExists(nullptr, fileId, 0);
}

// The next link button of the last layout whose styles are these, or 0;
// those passed over are destroyed.
FrameId CtlMlTakeSpareLink(CtlMlFrameCtx* ctx, uint32_t styles) {
    CtlMlRecord* record = ctx->record;
    while (record->spareNext < record->spareLinks.Count()) {
        const FrameId spare = record->spareLinks[record->spareNext++];
        // A spare can have been destroyed by a handler since the list was made, so its id is
        // tested before use.
        if (!FrameIsValid(spare))
            continue;
        // The press style is given to a button when it is created, so a spare is reused only if it
        // already has the wanted setting.
        if (FrameTestStyles(spare, CTLTEXTBTN_STYLE_CLICK_ON_PRESS) == styles)
            return spare;
        FrameDestroy(spare);
        // Destroying the spare may have run a handler that destroyed the control. The record must
        // not be read again then, and the flag makes the rest of the pass do nothing.
        if (!FrameIsValid(ctx->frameId)) {
            ctx->gone = true;
            return 0;
        }
    }
    return 0;
}

// Makes one button for each line with visible characters, so a link wrapped over three lines gets
// three buttons with the same link id. Each button is set up completely, whether new or reused,
// because a spare still carries the values of its former link.
void CtlMlLinkButtons(CtlMlFrameCtx* ctx, const CtlTextMlState& state,
                      const std::vector<FrameTextLine>& lines) {
    for (const FrameTextLine& line : lines) {
        if (!line.visible || ctx->buttons >= CTLML_MAX_LINKS || ctx->gone)
            continue;
        ++ctx->buttons;
        const uint32_t styles =
            (ctx->styles & CTLML_STYLE_LINKS_ON_PRESS) ? CTLTEXTBTN_STYLE_CLICK_ON_PRESS : 0;
        FrameId child = CtlMlTakeSpareLink(ctx, styles);
        if (ctx->gone)
            return;
        const bool spare = child != 0;
        if (!spare)
            child = FrameCreate(ctx->frameId, styles, CTLML_CODE_LINK, CtlTextBtnProc, 0, nullptr);
        if (!FrameIsValid(ctx->frameId)) {
            ctx->gone = true;
            return;
        }
        if (!FrameIsValid(child))
            continue;
        CtlMlRecord* record = ctx->record;
        // The array grows only when all anchors are in use. It holds pointers, so growing it does
        // not move the anchors that earlier buttons already refer to.
        if (record->anchorsUsed == record->anchors.Count())
            record->anchors.Add(new CtlTextMlAnchor{});
        CtlTextMlAnchor* anchor = record->anchors[record->anchorsUsed++];
        anchor->linkId = state.linkId;
        std::memcpy(anchor->linkText, state.linkText, sizeof(anchor->linkText));
        // The pointer does two jobs: the click handler reads the link id through it, and
        // CtlMlClearChildren recognises the control's own buttons by it.
        FrameSetUserData(child, reinterpret_cast<uintptr_t>(anchor));
        // The box holds left, bottom, right and top. A box of {10, 80, 60, 92} gives the offset
        // {10, 80} and the size {50, 12}.
        const float offset[2] = {line.box[0], line.box[1]};
        const float size[2] = {line.box[2] - line.box[0], line.box[3] - line.box[1]};
        FrameSetRect(child, offset, size);
        if (state.style != -1) {
            FrameSetTextStyle(child, state.style);
        } else if (spare) {
            // A new button takes the control's style.
            const int32_t own = FrameGetTextStyle(ctx->frameId);
            if (FrameGetTextStyle(child) != own)
                FrameSetTextStyle(child, own);
        }
        // The line points into a longer text, so its visible count is passed as the limit. This
        // message only stores the text; the flags message at the end clears the button's content
        // and requests its layout.
        CtlTextBtnSetDecodedText(child, line.first, line.visible);
        CtlTextBtnSetColor(child, state.linkColor);
        CtlTextBtnSetHoverColor(child, state.hoverColor);
        CtlTextBtnSetTextFlags(child, state.linkValue);
    }
}

// An array kept from use to use on this thread while no other use holds it
// (making a link's buttons may run a pass of its own, and a decode's parent
// may decode again), else one of the user's own: the lines of a link piece,
// the decoded text a revertable control hands its parent.
void CtlMlEmpty(std::vector<FrameTextLine>* lines) {
    lines->clear();
}
void CtlMlEmpty(TArray<char16_t>* text) {
    text->SetCount(0);
}

template <class T>
class CCtlMlKept {
public:
    // The first holder on a thread takes the shared array and marks it held. A nested holder finds
    // the mark and works with its own array, so it cannot disturb the lines the outer one is still
    // reading.
    CCtlMlKept() : m_kept(!s_held) {
        if (m_kept) {
            s_held = true;
            CtlMlEmpty(&s_array);
        }
    }
    // Only the holder that took the shared array empties it and clears the mark; a nested one must
    // leave both as they are.
    ~CCtlMlKept() {
        if (m_kept) {
            CtlMlEmpty(&s_array);
            s_held = false;
        }
    }
    // A copy would clear the mark a second time, possibly while another holder is using the array.
    CCtlMlKept(const CCtlMlKept&) = delete;
    CCtlMlKept& operator=(const CCtlMlKept&) = delete;
    T& Get() {
        return m_kept ? s_array : m_own;
    }

private:
    // Static per type and per thread, so link lines and decoded texts do not block each other, nor
    // do two threads.
    static inline thread_local T s_array;
    static inline thread_local bool s_held = false;
    bool m_kept;
    T m_own;
};

// Lays out one piece from the pen position, moves the pen to where the text ended and returns the
// number of characters used. What else happens to the lines depends on the mode.
uint32_t CtlMlFrameText(void* user, const CtlTextMlPiece& piece, float pen[2], float bounds[4]) {
    auto* ctx = static_cast<CtlMlFrameCtx*>(user);
    // Reports the whole piece as used, so the markup moves on through its text while the destroyed
    // control is left alone.
    if (ctx->gone)
        return piece.length;
    const CtlTextMlState& state = *piece.state;
    const float* rect = piece.area;
    // The pass counts y upwards and the cursor is relative to the top left corner of the area,
    // never above it. With the area {10, 0, 210, 100}, the pen {30, 76} becomes the cursor {20,
    // -24}; if the text ends at {80, -24}, the pen becomes {90, 76}.
    float cursor[2] = {pen[0] - rect[0], std::min(0.0f, pen[1] - rect[3])};
    uint32_t chars = 0;
    CCtlMlKept<std::vector<FrameTextLine>> linkLines;
    std::vector<FrameTextLine>& lines = linkLines.Get();
    const bool link = state.link != 0;
    // Both line requests exclude the measure mode, in which the record may be null.
    const bool wantLines = link && (ctx->mode == CTLML_MODE_LAYOUT || ctx->mode == CTLML_MODE_SCAN);
    // The layout keeps the lines of drawn pieces for the draw that follows.
    const bool keepLines = !link && ctx->mode == CTLML_MODE_LAYOUT;
    std::vector<FrameTextLine>* lineOut = wantLines   ? &lines
                                          : keepLines ? &ctx->record->drawLines
                                                      : nullptr;
    // All pieces of a pass share one vector, so the old size marks where this piece begins. If it
    // grows from 5 to 7 lines, the run is {5, 2}.
    const auto keptBefore = uint32_t(keepLines ? lineOut->size() : 0);
    FrameTextParams params{FRAME_TEXT_WANT_BOUNDS | FRAME_TEXT_WANT_CHARS | FRAME_TEXT_HAS_CURSOR |
                               (lineOut ? FRAME_TEXT_WANT_LINES : 0u),
                           bounds, &chars, lineOut, cursor};
    const uint32_t layoutFlags =
        (ctx->styles & CTLML_STYLE_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
    // Link pieces are drawn by their buttons, or not at all when the parent takes the links.
    if (ctx->mode == CTLML_MODE_DRAW && !link)
        FrameContentAddText(ctx->frameId, piece.text, piece.length, rect, layoutFlags, state.style,
                            state.flags, state.color, &params, nullptr, CTLML_LAYER);
    else
        FrameLayoutText(ctx->frameId, piece.text, piece.length, rect, layoutFlags, state.style,
                        state.flags, state.color, &params, nullptr);
    // A piece that placed no line gets no run, so the draw has no empty runs to add.
    if (keepLines && lineOut->size() > keptBefore)
        ctx->record->drawRuns.Add({keptBefore, uint32_t(lineOut->size()) - keptBefore, state.style,
                                   state.flags, state.color});
    if (link && !(ctx->styles & CTLML_STYLE_LINKS_NOTIFY) && ctx->mode == CTLML_MODE_LAYOUT)
        CtlMlLinkButtons(ctx, state, lines);
    // The lines of a wrapped link are joined with one space between them: "read" and "more" become
    // "read more". Lines without visible characters add no space.
    if (link && ctx->mode == CTLML_MODE_SCAN && ctx->record->links.Count() < CTLML_MAX_LINKS) {
        auto* record = new CtlMlLinkRecord{state.linkId, TArray<char16_t>(32)};
        for (const FrameTextLine& line : lines) {
            if (record->text.Count() && line.visible)
                record->text.Add(u' ');
            record->text.Append(line.first, line.visible);
        }
        // The parent receives this text as a plain pointer, so it needs its terminator.
        record->text.Add(0);
        ctx->record->links.Add(record);
    }
    pen[0] = rect[0] + cursor[0];
    pen[1] = rect[3] + cursor[1];
    return chars;
}

// Turns one picture of the markup into a child frame. The material comes from the shared bullet,
// from the control's image list or from a file id, in that order.
void CtlMlFrameImage(void* user, const CtlTextMlImage& image) {
    auto* ctx = static_cast<CtlMlFrameCtx*>(user);
    if (ctx->gone || !ctx->record)
        return;
    CtlImgImage picture{};
    // True only for a material created here from a file. The bullet's and the record's materials
    // belong to others and must stay open.
    bool owned = false;
    float texPos[2] = {image.texPos[0], image.texPos[1]};
    float texEnd[2] = {image.texEnd[0], image.texEnd[1]};
    if (image.bullet) {
        const CtlMlBullet& bullet = s_ctlMlBullet;
        picture.material = bullet.material;
        // The view is given in units of the art and becomes a fraction of it. Art of 64 by 32 with
        // a view of 16 by 16 at {16, 8} gives the corners {0.25, 0.25} and {0.5, 0.75}. Without an
        // art size the picture's own corners stay, which avoids dividing by zero.
        if (bullet.artSize[0] > 0 && bullet.artSize[1] > 0) {
            texPos[0] = bullet.viewPos[0] / bullet.artSize[0];
            texPos[1] = bullet.viewPos[1] / bullet.artSize[1];
            texEnd[0] = (bullet.viewPos[0] + bullet.viewSize[0]) / bullet.artSize[0];
            texEnd[1] = (bullet.viewPos[1] + bullet.viewSize[1]) / bullet.artSize[1];
        }
    } else if (image.imageIndex != 0xffffffff) {
        // An index beyond the list leaves the material null, and the picture is then left out.
        if (image.imageIndex < ctx->record->images.Count())
            picture.material = ctx->record->images[image.imageIndex];
    } else {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(image.fileId, path);
        picture.material = FrameArtMaterialCreate(path, 0, FRAME_ART_TEXTURE_FLAGS);
        owned = picture.material != nullptr;
    }
    if (!picture.material)
        return;
    picture.texOrigin[0] = texPos[0];
    picture.texOrigin[1] = texPos[1];
    picture.texSize[0] = texEnd[0] - texPos[0];
    picture.texSize[1] = texEnd[1] - texPos[1];
    picture.naturalSize[0] = image.rect[2] - image.rect[0];
    picture.naturalSize[1] = image.rect[3] - image.rect[1];
    const bool link = !image.bullet && image.state && image.state->link;
    const uint32_t code = image.bullet ? CTLML_CODE_BULLET
                          : link       ? CTLML_CODE_LINK_IMAGE
                                       : CTLML_CODE_IMAGE;
    const FrameId child = FrameCreate(ctx->frameId, 0, code, CtlImgProc,
                                      reinterpret_cast<uintptr_t>(&picture), nullptr);
    // Closed before the validity tests below, so that each of their returns leaves no handle
    // behind.
    if (owned)
        HandleClose(HandleFrom(picture.material));
    if (!FrameIsValid(ctx->frameId)) {
        ctx->gone = true;
        return;
    }
    if (!FrameIsValid(child))
        return;
    const float offset[2] = {image.rect[0], image.rect[1]};
    const float size[2] = {picture.naturalSize[0], picture.naturalSize[1]};
    FrameSetRect(child, offset, size);
    if (link) {
        // A link picture stores the link id itself, while a link button stores a pointer to its
        // anchor. The child code tells the two apart.
        FrameSetUserData(child, uintptr_t(uint32_t(image.state->linkId)));
        FrameSetMouseFlags(child, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    }
}

// A pass in {0, 0, width, height}, or with fromZero in {0, -height, width, 0}.
void CtlMlRun(CtlMlFrameCtx* ctx, const char16_t* text, uint32_t length,
              const CtlTextMlState& initial, uint32_t imageCount, float width, float height,
              TArray<CtlTextMlDiag>* diags, float bounds[4], bool fromZero = false) {
    ++s_ctlMlPasses;
    CtlTextMlPass pass{};
    pass.text = text;
    pass.length = length;
    // The text starts at the top, which is area[3]. For a height of 200 the normal area runs from
    // 0 to 200 and starts at 200; with fromZero it runs from -200 to 0 and starts at 0.
    pass.area[1] = fromZero ? -height : 0;
    pass.area[2] = width;
    pass.area[3] = fromZero ? 0 : height;
    pass.baseHeight = FrameTextStyleGetHeight(ctx->frameId, -1);
    pass.initial = initial;
    pass.imageCount = imageCount;
    // Without bullet art the markup reserves no room for a bullet.
    pass.bulletSize[0] = s_ctlMlBullet.material ? s_ctlMlBullet.viewSize[0] : 0;
    pass.bulletSize[1] = s_ctlMlBullet.material ? s_ctlMlBullet.viewSize[1] : 0;
    pass.bulletOffset[0] = s_ctlMlBullet.offset[0];
    pass.bulletOffset[1] = s_ctlMlBullet.offset[1];
    pass.diags = diags;
    // Pictures get a callback only in a layout pass. If a draw or a measure had it too, each of
    // them would create the picture children again.
    const CtlTextMlOps ops{ctx,
                           CtlMlStyleHeight,
                           CtlMlFrameText,
                           ctx->mode == CTLML_MODE_LAYOUT ? CtlMlFrameImage : nullptr,
                           CtlMlFileExists,
                           nullptr};
    CtlTextMlMarkup(pass, ops, bounds);
}

// Only resets the count. The anchor objects stay allocated for the next layout and are deleted by
// CtlMlDeleteAnchors when the control is destroyed.
void CtlMlFreeAnchors(CtlMlRecord* record) {
    record->anchorsUsed = 0;
}

void CtlMlDeleteAnchors(CtlMlRecord* record) {
    for (unsigned i = 0; i < record->anchors.Count(); ++i)
        delete record->anchors[i];
    record->anchors.SetCount(0);
    record->anchorsUsed = 0;
}

void CtlMlFreeLinks(CtlMlRecord* record) {
    for (unsigned i = 0; i < record->links.Count(); ++i)
        delete record->links[i];
    record->links.SetCount(0);
}

// Null entries stand for pictures without a file and have no handle to close.
void CtlMlFreeImages(CtlMlRecord* record) {
    for (unsigned i = 0; i < record->images.Count(); ++i)
        if (record->images[i])
            HandleClose(HandleFrom(record->images[i]));
    record->images.SetCount(0);
}

// Player and server literals inside the coded text reach the markup quoted;
// literals of style tags alone (the program's colours) are left to act.
void CtlMlDecode(CtlMlRecord* record, uintptr_t tag) {
    // The quoted form goes only to the decoder. The buffer keeps the coded text as it was set, so
    // CTLML_MSG_GET_CODED returns it unchanged. Null means that the stored text is used as it
    // stands.
    const char16_t* quoted = TextQuoteLiterals(record->text.Coded());
    FrameDecodeText(record->frameId, quoted ? quoted : record->text.Coded(), tag);
}

void CtlMlForgetDrawing(CtlMlRecord* record) {
    record->drawValid = false;
    record->drawLines.clear();
    record->drawRuns.SetCount(0);
}

// For changes that affect both size and look. The kept lines go first, so a draw that arrives
// before the new layout runs a pass of its own and cannot replay old lines.
void CtlMlRefresh(CtlMlRecord* record) {
    const FrameId frameId = record->frameId;
    CtlMlForgetDrawing(record);
    FrameInvalidateLayout(frameId);
    FrameRequestLayout(frameId);
    FrameContentClear(frameId);
}

// The text must be stored before CtlMlDecode, which reads it from the buffer. Pending markup
// errors belonged to the old text and are dropped. The layout is requested later, when the decoded
// text arrives.
void CtlMlSetText(CtlMlRecord* record, const char16_t* coded) {
    record->text.SetCoded(coded);
    record->diagPending = false;
    CtlMlForgetDrawing(record);
    CtlMlDecode(record, 0);
}

// Takes a finished decode: stores it, lets the parent of a revertable control edit it, requests
// the layout, tells the parent and, with CTLML_STYLE_LINKS_NOTIFY, sends a list of the links.
void CtlMlDecoded(const FrameMsgHdr* hdr, CtlMlRecord* record, const FrameMsgTextDecoded* msg) {
    const FrameId frameId = hdr->frameId;
    if (record->text.Empty())
        return;
    record->text.AppendDecoded(msg->text);
    if (record->revertable) {
        CCtlMlKept<TArray<char16_t>> kept;
        TArray<char16_t>& decoded = kept.Get();
        const char16_t* text = record->text.Decoded();
        // The copy includes the terminator, so the parent gets a complete string that it can edit
        // without touching the control's buffer.
        decoded.Append(text, unsigned(std::char_traits<char16_t>::length(text)) + 1);
        FrameNotifyParent(frameId, CTLML_NOTIFY_REVERTABLE, 0,
                          reinterpret_cast<uintptr_t>(&decoded));
        // The parent's handler may have destroyed the control, so this test must come before the
        // next use of the record.
        if (!FrameIsValid(frameId))
            return;
        // The parent may have emptied the array or cut off its terminator. AppendDecoded takes a
        // bare pointer and needs one.
        if (!decoded.Count() || decoded[decoded.Count() - 1] != 0)
            decoded.Add(0);
        record->text.AppendDecoded(decoded.Ptr());
    }
    record->diagPending = true;
    // Done before the notification, after which the record can no longer be relied on.
    CtlMlRefresh(record);
    FrameNotifyParent(frameId, CTLML_NOTIFY_DECODED, msg->tag, 0);
    if (!FrameIsValid(frameId) || !(FrameTestStyles(frameId, CTLML_STYLE_LINKS_NOTIFY)))
        return;
    // The scan appends to this list, so the links of the previous text have to go first.
    CtlMlFreeLinks(record);
    CtlMlFrameCtx ctx{frameId, hdr->styles, record, CTLML_MODE_SCAN, 0, false};
    float bounds[4];
    CtlMlRun(&ctx, record->text.Decoded(), record->text.DecodedLength(), record->initial,
             record->images.Count(), CTLML_SCAN_WIDTH, CTLML_SCAN_HEIGHT, nullptr, bounds, true);
    std::vector<CtlTextMlLink> links;
    // The pointers are collected after the scan has finished, when no more link records are added.
    for (unsigned i = 0; i < record->links.Count(); ++i)
        links.push_back({record->links[i]->linkId, record->links[i]->text.Ptr()});
    // The parent is notified even when there are no links, with a null array and a count of 0, and
    // can then drop those of an earlier text.
    const CtlTextMlLinks notify{links.empty() ? nullptr : links.data(), uint32_t(links.size())};
    FrameNotifyParent(frameId, CTLML_NOTIFY_LINKS, reinterpret_cast<uintptr_t>(&notify), 0);
}

// Keeps the control's link buttons for the coming layout and destroys every
// other child; false when the control went with them.
bool CtlMlClearChildren(FrameId frameId, CtlMlRecord* record) {
    record->spareLinks.SetCount(0);
    record->spareNext = 0;
    // The children are collected first and destroyed afterwards, because destroying one during the
    // walk would break the step to its next sibling.
    TArray<FrameId> others(16);
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child)) {
        const uintptr_t user = FrameGetUserData(child);
        bool ours = false;
        for (unsigned i = 0; i < record->anchorsUsed && !ours; ++i)
            ours = user == reinterpret_cast<uintptr_t>(record->anchors[i]);
        // A link picture's user data is a number and not a pointer, so a matching value alone does
        // not prove that the child is a button.
        if (ours && FrameGetChildCode(child) == CTLML_CODE_LINK) {
            // The anchors are about to be reused for other links. A cleared value keeps a waiting
            // spare from answering for the wrong link, as the click and link text code skips a
            // button without an anchor.
            FrameSetUserData(child, 0);
            record->spareLinks.Add(child);
        } else {
            others.Add(child);
        }
    }
    CtlMlFreeAnchors(record);
    for (FrameId child : others) {
        // Destroying one child may take another along, so each id is tested again.
        if (FrameIsValid(child))
            FrameDestroy(child);
        if (!FrameIsValid(frameId))
            return false;
    }
    return true;
}

// Goes on where CtlMlTakeSpareLink stopped. With 5 buttons from the last layout and 3 taken for
// the new one, the last 2 are destroyed here.
void CtlMlDestroySpareLinks(FrameId frameId, CtlMlRecord* record) {
    while (record->spareNext < record->spareLinks.Count() && FrameIsValid(frameId)) {
        const FrameId spare = record->spareLinks[record->spareNext++];
        if (FrameIsValid(spare))
            FrameDestroy(spare);
    }
}

void CtlMlLayout(const FrameMsgHdr* hdr, CtlMlRecord* record, const FrameMsgLayout* layout) {
    CtlMlForgetDrawing(record);
    // Without a decoded text nothing can be placed, so all children go, link buttons included.
    if (!record->text.HasDecoded()) {
        CtlMlFreeAnchors(record);
        FrameDestroyChildren(hdr->frameId);
        return;
    }
    if (!CtlMlClearChildren(hdr->frameId, record))
        return;
    TArray<CtlTextMlDiag> diags(8);
    CtlMlFrameCtx ctx{hdr->frameId, hdr->styles, record, CTLML_MODE_LAYOUT, 0, false};
    float bounds[4];
    // The request to log is read and cleared before the pass, so each decode is logged at most
    // once and the code after the pass needs only the local copy.
    const bool logging = record->diagPending;
    record->diagPending = false;
    const char16_t* text = record->text.Decoded();
    const uint32_t length = record->text.DecodedLength();
    CtlMlRun(&ctx, text, length, record->initial, record->images.Count(), layout->clientWidth,
             layout->clientHeight, logging ? &diags : nullptr, bounds);
    // A handler may have destroyed the control, and its record with it.
    if (ctx.gone || !FrameIsValid(hdr->frameId))
        return;
    // Must wait until the pass is over, since any link piece in it could still take a spare.
    CtlMlDestroySpareLinks(hdr->frameId, record);
    if (!FrameIsValid(hdr->frameId))
        return;
    // Set only after a complete pass. The values below form the key under which CtlMlDrawKept may
    // use the lines again.
    record->drawValid = true;
    record->drawText = text;
    record->drawSize[0] = layout->clientWidth;
    record->drawSize[1] = layout->clientHeight;
    record->drawStyles = hdr->styles;
    record->drawPixel = FrameGetPixelSize();
    if (logging && diags.Count())
        CtlTextMlLogDiags(text, length, diags);
}

// Adds what the last layout placed when the draw's pass would place the same.
bool CtlMlDrawKept(const FrameMsgHdr* hdr, CtlMlRecord* record, const FrameMsgDraw* draw) {
    // One difference is enough to refuse the kept lines; the caller then runs a full draw pass.
    if (!record->drawValid || record->drawText != record->text.Decoded() ||
        record->drawSize[0] != draw->clientWidth || record->drawSize[1] != draw->clientHeight ||
        record->drawStyles != hdr->styles || record->drawPixel != FrameGetPixelSize())
        return false;
    // A text made of links alone has no runs. This still counts as drawn, because the buttons draw
    // themselves.
    for (const CtlMlDrawRun& run : record->drawRuns)
        FrameContentAddTextLines(hdr->frameId, record->drawLines.data() + run.first, run.count,
                                 run.style, run.flags, run.color, CTLML_LAYER);
    return true;
}

void CtlMlCopyOut(const char16_t* text, char16_t* out, uint32_t maxChars) {
    ASSERT_TEXT(out, "out");
    // With a limit of 0 nothing is written, not even a terminator.
    if (maxChars)
        StrCopy(out, text, maxChars);
}

// Collects the text from the buttons themselves, joining the lines of a wrapped link with spaces.
// An unknown link id gives an empty string, as does a control whose parent takes the links and
// which therefore has no buttons.
void CtlMlLinkText(FrameId frameId, const CtlTextMlLinkQuery* query, char16_t* out) {
    TArray<char16_t> joined(64);
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child)) {
        if (FrameGetChildCode(child) != CTLML_CODE_LINK)
            continue;
        const auto* anchor = reinterpret_cast<const CtlTextMlAnchor*>(FrameGetUserData(child));
        if (!anchor || uint32_t(anchor->linkId) != query->linkId)
            continue;
        char16_t piece[CTLML_TEXT_CHARS * 4];
        CtlTextBtnGetText(child, piece, CTLML_TEXT_CHARS * 4);
        // The space goes in only when there is already text, so the result does not begin with
        // one.
        if (joined.Count())
            joined.Add(u' ');
        joined.Append(piece, unsigned(std::char_traits<char16_t>::length(piece)));
    }
    joined.Add(0);
    CtlMlCopyOut(joined.Ptr(), out, query->maxChars);
}

// An unchanged value costs nothing. A changed colour needs a full layout too, because the link
// buttons get their colours there and the kept runs hold theirs.
bool CtlMlSetInitial(CtlMlRecord* record, uint32_t* field, uint32_t value) {
    if (*field == value)
        return false;
    *field = value;
    CtlMlRefresh(record);
    return true;
}

}  // namespace

// Cases that answer a message in full return 0; the others break and let FrameDefProc handle it as
// well.
uint32_t CtlTextMlProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlMlRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            // The record is attached to the frame before the text is set, so a message that
            // arrives during the decode request finds it.
            record = new CtlMlRecord;
            record->frameId = frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            const auto* coded =
                reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1));
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            FrameSetGamepadFlags(frameId, 0, 0x30);
            if (coded)
                CtlMlSetText(record, coded);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The arrays hold raw pointers and handles, so what they refer to is released before
            // the record itself is deleted.
            CtlMlDeleteAnchors(record);
            CtlMlFreeLinks(record);
            CtlMlFreeImages(record);
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The kept lines are tried first. The markup pass runs only when they are refused, for
            // instance for a client size other than the one laid out.
            if ((draw->invalidLayers & CTLML_LAYER_MASK) && record->text.HasDecoded() &&
                !CtlMlDrawKept(hdr, record, draw)) {
                CtlMlFrameCtx ctx{frameId, hdr->styles, record, CTLML_MODE_DRAW, 0, false};
                float bounds[4];
                CtlMlRun(&ctx, record->text.Decoded(), record->text.DecodedLength(),
                         record->initial, record->images.Count(), draw->clientWidth,
                         draw->clientHeight, nullptr, bounds);
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == CTLML_CODE_LINK &&
                notify->notifyId == CTLTEXTBTN_NOTIFY_CLICK) {
                const auto* anchor = reinterpret_cast<const CtlTextMlAnchor*>(
                    FrameGetUserData(notify->childFrameId));
                // A button without an anchor is a spare waiting for its new link and stands for
                // none. The parent receives the link id and the button's own parameter, which
                // holds the double-click bit of a press.
                if (anchor)
                    FrameNotifyParent(frameId, CTLML_NOTIFY_LINK_CLICK,
                                      uintptr_t(uint32_t(anchor->linkId)), notify->notifyParam);
                return 0;
            }
            // Link pictures report their click on the mouse down, whatever
            // CTLML_STYLE_LINKS_ON_PRESS says. Their user data is the link id itself.
            if (notify->childCode == CTLML_CODE_LINK_IMAGE &&
                notify->notifyId == CTLIMG_NOTIFY_MOUSE_DOWN) {
                FrameNotifyParent(frameId, CTLML_NOTIFY_LINK_CLICK,
                                  FrameGetUserData(notify->childFrameId), notify->notifyParam);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            CtlMlLayout(hdr, record, reinterpret_cast<const FrameMsgLayout*>(p1));
            // Handlers run during the layout may have destroyed the control, and a dead frame must
            // not go on to FrameDefProc.
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->outSize[1] = 0;
            if (record->text.HasDecoded()) {
                CtlMlFrameCtx ctx{frameId, hdr->styles, record, CTLML_MODE_MEASURE, 0, false};
                float bounds[4];
                // An available size of 0 or less means no limit, and the large scan area takes its
                // place.
                const float width =
                    calc->availableWidth > 0 ? calc->availableWidth : CTLML_SCAN_WIDTH;
                const float height =
                    calc->availableHeight > 0 ? calc->availableHeight : CTLML_SCAN_HEIGHT;
                CtlMlRun(&ctx, record->text.Decoded(), record->text.DecodedLength(),
                         record->initial, record->images.Count(), width, height, nullptr, bounds,
                         true);
                if (bounds[2] > bounds[0] && bounds[3] > bounds[1]) {
                    // The width counts from x = 0, or from further left if the text hangs out
                    // there. As the pass starts at y = 0, the lowest edge gives the height. Bounds
                    // of {-2, -36, 118, 0} make 120 by 36, and a left edge of 4 would make the
                    // width 118.
                    calc->outSize[0] = bounds[2] - std::min(bounds[0], 0.0f);
                    calc->outSize[1] = -bounds[1];
                }
            }
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE:
            CtlMlRefresh(record);
            break;
        case FRAME_MSG_TEXT_DECODED:
            CtlMlDecoded(hdr, record, reinterpret_cast<const FrameMsgTextDecoded*>(p1));
            return 0;
        case FRAME_MSG_LANGUAGE:
            // ForgetDecoded cuts the buffer back to the coded text and says whether a decode is
            // due. The message's second value becomes the tag that the parent gets back.
            if (record->text.ForgetDecoded())
                CtlMlDecode(record, reinterpret_cast<const FrameMsgPair*>(p1)->second);
            break;
        case CTLML_MSG_REVERT:
            // Starts from the coded text again, which also offers the new result to the parent for
            // editing. While a decode is still pending there is nothing to revert.
            if (record->revertable && record->text.HasDecoded() && record->text.ForgetDecoded())
                CtlMlDecode(record, 0);
            return 0;
        case CTLML_MSG_GET_LINK_TEXT:
            CtlMlLinkText(frameId, reinterpret_cast<const CtlTextMlLinkQuery*>(p1),
                          reinterpret_cast<char16_t*>(p2));
            return 0;
        case CTLML_MSG_GET_LINK_PARAM: {
            const auto* query = reinterpret_cast<const CtlTextMlLinkQuery*>(p1);
            const char16_t* found = u"";
            // Only the anchors of the last layout count; those behind anchorsUsed hold old links.
            // The first match is enough, since the lines of one link are given the same link text.
            for (unsigned i = 0; i < record->anchorsUsed; ++i)
                if (uint32_t(record->anchors[i]->linkId) == query->linkId) {
                    found = record->anchors[i]->linkText;
                    break;
                }
            CtlMlCopyOut(found, reinterpret_cast<char16_t*>(p2), query->maxChars);
            return 0;
        }
        case CTLML_MSG_GET_DECODED: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(p2);
            ASSERT_TEXT(out, "decodedText");
            const char16_t* text = record->text.Decoded();
            // Whatever the array held is replaced. Without a decoded text the caller gets the
            // terminator alone, a count of 1.
            out->SetCount(0);
            if (text)
                out->Append(text, unsigned(std::char_traits<char16_t>::length(text)));
            out->Add(0);
            return 0;
        }
        case CTLML_MSG_GET_CODED: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(p2);
            ASSERT_TEXT(out, "codedText");
            out->SetCount(0);
            if (!record->text.Empty())
                out->Append(record->text.Coded(),
                            unsigned(std::char_traits<char16_t>::length(record->text.Coded())));
            out->Add(0);
            return 0;
        }
        // The colour messages pass a pointer to the value in p1, while the link value and the
        // layout flags travel in p1 itself.
        case CTLML_MSG_SET_LINK_COLOR:
            CtlMlSetInitial(record, &record->initial.linkColor,
                            *reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case CTLML_MSG_SET_LINK_VALUE:
            CtlMlSetInitial(record, &record->initial.linkValue, uint32_t(p1));
            return 0;
        case CTLML_MSG_SET_HOVER_COLOR:
            CtlMlSetInitial(record, &record->initial.hoverColor,
                            *reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case CTLML_MSG_SET_COLOR:
            CtlMlSetInitial(record, &record->initial.color, *reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case CTLML_MSG_SET_REVERTABLE:
            // Takes effect with the next decode; the text already shown is left as it is.
            record->revertable = p1 != 0;
            return 0;
        case CTLML_MSG_SET_LAYOUT_FLAGS:
            CtlMlSetInitial(record, &record->initial.flags, uint32_t(p1));
            return 0;
        case CTLML_MSG_SET_TEXT:
            ASSERT_TEXT(p1, "codedText");
            // A text set this way brings no pictures, so those of the previous text are released.
            CtlMlFreeImages(record);
            CtlMlSetText(record, reinterpret_cast<const char16_t*>(p1));
            return 0;
        case CTLML_MSG_SET_TEXT_IMAGES: {
            const auto* msg = reinterpret_cast<const CtlTextMlTextImages*>(p1);
            ASSERT_TEXT(msg->codedText, "msg.codedText");
            ASSERT_TEXT(!(msg->imageCount && !msg->imageFilenames),
                        "!(msg.imageCount && !msg.imageFilenames)");
            CtlMlFreeImages(record);
            // A missing or empty file name still adds an entry. For the names "a", "" and "c" the
            // third picture keeps index 2.
            for (uint32_t i = 0; i < msg->imageCount; ++i)
                record->images.Add(
                    msg->imageFilenames[i] && *msg->imageFilenames[i]
                        ? FrameArtMaterialCreate(msg->imageFilenames[i], 0, FRAME_ART_TEXTURE_FLAGS)
                        : nullptr);
            // The images are in place before the decode is requested, since the layout that
            // follows it looks them up by index.
            CtlMlSetText(record, msg->codedText);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlTextMlSetText(FrameId frameId, const char16_t* codedText) {
    ASSERT_TEXT(codedText, "codedText");
    FrameSendMsg(frameId, CTLML_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(codedText), 0);
}

void CtlTextMlSetTextImages(FrameId frameId, const char16_t* codedText, uint32_t imageCount,
                            const char16_t* const* imageFilenames) {
    // The message only borrows this local structure and the caller's strings, which works because
    // it is handled before FrameSendMsg returns.
    const CtlTextMlTextImages msg{codedText, imageCount, imageFilenames};
    FrameSendMsg(frameId, CTLML_MSG_SET_TEXT_IMAGES, reinterpret_cast<uintptr_t>(&msg), 0);
}

void CtlTextMlSetColor(FrameId frameId, uint32_t argb) {
    FrameSendMsg(frameId, CTLML_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&argb), 0);
}

void CtlTextMlSetLinkHoverColor(FrameId frameId, uint32_t argb) {
    FrameSendMsg(frameId, CTLML_MSG_SET_HOVER_COLOR, reinterpret_cast<uintptr_t>(&argb), 0);
}

void CtlTextMlSetRevertable(FrameId frameId, bool revertable) {
    FrameSendMsg(frameId, CTLML_MSG_SET_REVERTABLE, revertable ? 1 : 0, 0);
}

void CtlTextMlSetLayoutFlags(FrameId frameId, uint32_t flags) {
    FrameSendMsg(frameId, CTLML_MSG_SET_LAYOUT_FLAGS, flags, 0);
}

void CtlTextMlGetLinkText(FrameId frameId, uint32_t linkId, char16_t* out, uint32_t maxChars) {
    const CtlTextMlLinkQuery query{linkId, maxChars};
    FrameSendMsg(frameId, CTLML_MSG_GET_LINK_TEXT, reinterpret_cast<uintptr_t>(&query),
                 reinterpret_cast<uintptr_t>(out));
}

void CtlTextMlGetLinkParam(FrameId frameId, uint32_t linkId, char16_t* out, uint32_t maxChars) {
    const CtlTextMlLinkQuery query{linkId, maxChars};
    FrameSendMsg(frameId, CTLML_MSG_GET_LINK_PARAM, reinterpret_cast<uintptr_t>(&query),
                 reinterpret_cast<uintptr_t>(out));
}

void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    ASSERT_TEXT(decodedText, "decodedText");
    FrameSendMsg(frameId, CTLML_MSG_GET_DECODED, 0, reinterpret_cast<uintptr_t>(decodedText));
}

void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText) {
    ASSERT_TEXT(codedText, "codedText");
    FrameSendMsg(frameId, CTLML_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(codedText));
}

void CtlTextMlSetBulletArt(const char16_t* filename, const float artSize[2], const float viewPos[2],
                           const float viewSize[2], const float offset[2]) {
    if (s_ctlMlBullet.material)
        HandleClose(HandleFrom(s_ctlMlBullet.material));
    // The old art is closed and cleared first. A null file name ends here and removes the bullet,
    // and the other arguments are not read then.
    s_ctlMlBullet = CtlMlBullet{};
    if (!filename)
        return;
    s_ctlMlBullet.material = FrameArtMaterialCreate(filename, 0, FRAME_ART_TEXTURE_FLAGS);
    std::copy(artSize, artSize + 2, s_ctlMlBullet.artSize);
    std::copy(viewPos, viewPos + 2, s_ctlMlBullet.viewPos);
    std::copy(viewSize, viewSize + 2, s_ctlMlBullet.viewSize);
    std::copy(offset, offset + 2, s_ctlMlBullet.offset);
}

// Measures any decoded text in the frame's styles without using its record, so the pass starts
// from the default state and not from the control's own. It sets no bullet size and no image
// count.
void CtlTextMlMeasure(FrameId frameId, const char16_t* decoded, uint32_t length, float width,
                      float height, float bounds[4]) {
    CtlMlFrameCtx ctx{frameId, FrameTestStyles(frameId, 0xffffffff), nullptr, CTLML_MODE_MEASURE, 0,
                      false};
    // Counted here because this pass does not go through CtlMlRun.
    ++s_ctlMlPasses;
    CtlTextMlPass pass{};
    pass.text = decoded;
    pass.length = length;
    // The lower corner stays at {0, 0}, so the text starts at y = height and the bounds are
    // relative to that area.
    pass.area[2] = width;
    pass.area[3] = height;
    pass.baseHeight = FrameTextStyleGetHeight(frameId, -1);
    pass.initial = CtlTextMlDefaultState();
    const CtlTextMlOps ops{&ctx,    CtlMlStyleHeight, CtlMlFrameText,
                           nullptr, CtlMlFileExists,  nullptr};
    CtlTextMlMarkup(pass, ops, bounds);
}

uint32_t CtlTextMlPassCount() {
    return s_ctlMlPasses;
}
