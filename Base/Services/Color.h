// Colour maths for dye mixing and shading: conversion between RGB and HSL
// (three floats in 0 to 1 each) and the average of a few byte colours.
//
// The thirds are the single-precision values of 0.333333 and 0.666666, not
// the nearest floats to 1/3 and 2/3, and every step is single precision, so
// results match the colours stored and compared elsewhere bit for bit.
#pragma once

#include <cstdint>

// Each byte of out is the mean of that byte over `count` (at least 1)
// triples, rounded up. `triples` holds 3 x count bytes.
void ColorAverage(unsigned count, const uint8_t* triples, uint8_t out[3]);

void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green,
                   float* blue);
void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation,
                   float* lightness);

// One channel of the HSL to RGB conversion, clamped to 0 to 1.
float ColorHueToChannel(float p, float q, float t);
