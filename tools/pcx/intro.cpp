// The title screen. A sun sets behind a mirror-checkered floor with chrome spheres; the logo
// floats in the evening sky above the issue line; a copper bar runs along the top.
//
// The picture is shown through a blue ramp of its index order while it is decoded, then melts:
// every row from the bottom up is stretched down the screen, and at the end all rows repeat
// row 1. So row 1 is the copper bar's brightest line, a full turn of the colour wheel.
#include <array>

#include "lettering.h"
#include "pictures.h"
#include "raytrace.h"

namespace retrace::pcx {
namespace {

using namespace art;

constexpr std::uint8_t kOutlineZone = 0;
constexpr std::uint8_t kSceneZone = 1;

// Layout, in screen rows.
constexpr int kCopperRows = 5;
constexpr std::array<float, kCopperRows> kCopperProfile = {0.42f, 1.0f, 0.78f, 0.5f, 0.24f};
constexpr int kHorizonRow = 128;
constexpr float kLogoTop = 15.0f;
constexpr float kSubtitleTop = 68.0f;
constexpr float kCreditTop = 186.0f;
constexpr float kScreenCentre = kWidth / 2.0f;

// Lettering styles.
constexpr float kLogoCell = 4.4f;
constexpr float kLogoCellHeight = 4.6f;
constexpr float kLogoSlant = 0.22f;
constexpr float kSubtitleCell = 2.0f;
constexpr float kCreditCell = 1.0f;
constexpr float kLogoOutline = 1.6f;
constexpr float kTextOutline = 1.0f;
constexpr int kLogoShadowDx = 4;
constexpr int kLogoShadowDy = 4;
constexpr float kShadowDim = 0.35f;

// Camera: eye above the floor, looking up just enough to put the horizon at kHorizonRow.
constexpr float kFocal = 277.0f;
constexpr float kEyeHeight = 1.25f;
constexpr float kEyeZ = -6.5f;
constexpr int kSamplesPerAxis = 3;  // ray-traced samples per pixel along each axis
constexpr int kMaxBounces = 4;
// Error diffusion smooths the sky's gradients; the floor and the spheres keep the flat bands
// of their colours.
constexpr float kSkyDither = 1.0f;
constexpr float kFloorDither = 0.0f;
constexpr float kChromeDither = 0.0f;
// The gloss sphere's smooth shading would fall apart into blotches of its few palette entries.
constexpr float kGlossDither = 0.5f;

// The floor's tiles and how much of the world they mirror.
constexpr float kTileSize = 1.0f;
constexpr Colour kTileDark = Rgb8(24, 22, 70);
constexpr Colour kTileLight = Rgb8(150, 120, 200);
constexpr float kFloorMirror = 0.38f;
constexpr float kFogDistance = 38.0f;

// The sun sits on the horizon straight ahead, low behind the mountains.
constexpr float kSunElevation = 0.085f;
constexpr float kSunRadius = 0.15f;  // radians
constexpr float kSunGlow = 0.09f;    // radians over which the halo falls to a third
constexpr float kRidgeBase = 0.012f;
constexpr float kRidgeRise = 0.06f;
constexpr std::uint32_t kRidgeSeed = 41;
constexpr float kRidgeSpan = 1.5f;  // radians either side of straight ahead
constexpr float kCloudTop = 0.32f;
constexpr std::uint32_t kCloudSeed = 77;

enum class Material { kChrome, kGloss };

struct Ball {
    Sphere shape;
    Material material;
    Colour tint;
};

constexpr std::array<Ball, 3> kBalls = {{
    {{{-2.35f, 1.05f, 2.6f}, 1.05f}, Material::kChrome, Rgb8(235, 240, 255)},
    {{{2.45f, 0.72f, 1.2f}, 0.72f}, Material::kGloss, Rgb8(230, 40, 70)},
    {{{0.55f, 0.42f, -1.6f}, 0.42f}, Material::kChrome, Rgb8(255, 205, 110)},
}};

const Vec3 kKeyLight = Normalise({-0.55f, 0.75f, -0.45f});

Vec3 SunDirection() {
    return Normalise({0.0f, std::sin(kSunElevation), 1.0f});
}

Colour SkyGradient(float elevation) {
    static constexpr Stop kStops[] = {
        {0.00f, Rgb8(255, 170, 80)}, {0.05f, Rgb8(250, 110, 90)}, {0.16f, Rgb8(200, 60, 120)},
        {0.32f, Rgb8(110, 35, 120)}, {0.55f, Rgb8(45, 20, 90)},   {0.85f, Rgb8(12, 8, 48)},
        {1.00f, Rgb8(6, 4, 30)},
    };
    return Gradient(kStops, std::max(0.0f, elevation) / 0.45f);
}

// Height of the distant range above the horizon, in radians, by compass direction. It spans
// the view ahead and sinks away to the sides, leaving the horizon behind the viewer open for
// the spheres to mirror.
float Ridge(float azimuth) {
    const float spread = Smoothstep(kRidgeSpan, kRidgeSpan * 0.6f, std::fabs(azimuth));
    return (kRidgeBase + kRidgeRise * Fbm(azimuth * 4.0f + 7.0f, 0.5f, 5, kRidgeSeed)) * spread -
           0.01f;
}

Colour Sky(const Vec3& d) {
    const float elevation = std::asin(std::clamp(d.y, -1.0f, 1.0f));
    const float azimuth = std::atan2(d.x, d.z);
    Colour c = SkyGradient(elevation);
    // Behind the viewer the sky still holds the afterglow: lilac over a rose horizon.
    static constexpr Stop kBehind[] = {
        {0.0f, Rgb8(255, 160, 170)}, {0.2f, Rgb8(190, 120, 210)}, {1.0f, Rgb8(70, 70, 170)}};
    c = Mix(c, Gradient(kBehind, std::max(0.0f, elevation) / 0.9f), Smoothstep(0.0f, -0.6f, d.z));
    const Vec3 s = SunDirection();
    const float angle = std::acos(std::clamp(Dot(d, s), -1.0f, 1.0f));
    c = c + Rgb8(255, 140, 90) * (std::exp(-angle / kSunGlow) * 0.55f);
    const float ridge = Ridge(azimuth);
    if (elevation < ridge) {
        // The range: violet rock, hazier near its foot, its crest lit by the sun behind it.
        const float strata = Fbm(azimuth * 30.0f, elevation * 160.0f, 4, kRidgeSeed + 7);
        const float haze = Clamp01(1.0f - elevation / ridge);
        Colour rock = Mix(Rgb8(58, 26, 86), Rgb8(34, 16, 62), strata);
        rock = Mix(rock, Rgb8(190, 80, 120), haze * haze * 0.55f);
        const float crest = Smoothstep(0.0035f, 0.0f, ridge - elevation);
        return Mix(rock, Rgb8(255, 150, 130), crest * 0.7f);
    }
    // The sun: a whole disc, deep orange at the horizon to pale yellow at the top, its rim
    // softened into the halo.
    if (angle < kSunRadius) {
        const float dy = (elevation - (kSunElevation - kSunRadius)) / (2 * kSunRadius);  // 0..1
        static constexpr Stop kSun[] = {
            {0.0f, Rgb8(255, 90, 60)}, {0.45f, Rgb8(255, 160, 70)}, {1.0f, Rgb8(255, 245, 170)}};
        const float rim = Smoothstep(kSunRadius, kSunRadius * 0.9f, angle);
        c = Mix(c, Gradient(kSun, dy), rim);
    }
    // Long thin clouds low over the sunset, lit from below: rose near the sun, violet away.
    if (elevation > 0 && elevation < kCloudTop) {
        const float n = Fbm(azimuth * 5.0f, elevation * 55.0f, 5, kCloudSeed);
        const float band =
            Smoothstep(0.0f, 0.05f, elevation) * Smoothstep(kCloudTop, kCloudTop * 0.5f, elevation);
        const float density = Smoothstep(0.52f, 0.72f, n) * band;
        const Colour lit = Mix(Rgb8(120, 50, 130), Rgb8(255, 150, 140), std::exp(-angle / 0.35f));
        c = Mix(c, lit, density * 0.85f);
    }
    return c;
}

bool Shadowed(const Vec3& p) {
    const Ray r{p, kKeyLight};
    for (const Ball& b : kBalls) {
        if (Hit(r, b.shape)) return true;
    }
    return false;
}

Colour Trace(const Ray& ray, int depth) {
    float nearest = 1e30f;
    const Ball* ball = nullptr;
    for (const Ball& b : kBalls) {
        if (const auto t = Hit(ray, b.shape); t && *t < nearest) {
            nearest = *t;
            ball = &b;
        }
    }
    const auto ground = HitGround(ray);
    if (ground && *ground < nearest) {
        const Vec3 p = ray.origin + ray.dir * *ground;
        const int tx = static_cast<int>(std::floor(p.x / kTileSize));
        const int tz = static_cast<int>(std::floor(p.z / kTileSize));
        Colour tile = ((tx + tz) & 1) ? kTileLight : kTileDark;
        if (Shadowed(p)) tile = tile * 0.45f;
        Colour c = tile;
        if (depth < kMaxBounces) {
            const Ray mirror{p, Reflect(ray.dir, {0, 1, 0})};
            c = Mix(tile, Trace(mirror, depth + 1), kFloorMirror);
        }
        const float fog = 1.0f - std::exp(-*ground / kFogDistance);
        return Mix(c, SkyGradient(0.0f), fog * fog);
    }
    if (!ball) return Sky(ray.dir);
    const Vec3 p = ray.origin + ray.dir * nearest;
    const Vec3 n = Normalise(p - ball->shape.centre);
    const Vec3 r = Reflect(ray.dir, n);
    const float light = Shadowed(p) ? 0.0f : std::max(0.0f, Dot(n, kKeyLight));
    const float highlight =
        std::pow(std::max(0.0f, Dot(r, kKeyLight)), 40.0f) * (light > 0 ? 1.0f : 0.0f);
    const Colour seen = depth < kMaxBounces ? Trace({p, r}, depth + 1) : Sky(r);
    if (ball->material == Material::kChrome) {
        return seen * ball->tint * 0.92f + Colour{1, 1, 1} * highlight;
    }
    const Colour diffuse = ball->tint * (0.18f + 0.82f * light);
    return Mix(diffuse, seen, 0.28f) + Colour{1, 1, 1} * (highlight * 0.9f);
}

// What the ray through a pixel's centre meets, for choosing how much that pixel is dithered.
float DitherFor(const Ray& ray) {
    float nearest = 1e30f;
    const Ball* ball = nullptr;
    for (const Ball& b : kBalls) {
        if (const auto t = Hit(ray, b.shape); t && *t < nearest) {
            nearest = *t;
            ball = &b;
        }
    }
    const auto ground = HitGround(ray);
    if (ground && *ground < nearest) return kFloorDither;
    if (!ball) return kSkyDither;
    return ball->material == Material::kGloss ? kGlossDither : kChromeDither;
}

void RenderScene(Artwork& art) {
    Camera cam;
    cam.eye = {0, kEyeHeight, kEyeZ};
    cam.focal = kFocal;
    cam.pitch = std::atan((kHorizonRow - cam.centre_y) / kFocal);
    const float step = 1.0f / kSamplesPerAxis;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Colour sum;
            for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
                for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) * step;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) * step;
                    sum = sum + Trace(cam.Through(px, py), 0);
                }
            }
            art.rgb[At(x, y)] = sum * (step * step);
            art.zone[At(x, y)] = kSceneZone;
            art.dither[At(x, y)] =
                DitherFor(cam.Through(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
        }
    }
}

