#version 300 es
// Two textures with alpha (lighting mode 1): 2 T0 D + m T1, alpha
// sat(2 T0.a) times the model colour's alpha; m = sat(2 T0.a - 1).
precision mediump float;
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
uniform vec4 grModelColor;
in vec4 v_output0;
in vec4 v_texcoord0;
in vec4 v_texcoord1;
out vec4 fragColor;
void main() {
    vec4 t0 = texture(s_tex0, v_texcoord0.xy);
    vec4 t1 = texture(s_tex1, v_texcoord1.xy);
    float m = clamp(2.0 * t0.a - 1.0, 0.0, 1.0);
    fragColor = vec4(2.0 * t0.rgb * v_output0.rgb + m * t1.rgb,
                     clamp(2.0 * t0.a, 0.0, 1.0) * grModelColor.a);
}
