// An image over an agent (an input hint, say): anchored 28 units above the
// head (50 over tall agents) and kept at the screen edge while the agent
// is off screen or behind the camera.
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"

namespace {

// Shows one picture from an image list in a frame tied to an agent. Creation copies the caller's
// AtImageParam into the object, and the draw and size messages then work from that copy alone.
// AtImageProc handles creation and destruction before it looks for an object, and passes what it
// does not handle itself to AtBaseProc.
constexpr uint32_t AT_IMAGE_LAYER = 1;

class CAtImage : public CAtBaseEdge {
public:
    CAtImage(FrameId frameId, const AtImageParam& param)
        : CAtBaseEdge(frameId, param.agent), m_param(param) {}

    AtImageParam m_param;
};

}  // namespace

uint32_t AtImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* image = static_cast<CAtImage*>(AtGetObject(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // p1 points at a word that holds the address of the parameter record, hence the two
            // steps.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            const auto* create = reinterpret_cast<const AtImageParam*>(param);
            ASSERT_TEXT(create, "msg.createParam");
            image = new CAtImage(hdr->frameId, *create);
            *hdr->param = reinterpret_cast<uintptr_t>(image);
            // The offset is kept twice: m_offset belongs to the base class, while m_param.offset
            // shifts the image inside the frame below.
            image->m_offset[0] = create->offset[0];
            image->m_offset[1] = create->offset[1];
            image->m_flags |= AT_FLAG_ANCHOR_ABOVE | AT_FLAG_EDGE;
            FrameEnable(hdr->frameId, false);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete image;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!image)
        return AtBaseProc(hdr, p1, p2);
    const AtImageParam& param = image->m_param;
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Without an image list nothing is drawn, yet the frame keeps its calculated size.
            if (draw && (draw->invalidLayers & 1) && param.imageList) {
                const float x = param.offset[0] + draw->client[0];
                const float y = param.offset[1] + draw->client[1];
                const float rect[4] = {x, y, x + param.size[0], y + param.size[1]};
                FrameContentAddImage(hdr->frameId, rect, param.imageList, param.image,
                                     AT_IMAGE_LAYER, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            // The offset counts towards the size because drawing starts there: 32 wide at offset 4
            // fills 4 to 36, so the frame asks for 36.
            calc->outSize[0] = param.size[0] + param.offset[0];
            calc->outSize[1] = param.size[1] + param.offset[1];
            return 0;
        }
        default:
            break;
    }
    return AtBaseProc(hdr, p1, p2);
}
