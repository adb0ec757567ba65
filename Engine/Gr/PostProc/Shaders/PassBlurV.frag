#version 300 es
// Separable blur along y: four bilinear taps.
precision mediump float;
uniform sampler2D s_tex0;
uniform vec4 BlurParams;  // texel size, unused, scale
in vec2 vTexCoord;
out vec4 outColor;
const float OFFSETS[4] = float[4](-2.24766, -0.444672, 1.33924, 3.0);
const float WEIGHTS[4] = float[4](0.147914, 0.487427, 0.328026, 0.0366328);
void main() {
    vec2 step = vec2(0.0, BlurParams.y) * BlurParams.w;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i)
        sum += WEIGHTS[i] * texture(s_tex0, vTexCoord + OFFSETS[i] * step);
    outColor = sum;
}
