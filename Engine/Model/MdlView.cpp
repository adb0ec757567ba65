// Model views.
#include "Engine/Model/MdlView.h"

#include "Base/Rtl/Assert.h"

#include <cmath>

namespace {

MdlModelView StartView() {
    MdlModelView v{};
    for (unsigned i = 0; i < 3; ++i)
        v.full[i][i] = v.upright[i][i] = 1;
    return v;
}

// A fixed array: the stack never holds more than MODEL_VIEW_ABUSE - 1.
MdlModelView s_views[MODEL_VIEW_ABUSE] = {StartView()};
uint32_t s_count = 1;

void Normalize2(float* x, float* y) {
    const float length = std::sqrt(*x * *x + *y * *y);
    if (length > 0) {
        *x /= length;
        *y /= length;
    }
}

}  // namespace

void MdlViewSetCurrent(const Coord3f& eye, const Coord3f& direction) {
    ASSERT_TEXT(s_count, "view");
    MdlModelView& v = s_views[s_count - 1];
    v.eye = eye;
    const Coord3f d{-direction.x, -direction.y, -direction.z};
    // The eye is already stored at this point. A vertical direction has no horizontal part to
    // derive a side vector from, so px and py would both be 0 and the bases would collapse.
    if (d.x == 0 && d.y == 0)
        return;
    float px = d.y, py = -d.x;
    Normalize2(&px, &py);
    Coord3f n = d;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / length, n.y / length, n.z / length};
    // The columns are the horizontal side vector p, the unit vector n against the view direction,
    // and p x n. For direction (0, 1, 0), p is (-1, 0, 0) and n is (0, -1, 0), so both bases
    // become the diagonal -1, -1, 1.
    const float full[3][4] = {
        {px, n.x, n.z * py, 0}, {py, n.y, -px * n.z, 0}, {0, n.z, px * n.y - py * n.x, 0}};
    const float upright[3][4] = {{px, -py, 0, 0}, {py, px, 0, 0}, {0, 0, 1, 0}};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 4; ++k) {
            v.full[i][k] = full[i][k];
            v.upright[i][k] = upright[i][k];
        }
}

void ModelViewPush() {
    ASSERT_TEXT(s_count + 1 < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
    // Starting from a copy gives the nested view the outer bases to keep if its own direction is
    // vertical.
    s_views[s_count] = s_views[s_count - 1];
    ++s_count;
}

void ModelViewPop() {
    ASSERT_TEXT(s_count > 1, "s_modelView.Count()");
    --s_count;
}

const MdlModelView& MdlModelViewTop() {
    return s_views[s_count - 1];
}

uint32_t MdlModelViewCount() {
    return s_count;
}

void MdlModelViewReset() {
    s_count = 1;
    s_views[0] = StartView();
}
