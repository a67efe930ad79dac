// The two pictures as the build made them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pcx.h"
#include "pictures.h"
#include "preview.h"
#include "reference_decoder.h"

namespace retrace::pcx {
namespace {

struct Stored {
    const char* scene;
    std::size_t size;
};

// The size is the whole file in bytes, header and palette included, so a change to the stored
// picture's length has to be matched here.
constexpr Stored kIntro{"intro", 36922};
constexpr Stored kExit{"exit", 58817};

// A file that cannot be opened gives an empty vector rather than an error; the size assertion in
// the first test is what turns that into a clear failure.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path AssetPath(const Stored& s) {
    return std::filesystem::path(RETRACE_BINARY_DIR) / "assets" / (std::string(s.scene) + ".pcx");
}

IndexedImage Load(const Stored& s) {
    return Decode(ReadAll(AssetPath(s)));
}

double Luma(const Rgb& c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

TEST(Pictures, AreStoredAtTheirExactSizesWithEntryZeroBlack) {
    for (const Stored& s : {kIntro, kExit}) {
        SCOPED_TRACE(s.scene);
        const std::vector<std::uint8_t> file = ReadAll(AssetPath(s));
        ASSERT_EQ(file.size(), s.size);
        // Inside this namespace `testing` means retrace::pcx::testing, so this is the reference
        // decoder, while Load goes through the library's own Decode. GoogleTest's namespace has to
        // be written `::testing` here.
        const auto decoded = testing::Decode(file);
        ASSERT_TRUE(decoded.has_value());
        // Equality means the palette ends exactly at the end of the file, with no bytes trailing
        // after it.
        EXPECT_EQ(decoded->bytes_used, s.size);
        EXPECT_EQ(decoded->marker, 0x0C);
        EXPECT_EQ(testing::CodeFault(file), "");
        EXPECT_EQ(decoded->palette[0], 0);
        EXPECT_EQ(decoded->palette[1], 0);
        EXPECT_EQ(decoded->palette[2], 0);
    }
}

TEST(Pictures, CarryTheirSizeInDetailNotPadding) {
    // The shortest encoding of each picture comes close to its stored size: the rest is bare
    // pixels stored as runs of one. The intro's detail fills all but 3 %; the exit picture's
    // calm night sky, a few hundred stars over smooth nebulae, leaves 12 % to such runs.
    struct Detail {
        Stored stored;
        double share;
    };
    for (const auto& [s, share] : {Detail{kIntro, 0.97}, Detail{kExit, 0.87}}) {
        const SizeRange range = EncodedSizeRange(Load(s));
        EXPECT_LE(range.minimal, s.size) << s.scene;
        EXPECT_GE(static_cast<double>(range.minimal), share * static_cast<double>(s.size))
            << s.scene;
    }
}

TEST(Pictures, RenderTheSameFromTheirScenesEveryTime) {
    for (const Stored& s : {kIntro, kExit}) {
        // The scene is rendered afresh and compared with what the build stored, so a renderer
        // whose output varies from run to run fails here.
        const Scene scene =
            ReadScene(std::string(RETRACE_SOURCE_DIR) + "/content/pictures/" + s.scene + ".pic",
                      PictureSlots);
        EXPECT_TRUE(RenderPicture(scene) == Load(s)) << s.scene;
    }
}

TEST(IntroPicture, TopRowIsAFullTurnOfTheColourWheelForTheMelt) {
    // The melt ends with every row from 1 down repeating row 1.
    const IndexedImage image = Load(kIntro);
    std::vector<Rgb> distinct;
    std::size_t red = 0;
    std::size_t green = 0;
    std::size_t blue = 0;
    for (int x = 0; x < kWidth; ++x) {
        const Rgb& c = image.palette[image.At(x, 1)];
        if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
        // The comparison adds 0 or 1. The sums are done in int, so adding 60 to a bright component
        // cannot wrap, and a colour counts for one hue at most: (200, 100, 50) is red because 200
        // exceeds both 160 and 110.
        red += c.r > c.g + 60 && c.r > c.b + 60;
        green += c.g > c.r + 60 && c.g > c.b + 60;
        blue += c.b > c.r + 60 && c.b > c.g + 60;
    }
    EXPECT_GE(distinct.size(), 16u);
    EXPECT_GE(red, 20u);
    EXPECT_GE(green, 20u);
    EXPECT_GE(blue, 20u);
}

TEST(IntroPicture, BuildsUpThroughTheBlueRampInItsOwnShading) {
    // While decoding, entry i shows as blue of brightness i: entries ordered dark to light
    // keep the picture's light and shade.
    const IndexedImage image = Load(kIntro);
    // Starting at 2 leaves entry 0 out of the ordering, so the first pair compared is 1 and 2.
    // Equal brightness is allowed, which lets neighbouring entries repeat a colour.
    for (int e = 2; e < 256; ++e) {
        EXPECT_LE(Luma(image.palette[static_cast<std::size_t>(e - 1)]),
                  Luma(image.palette[static_cast<std::size_t>(e)]))
            << e;
    }
}

TEST(ExitPicture, GreyStageShowsTheMessageAlone) {
    const IndexedImage image = Load(kExit);
    std::size_t message = 0;
    std::size_t outline = 0;
    std::size_t headline_rows = 0;
    std::size_t planet_corner = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t p = image.At(x, y);
            // The test relies on the split of the palette: entries 1 to 64 draw the message, entry
            // 0 its outline, and entries from 65 up the scene behind. Moving the message to other
            // entries means changing these bounds and the grey checks below.
            const bool in_message = p >= 1 && p <= 64;
            message += in_message;
            outline += p == 0;
            if (y >= 12 && y < 88) headline_rows += in_message;
            // The corner is 50 rows by 70 columns, and not one of its 3,500 pixels may use a
            // message or outline entry.
            if (y >= 130 && y < 180 && x >= 250) planet_corner += in_message || p == 0;
        }
    }
    // The message must cover more than 5,120 and fewer than 25,600 pixels, and the outline more
    // than 1,280. Over half of the message has to lie in the 76 rows of the headline band.
    EXPECT_GT(message, 64000u * 8 / 100);
    EXPECT_LT(message, 64000u * 40 / 100);
    EXPECT_GT(outline, 64000u * 2 / 100);
    EXPECT_GT(headline_rows, message / 2);
    EXPECT_EQ(planet_corner, 0u) << "the scene, not the message, fills the planet's corner";

