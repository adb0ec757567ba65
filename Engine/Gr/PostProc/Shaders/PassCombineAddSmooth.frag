#version 300 es
// Bloom combine: bloom screened over the scene.
precision mediump float;
uniform sampler2D s_tex0;  // the scene
uniform sampler2D s_tex1;  // the bloom
uniform vec4 BloomAmount;
in vec2 vTexCoord;
out vec4 outColor;
const vec3 LUMINANCE = vec3(0.2125, 0.7154, 0.0721);
void main() {
    vec3 scene = texture(s_tex0, vTexCoord).rgb;
    vec3 glow = 2.0 * BloomAmount.x * texture(s_tex1, vTexCoord).rgb;
    outColor = vec4(vec3(1.0) - (vec3(1.0) - glow) * (vec3(1.0) - scene), 1.0);
}
