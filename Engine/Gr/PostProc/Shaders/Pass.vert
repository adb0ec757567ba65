#version 300 es
// Full-screen passes: the unit quad (x right, y down) covers the target.
// Render targets keep their first row at the bottom, so v flips once here;
// no half-texel offset (texel centres already fall on pixel centres).
layout(location = 0) in vec4 inPosition;
out vec2 vTexCoord;
void main() {
    gl_Position = vec4(2.0 * inPosition.x - 1.0, 1.0 - 2.0 * inPosition.y, 0.0, 1.0);
    vTexCoord = vec2(inPosition.x, 1.0 - inPosition.y);
}
