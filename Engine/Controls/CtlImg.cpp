// The picture controls.
#include "Engine/Controls/CtlImg.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>

namespace {

// Two frame procedures that show a picture, each keeping its state in a heap record behind the
// frame's param word from create to destroy. The image-list one draws by list and index and lets
// messages it does not finish run on into FrameDefProc, while the material one answers everything
// itself. For a material, CtlImgSet stores the picture and asks for layout, CtlImgCalcSize answers
// the measure, and CtlImgDraw places the quad with CtlImgPlace. The point conversions read the
// rectangle stored by that draw, so they follow the last draw and not the current size.
constexpr uint32_t CTLIMG_LAYER_MASK = 1u << CTLIMG_LAYER;

// Mouse notifications shared by both controls.
void CtlImgNotifyMouse(const FrameMsgHdr* hdr, uintptr_t p1) {
    // The parent runs inside these calls and may destroy the frame, so a caller must not touch its
    // record afterwards without checking that the frame is still valid.
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN:
            FrameNotifyParent(hdr->frameId, CTLIMG_NOTIFY_MOUSE_DOWN, p1, 0);
            break;
        case FRAME_MSG_MOUSE_FOCUS:
            FrameNotifyParent(hdr->frameId, CTLIMG_NOTIFY_MOUSE_FOCUS, p1 ? 1 : 0, 0);
            break;
        case FRAME_MSG_DRAG_END:
            FrameNotifyParent(hdr->frameId, CTLIMG_NOTIFY_DRAG_END, p1, 0);
            break;
        default:
            break;
    }
}

// An imageIndex of 0xffffffff means no image: such a record is neither drawn nor given a size.
// frameId lets CtlImageListSet clear the content without a message header.
struct CtlImageListRecord {
    FrameId frameId;
    HFrameImageList imageList;
    uint32_t imageIndex;
};

void CtlImageListSet(CtlImageListRecord* record, const CtlImageListImage* image) {
    ASSERT_TEXT(image && image->imageList, "image.imageList");
    // Duplicated before the old list is closed. If the caller sets the list already held, closing
    // first could drop its last reference.
    HFrameImageList kept = HandleAs<HFrameImageList>(HandleDuplicate(HandleFrom(image->imageList)));
    if (record->imageList)
        HandleCloseSafe(HandleFrom(record->imageList));
    record->imageList = kept;
    record->imageIndex = image->imageIndex;
    FrameContentClearLayers(record->frameId, CTLIMG_LAYER_MASK);
}

// Only CtlImgDraw writes imageRect. The record owns one reference in material, which may be null.
// The transforms outlast a change of picture, as CtlImgSet leaves them alone.
struct CtlImgRecord {
    float naturalSize[2] = {0, 0};
    float imageRect[4] = {0, 0, 0, 0};
    HGrMaterial material = nullptr;
    float texSize[2] = {0, 0};
    float texOrigin[2] = {0, 0};
    TArray<CtlImgTexTransform> transforms{4};
};

void CtlImgSet(FrameId frameId, CtlImgRecord* record, const CtlImgImage* image) {
    // A null material is allowed and leaves nothing to draw, though naturalSize still sets the
    // measured size.
    HGrMaterial kept = image->material
                           ? HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(image->material)))
                           : nullptr;
    if (record->material)
        HandleClose(HandleFrom(record->material));
    record->material = kept;
    record->texSize[0] = image->texSize[0];
    record->texSize[1] = image->texSize[1];
    record->texOrigin[0] = image->texOrigin[0];
    record->texOrigin[1] = image->texOrigin[1];
    record->naturalSize[0] = image->naturalSize[0];
    record->naturalSize[1] = image->naturalSize[1];
    // The old quad still shows the previous material, so all content goes; layout runs again
    // because naturalSize feeds the answer to FRAME_MSG_CALC_SIZE.
    FrameContentClear(frameId);
    FrameRequestLayout(frameId);
}

