#version 300 es
// Bloom combine: scene at a saturation, plus bloom.
precision mediump float;
uniform sampler2D s_tex0;  // the scene
uniform sampler2D s_tex1;  // the bloom
uniform vec4 BloomAmount;
uniform vec4 PostProcSaturation;
in vec2 vTexCoord;
out vec4 outColor;
const vec3 LUMINANCE = vec3(0.2125, 0.7154, 0.0721);
void main() {
    vec3 scene = texture(s_tex0, vTexCoord).rgb;
    vec3 glow = 2.0 * BloomAmount.x * texture(s_tex1, vTexCoord).rgb;
    float l = dot(scene, LUMINANCE);
    outColor = vec4(vec3(l) + (scene - vec3(l)) * clamp(PostProcSaturation.x, 0.0, 1.0) + glow, 1.0);
}
