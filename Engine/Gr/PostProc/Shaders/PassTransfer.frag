#version 300 es
// Darkens the target by the source's red channel (ambient occlusion):
// blended with the source alpha, the target is multiplied by amount x red.
precision mediump float;
uniform sampler2D s_tex0;
uniform vec4 TransferAmount;
in vec2 vTexCoord;
out vec4 outColor;
void main() {
    outColor = vec4(0.0, 0.0, 0.0, 1.0 - TransferAmount.x * texture(s_tex0, vTexCoord).r);
}
