// The goodbye screen: the message in gold chrome over a night in space, with a ringed planet,
// a moon, a nebula and the comet the group is named after.
//
// After its fade to white the closing screen brings back entries 1-64 only, as greys from 30
// to 62, and keeps entry 0 black. So everything of the message - letter faces, their glints
// and their drop shadows - lives in entries 1-64, ordered dark to light, and its outlines in
// entry 0: the grey stage shows the words in grey, ringed in black, on white. The scene keeps
// to entries 65-255 and vanishes into the white.
#include <array>

#include "lettering.h"
#include "pictures.h"

namespace retrace::pcx {
namespace {

using namespace art;

constexpr std::uint8_t kOutlineZone = 0;
constexpr std::uint8_t kMessageZone = 1;
constexpr std::uint8_t kSceneZone = 2;

constexpr float kScreenCentre = kWidth / 2.0f;
constexpr float kHeadlineTop = 12.0f;
constexpr float kHeadlineGap = 40.0f;  // rows from one headline line's top to the next
constexpr float kMessageTop = 96.0f;
constexpr float kFooterTop = 188.0f;

constexpr float kHeadlineCell = 3.3f;
constexpr float kHeadlineCellHeight = 3.7f;
constexpr float kHeadlineSlant = 0.18f;
constexpr float kMessageCell = 2.0f;
constexpr float kFooterCell = 1.0f;
constexpr float kHeadlineOutline = 1.5f;
constexpr float kTextOutline = 1.0f;
constexpr int kHeadlineShadow = 3;
constexpr int kTextShadow = 2;
constexpr int kFooterShadow = 1;
constexpr float kShadowDim = 0.3f;

constexpr int kSamplesPerAxis = 3;

// The planet, low on the right, and the tilt of its rings, in screen pixels.
constexpr float kPlanetX = 280.0f;
constexpr float kPlanetY = 162.0f;
constexpr float kPlanetRadius = 62.0f;
constexpr float kRingInner = 1.35f;  // ring radii as multiples of the planet's
constexpr float kRingOuter = 2.2f;
constexpr float kRingTilt = 0.3f;    // the ring plane's lean towards the viewer, as a sine
constexpr float kRingTurn = -0.32f;  // radians the ring is turned in the screen plane
constexpr float kStormX = -0.42f;    // on the planet's lit face, in units of its radius
constexpr float kStormLat = -0.25f;
constexpr float kMoonX = 36.0f;
constexpr float kMoonY = 138.0f;
constexpr float kMoonRadius = 19.0f;
constexpr float kCometX = 120.0f;  // the comet's head
constexpr float kCometY = 150.0f;
constexpr float kCometTailX = -0.86f;  // the tail streams away from the sun, up to the left
constexpr float kCometTailY = -0.5f;
constexpr float kCometTailLength = 120.0f;

constexpr float kGalaxyX = 26.0f;
constexpr float kGalaxyY = 178.0f;
constexpr float kGalaxyRadius = 14.0f;
constexpr float kGalaxySquash = 0.45f;
constexpr float kGalaxyTurn = 0.5f;
constexpr std::uint32_t kGalaxySeed = 17;
constexpr float kFaintGlow = 0.22f;
constexpr float kNebulaGlow = 1.7f;
constexpr float kNebulaWidth = 140.0f;  // rows across the band to where it fades by 1/e
constexpr std::uint32_t kNebulaSeed = 5;
constexpr float kStarCloudWidth = 60.0f;
constexpr float kStarCloudDensity =
    0.12f;                           // chance of a faint star per pixel in a knot of the band
constexpr float kStarDust = 0.005f;  // the same far from the band
constexpr int kStarClearance = 2;    // pixels between a star and a body's edge
constexpr std::uint32_t kStarCloudSeed = 23;
constexpr std::uint32_t kPlanetSeed = 9;
constexpr std::uint32_t kMoonSeed = 13;

const Vec3 kSun = Normalise({-0.75f, -0.45f, 0.5f});  // light from the upper left, y downwards

// A far spiral galaxy seen at a slant: a warm core and two arms of bluish stars.
Colour Galaxy(float x, float y) {
    const float dx = x - kGalaxyX;
    const float dy = y - kGalaxyY;
    const float c = std::cos(kGalaxyTurn);
    const float s = std::sin(kGalaxyTurn);
    const float gx = (dx * c + dy * s) / kGalaxyRadius;
    const float gy = (-dx * s + dy * c) / (kGalaxyRadius * kGalaxySquash);
    const float r = std::sqrt(gx * gx + gy * gy);
    if (r > 1.6f) return {};
    const float angle = std::atan2(gy, gx);
    const float arms = 0.5f + 0.5f * std::cos(2.0f * angle - 7.0f * r);
    const float fall = std::exp(-r * 2.6f);
    const float grain = 0.6f + 0.8f * ValueNoise(x * 0.9f, y * 0.9f, kGalaxySeed);
    Colour out = Rgb8(130, 160, 255) * (arms * fall * grain * 0.9f);
    return out + Rgb8(255, 220, 170) * (std::exp(-r * r * 40.0f) * 1.2f);
}

Colour Space(float x, float y) {
    static constexpr Stop kDeep[] = {{0.0f, Rgb8(6, 5, 26)}, {1.0f, Rgb8(18, 8, 40)}};
    Colour c = Gradient(kDeep, y / kHeight);
    // The nebula: a warped cloud along a band from the lower left to the upper right, teal and
    // magenta, with bright filaments.
    const float u = x * 0.011f;
    const float v = y * 0.016f;
    const float warp = Fbm(u * 0.7f + 3.1f, v * 0.7f, 3, kNebulaSeed + 1);
    const float n = Fbm(u + warp * 1.6f, v + warp * 1.1f, 6, kNebulaSeed);
    const float across = (y - (160.0f - x * 0.42f)) / kNebulaWidth;
    const float band = std::exp(-across * across);
    // Beyond the band a faint glow still fills the sky.
    const float density = Smoothstep(0.3f, 0.75f, n) * band + kFaintGlow * n;
    const float hue = Fbm(u * 0.8f + 11.0f, v * 0.8f, 3, kNebulaSeed + 2);
    const Colour cloud = Mix(Rgb8(30, 120, 170), Rgb8(190, 50, 160), Smoothstep(0.35f, 0.65f, hue));
    c = c + cloud * (density * kNebulaGlow);
    const float filament = Smoothstep(0.62f, 0.8f, Fbm(u * 2.5f, v * 2.5f, 4, kNebulaSeed + 3));
    c = c + Rgb8(255, 190, 230) * (filament * density * 0.45f);
    // Dark lanes of dust across the glow.
    const float dust = Smoothstep(0.52f, 0.72f, Fbm(u * 3.4f + 5.0f, v * 3.4f, 3, kNebulaSeed + 4));
    c = c * (1.0f - 0.65f * dust * band);
    return c + Galaxy(x, y);
}

// A gas giant banded in ochre and cream, lit from the upper left, with a thin blue haze on its
// lit rim.
Colour PlanetSurface(const Vec3& n) {
    static constexpr Stop kBands[] = {
        {0.0f, Rgb8(120, 60, 40)},   {0.2f, Rgb8(210, 150, 90)},   {0.35f, Rgb8(240, 215, 170)},
        {0.5f, Rgb8(170, 90, 60)},   {0.65f, Rgb8(230, 190, 130)}, {0.8f, Rgb8(150, 80, 55)},
        {1.0f, Rgb8(220, 170, 120)},
    };
    const float lat = n.y * 0.9f - n.x * 0.25f;  // bands follow the ring plane's turn
    const float swirl = Fbm(n.x * 4.0f, lat * 18.0f, 6, kPlanetSeed);
    const float t = lat * 2.6f + 0.22f * swirl;
    Colour c = Gradient(kBands, t - std::floor(t));
    // A storm, an oval eddy in the southern bands.
    const float sx = (n.x - kStormX) / 0.16f;
    const float sy = (lat - kStormLat) / 0.07f;
    const float storm = std::exp(-(sx * sx + sy * sy));
    c = Mix(c, Mix(Rgb8(200, 90, 60), Rgb8(250, 200, 160), swirl), Smoothstep(0.3f, 0.6f, storm));
    const float light = std::max(0.0f, Dot(n, kSun));
    c = c * (0.06f + 0.94f * light);
    const float rim = std::pow(1.0f - n.z, 3.0f);
    return c + Rgb8(90, 150, 255) * (rim * (0.25f + 0.75f * light) * 0.8f);
}

struct PlanetHit {
    bool hit = false;
    Colour colour;
};

// A screen point in the planet's frame: on the ball in units of its radius, and in the ring
// plane (turned, then the tilt's squash undone).
struct PlanetFrame {
    float px, py;  // from the ball's centre
    float rx, ry;  // in the ring plane
    float rr;      // distance from the centre in the ring plane
    bool OnBall() const { return px * px + py * py < 1.0f; }
    bool OnRing() const { return rr > kRingInner && rr < kRingOuter; }
};

PlanetFrame PlanetAt(float x, float y) {
    PlanetFrame f{};
    f.px = (x - kPlanetX) / kPlanetRadius;
    f.py = (y - kPlanetY) / kPlanetRadius;
    const float cr = std::cos(kRingTurn);
    const float sr = std::sin(kRingTurn);
    f.rx = f.px * cr + f.py * sr;
    f.ry = (-f.px * sr + f.py * cr) / kRingTilt;
    f.rr = std::sqrt(f.rx * f.rx + f.ry * f.ry);
    return f;
}

bool OnMoon(float x, float y) {
    const float dx = (x - kMoonX) / kMoonRadius;
    const float dy = (y - kMoonY) / kMoonRadius;
    return dx * dx + dy * dy < 1.0f;
}

// Whether a point lies on the planet, its rings or the moon.
bool OnBody(float x, float y) {
    const PlanetFrame f = PlanetAt(x, y);
    return f.OnBall() || f.OnRing() || OnMoon(x, y);
}

// Whether any pixel centre within `reach` pixels of pixel (x, y) lies on a body: no star is drawn
// there, so none sits on a limb or a ring's edge.
bool NearBody(int x, int y, int reach) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (OnBody(static_cast<float>(x + dx) + 0.5f, static_cast<float>(y + dy) + 0.5f))
                return true;
        }
    }
    return false;
}

