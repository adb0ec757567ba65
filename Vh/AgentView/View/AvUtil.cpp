// Action points, angles, the ray-cylinder test and the log helpers of the
// agent view. See Vh/AgentView/View/AvView.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvView.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Finds attach points on models, wraps angles, tests a ray against an upright cylinder and formats
// log lines. The two point lookups share one scratch array, which each expects empty and leaves
// empty, keeping its storage for the next call until AvUtilShutdown.
constexpr unsigned AV_LOG_CHARS = 256;
constexpr uint32_t AV_LOG_TEXT_ID = 1864;
constexpr float AV_PI = 3.14159265358979f;

TArray<Coord3f> s_actionPoints;

// The severity travels inside the pointer-sized parameter that AvLogCoded hands to TextDecode.
void LogDecoded(void* param, const char16_t* text) {
    if (text)
        LogMsg(unsigned(reinterpret_cast<uintptr_t>(param)), "%S", text);
}

}  // namespace

uint32_t AvGetActionPoint(HModel model, uint32_t pointKey, Coord3f* point) {
    ASSERT_TEXT(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ModelFindAttachPoints(model, pointKey, &s_actionPoints, nullptr);
    const uint32_t found = s_actionPoints.Count() ? 1 : 0;
    *point = found ? s_actionPoints[0] : Coord3f{0, 0, 0};
    s_actionPoints.Trim(0);
    return found;
}

uint32_t AvGetActionPoints(HModel model, uint32_t pointKey, Coord3f* points, uint32_t n) {
    ASSERT_TEXT(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ModelFindAttachPoints(model, pointKey, &s_actionPoints, nullptr);
    // All or nothing: with fewer than n points found, the caller's array is left untouched.
    const uint32_t found = s_actionPoints.Count() >= n ? 1 : 0;
    if (found)
        std::copy_n(s_actionPoints.Ptr(), n, points);
    s_actionPoints.Trim(0);
    return found;
}

void AvUtilShutdown() {
    s_actionPoints.SetAlloc(0, 0);
}

// Corrects by one turn at most, so the input must lie within three half turns of 0: 4.0 becomes
// about -2.28.
void AvAngleWrap(float* angle) {
    if (*angle > AV_PI)
        *angle -= 2 * AV_PI;
    else if (*angle < -AV_PI)
        *angle += 2 * AV_PI;
}

uint32_t AvRayHitCylinder(const Coord2f& base, float radius, float topZ, float bottomZ,
                          const Coord3f& rayOrigin, const Coord3f& rayDir, float* inOutDistance) {
    float entry = 0, exit = 0;
    if (!MathIntersectRayCircle2d(MathCircle{base.x, base.y, radius},
                                  Coord2f{rayOrigin.x, rayOrigin.y}, Coord2f{rayDir.x, rayDir.y},
                                  &entry, &exit))
        return 0;
    // Both crossings lie beyond the limit. A hit therefore never raises the distance, and a miss
    // leaves it alone, so a caller can carry it from one cylinder to the next to find the nearest.
    if (*inOutDistance < entry && *inOutDistance < exit)
        return 0;
    const float zA = rayOrigin.z + entry * rayDir.z;
    const float zB = rayOrigin.z + exit * rayDir.z;
    // With topZ = -100, crossings at z = -120 and -110 miss, while -120 and -50 pass through the
    // top and go on to the next test.
    if (topZ >= zA && topZ >= zB)
        return 0;  // above the cylinder (z grows downwards)
    if (zA >= bottomZ && zB >= bottomZ)
        return 0;  // below it
    *inOutDistance = std::min(entry, exit);
    return 1;
}

void AvLog(unsigned severity, const char* format, ...) {
    char text[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Passed as an argument, so a percent sign in the finished text is not read as a format again.
    LogMsg(severity, "%s", text);
}

void AvLogCoded(unsigned severity, const char16_t* codedName, const char* format, ...) {
    char text[AV_LOG_CHARS];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    char16_t wide[AV_LOG_CHARS];
    unsigned i = 0;
    // Stops one short to leave room for the terminator. Going through uint8_t keeps a byte such as
    // 0xE9 at 0x00E9 where char is signed.
    for (; text[i] && i + 1 < AV_LOG_CHARS; ++i)
        wide[i] = char16_t(uint8_t(text[i]));
    wide[i] = 0;
    const char16_t* coded = TextEncodeFormat(
        AV_LOG_TEXT_ID,
        {TextCoded(TEXT_PARAM_CODED1, codedName), TextStr(TEXT_PARAM_STR1 + 1, wide)});
    TextDecode(coded, &LogDecoded, reinterpret_cast<void*>(uintptr_t(severity)));
}
