#version 300 es
// Built-in material "vertex colour": positions already in clip space, the
// colour of each vertex passed through.
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
uniform mat4 worldViewProjection;
out vec4 vColor;
void main() {
    gl_Position = worldViewProjection * inPosition;
    vColor = inColor;
}