void CtlImgDraw(const FrameMsgHdr* hdr, CtlImgRecord* record, const FrameMsgDraw* draw) {
    if (!record->material || !(draw->invalidLayers & CTLIMG_LAYER_MASK))
        return;
    FrameRequestLayout(hdr->frameId);
    CtlImgPlacement place;
    CtlImgPlace(hdr->styles, record->naturalSize, record->texOrigin, record->texSize,
                draw->clientWidth, draw->clientHeight, &place);
    // Kept for the point conversions. Under a cover style this rectangle can reach beyond the
    // frame.
    std::copy(place.imageRect, place.imageRect + 4, record->imageRect);
    HGrModel model = nullptr;
    FrameContentAddMaterialQuad(hdr->frameId, place.quad, record->material, place.texOrigin,
                                place.texSize, CTLIMG_LAYER, &model);
    if (!model)
        return;
    for (unsigned i = 0; i < record->transforms.Count(); ++i) {
        const CtlImgTexTransform& transform = record->transforms[i];
        // Each record starts from identity, or a second stage would inherit the axes applied for
        // the first.
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformApplyAxes(GR_TRANSFORM_TEXTURE, transform.axes[0], transform.axes[1],
                             transform.axes[2]);
        GrModelSetTextureTransform(model, transform.stage);
    }
    HandleClose(HandleFrom(model));
}

}  // namespace

void CtlImgCalcSize(const float natural[2], const float available[2], float out[2]) {
    out[0] = out[1] = 0;
    // Written as !(x > 0) so that a NaN is turned away along with zero and negative sizes, before
    // the divisions below.
    if (!(natural[0] > 0) || !(natural[1] > 0))
        return;
    // h is the height that goes with the width that fits. A 200 x 100 picture in 100 x 80 gets h =
    // 50 and w = 100, which is the answer. In 100 x 25 that h is too tall, so the height decides:
    // 100 * 25 / 50 = 50 wide and 25 high.
    float h = natural[1];
    if (available[0] < natural[0])
        h = available[0] / natural[0] * natural[1];
    const float w = std::min(available[0], natural[0]);
    if (available[1] >= h) {
        out[0] = w;
        out[1] = h;
    } else if (h > 0) {
        out[0] = w * available[1] / h;
        out[1] = available[1];
    }
}

void CtlImgPlace(uint32_t styles, const float natural[2], const float texOrigin[2],
                 const float texSize[2], float width, float height, CtlImgPlacement* out) {
    const float frame[4] = {0, 0, width, height};
    // Stretching is the starting answer, so the early return below hands back a complete
    // placement.
    std::copy(frame, frame + 4, out->quad);
    std::copy(frame, frame + 4, out->imageRect);
    std::copy(texOrigin, texOrigin + 2, out->texOrigin);
    std::copy(texSize, texSize + 2, out->texSize);
    // Either cover style overrides CTLIMG_STYLE_FIT when both are set.
    const bool fit = (styles & (CTLIMG_STYLE_COVER | CTLIMG_STYLE_COVER_ORIGIN)) == 0 &&
                     (styles & CTLIMG_STYLE_FIT);
    const bool cover = (styles & (CTLIMG_STYLE_COVER | CTLIMG_STYLE_COVER_ORIGIN)) != 0;
    // A picture or frame without area has no aspect: it is stretched.
    if ((!fit && !cover) || !(width > 0) || !(height > 0) || !(natural[0] > 0) || !(natural[1] > 0))
        return;
    const float r1 = width / height, r2 = natural[0] / natural[1];
    if (fit) {
        // Fit shrinks one axis of the quad. A 200 x 100 frame (r1 = 2) with a square picture (r2 =
        // 1) gets sx = 0.5 and sy = 1, hence a 100 x 100 quad from x = 50 to x = 150.
        const float sx = r1 <= r2 ? 1 : r2 / r1, sy = r1 <= r2 ? r1 / r2 : 1;
        const float w = width * sx, h = height * sy;
        const float rect[4] = {(width - w) / 2, (height - h) / 2, (width + w) / 2,
                               (height + h) / 2};
        std::copy(rect, rect + 4, out->quad);
        std::copy(rect, rect + 4, out->imageRect);
        return;
    }
    // Cover leaves the quad at the whole frame and shows less of the texture: a and b are the
    // visible shares of its width and height. For the same frame and picture a = 1 and b = 0.5, so
    // the whole picture would be 200 x 200, from y = -50 to y = 150 when centred.
    const float a = r1 <= r2 ? r1 / r2 : 1, b = r1 <= r2 ? 1 : r2 / r1;
    const float ew = width / a, eh = height / b;
    out->texSize[0] = texSize[0] * a;
    out->texSize[1] = texSize[1] * b;
    if (styles & CTLIMG_STYLE_COVER_ORIGIN) {
        const float rect[4] = {0, 0, ew, eh};
        std::copy(rect, rect + 4, out->imageRect);
        return;
    }
    const float rect[4] = {(width - ew) / 2, (height - eh) / 2, (width + ew) / 2,
                           (height + eh) / 2};
    std::copy(rect, rect + 4, out->imageRect);
    // Half of the hidden share lies on each side: b = 0.5 moves the corner by a quarter of
    // texSize[1].
    out->texOrigin[0] = texOrigin[0] + texSize[0] * 0.5f * (1 - a);
    out->texOrigin[1] = texOrigin[1] + texSize[1] * 0.5f * (1 - b);
}

