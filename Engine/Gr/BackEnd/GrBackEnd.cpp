// Routines the rendering back ends share.
#include "Engine/Gr/BackEnd/GrBackEnd.h"

#include <utility>

void MatrixTranspose44(float m[16]) {
    for (int row = 0; row < 4; ++row)
        for (int column = row + 1; column < 4; ++column)
            std::swap(m[row * 4 + column], m[column * 4 + row]);
}
