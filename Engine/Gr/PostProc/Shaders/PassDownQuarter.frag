#version 300 es
// Quarter-size bright pass: the average of the 4 x 4 source texels under
// the target pixel (four bilinear taps), weighted by its luminance.
precision mediump float;
uniform sampler2D s_tex0;
uniform vec4 ScreenDimsInv;
in vec2 vTexCoord;
out vec4 outColor;
void main() {
    vec2 t = ScreenDimsInv.xy;
    vec4 c = 0.25 * (texture(s_tex0, vTexCoord + vec2(-1.0, -1.0) * t) +
                     texture(s_tex0, vTexCoord + vec2(1.0, -1.0) * t) +
                     texture(s_tex0, vTexCoord + vec2(-1.0, 1.0) * t) +
                     texture(s_tex0, vTexCoord + vec2(1.0, 1.0) * t));
    outColor = c * dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
}