// Stars in the upper sky, fading towards the sunset; the brightest carry a small cross.
void Stars(Artwork& art, Random& rnd, const std::vector<bool>& sky) {
    constexpr int kStarCount = 150;
    constexpr int kStarLowest = 92;
    for (int i = 0; i < kStarCount; ++i) {
        const int x = static_cast<int>(rnd.Unit() * kWidth);
        const int y = kCopperRows + 1 + static_cast<int>(rnd.Unit() * (kStarLowest - kCopperRows));
        const float fade = 1.0f - static_cast<float>(y) / kStarLowest;
        const float bright = rnd.Range(0.35f, 1.0f) * fade;
        if (!sky[At(x, y)]) continue;
        const Colour tint = Mix(Rgb8(255, 255, 255), Rgb8(170, 200, 255), rnd.Unit());
        const auto put = [&](int px, int py, float a) {
            if (px < 0 || px >= kWidth || py <= kCopperRows || py >= kHeight) return;
            if (!sky[At(px, py)]) return;
            art.rgb[At(px, py)] = Mix(art.rgb[At(px, py)], tint, Clamp01(a));
        };
        put(x, y, bright * 1.3f);
        if (bright > 0.6f) {
            for (int d = 1; d <= 2; ++d) {
                const float a = bright * (d == 1 ? 0.7f : 0.3f);
                put(x - d, y, a);
                put(x + d, y, a);
                put(x, y - d, a);
                put(x, y + d, a);
            }
        }
    }
}

