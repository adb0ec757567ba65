#version 300 es
// Zoom trail: the source scaled about the centre, alpha-blended over the
// target by the amount.
precision mediump float;
uniform sampler2D s_tex0;
uniform vec4 MotionBlur;  // (zoom - 1) / 2, 2 - zoom, unused, amount
in vec2 vTexCoord;
out vec4 outColor;
void main() {
    vec2 c = vTexCoord * MotionBlur.y + MotionBlur.x;
    outColor = vec4(texture(s_tex0, c).rgb, MotionBlur.w);
}
