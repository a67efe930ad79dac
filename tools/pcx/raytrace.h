// A small ray tracer for the pictures' scenes: spheres over an optional ground plane, seen by a
// pinhole camera whose screen is the 320x200 frame.
#pragma once

#include <optional>

#include "art.h"

namespace retrace::pcx::art {

struct Ray {
    Vec3 origin;
    Vec3 dir;  // unit length
};

struct Sphere {
    Vec3 centre;
    float radius = 1;
};

// Distance along the ray to the sphere's nearer surface beyond `min_t`.
inline std::optional<float> Hit(const Ray& ray, const Sphere& s, float min_t = 1e-3f) {
    const Vec3 oc = ray.origin - s.centre;
    const float b = Dot(oc, ray.dir);
    const float c = Dot(oc, oc) - s.radius * s.radius;
    const float disc = b * b - c;
    if (disc < 0) return std::nullopt;
    const float root = std::sqrt(disc);
    if (-b - root > min_t) return -b - root;
    if (-b + root > min_t) return -b + root;
    return std::nullopt;
}

// Distance along the ray to the plane y = 0 from above.
inline std::optional<float> HitGround(const Ray& ray, float min_t = 1e-3f) {
    if (ray.dir.y >= 0 || ray.origin.y <= 0) return std::nullopt;
    const float t = -ray.origin.y / ray.dir.y;
    if (t <= min_t) return std::nullopt;
    return t;
}

struct Camera {
    Vec3 eye;
    float pitch = 0;       // radians, positive looks up
    float focal = 277.0f;  // pixels from the eye to the screen
    float centre_x = 160.0f;
    float centre_y = 100.0f;

    Ray Through(float px, float py) const {
        const Vec3 d = Normalise({(px - centre_x) / focal, -(py - centre_y) / focal, 1.0f});
        const float c = std::cos(pitch);
        const float s = std::sin(pitch);
        return {eye, {d.x, d.y * c + d.z * s, -d.y * s + d.z * c}};
    }
};

}  // namespace retrace::pcx::art
