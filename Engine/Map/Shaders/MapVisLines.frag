#version 300 es
// The visibility grid's debug boxes: the vertex colour.
precision mediump float;
in vec4 vColour;
out vec4 outColor;
void main() {
    outColor = vColour;
}