uint32_t CtlImageListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlImageListRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!record, "!obj");
            record = new CtlImageListRecord{hdr->frameId, nullptr, 0xffffffff};
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            // p1 points at a word that holds the create parameter, hence the double indirection; a
            // null parameter makes an empty control.
            const auto* image =
                reinterpret_cast<const CtlImageListImage*>(*reinterpret_cast<uintptr_t*>(p1));
            if (image)
                CtlImageListSet(record, image);
            break;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(record, "obj");
            if (record->imageList)
                HandleCloseSafe(HandleFrom(record->imageList));
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (record && record->imageList && record->imageIndex != 0xffffffff &&
                (draw->invalidLayers & CTLIMG_LAYER_MASK)) {
                const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
                FrameContentAddImage(hdr->frameId, rect, record->imageList, record->imageIndex,
                                     CTLIMG_LAYER, nullptr);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The room on offer is not consulted: the answer is the full image size, or 0 x 0
            // without an image.
            calc->outSize[0] = calc->outSize[1] = 0;
            if (record && record->imageList && record->imageIndex != 0xffffffff) {
                const Coord2f dims = FrameImageListGetImageDims(record->imageList);
                calc->outSize[0] = dims.x;
                calc->outSize[1] = dims.y;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_FOCUS:
        case FRAME_MSG_DRAG_END:
            CtlImgNotifyMouse(hdr, p1);
            // The parent may have destroyed this frame while handling the notification, and
            // FrameDefProc must not run on it then.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        case CTLIMAGELIST_MSG_GET_IMAGE: {
            auto* out = reinterpret_cast<CtlImageListImage*>(p2);
            ASSERT_TEXT(out, "image");
            out->imageList =
                record->imageList
                    ? HandleAs<HFrameImageList>(HandleDuplicate(HandleFrom(record->imageList)))
                    : nullptr;
            out->imageIndex = record->imageIndex;
            return 0;
        }
        case CTLIMAGELIST_MSG_GET_INDEX:
            ASSERT_TEXT(p2, "imageIndex");
            *reinterpret_cast<uint32_t*>(p2) = record->imageIndex;
            return 0;
        case CTLIMAGELIST_MSG_SET_INDEX:
            ASSERT_TEXT(record->imageList, "m_imageList");
            record->imageIndex = uint32_t(p1);
            FrameContentClearLayers(hdr->frameId, CTLIMG_LAYER_MASK);
            return 0;
        case CTLIMAGELIST_MSG_SET_IMAGE:
            CtlImageListSet(record, reinterpret_cast<const CtlImageListImage*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlImageListGetImage(FrameId frameId, HFrameImageList* imageList, uint32_t* imageIndex) {
    CtlImageListImage image{nullptr, 0xffffffff};
    FrameSendMsg(frameId, CTLIMAGELIST_MSG_GET_IMAGE, 0, reinterpret_cast<uintptr_t>(&image));
    // When a list is set, the message hands over a reference; a caller that wants only the index
    // would leak it, so it is closed here.
    if (imageList)
        *imageList = image.imageList;
    else if (image.imageList)
        HandleClose(HandleFrom(image.imageList));
    if (imageIndex)
        *imageIndex = image.imageIndex;
}

void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, uint32_t imageIndex) {
    const CtlImageListImage image{imageList, imageIndex};
    FrameSendMsg(frameId, CTLIMAGELIST_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
}

uint32_t CtlImgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    auto* record = reinterpret_cast<CtlImgRecord*>(*hdr->param);
    // Without a record there is nothing to answer from; returning here lets the cases below use it
    // unchecked.
    if (!record && hdr->msgId != FRAME_MSG_CREATE)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            record = new CtlImgRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            const auto* image =
                reinterpret_cast<const CtlImgImage*>(*reinterpret_cast<uintptr_t*>(p1));
            if (image)
                CtlImgSet(hdr->frameId, record, image);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (record->material)
                HandleClose(HandleFrom(record->material));
            delete record;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_DRAW:
            CtlImgDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            CtlImgCalcSize(record->naturalSize, available, calc->outSize);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_FOCUS:
        case FRAME_MSG_DRAG_END:
            // Nothing reads the record after this call, so no validity check is needed should the
            // parent destroy the frame.
            CtlImgNotifyMouse(hdr, p1);
            return 0;
        case CTLIMG_MSG_IMAGE_TO_FRAME: {
            const auto* point = reinterpret_cast<const CtlImgPoint*>(p1);
            // x and y are shares of the whole picture, y from its top, while r[1] is the bottom
            // edge, hence 1 - y. With imageRect {50, 0, 150, 100} the point (0.25, 0.25) gives
            // (75, 75).
            const float* r = record->imageRect;
            point->out[0] = r[0] + point->x * (r[2] - r[0]);
            point->out[1] = r[1] + (1 - point->y) * (r[3] - r[1]);
            return 0;
        }
        case CTLIMG_MSG_FRAME_TO_IMAGE: {
            const auto* point = reinterpret_cast<const CtlImgPoint*>(p1);
            const float* r = record->imageRect;
            // Before the first draw the rectangle is all zeros, and the divisions below need a
            // width and a height.
            if (!(r[2] > r[0]) || !(r[3] > r[1])) {
                point->out[0] = point->out[1] = 0;
                return 0;
            }
            // Nothing is clamped: a point outside the picture gives a value below 0 or above 1.
            point->out[0] = (point->x - r[0]) / (r[2] - r[0]);
            point->out[1] = 1 - (point->y - r[1]) / (r[3] - r[1]);
            return 0;
        }
        case CTLIMG_MSG_SET_IMAGE:
            ASSERT_TEXT(p1, "prop");
            CtlImgSet(hdr->frameId, record, reinterpret_cast<const CtlImgImage*>(p1));
            return 0;
        case CTLIMG_MSG_SET_TRANSFORMS: {
            const auto* transforms = reinterpret_cast<const CtlImgTransforms*>(p1);
            // The new set replaces the old one, so a count of 0 removes them all.
            record->transforms.SetCount(0);
            record->transforms.Append(transforms->records, transforms->count);
            FrameContentClear(hdr->frameId);
            return 0;
        }
        default:
            return 0;
    }
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, const float naturalSize[2],
                    const float texSize[2], const float texOrigin[2]) {
    // Filled by position in the field order of CtlImgImage, which differs from the parameter
    // order. The record may live on the stack because CtlImgSet copies the numbers and duplicates
    // the material.
    const CtlImgImage image{material,
                            {texSize[0], texSize[1]},
                            {texOrigin[0], texOrigin[1]},
                            {naturalSize[0], naturalSize[1]}};
    FrameSendMsg(frameId, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
}
