#version 300 es
// Shiny tiled chunks in one pass: the basic combination plus the
// normal-mapped reflection (the shiny texture read as a normal, turned by
// the vertex rows, reflects the eye vector into the cube map),
// times the shine of the vertex, then the haze.
precision mediump float;
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
uniform sampler2D s_tex2;
uniform sampler2D s_tex3;
uniform samplerCube s_tex4;
uniform sampler2D s_tex5;
uniform vec4 grHazeColor;
in vec2 vAtlas0;
in vec2 vAtlas1;
in vec2 vAtlas2;
in vec2 vLightUv;
in vec3 vSun;
in vec3 vAmbient;
in vec4 vShine;
in float vFog;
in vec2 vShineUv;
in vec4 vRow0;
in vec4 vRow1;
in vec4 vRow2;
out vec4 outColor;
void main() {
    vec3 colour = texture(s_tex0, vAtlas0).rgb;
    vec4 layer = texture(s_tex1, vAtlas1);
    colour = mix(colour, layer.rgb, layer.a);
    layer = texture(s_tex2, vAtlas2);
    colour = mix(colour, layer.rgb, layer.a);
    float dark = texture(s_tex3, vLightUv).a;
    vec3 lit = colour * min((1.0 - dark) * vSun + vAmbient, 1.0);
    vec3 bump = texture(s_tex5, vShineUv).xyz * 2.0 - 1.0;
    vec3 normal = vec3(dot(vRow0.xyz, bump), dot(vRow1.xyz, bump), dot(vRow2.xyz, bump));
    vec3 eye = vec3(vRow0.w, vRow1.w, vRow2.w);
    vec3 reflected = 2.0 * dot(normal, eye) / max(dot(normal, normal), 1e-6) * normal - eye;
    vec3 shine = texture(s_tex4, reflected).rgb * vShine.rgb;
    outColor = vec4(mix(grHazeColor.rgb, lit + shine, clamp(vFog, 0.0, 1.0)), 1.0);
}