// The planet and its rings seen straight on: the far half of the rings behind the ball, the
// near half in front of it.
PlanetHit Planet(float x, float y) {
    const PlanetFrame f = PlanetAt(x, y);
    const auto& [px, py, rx, ry, rr] = f;
    const bool near_half = ry > 0;
    PlanetHit ring;
    if (f.OnRing()) {
        const float k = (rr - kRingInner) / (kRingOuter - kRingInner);
        const float grain = Fbm(rr * 40.0f, 0.5f, 3, kPlanetSeed + 5);
        const float gapless = Smoothstep(0.6f, 0.64f, k) * Smoothstep(0.7f, 0.66f, k);
        const float alpha = (0.45f + 0.5f * grain) * (1.0f - gapless * 0.9f);
        ring.hit = true;
        ring.colour = Mix(Rgb8(170, 140, 115), Rgb8(250, 235, 200), grain) * (alpha * 1.15f);
        // The ball's shadow falls on the rings behind it to the lower right.
        if (!near_half && rx > 0 && std::fabs(ry * kRingTilt) < 1.0f)
            ring.colour = ring.colour * 0.3f;
    }
    const float d2 = px * px + py * py;
    if (d2 < 1.0f) {
        const Vec3 n{px, py, std::sqrt(1.0f - d2)};
        Colour c = PlanetSurface(n);
        if (ring.hit && near_half) c = Mix(c, ring.colour, 0.85f);
        return {true, c};
    }
    return ring;
}

