#version 300 es
// The second pass of display mode 4: constant grey.
precision mediump float;
out vec4 outColor;
void main() {
    outColor = vec4(0.5);
}
