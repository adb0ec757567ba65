#version 300 es
precision mediump float;
uniform sampler2D s_tex0;
in vec4 vColor;
in vec2 vTexCoord0;
out vec4 outColor;
void main() {
    outColor = texture(s_tex0, vTexCoord0) * vColor;
}