PlanetHit Moon(float x, float y) {
    const float px = (x - kMoonX) / kMoonRadius;
    const float py = (y - kMoonY) / kMoonRadius;
    const float d2 = px * px + py * py;
    if (d2 >= 1.0f) return {};
    const Vec3 n{px, py, std::sqrt(1.0f - d2)};
    const float craters = Fbm(n.x * 4.0f + 2.0f, n.y * 4.0f, 5, kMoonSeed);
    Colour c = Mix(Rgb8(110, 110, 130), Rgb8(210, 210, 220), Smoothstep(0.3f, 0.7f, craters));
    const float light = std::max(0.0f, Dot(n, kSun));
    return {true, c * (0.04f + 0.96f * light)};
}

Colour Comet(float x, float y) {
    const float dx = x - kCometX;
    const float dy = y - kCometY;
    const float along = dx * kCometTailX + dy * kCometTailY;
    const float across = -dx * kCometTailY + dy * kCometTailX;
    Colour c;
    const float head = std::exp(-(dx * dx + dy * dy) / 10.0f);
    c = c + Rgb8(255, 255, 255) * (head * 1.4f);
    c = c + Rgb8(140, 220, 255) * (std::exp(-std::sqrt(dx * dx + dy * dy) / 6.0f) * 0.6f);
    if (along > 0 && along < kCometTailLength) {
        const float width = 1.5f + along * 0.12f;
        const float fall = 1.0f - along / kCometTailLength;
        const float streak = 0.75f + 0.25f * ValueNoise(along * 0.08f, across * 0.7f, 3);
        const float a = std::exp(-(across * across) / (width * width)) * fall * fall * streak;
        c = c + Rgb8(120, 200, 255) * (a * 0.9f);
        // The dust tail curves aside from the gas tail, warmer and fainter.
        const float bend = across - along * along * 0.0025f;
        const float b = std::exp(-(bend * bend) / (width * width * 2.0f)) * fall * 0.35f;
        c = c + Rgb8(255, 200, 150) * b;
    }
    return c;
}

