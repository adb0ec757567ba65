// Routines the rendering back ends share (Direct3D 9 and OpenGL ES 3 alike).
// Nothing here names a graphics API's types: the back ends hand plain
// floats and words in and convert to their API themselves.
#pragma once

// Transposes a 4 x 4 float matrix in place (16 floats, row after row): the
// core's matrices go to shader constants in the other order.
void MatrixTranspose44(float m[16]);
