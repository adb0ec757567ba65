#version 300 es
// The skill image's quad: set 0 reads the icon (cropped by a sixteenth on
// every side), set 1 the frame cell of the frames texture.
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec2 inTexCoord0;
layout(location = 2) in vec2 inTexCoord1;
uniform vec4 grWorldViewProj[4];
out vec2 vIconUv;
out vec2 vFrameUv;
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
    gl_Position = vec4(dot(grWorldViewProj[0], p), dot(grWorldViewProj[1], p),
                       dot(grWorldViewProj[2], p), dot(grWorldViewProj[3], p));
    vIconUv = inTexCoord0;
    vFrameUv = inTexCoord1;
}
