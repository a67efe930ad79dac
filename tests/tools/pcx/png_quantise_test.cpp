/*
 * Checks the way from artwork to an indexed picture: palette PNG files read and written, and
 * full-colour art reduced to 256 entries. The PNG tests work in a folder of their own, writing
 * files with the library or with ImageMagick and reading them back through ReadIndexedPng. The
 * quantiser tests need no files: they fill an Artwork pixel by pixel, hand it to Quantise with a
 * list of zones, and examine the palette and indices that come back. A pixel's zone number is its
 * position in that list, so art and list have to agree.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "art.h"
#include "png_io.h"
#include "quantise.h"
#include "test_images.h"

namespace retrace::pcx {
namespace {

// Gives a test its own folder, named after the process and the test so that parallel runs do not
// meet. TearDown also runs after a failed assertion, so the folder goes either way.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("retrace_pcx_png_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

using PngFiles = TempDir;

TEST_F(PngFiles, IndexedPictureRoundTrips) {
    const IndexedImage image = testing::Mixed();
    WriteIndexedPng(dir_ / "a.png", image);
    EXPECT_TRUE(ReadIndexedPng(dir_ / "a.png") == image);
}

TEST_F(PngFiles, RefusesWhatIsNotA320x200PalettePicture) {
    struct Case {
        const char* name;
        // The text ends in a format prefix such as "PNG24:", and the quoted path is joined
        // straight onto it. The quotes matter because the case names, and so the file names,
        // contain spaces.
        std::string make;  // ImageMagick arguments producing the file
        std::string says;
    };
    // Each file breaks one rule only: the first has the right size but no palette, the second has
    // a palette but the wrong size.
    const Case cases[] = {
        {"true colour", "-size 320x200 gradient:red-blue PNG24:", "not a palette"},
        {"small palette picture", "-size 10x10 xc:red PNG8:", "10x10 pixels, expected 320x200"},
    };
    for (const Case& c : cases) {
        const auto file = dir_ / (std::string(c.name) + ".png");
        const std::string command =
            std::string(RETRACE_CONVERT) + " " + c.make + "'" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        try {
            ReadIndexedPng(file);
            // Reached only when the read did not throw. ADD_FAILURE records the failure and lets
            // the remaining cases run.
            ADD_FAILURE() << c.name << " was read";
        } catch (const PcxError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_NE(what.find(file.string()), std::string::npos) << what;
        }
    }
    EXPECT_THROW(ReadIndexedPng(dir_ / "missing.png"), PcxError);
}

TEST_F(PngFiles, ReadsPalettePicturesOfSmallerDepths) {
    // Two colours: ImageMagick stores them at one bit per pixel.
    const auto file = dir_ / "two.png";
    const std::string command = std::string(RETRACE_CONVERT) +
                                " -size 320x200 pattern:checkerboard -colors 2 PNG8:'" +
                                file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const IndexedImage image = ReadIndexedPng(file);
    std::size_t ones = 0;
    for (std::uint8_t p : image.pixels) {
        // Packed pixels must come out as one index per byte; bytes left packed would hold values
        // above 1.
        ASSERT_LE(p, 1);
        ones += p;
    }
    // A checkerboard is about half and half, some 32,000 of 64,000 pixels, so the wide bounds hold
    // whichever colour gets index 1.
    EXPECT_GT(ones, 20000u);
    EXPECT_LT(ones, 44000u);
}

using art::operator*;

// A picture of three zones: pinned black, a small zone and a large one.
Artwork ThreeZones() {
    Artwork art;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = art::At(x, y);
            const std::uint8_t zone = x < 20 ? 0 : (y < 100 ? 1 : 2);
            art.zone[i] = zone;
            // Zone 0 gets the same gradient as zone 2 rather than black, so a pixel there reaches
            // entry 0 because of its zone and not because its colour is close.
            art.rgb[i] = zone == 1 ? art::Hue(static_cast<float>(x) / kWidth) * 0.8f
                                   : Colour{static_cast<float>(x) / kWidth,
                                            static_cast<float>(y) / kHeight, 0.3f};
        }
    }
    return art;
}

// The position in this array is the zone number stored in art.zone. The third field pins an
// entry's colour; nullopt leaves the colours to the quantiser. Zone 1 has 64 entries and zone 2
// has 191.
const Zone kThreeZones[] = {{0, 0, Rgb{0, 0, 0}}, {1, 64, std::nullopt}, {65, 255, std::nullopt}};

TEST(Quantise, KeepsEveryPixelInItsZonesEntries) {
    const Artwork art = ThreeZones();
    const IndexedImage image = Quantise(art, kThreeZones);
    EXPECT_TRUE(image.palette[0] == (Rgb{0, 0, 0}));
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        const Zone& z = kThreeZones[art.zone[i]];
        ASSERT_GE(image.pixels[i], z.first) << i;
        ASSERT_LE(image.pixels[i], z.last) << i;
    }
}

TEST(Quantise, OrdersEachZoneDarkToLight) {
    const IndexedImage image = Quantise(ThreeZones(), kThreeZones);
    const auto luma = [&](int e) {
        const Rgb& c = image.palette[static_cast<std::size_t>(e)];
        return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    };
    for (const Zone& z : kThreeZones) {
        // Comparison starts at the second entry of a zone, so order is not demanded across a
        // border: entry 64 may be lighter than entry 65. The pinned zone has one entry and nothing
        // to compare.
        for (int e = z.first + 1; e <= z.last; ++e) EXPECT_LE(luma(e - 1), luma(e)) << e;
    }
}

TEST(Quantise, KeepsExactColoursWhenTheyFit) {
    Artwork art;
    const Rgb colours[] = {{10, 20, 30}, {200, 100, 50}, {255, 255, 255}, {0, 128, 0}};
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        // Colours change every 7 pixels and repeat every 28, which is no divisor of the row width,
        // so the pattern shifts from row to row.
        const Rgb& c = colours[(i / 7) % 4];
        art.rgb[i] = art::Rgb8(c.r, c.g, c.b);
    }
    const Zone zones[] = {{1, 255, std::nullopt}};
    const IndexedImage image = Quantise(art, zones);
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        // The colour is looked up through the palette because the quantiser, not the test, decides
        // which entry holds it.
        ASSERT_TRUE(image.palette[image.pixels[i]] == colours[(i / 7) % 4]) << i;
    }
}

TEST(Quantise, DithersOnlyWhereAsked) {
    // Black and white halves with a strip of grey between; two entries to draw with, which
    // come out near black and white.
    Artwork art;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float v = x < 150 ? 0.0f : (x >= 170 ? 1.0f : 0.45f);
            art.rgb[art::At(x, y)] = {v, v, v};
            art.dither[art::At(x, y)] = y < 100 ? 1.0f : 0.0f;
        }
    }
    const Zone zones[] = {{0, 1, std::nullopt}};
    const IndexedImage image = Quantise(art, zones);
    // The counts below add up indices and take 1 to mean light, so the test stops here if the
    // entries came out otherwise.
    ASSERT_LT(image.palette[0].r, 40);
    ASSERT_EQ(image.palette[1].r, 255);
    std::size_t light_dithered = 0;
    std::size_t light_plain = 0;
    for (int y = 0; y < kHeight; ++y) {
        // The strip spans columns 150 to 169; two are skipped at both edges to keep clear of the
        // neighbouring halves. That leaves 16 columns by 100 rows, 1,600 pixels, for each count.
        for (int x = 152; x < 168; ++x) (y < 100 ? light_dithered : light_plain) += image.At(x, y);
    }
    // The dithered strip mixes the two entries in about the grey's proportion (some 40 % of
    // 1,600 pixels light); the plain strip takes one entry throughout.
    EXPECT_GT(light_dithered, 500u);
    EXPECT_LT(light_dithered, 830u);
    EXPECT_TRUE(light_plain == 0 || light_plain == 1600) << light_plain;
}

TEST(Quantise, RefusesBadZones) {
    const Artwork art = ThreeZones();
    // Entry 64 belongs to two zones here. The next list lacks zone 2, which the lower part of the
    // art uses, and the last pins a single colour to a range of four entries.
    const Zone overlapping[] = {{0, 0, Rgb{}}, {1, 64, std::nullopt}, {64, 255, std::nullopt}};
    EXPECT_THROW(Quantise(art, overlapping), PcxError);
    const Zone missing[] = {{0, 0, Rgb{}}, {1, 64, std::nullopt}};
    EXPECT_THROW(Quantise(art, missing), PcxError);
    const Zone pinned_range[] = {{0, 3, Rgb{}}, {4, 64, std::nullopt}, {65, 255, std::nullopt}};
    EXPECT_THROW(Quantise(art, pinned_range), PcxError);
}

}  // namespace
}  // namespace retrace::pcx
