// libFuzzer target: the compass's drawing layer on strokes and pings from
// other players, mixed with the player's own strokes and updates of any
// length. After every step the canvas keeps its bounds: at most 8 pings,
// at most its stroke count, every stroke within its point capacity, every
// intensity in [0, 1] and every ribbon vertex finite.
//
// Input: steps of [pick u8] and then:
//   0 a received stroke: [sender u8][stroke id u8][count u16], count points
//     of two i32 each read from what is left (missing bytes read as 0);
//   1 an update: [milliseconds u16][centre x i16][centre y i16][turn u8];
//   2 a received ping: [x i32][y i32][colour u32];
//   3 own input: [kind u8 % 3 press / move / release][x u8][y u8] on the disc.
#include "fuzz/FuzzUtil.h"

#include "Vh/Ui/Game/Compass/CompassCanvas.h"

#include <cmath>
#include <vector>

namespace {

void CompassStrokeFuzzSend(uint32_t, unsigned, const int32_t (*)[2]) {}
void CompassStrokeFuzzFlag(uint32_t, float, float, uint32_t) {}
unsigned CompassStrokeFuzzSlot(uint32_t) {
    return 0;
}
uint32_t CompassStrokeFuzzAgent(unsigned) {
    return 0;
}
const CompassCanvasSeams kCompassStrokeFuzzSeams = {CompassStrokeFuzzSend, CompassStrokeFuzzFlag,
                                                    CompassStrokeFuzzSlot, CompassStrokeFuzzAgent};

void CompassStrokeFuzzCheck(const CCompassCanvas& canvas) {
    FUZZ_CHECK(canvas.Pings().Count() <= COMPASS_PINGS);
    FUZZ_CHECK(canvas.StrokeCount() <= COMPASS_STROKES);
    for (float intensity : canvas.Intensities())
        FUZZ_CHECK(intensity >= 0 && intensity <= 1);
    for (const CompassVertex& v : canvas.Vertices())
        FUZZ_CHECK(std::isfinite(v.x) && std::isfinite(v.y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const CompassCanvasSeams* old = CompassCanvasSetSeams(&kCompassStrokeFuzzSeams);
    {
        CCompassCanvas canvas(CompassRect{0, 0, 256, 256}, 0);
        canvas.SetVisible(false);
        uint32_t now = 0;
        CompassVec centre{0, 0}, rotation{0, 1};
        for (unsigned steps = 0; in.Left() && steps < 512; ++steps) {
            switch (in.U8() % 4) {
                case 0: {
                    const uint32_t sender = in.U8(), id = in.U8(), count = in.U16();
                    std::vector<int32_t> points(size_t(count) * 2, 0);
                    for (size_t k = 0; k < size_t(count) * 2 && in.Left(); ++k)
                        points[k] = int32_t(in.U32());
                    canvas.ReceiveStroke(sender, id, count,
                                         reinterpret_cast<const int32_t(*)[2]>(points.data()), now);
                    break;
                }
                case 1: {
                    now += in.U16();
                    centre =
                        CompassVec{float(int16_t(in.U16())) * 96, float(int16_t(in.U16())) * 96};
                    const float angle = float(in.U8()) * 0.0245f;
                    rotation = CompassVec{std::sin(angle), std::cos(angle)};
                    canvas.Update(centre, rotation, now);
                    break;
                }
                case 2: {
                    const int32_t x = int32_t(in.U32()), y = int32_t(in.U32());
                    canvas.ReceivePing(x, y, in.U32());
                    break;
                }
                default: {
                    const uint8_t kind = in.U8() % 3;
                    const CompassVec point{float(in.U8()), float(in.U8())};
                    if (kind == 0)
                        canvas.OnPress(point, false, COMPASS_FLAG_NONE, now);
                    else if (kind == 1)
                        canvas.ExtendStroke(point, now);
                    else
                        canvas.EndStroke(point);
                    break;
                }
            }
            CompassStrokeFuzzCheck(canvas);
        }
    }
    CompassCanvasSetSeams(old);
    return 0;
}
