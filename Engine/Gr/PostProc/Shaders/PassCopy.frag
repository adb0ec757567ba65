#version 300 es
precision mediump float;
uniform sampler2D texture0;
in vec2 vTexCoord;
out vec4 outColor;
void main() {
    outColor = texture(texture0, vTexCoord);
}
