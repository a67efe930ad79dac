// Small pieces the picture generators share: vectors, colour mixing, a seeded random source and
// value noise. Everything is computed from integers and ordinary floating point, so a picture
// comes out the same on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quantise.h"

namespace retrace::pcx::art {

inline constexpr float kPi = 3.14159265358979f;

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}
inline Vec3 Normalise(Vec3 a) {
    return a * (1.0f / Length(a));
}
// Mirror direction d about the unit normal n.
inline Vec3 Reflect(Vec3 d, Vec3 n) {
    return d - n * (2.0f * Dot(d, n));
}

inline Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Colour operator*(Colour a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}
inline Colour operator*(Colour a, Colour b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Colour Mix(Colour a, Colour b, float t) {
    return a * (1.0f - t) + b * t;
}
// A colour given as 8-bit components, as artists write them.
constexpr Colour Rgb8(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f};
}

inline float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
inline float Smoothstep(float e0, float e1, float v) {
    const float t = Clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// A gradient through colour stops at rising positions.
struct Stop {
    float at = 0;
    Colour colour;
};

template <std::size_t N>
Colour Gradient(const Stop (&stops)[N], float t) {
    if (t <= stops[0].at) return stops[0].colour;
    for (std::size_t i = 1; i < N; ++i) {
        if (t <= stops[i].at) {
            const float span = stops[i].at - stops[i - 1].at;
            return Mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].at) / span);
        }
    }
    return stops[N - 1].colour;
}

// Hue 0..1 round the colour wheel at full saturation and value.
inline Colour Hue(float h) {
    const float t = (h - std::floor(h)) * 6.0f;
    const float r = Clamp01(std::fabs(t - 3.0f) - 1.0f);
    const float g = Clamp01(2.0f - std::fabs(t - 2.0f));
    const float b = Clamp01(2.0f - std::fabs(t - 4.0f));
    return {r, g, b};
}

// 32-bit integer hash (a xorshift-multiply mix).
inline std::uint32_t Hash(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

inline std::uint32_t Hash(int x, int y, std::uint32_t seed) {
    return Hash(static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                Hash(static_cast<std::uint32_t>(y) + seed * 0x85EBCA77u));
}

inline float HashUnit(int x, int y, std::uint32_t seed) {
    return static_cast<float>(Hash(x, y, seed) >> 8) / 16777216.0f;
}

// A seeded sequence of numbers (permuted congruential generator, 64-bit state).
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    std::uint32_t Next() {
        const std::uint64_t old = state_;
        state_ = old * 6364136223846793005ull + 1442695040888963407ull;
        const auto shifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<std::uint32_t>(old >> 59u);
        return (shifted >> rot) | (shifted << ((32u - rot) & 31u));
    }
    // Uniform in [0, 1).
    float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

  private:
    std::uint64_t state_;
};

// Smooth value noise in [0, 1] on a unit lattice, and its fractal sum.
inline float ValueNoise(float x, float y, std::uint32_t seed) {
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    const float a = HashUnit(ix, iy, seed);
    const float b = HashUnit(ix + 1, iy, seed);
    const float c = HashUnit(ix, iy + 1, seed);
    const float d = HashUnit(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

inline float Fbm(float x, float y, int octaves, std::uint32_t seed) {
    float sum = 0;
    float amp = 0.5f;
    float norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * ValueNoise(x, y, seed + static_cast<std::uint32_t>(o) * 101u);
        norm += amp;
        amp *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / norm;
}

inline std::size_t At(int x, int y) {
    return static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
}

}  // namespace retrace::pcx::art
