#version 300 es
// Edge anti-aliasing after the frame: luma from green; an edge is found
// where the local contrast passes max(0.0833, 0.166 x the brightest
// neighbour), walked along in steps of 1, 1.5, 2, 4 and 12 texels to its
// ends, and the pixel is resampled across it by how far it lies from the
// nearer end, or by the sub-pixel contrast (amount 0.75), whichever is more.
precision highp float;
uniform sampler2D s_tex0;
uniform vec4 ScreenDimsInv;
in vec2 vTexCoord;
out vec4 outColor;

const float STEPS[5] = float[5](1.0, 1.5, 2.0, 4.0, 12.0);

float Luma(vec2 p) {
    return texture(s_tex0, p).g;
}

void main() {
    vec2 rcp = ScreenDimsInv.xy;
    vec2 pos = vTexCoord;
    vec4 centre = texture(s_tex0, pos);
    float lumaM = centre.g;
    float lumaS = Luma(pos + vec2(0.0, rcp.y));
    float lumaE = Luma(pos + vec2(rcp.x, 0.0));
    float lumaN = Luma(pos - vec2(0.0, rcp.y));
    float lumaW = Luma(pos - vec2(rcp.x, 0.0));
    float rangeMax = max(max(lumaN, lumaW), max(lumaE, max(lumaS, lumaM)));
    float rangeMin = min(min(lumaN, lumaW), min(lumaE, min(lumaS, lumaM)));
    float range = rangeMax - rangeMin;
    if (range < max(0.0833, rangeMax * 0.166)) {
        outColor = centre;
        return;
    }
    float lumaNW = Luma(pos + vec2(-rcp.x, -rcp.y));
    float lumaSE = Luma(pos + vec2(rcp.x, rcp.y));
    float lumaNE = Luma(pos + vec2(rcp.x, -rcp.y));
    float lumaSW = Luma(pos + vec2(-rcp.x, rcp.y));

    float edgeHorz = abs(lumaNW + lumaSW - 2.0 * lumaW) + 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) +
                     abs(lumaNE + lumaSE - 2.0 * lumaE);
    float edgeVert = abs(lumaSW + lumaSE - 2.0 * lumaS) + 2.0 * abs(lumaW + lumaE - 2.0 * lumaM) +
                     abs(lumaNW + lumaNE - 2.0 * lumaN);
    bool horzSpan = edgeHorz >= edgeVert;
    float subpixA = 2.0 * (lumaN + lumaS + lumaW + lumaE) + lumaNW + lumaSW + lumaNE + lumaSE;
    float lengthSign = horzSpan ? rcp.y : rcp.x;
    if (!horzSpan) {
        lumaN = lumaW;
        lumaS = lumaE;
    }
    float gradientN = lumaN - lumaM, gradientS = lumaS - lumaM;
    bool pairN = abs(gradientN) >= abs(gradientS);
    float gradient = max(abs(gradientN), abs(gradientS));
    if (pairN)
        lengthSign = -lengthSign;
    float subpixC = clamp(abs(subpixA / 12.0 - lumaM) / range, 0.0, 1.0);

    vec2 posB = pos;
    vec2 offNP = horzSpan ? vec2(rcp.x, 0.0) : vec2(0.0, rcp.y);
    if (horzSpan)
        posB.y += lengthSign * 0.5;
    else
        posB.x += lengthSign * 0.5;
    float lumaNN = pairN ? lumaN + lumaM : lumaS + lumaM;
    float gradientScaled = gradient * 0.25;
    bool lumaMLTZero = lumaM - lumaNN * 0.5 < 0.0;

    vec2 posN = posB - offNP * STEPS[0], posP = posB + offNP * STEPS[0];
    float lumaEndN = Luma(posN) - lumaNN * 0.5, lumaEndP = Luma(posP) - lumaNN * 0.5;
    bool doneN = abs(lumaEndN) >= gradientScaled, doneP = abs(lumaEndP) >= gradientScaled;
    for (int i = 1; i < 5 && !(doneN && doneP); ++i) {
        if (!doneN) {
            posN -= offNP * STEPS[i];
            lumaEndN = Luma(posN) - lumaNN * 0.5;
            doneN = abs(lumaEndN) >= gradientScaled;
        }
        if (!doneP) {
            posP += offNP * STEPS[i];
            lumaEndP = Luma(posP) - lumaNN * 0.5;
            doneP = abs(lumaEndP) >= gradientScaled;
        }
    }
    float dstN = horzSpan ? pos.x - posN.x : pos.y - posN.y;
    float dstP = horzSpan ? posP.x - pos.x : posP.y - pos.y;
    bool directionN = dstN < dstP;
    bool goodSpan = directionN ? (lumaEndN < 0.0) != lumaMLTZero : (lumaEndP < 0.0) != lumaMLTZero;
    float pixelOffset = goodSpan ? 0.5 - min(dstN, dstP) / (dstN + dstP) : 0.0;
    float subpixF = (3.0 - 2.0 * subpixC) * subpixC * subpixC;
    float offset = max(pixelOffset, subpixF * subpixF * 0.75);
    if (horzSpan)
        pos.y += offset * lengthSign;
    else
        pos.x += offset * lengthSign;
    outColor = vec4(texture(s_tex0, pos).rgb, centre.a);
}