void CopperBar(Artwork& art) {
    for (int r = 0; r < kCopperRows; ++r) {
        for (int x = 0; x < kWidth; ++x) {
            const float h = static_cast<float>(x) / kWidth;
            Colour c = Hue(h) * kCopperProfile[static_cast<std::size_t>(r)];
            if (r == 1) c = Mix(c, Colour{1, 1, 1}, 0.15f);
            art.rgb[At(x, r)] = c;
            art.rgb[At(x, kHeight - 1 - r)] = c * 0.85f;
            art.zone[At(x, r)] = kSceneZone;
            art.zone[At(x, kHeight - 1 - r)] = kSceneZone;
        }
    }
}

// Chrome: the face mirrors a sky-over-desert horizon across the letters' height, bent by the
// bevel's slope, with a highlight from the key light.
Colour Chrome(const SurfacePoint& p) {
    static constexpr Stop kEnv[] = {
        {0.00f, Rgb8(30, 50, 140)},   {0.30f, Rgb8(90, 150, 235)},  {0.50f, Rgb8(215, 240, 255)},
        {0.53f, Rgb8(255, 255, 255)}, {0.55f, Rgb8(70, 35, 25)},    {0.70f, Rgb8(170, 80, 45)},
        {0.88f, Rgb8(245, 170, 90)},  {1.00f, Rgb8(255, 230, 170)},
    };
    // The bevel bends the mirrored horizon only a little, so that it runs as one straight line
    // through every letter instead of breaking up where a bar's bevel meets it.
    const float t = p.v + 0.12f * p.normal.y + 0.04f * p.normal.x;
    Colour c = Gradient(kEnv, t);
    const Vec3 light = Normalise({-0.5f, -0.75f, 0.6f});
    const Vec3 half = Normalise(light + Vec3{0, 0, 1});
    const float highlight = std::pow(std::max(0.0f, Dot(p.normal, half)), 24.0f);
    const float rim = 1.0f - Smoothstep(0.0f, 0.7f, p.depth);
    c = c * (1.0f - 0.45f * rim);
    return c +
           Colour{1, 1, 1} * (highlight * 0.6f * (1.0f - Smoothstep(0.0f, 2.5f, p.depth - 1.0f)));
}

