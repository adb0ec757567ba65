#version 300 es
// Built-in material "texture": one texture, its coordinates from set 0,
// modulated by the vertex colour.
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord0;
uniform mat4 worldViewProjection;
out vec4 vColor;
out vec2 vTexCoord0;
void main() {
    gl_Position = worldViewProjection * inPosition;
    vColor = inColor;
    vTexCoord0 = inTexCoord0;
}
