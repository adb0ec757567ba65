#version 300 es
// Bloom combine: scene at a saturation, tinted (multiplied in the darks, screened in the lights), plus bloom.
precision mediump float;
uniform sampler2D s_tex0;  // the scene
uniform sampler2D s_tex1;  // the bloom
uniform vec4 BloomAmount;
uniform vec4 PostProcSaturation;
uniform vec4 PostProcTintColor;      // rgb, tint amount
uniform vec4 PostProcTintColorComp;  // 1 - rgb, tint amount
in vec2 vTexCoord;
out vec4 outColor;
const vec3 LUMINANCE = vec3(0.2125, 0.7154, 0.0721);
void main() {
    vec3 scene = texture(s_tex0, vTexCoord).rgb;
    vec3 glow = 2.0 * BloomAmount.x * texture(s_tex1, vTexCoord).rgb;
    float l = dot(scene, LUMINANCE);
    vec3 s = vec3(l) + (scene - vec3(l)) * PostProcSaturation.x;
    vec3 m = s * PostProcTintColor.rgb;
    vec3 c = vec3(1.0) - (vec3(1.0) - s) * PostProcTintColorComp.rgb;
    float l2 = l * l;
    vec3 t = l2 * c + (1.0 - l2) * m;
    outColor = vec4(s + (t - s) * PostProcTintColor.a + glow, 1.0);
}