// Small type: white at the top through ice blue to a rose baseline.
Colour Silver(const SurfacePoint& p) {
    static constexpr Stop kStops[] = {{0.20f, Rgb8(255, 255, 255)},
                                      {0.48f, Rgb8(180, 225, 255)},
                                      {0.52f, Rgb8(120, 160, 255)},
                                      {0.78f, Rgb8(255, 150, 210)}};
    return Gradient(kStops, p.v);
}

// Lays a line over the picture: black outline, then the letters; an optional drop shadow
// darkens what lies below and to the right.
void Letter(Artwork& art, const LetterLayer& layer, float outline, int shadow_dx, int shadow_dy) {
    if (shadow_dx || shadow_dy) {
        std::vector<Colour> before = art.rgb;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int sx = x - shadow_dx;
                const int sy = y - shadow_dy;
                if (sx < 0 || sy < kCopperRows || sx >= kWidth || sy >= kHeight) continue;
                if (layer.gap[At(sx, sy)] <= outline)
                    art.rgb[At(x, y)] = before[At(x, y)] * kShadowDim;
            }
        }
    }
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        if (layer.Inside(i)) {
            art.rgb[i] = layer.colour[i] * (1.0f / layer.cover[i]);
            art.zone[i] = kSceneZone;
        } else if (layer.gap[i] <= outline) {
            art.rgb[i] = {0, 0, 0};
            art.zone[i] = kOutlineZone;
        }
    }
}

