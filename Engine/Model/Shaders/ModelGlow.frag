#version 300 es
// The glow program: T1 lit by the vertex colour, T0 added where T1's alpha
// passes one half; alpha sat(2 T1.a) times grConstColor's alpha. The
// twelve constants are declared in the order the material names them;
// only the first is read here, the others serve the vertex side.
precision mediump float;
uniform vec4 grConstColor;
uniform vec4 mdlGlowExtrude;
uniform vec4 grCamera;
uniform vec4 mdlGlowAnim;
uniform vec4 mdlGlowColor;
uniform vec4 grZhot;
uniform vec4 grViewProjT0;
uniform vec4 grViewProjT1;
uniform vec4 grViewProjT2;
uniform vec4 grViewProjT3;
uniform vec4 grOne;
uniform vec4 grHalf;
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
in vec4 v_output0;
in vec4 v_texcoord0;
in vec4 v_texcoord1;
out vec4 fragColor;
void main() {
    vec4 t0 = texture(s_tex0, v_texcoord0.xy);
    vec4 t1 = texture(s_tex1, v_texcoord1.xy);
    float m = clamp(2.0 * t1.a - 1.0, 0.0, 1.0);
    fragColor = vec4(t1.rgb * v_output0.rgb + m * t0.rgb,
                     clamp(2.0 * t1.a, 0.0, 1.0) * grConstColor.a);
}
