#version 300 es
// Tiled chunks: the three atlas layers blended by their alpha, lit by the
// sun where the light texture's alpha leaves it and by the ambient light.
// TRN_DOUBLE: the material variant (no cap, doubled); TRN_LERP: the program
// material's form, between the sunlit and the ambient colour by the alpha.
#ifndef TRN_DOUBLE
#define TRN_DOUBLE 0
#endif
#ifndef TRN_LERP
#define TRN_LERP 0
#endif
precision mediump float;
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
uniform sampler2D s_tex2;
uniform sampler2D s_tex3;
in vec2 vAtlas0;
in vec2 vAtlas1;
in vec2 vAtlas2;
in vec2 vLightUv;
in vec3 vSun;
in vec3 vAmbient;
out vec4 outColor;
void main() {
    vec3 colour = texture(s_tex0, vAtlas0).rgb;
    vec4 layer = texture(s_tex1, vAtlas1);
    colour = mix(colour, layer.rgb, layer.a);
    layer = texture(s_tex2, vAtlas2);
    colour = mix(colour, layer.rgb, layer.a);
    float dark = texture(s_tex3, vLightUv).a;
#if TRN_LERP
    outColor = vec4(mix(colour * min(vSun + vAmbient, 1.0), colour * vAmbient, dark), 1.0);
#elif TRN_DOUBLE
    outColor = vec4(2.0 * colour * ((1.0 - dark) * vSun + vAmbient), 1.0);
#else
    outColor = vec4(colour * min((1.0 - dark) * vSun + vAmbient, 1.0), 1.0);
#endif
}