// A four-pointed glint, the light catching a chrome edge.
void Glint(Artwork& art, int cx, int cy, int reach) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = cx + dx;
            const int y = cy + dy;
            if (x < 0 || y <= kCopperRows || x >= kWidth || y >= kHeight) continue;
            const float ax = static_cast<float>(std::abs(dx));
            const float ay = static_cast<float>(std::abs(dy));
            const float r = static_cast<float>(reach);
            float a = 0;
            if (dx == 0 || dy == 0)
                a = 1.0f - (ax + ay) / (r + 1);
            else if (dx == dy || dx == -dy)
                a = 0.7f - 1.6f * ax / r;
            a = std::max(a, 1.0f - (ax * ax + ay * ay) / 3.0f);
            if (a <= 0) continue;
            Colour& c = art.rgb[At(x, y)];
            c = Mix(c, Rgb8(255, 255, 240), Clamp01(a));
            art.zone[At(x, y)] = kSceneZone;
        }
    }
}

LetterStyle LogoStyle() {
    return {&DisplayFont(), kLogoCell, kLogoCellHeight, kLogoSlant, 2.2f, 3.2f};
}
LetterStyle SubtitleStyle() {
    return {&TextFont(), kSubtitleCell, kSubtitleCell, 0, 0, 1.0f};
}
LetterStyle CreditStyle() {
    return {&TextFont(), kCreditCell, kCreditCell, 0, 0, 1.0f};
}

Artwork Render(const Scene& scene) {
    Artwork art;
    RenderScene(art);
    std::vector<bool> sky(kPixelCount, false);
    for (int y = 0; y < kHorizonRow - 2; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Colour& c = art.rgb[At(x, y)];
            sky[At(x, y)] = c.r + c.g + c.b < 1.2f;  // dark sky, not the sun or the spheres
        }
    }
    Random rnd(scene.seed);
    Stars(art, rnd, sky);
    CopperBar(art);
    const LetterLayer logo =
        SetLine(scene.Text("logo"), LogoStyle(), kScreenCentre, kLogoTop, Chrome);
    Letter(art, logo, kLogoOutline, kLogoShadowDx, kLogoShadowDy);
    Glint(art, static_cast<int>(logo.left + 10), static_cast<int>(logo.top + 2), 9);
    Glint(art, static_cast<int>(logo.right - 14), static_cast<int>(logo.bottom - 7), 6);
    Letter(art,
           SetLine(scene.Text("subtitle"), SubtitleStyle(), kScreenCentre, kSubtitleTop, Silver),
           kTextOutline, 0, 0);
    Letter(art, SetLine(scene.Text("credit"), CreditStyle(), kScreenCentre, kCreditTop, Silver),
           kTextOutline, 0, 0);
    return art;
}

}  // namespace

const PictureKind& IntroPicture() {
    static const PictureKind kind{
        "intro",
        {
            {"logo", 1, 1, &DisplayFont(), kLogoCell, 290.0f},
            {"subtitle", 1, 1, &TextFont(), kSubtitleCell, 300.0f},
            {"credit", 1, 1, &TextFont(), kCreditCell, 300.0f},
        },
        {
            {0, 0, Rgb{0, 0, 0}},
            {1, 255, std::nullopt},
        },
        Render,
    };
    return kind;
}

}  // namespace retrace::pcx
