#version 300 es
// The skill image's colour: the icon (s_tex0) times its own alpha, so its
// transparent parts turn black; darkened (GM_SK_IMAGE_DARKENED 1), a
// quarter of that colour kept and the rest its luminance; the frame cell
// (s_tex1) laid over it by its alpha. The square is as opaque as the
// model's colour says.
precision mediump float;
#ifndef GM_SK_IMAGE_DARKENED
#define GM_SK_IMAGE_DARKENED 0
#endif
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
uniform vec4 grModelColor;
in vec2 vIconUv;
in vec2 vFrameUv;
out vec4 outColor;
void main() {
    vec4 icon = texture(s_tex0, vIconUv);
    vec3 c = icon.rgb * icon.a;
#if GM_SK_IMAGE_DARKENED
    float luminance = dot(c, vec3(0.2125, 0.7154, 0.0721));
    c = 0.25 * c + 0.75 * vec3(luminance);
#endif
    vec4 frame = texture(s_tex1, vFrameUv);
    c = frame.a * frame.rgb + (1.0 - frame.a) * c;
    outColor = vec4(c, grModelColor.a);
}
