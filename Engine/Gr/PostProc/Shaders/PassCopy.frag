#version 300 es
precision mediump float;
uniform sampler2D s_tex0;
in vec2 vTexCoord;
out vec4 outColor;
void main() {
    outColor = texture(s_tex0, vTexCoord);
}
