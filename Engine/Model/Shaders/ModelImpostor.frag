#version 300 es
// Pixel side of the impostor material: the picture (its colour multiplied
// by its alpha) fades into the haze colour by the haze amount.
precision mediump float;
uniform vec4 grHazeColor;
uniform sampler2D s_tex0;
in vec4 v_output0;
in vec4 v_texcoord0;
out vec4 fragColor;
void main() {
    vec4 t = texture(s_tex0, v_texcoord0.xy);
    float h = v_output0.x;
    fragColor = vec4(t.a * mix(t.rgb, grHazeColor.rgb, h), t.a);
}
