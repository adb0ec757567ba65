// Matrix helpers (see GrMatrix.h).
#include "Engine/Gr/GrMatrix.h"

#include "Base/Rtl/Assert.h"

#include <cmath>

namespace {

// The fourth element, the translation, is left out. The result stays squared, so callers compare
// it with 1 or take the root themselves.
float RowLenSq(const float row[4]) {
    return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

// Takes squared row lengths, so the 0.01 tolerance is about half a percent of scale: a length of
// 1.004 squares to 1.008 and counts as unscaled, 1.01 squares to 1.0201 and sets the flag. Rows
// are compared with each other only once one of them has left the tolerance around 1.
uint32_t MatrixScaleFlags(float s0, float s1, float s2) {
    uint32_t flags = 0;
    if (std::fabs(s0 - 1.0f) > 0.01f || std::fabs(s1 - 1.0f) > 0.01f ||
        std::fabs(s2 - 1.0f) > 0.01f) {
        flags |= GR_MATRIX_SCALE;
        if (std::fabs(s0 - s1) > 0.01f || std::fabs(s0 - s2) > 0.01f)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    return flags;
}

// out = a x b on plain rows (out may alias either).
void MultiplyRows(float out[3][4], const float a[3][4], const float b[3][4]) {
    float r[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        // The fourth row of b is implicitly 0 0 0 1, so the translation of a enters column 3
        // alone.
        r[i][3] += a[i][3];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = r[i][j];
}

void SetRows(float out[3][4], const float row0[4], const float row1[4], const float row2[4]) {
    const float* rows[3] = {row0, row1, row2};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = rows[i][j];
}

}  // namespace

void GrMatrixSetIdentity(GrMatrix* out) {
    *out = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

// The flags are derived from the values. Any off-diagonal element that is not exactly zero sets
// GR_MATRIX_ROTATE, while scale has a tolerance: a diagonal of 2, 2, 2 gives GR_MATRIX_SCALE
// alone, and 2, 1, 1 adds GR_MATRIX_NON_UNIFORM_SCALE.
void GrMatrixSetRows(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4]) {
    SetRows(out->m, row0, row1, row2);
    const auto& m = out->m;
    uint32_t flags = 0;
    if (m[0][1] != 0 || m[0][2] != 0 || m[1][0] != 0 || m[1][2] != 0 || m[2][0] != 0 ||
        m[2][1] != 0)
        flags |= GR_MATRIX_ROTATE;
    out->flags = flags | MatrixScaleFlags(RowLenSq(m[0]), RowLenSq(m[1]), RowLenSq(m[2]));
}

// The third element of each input row is the translation and moves to column 3; z passes through
// unchanged. Only the x and y rows are compared, so a 2D scale of 2 by 2 is flagged as uniform
// although the z row keeps length 1.
void GrMatrixSet2d(GrMatrix* out, const float row0[3], const float row1[3]) {
    *out =
        GrMatrix{{{row0[0], row0[1], 0, row0[2]}, {row1[0], row1[1], 0, row1[2]}, {0, 0, 1, 0}}, 0};
    if (row0[1] != 0 || row1[0] != 0)
        out->flags |= GR_MATRIX_ROTATE;
    float s0 = row0[0] * row0[0] + row0[1] * row0[1];
    float s1 = row1[0] * row1[0] + row1[1] * row1[1];
    if (std::fabs(s0 - 1.0f) > 0.01f || std::fabs(s1 - 1.0f) > 0.01f) {
        out->flags |= GR_MATRIX_SCALE;
        if (std::fabs(s0 - s1) > 0.01f)
            out->flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
}

// A point goes through b first, then a. The flags are the union of both inputs and are not
// recomputed, so a scale of 2 times a scale of 0.5 still carries GR_MATRIX_SCALE.
GrMatrix* GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b) {
    uint32_t flags = a.flags | b.flags;
    MultiplyRows(out->m, a.m, b.m);
    out->flags = flags;
    return out;
}

// The given rows act on a point before src does. The flags argument must describe those rows,
// since nothing here derives it from them.
void GrMatrixPostMultiplyRows(GrMatrix* dst, const GrMatrix& src, const float row0[4],
                              const float row1[4], const float row2[4], uint32_t flags) {
    float n[3][4];
    SetRows(n, row0, row1, row2);
    uint32_t result = src.flags | flags;
    MultiplyRows(dst->m, src.m, n);
    dst->flags = result;
}

// The mirror case: src acts on a point first, then the given rows.
void GrMatrixPreMultiplyRows(GrMatrix* dst, const float row0[4], const float row1[4],
                             const float row2[4], uint32_t flags, const GrMatrix& src) {
    float n[3][4];
    SetRows(n, row0, row1, row2);
    uint32_t result = src.flags | flags;
    MultiplyRows(dst->m, n, src.m);
    dst->flags = result;
}

// The offset is applied before src, so it is rotated and scaled by it: with a scale of 2 and a
// translation of 1 in x, an offset of 3 gives 2 * 3 + 1 = 7. GrMatrixPreTranslate would give 1 + 3
// = 4.
void GrMatrixPostTranslate(GrMatrix* dst, const GrMatrix& src, const Coord3f& p) {
    GrMatrix r = src;
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = src.m[i][0] * p.x + src.m[i][1] * p.y + src.m[i][2] * p.z + src.m[i][3];
    *dst = r;
}

void GrMatrixPreTranslate(GrMatrix* dst, const Coord3f& p, const GrMatrix& src) {
    GrMatrix r = src;
    r.m[0][3] += p.x;
    r.m[1][3] += p.y;
    r.m[2][3] += p.z;
    *dst = r;
}

// General inverse, also for shear and non-uniform scale. On failure the matrix is all zeros and
// the result false; the flags are left as they were either way.
bool GrMatrixInvert(GrMatrix* matrix) {
    auto& m = matrix->m;
    // Double precision: the row-length product of a tiny scale underflows a float.
    double a00 = m[0][0], a01 = m[0][1], a02 = m[0][2];
    double a10 = m[1][0], a11 = m[1][1], a12 = m[1][2];
    double a20 = m[2][0], a21 = m[2][1], a22 = m[2][2];
    // These cofactors are already transposed, so the inverse is c * (1 / det), and det is row 0 of
    // the matrix times the first column of c.
    double c00 = a11 * a22 - a12 * a21, c01 = a02 * a21 - a01 * a22, c02 = a01 * a12 - a02 * a11;
    double c10 = a12 * a20 - a10 * a22, c11 = a00 * a22 - a02 * a20, c12 = a02 * a10 - a00 * a12;
    double c20 = a10 * a21 - a11 * a20, c21 = a01 * a20 - a00 * a21, c22 = a00 * a11 - a01 * a10;
    double det = a00 * c00 + a01 * c10 + a02 * c20;
    // |det| never exceeds the product of the row lengths (Hadamard), and
    // reaches it for orthogonal rows: their ratio measures how close to
    // singular the matrix is, whatever its scale. A NaN fails the test too.
    double rows =
        std::sqrt((a00 * a00 + a01 * a01 + a02 * a02) * (a10 * a10 + a11 * a11 + a12 * a12) *
                  (a20 * a20 + a21 * a21 + a22 * a22));
    // Saved up front because the final loop overwrites column 3 row by row while later rows still
    // need the old translation.
    double t0 = m[0][3], t1 = m[1][3], t2 = m[2][3];
    if (!(std::fabs(det) > 1e-6 * rows) || !std::isfinite(det) || !std::isfinite(t0 + t1 + t2)) {
        for (auto& row : m)
            for (float& v : row)
                v = 0.0f;
        return false;
    }
    double k = 1.0 / det;
    double inv[3][3] = {
        {c00 * k, c01 * k, c02 * k}, {c10 * k, c11 * k, c12 * k}, {c20 * k, c21 * k, c22 * k}};
    for (int i = 0; i < 3; ++i) {
        // The new translation is the old one taken through the inverse and negated: a scale of 2
        // with translation 6 becomes 0.5 and -3.
        double t = -(inv[i][0] * t0 + inv[i][1] * t1 + inv[i][2] * t2);
        for (int j = 0; j < 3; ++j)
            m[i][j] = float(inv[i][j]);
        m[i][3] = float(t);
    }
    return true;
}

// For rotation with uniform scale s, the inverse is the transpose divided by s squared. Row 0
// supplies that square for all rows and must not be zero: a scale of 2 gives k = 0.25 and elements
// of 2 * 0.25 = 0.5.
void GrMatrixInvertFast(GrMatrix* matrix) {
    ASSERT_TEXT(!(matrix->flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)),
                "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
    auto& m = matrix->m;
    float k = 1.0f / RowLenSq(m[0]);
    GrMatrix r;
    r.flags = matrix->flags;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = k * m[j][i];
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
    *matrix = r;
}

void GrMatrixStrip(GrMatrix* matrix, uint32_t strip) {
    auto& m = matrix->m;
    if (strip & GR_STRIP_DIAGONAL) {
        for (int i = 0; i < 3; ++i) {
            // Each row collapses to its length on the diagonal, or to 1 when scale goes too: row
            // (0, 3, 4) becomes 5 in its own column.
            float d = (strip & GR_STRIP_SCALE) ? 1.0f : IGrFastSqrt(RowLenSq(m[i]));
            m[i][0] = m[i][1] = m[i][2] = 0.0f;
            m[i][i] = d;
        }
    } else if (strip & GR_STRIP_SCALE) {
        for (auto& row : m) {
            // A zero row gets the factor 0 and stays zero.
            float k = IGrFastRSqrt(RowLenSq(row));
            row[0] *= k;
            row[1] *= k;
            row[2] *= k;
        }
    }
    if (strip & GR_STRIP_TRANSLATION)
        m[0][3] = m[1][3] = m[2][3] = 0.0f;
    if (strip & GR_STRIP_SCALE)
        matrix->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (strip & GR_STRIP_DIAGONAL)
        matrix->flags &= ~GR_MATRIX_ROTATE;
}

// Relies on the flags: without GR_MATRIX_SCALE the rows are not read, and without the non-uniform
// flag row 0 speaks for all. Squares are compared so that one root is enough: lengths 1, 3, 2 give
// 9, then 3.
float GrMatrixGetMaxScale(const GrMatrix& matrix) {
    if (!(matrix.flags & GR_MATRIX_SCALE))
        return 1.0f;
    float s = RowLenSq(matrix.m[0]);
    if (matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        s = std::fmax(s, RowLenSq(matrix.m[1]));
        s = std::fmax(s, RowLenSq(matrix.m[2]));
    }
    return IGrFastSqrt(s);
}

// The direction becomes row 2 as given, so it must have unit length. The up vector need not be
// perpendicular to it, but must not be parallel, or the cross product vanishes.
void GrMatrixLookAlong(GrMatrix* out, const Coord3f& origin, const Coord3f& direction,
                       const Coord3f& up) {
    Coord3f rows[3];
    MathCrossProduct(&rows[0], up, direction);
    MathNormalize(&rows[0], rows[0]);
    MathCrossProduct(&rows[1], direction, rows[0]);
    MathNormalize(&rows[1], rows[1]);
    rows[2] = direction;
    for (int i = 0; i < 3; ++i) {
        const Coord3f& r = rows[i];
        out->m[i][0] = r.x;
        out->m[i][1] = r.y;
        out->m[i][2] = r.z;
        // Makes the origin map to zero: with origin (0, 0, -5) and direction (0, 0, 1), the z
        // translation is 5.
        out->m[i][3] = -(r.x * origin.x + r.y * origin.y + r.z * origin.z);
    }
    out->flags = GR_MATRIX_ROTATE;
}

Coord3f GrMatrixTransformPoint(const GrMatrix& matrix, const Coord3f& p) {
    const auto& m = matrix.m;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Coord3f GrMatrixTransformVector(const GrMatrix& matrix, const Coord3f& v) {
    const auto& m = matrix.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Multiplies by the transpose and ignores translation. A scale of 2 turns 4 into 8, and the
// division by the squared length 4 gives 2.
Coord3f GrMatrixInverseTransformVector(const GrMatrix& matrix, const Coord3f& v) {
    const auto& m = matrix.m;
    Coord3f r{m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
              m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
              m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    if (matrix.flags & GR_MATRIX_SCALE) {
        ASSERT_TEXT(!(matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE),
                    "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)");
        float k = 1.0f / RowLenSq(m[0]);
        r = {r.x * k, r.y * k, r.z * k};
    }
    return r;
}

Coord3f GrMatrixInverseTransformPoint(const GrMatrix& matrix, const Coord3f& p) {
    const auto& m = matrix.m;
    return GrMatrixInverseTransformVector(matrix, {p.x - m[0][3], p.y - m[1][3], p.z - m[2][3]});
}

float IGrFastSqrt(float v) {
    if (!(v > 0.0f))
        return 0.0f;
    MathSqrt(&v);
    return v;
}

// Zero, negative and NaN inputs give 0 instead of infinity, so normalising a zero vector leaves it
// zero.
float IGrFastRSqrt(float v) {
    if (!(v > 0.0f))
        return 0.0f;
    MathRSqrt(&v);
    return v;
}

bool GrMatrixIsValidTransform(const GrMatrix& matrix) {
    for (const auto& row : matrix.m) {
        // An infinity or NaN in any of the three elements makes the sum non-finite, as do values
        // whose squares overflow a float. Translation is outside this sum and is tested next.
        if (!std::isfinite(RowLenSq(row)))
            return false;
        if (!(std::fabs(row[3]) < 1000000.0f))  // NaN fails too
            return false;
    }
    return true;
}

// The winding picks the side: swapping a and c flips the normal. Collinear points give a zero
// normal and zero d. With normal (0, 0, 1) and a at z = 2, d is -2, so points on the plane satisfy
// n . p + d = 0.
void GrPlaneFromPoints(MathPlane* out, const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    Coord3f n;
    MathCrossProduct(&n, {c.x - b.x, c.y - b.y, c.z - b.z}, {a.x - b.x, a.y - b.y, a.z - b.z});
    float k = IGrFastRSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    out->nx = n.x * k;
    out->ny = n.y * k;
    out->nz = n.z * k;
    out->d = -(out->nx * a.x + out->ny * a.y + out->nz * a.z);
}
