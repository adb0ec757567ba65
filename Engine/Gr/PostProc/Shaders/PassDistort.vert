#version 300 es
// The distortion grid: each vertex moves by three waves (radial and along
// both diagonals), fading out towards the screen's edges; the texture
// coordinates stay at the undisplaced position.
layout(location = 0) in vec4 inPosition;
uniform vec4 DistortAFT;  // amplitude, frequency (times pi), phase
out vec2 vTexCoord;
void main() {
    vec2 p = inPosition.xy;
    vec2 d = p - vec2(0.5);
    float r = length(d);
    float u = 1.41421356 * (d.x + d.y);
    float v = 1.41421356 * (d.y - d.x);
    vec3 waves = DistortAFT.x * sin(DistortAFT.y * vec3(r, u, v) + DistortAFT.z);
    vec2 e = min(10.0 * min(p, vec2(1.0) - p), vec2(1.0));
    float edge = e.x * e.y;
    if (edge < 0.001)
        edge = 0.0;
    vec2 radial = r > 0.0 ? d / r : vec2(0.0);
    vec2 offset = edge * (waves.x * radial + 1.41421356 * waves.y * vec2(1.0, 1.0) +
                          1.41421356 * waves.z * vec2(-1.0, 1.0));
    vec2 moved = p + offset / 3.0;
    gl_Position = vec4(2.0 * moved.x - 1.0, 1.0 - 2.0 * moved.y, 0.0, 1.0);
    vTexCoord = vec2(p.x, 1.0 - p.y);
}