void RenderScene(Artwork& art) {
    const float step = 1.0f / kSamplesPerAxis;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Colour sum;
            int on_body = 0;
            for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
                for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) * step;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) * step;
                    Colour c = Space(px, py) + Comet(px, py);
                    if (const PlanetHit m = Moon(px, py); m.hit) c = m.colour;
                    if (const PlanetHit p = Planet(px, py); p.hit) c = p.colour;
                    sum = sum + c;
                    on_body += OnBody(px, py) ? 1 : 0;
                }
            }
            art.rgb[At(x, y)] = sum * (step * step);
            art.zone[At(x, y)] = kSceneZone;
            // An edge pixel, part sky and part body, takes no error from either side and passes
            // none on, so the limbs stay clean lines.
            const bool edge = on_body > 0 && on_body < kSamplesPerAxis * kSamplesPerAxis;
            art.dither[At(x, y)] = edge ? 0.0f : 1.0f;
        }
    }
}

// The star cloud along the nebula's band: faint stars that gather in knots and thin out into
// dark lanes, the way the Milky Way looks through binoculars, with a sprinkle of dust away from
// the band.
void StarCloud(Artwork& art) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            if (NearBody(x, y, kStarClearance)) continue;
            const float across = (fy - (160.0f - fx * 0.42f)) / kStarCloudWidth;
            const float knots =
                Smoothstep(0.25f, 0.65f, Fbm(fx / 28.0f, fy / 28.0f, 4, kStarCloudSeed));
            const float chance = kStarCloudDensity * std::exp(-across * across) * knots + kStarDust;
            if (HashUnit(x, y, kStarCloudSeed) >= chance) continue;
            const float bright = 0.1f + 0.18f * HashUnit(x, y, kStarCloudSeed + 1);
            Colour& c = art.rgb[At(x, y)];
            c = Mix(c, Rgb8(230, 225, 255), bright);
            art.dither[At(x, y)] = 0.0f;
        }
    }
}

// A star's colour by its temperature: hot blue-white, sun-like yellow, cool orange.
Colour StarTint(float t) {
    static constexpr Stop kTints[] = {{0.0f, Rgb8(170, 195, 255)},
                                      {0.55f, Rgb8(255, 250, 240)},
                                      {0.8f, Rgb8(255, 225, 170)},
                                      {1.0f, Rgb8(255, 170, 120)}};
    return Gradient(kTints, t);
}

