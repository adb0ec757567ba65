#version 300 es
// Shiny regular chunks in one pass: the basic combination plus the
// plain reflection (the cube map read in the reflected eye direction),
// times the shine of the vertex, then the haze.
precision mediump float;
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
uniform samplerCube s_tex2;
uniform vec4 grHazeColor;
in vec2 vLightUv;
in vec3 vSun;
in vec3 vAmbient;
in vec4 vShine;
in float vFog;
in vec3 vReflect;
out vec4 outColor;
void main() {
    vec3 colour = texture(s_tex0, vLightUv).rgb;
    float dark = texture(s_tex1, vLightUv).a;
    vec3 lit = colour * min((1.0 - dark) * vSun + vAmbient, 1.0);
    vec3 shine = texture(s_tex2, vReflect).rgb * vShine.rgb;
    outColor = vec4(mix(grHazeColor.rgb, lit + shine, clamp(vFog, 0.0, 1.0)), 1.0);
}