    // Through the grey stage the message shades from grey 30 to 62 and the rest is white.
    const Palette grey = GreyStagePalette(image.palette);
    EXPECT_TRUE(grey[0] == (Rgb{0, 0, 0}));
    // A 6-bit level v widens to 8 bits as v * 4 + v / 16, so 30 becomes 120 + 1 = 121, 62 becomes
    // 248 + 3 = 251 and 63 becomes 255.
    EXPECT_TRUE(grey[1] == (Rgb{121, 121, 121}));   // 30 on the DAC's scale
    EXPECT_TRUE(grey[64] == (Rgb{251, 251, 251}));  // 62
    EXPECT_TRUE(grey[65] == (Rgb{255, 255, 255}));
    std::size_t darker_greys = 0;
    // Entries 1 to 32 are the darker half of the message's range; without this check a message
    // drawn in its lightest entries alone would pass and look flat in grey.
    for (std::uint8_t p : image.pixels) darker_greys += p >= 1 && p <= 32;
    EXPECT_GT(darker_greys, message / 5) << "the message keeps shading in grey";
}

// A pixel that stands out of all eight neighbours by more than 16 levels of brightness reads as
// a star or as noise: the exit picture keeps them to a calm sky's share (it had twice as many
// before its star field was thinned and its nebula's grain smoothed).
TEST(ExitPicture, KeepsItsSkyCalm) {
    const IndexedImage image = Load(kExit);
    const auto luma = [&](int x, int y) { return Luma(image.palette[image.At(x, y)]); };
    std::size_t isolated = 0;
    for (int y = 1; y + 1 < kHeight; ++y) {
        for (int x = 1; x + 1 < kWidth; ++x) {
            bool stands_out = true;
            for (int dy = -1; dy <= 1 && stands_out; ++dy) {
                for (int dx = -1; dx <= 1 && stands_out; ++dx) {
                    if (dx != 0 || dy != 0) stands_out = luma(x, y) - luma(x + dx, y + dy) > 16;
                }
            }
            isolated += stands_out;
        }
    }
    EXPECT_LT(isolated, 318u * 198u * 15 / 1000) << "no more than 1.5 % of the pixels";
}

TEST(PicturePreviews, InDocsShowTheCurrentPictures) {
    const std::filesystem::path docs = std::filesystem::path(RETRACE_SOURCE_DIR) / "docs";
    struct Preview {
        const char* file;
        Stored picture;
        bool grey;
    };
    const Preview previews[] = {{"pictures-intro.png", kIntro, false},
                                {"pictures-exit.png", kExit, false},
                                {"pictures-exit-grey.png", kExit, true}};
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const auto ppm = std::filesystem::temp_directory_path() /
                     ("retrace_preview_" + std::to_string(::getpid()) + ".ppm");
    for (const Preview& p : previews) {
        SCOPED_TRACE(p.file);
        // The PNG is unpacked to a binary PPM so that pixels are compared, not compressed bytes,
        // which may differ for the same picture. The quotes keep paths with spaces whole.
        const std::string command = std::string(RETRACE_CONVERT) + " '" + (docs / p.file).string() +
                                    "' ppm:'" + ppm.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "regenerate with ninja retrace_pictures_docs";
        const std::vector<std::uint8_t> file = ReadAll(ppm);
        const IndexedImage image = Load(p.picture);
        const std::vector<std::uint8_t> want =
            ToRgb(image, p.grey ? GreyStagePalette(image.palette) : image.palette, 2);
        const std::string header = "P6\n640 400\n255\n";
        // This has to be an assertion and come first: std::equal below reads want.size() bytes
        // from the file and would run past the end of a shorter one. The header is 15 bytes and
        // 640 x 400 pixels of three bytes make 768,000, so 768,015 are expected.
        ASSERT_EQ(file.size(), header.size() + want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(),
                               file.begin() + static_cast<std::ptrdiff_t>(header.size())))
            << "stale preview: regenerate with ninja retrace_pictures_docs";
    }
    std::filesystem::remove(ppm);
}

}  // namespace
}  // namespace retrace::pcx