// Three depths of stars: many faint single pixels far away, fewer bright ones with a soft
// edge, and a handful of near, big stars with a core, a halo and four spikes; two open clusters
// gather stars of all three.
void Stars(Artwork& art, Random& rnd) {
    constexpr int kFarStars = 1600;
    constexpr int kFarStarsPerShown = 5;
    constexpr int kMidStarsPerShown = 2;
    constexpr int kMidStars = 400;
    constexpr int kNearStars = 14;
    constexpr int kClusterStars = 45;
    struct Cluster {
        float x, y, radius;
    };
    constexpr Cluster kClusters[] = {{248.0f, 22.0f, 13.0f}, {96.0f, 150.0f, 9.0f}};
    const auto put = [&](int px, int py, const Colour& tint, float a) {
        if (px < 0 || px >= kWidth || py < 0 || py >= kHeight || a <= 0) return;
        if (NearBody(px, py, kStarClearance)) return;
        Colour& c = art.rgb[At(px, py)];
        c = Mix(c, tint, Clamp01(a));
        art.dither[At(px, py)] = 0.0f;
    };
    bool shown = true;
    const auto star = [&](float fx, float fy, int depth) {
        const int x = static_cast<int>(fx);
        const int y = static_cast<int>(fy);
        const Colour tint = StarTint(rnd.Unit());
        if (depth == 0) {
            // A faint star falls between pixel centres: its light is shared among the four
            // nearest, as a lens would spread it.
            const float bright = rnd.Range(0.25f, 0.6f);
            if (!shown) return;
            const float gx = fx - 0.5f;
            const float gy = fy - 0.5f;
            const int x0 = static_cast<int>(std::floor(gx));
            const int y0 = static_cast<int>(std::floor(gy));
            const float ax = gx - static_cast<float>(x0);
            const float ay = gy - static_cast<float>(y0);
            put(x0, y0, tint, bright * (1 - ax) * (1 - ay));
            put(x0 + 1, y0, tint, bright * ax * (1 - ay));
            put(x0, y0 + 1, tint, bright * (1 - ax) * ay);
            put(x0 + 1, y0 + 1, tint, bright * ax * ay);
        } else if (depth == 1) {
            const float bright = rnd.Range(0.6f, 1.0f);
            if (!shown) return;
            put(x, y, tint, bright);
            for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
                put(x + dx, y + dy, tint, bright * 0.3f);
        } else {
            const int reach = static_cast<int>(rnd.Range(3.0f, 7.0f));
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const float r = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                    float a = std::exp(-r * r / 1.6f);
                    if (dx == 0 || dy == 0) a = std::max(a, 0.8f * (1.0f - r / (reach + 1.0f)));
                    put(x + dx, y + dy, Mix(tint, Rgb8(255, 255, 255), std::exp(-r)), a);
                }
            }
        }
    };
    // Each draw in its own statement: the order of a call's arguments is the compiler's choice,
    // and the picture must not depend on it. (The row is drawn before the column, as the picture
    // was first made.)
    const auto random_star = [&](int depth) {
        const float y = rnd.Unit() * kHeight;
        const float x = rnd.Unit() * kWidth;
        star(x, y, depth);
    };
    // One far star in kFarStarsPerShown and one middle one in kMidStarsPerShown is drawn; the
    // others still take their draws, so the near stars and the clusters stay where the picture
    // has always had them.
    for (int i = 0; i < kFarStars; ++i) {
        shown = i % kFarStarsPerShown == 0;
        random_star(0);
    }
    for (int i = 0; i < kMidStars; ++i) {
        shown = i % kMidStarsPerShown == 0;
        random_star(1);
    }
    shown = true;
    for (const Cluster& cl : kClusters) {
        for (int i = 0; i < kClusterStars; ++i) {
            const float angle = rnd.Unit() * 6.2831853f;
            const float root = std::sqrt(rnd.Unit());
            const float r = cl.radius * root * rnd.Unit();
            star(cl.x + r * std::cos(angle), cl.y + r * std::sin(angle), i < 3 ? 1 : 0);
        }
    }
    for (int i = 0; i < kNearStars; ++i) random_star(2);
}

