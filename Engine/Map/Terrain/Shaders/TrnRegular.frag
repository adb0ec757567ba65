#version 300 es
// Regular chunks: the chunk's colour texture, lit as tiled chunks are
// (TRN_DOUBLE and TRN_LERP as there).
#ifndef TRN_DOUBLE
#define TRN_DOUBLE 0
#endif
#ifndef TRN_LERP
#define TRN_LERP 0
#endif
precision mediump float;
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
in vec2 vLightUv;
in vec3 vSun;
in vec3 vAmbient;
out vec4 outColor;
void main() {
    vec3 colour = texture(s_tex0, vLightUv).rgb;
    float dark = texture(s_tex1, vLightUv).a;
#if TRN_LERP
    outColor = vec4(mix(colour * min(vSun + vAmbient, 1.0), colour * vAmbient, dark), 1.0);
#elif TRN_DOUBLE
    outColor = vec4(2.0 * colour * ((1.0 - dark) * vSun + vAmbient), 1.0);
#else
    outColor = vec4(colour * min((1.0 - dark) * vSun + vAmbient, 1.0), 1.0);
#endif
}
