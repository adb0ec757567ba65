#version 300 es
// Ground-cover clusters: the atlas texel (s_tex1) lit by the sun less the
// light texture's darkness (s_tex0's alpha) plus the ambient colour, faded
// by the cluster's colour alpha. ZN_DOUBLE 1 (the maps of the second
// material variant) doubles the lit colour, as the terrain does.
#ifndef ZN_DOUBLE
#define ZN_DOUBLE 0
#endif
precision mediump float;
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
uniform vec4 grModelColor;
in vec2 vAtlasUv;
in vec2 vLightUv;
in vec3 vSun;
in vec3 vAmbient;
out vec4 outColor;
void main() {
    vec4 colour = texture(s_tex1, vAtlasUv);
    float dark = texture(s_tex0, vLightUv).a;
#if ZN_DOUBLE
    vec3 lit = 2.0 * colour.rgb * ((1.0 - dark) * vSun + vAmbient);
#else
    vec3 lit = colour.rgb * min((1.0 - dark) * vSun + vAmbient, 1.0);
#endif
    outColor = vec4(lit, colour.a * grModelColor.a);
}
