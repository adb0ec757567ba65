// What the back ends share.
#include "Engine/Gr/BackEnd/GrBackEnd.h"

#include <gtest/gtest.h>

TEST(GrBackEnd, TransposeSwapsRowsAndColumnsInPlace) {
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    MatrixTranspose44(m);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(m[row * 4 + column], float(column * 4 + row));
}