// Gold chrome: the face mirrors a bronze-and-cream horizon across the letters' height.
Colour Gold(const SurfacePoint& p) {
    static constexpr Stop kEnv[] = {
        {0.00f, Rgb8(110, 50, 15)},   {0.25f, Rgb8(220, 150, 50)}, {0.48f, Rgb8(255, 240, 180)},
        {0.52f, Rgb8(255, 255, 240)}, {0.55f, Rgb8(90, 40, 10)},   {0.75f, Rgb8(200, 120, 30)},
        {1.00f, Rgb8(255, 210, 110)},
    };
    const float t = p.v + 0.55f * p.normal.y + 0.1f * p.normal.x;
    Colour c = Gradient(kEnv, t);
    const Vec3 light = Normalise({-0.5f, -0.75f, 0.6f});
    const Vec3 half = Normalise(light + Vec3{0, 0, 1});
    const float highlight = std::pow(std::max(0.0f, Dot(p.normal, half)), 24.0f);
    const float rim = 1.0f - Smoothstep(0.0f, 0.7f, p.depth);
    c = c * (1.0f - 0.45f * rim);
    return c + Colour{1, 1, 0.9f} *
                   (highlight * 0.5f * (1.0f - Smoothstep(0.0f, 2.5f, p.depth - 1.0f)));
}

Colour Frost(const SurfacePoint& p) {
    static constexpr Stop kStops[] = {
        {0.20f, Rgb8(255, 255, 255)}, {0.50f, Rgb8(170, 220, 255)}, {0.78f, Rgb8(110, 150, 240)}};
    return Gradient(kStops, p.v);
}

// Lays a line over the picture: a drop shadow of the outlined shape, then the outline, then
// the faces.
void Letter(Artwork& art, const LetterLayer& layer, float outline, int shadow) {
    const std::vector<Colour> before = art.rgb;
    const std::vector<std::uint8_t> zone_before = art.zone;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int sx = x - shadow;
            const int sy = y - shadow;
            if (shadow == 0 || sx < 0 || sy < 0) continue;
            if (layer.gap[At(sx, sy)] > outline) continue;
            const std::size_t i = At(x, y);
            if (zone_before[i] != kSceneZone) continue;
            art.rgb[i] = before[i] * kShadowDim;
            art.zone[i] = kMessageZone;
            art.dither[i] = 0.0f;
        }
    }
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        if (layer.Inside(i)) {
            art.rgb[i] = layer.colour[i] * (1.0f / layer.cover[i]);
            art.zone[i] = kMessageZone;
            art.dither[i] = 0.0f;
        } else if (layer.gap[i] <= outline) {
            art.rgb[i] = {0, 0, 0};
            art.zone[i] = kOutlineZone;
            art.dither[i] = 0.0f;
        }
    }
}

LetterStyle HeadlineStyle() {
    return {&DisplayFont(), kHeadlineCell, kHeadlineCellHeight, kHeadlineSlant, 1.8f, 2.6f};
}
LetterStyle MessageStyle() {
    return {&TextFont(), kMessageCell, kMessageCell, 0, 0, 1.0f};
}
LetterStyle FooterStyle() {
    return {&TextFont(), kFooterCell, kFooterCell, 0, 0, 1.0f};
}

Artwork Render(const Scene& scene) {
    Artwork art;
    RenderScene(art);
    Random rnd(scene.seed);
    StarCloud(art);
    Stars(art, rnd);
    float top = kHeadlineTop;
    for (const std::string& line : scene.Texts("headline")) {
        Letter(art, SetLine(line, HeadlineStyle(), kScreenCentre, top, Gold), kHeadlineOutline,
               kHeadlineShadow);
        top += kHeadlineGap;
    }
    Letter(art, SetLine(scene.Text("message"), MessageStyle(), kScreenCentre, kMessageTop, Frost),
           kTextOutline, kTextShadow);
    Letter(art, SetLine(scene.Text("footer"), FooterStyle(), kScreenCentre, kFooterTop, Frost),
           kTextOutline, kFooterShadow);
    return art;
}

}  // namespace

const PictureKind& ExitPicture() {
    static const PictureKind kind{
        "exit",
        {
            {"headline", 1, 2, &DisplayFont(), kHeadlineCell, 300.0f},
            {"message", 1, 1, &TextFont(), kMessageCell, 300.0f},
            {"footer", 1, 1, &TextFont(), kFooterCell, 300.0f},
        },
        {
            {0, 0, Rgb{0, 0, 0}},
            {1, 64, std::nullopt},
            {65, 255, std::nullopt},
        },
        Render,
    };
    return kind;
}

}  // namespace retrace::pcx
