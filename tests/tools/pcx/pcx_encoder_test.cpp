/*
 * Checks a PCX encoder and decoder for 320x200 pictures of 256 colours. Test pictures are encoded,
 * either as short as possible or to an exact requested size, and the bytes are then read by a
 * separate reference decoder, by the decoder under test or by ImageMagick. Expected sizes follow
 * from the run-length rules: a run takes two bytes, a bare pixel one, and a value with both top
 * bits set cannot stand bare. The remaining tests cover sizes that cannot be met, pictures of the
 * wrong shape and damaged files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pcx.h"
#include "reference_decoder.h"
#include "test_images.h"

namespace retrace::pcx {
namespace {

using testing::CodeFault;
using testing::CountCodes;
using testing::Filled;

// The reference decoder delivers its palette as flat bytes, three to a colour, so entry i starts
// at 3 * i. Converting to IndexedImage lets pixels and palette be compared in one step.
IndexedImage FromReference(const testing::Decoded& d) {
    IndexedImage image;
    image.pixels = d.pixels;
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        image.palette[i] = {d.palette[3 * i], d.palette[3 * i + 1], d.palette[3 * i + 2]};
    }
    return image;
}

// Decodes with the test's own reader and checks every promise of the stored format.
void ExpectStoredExactly(const std::vector<std::uint8_t>& file, const IndexedImage& image,
                         std::size_t size) {
    // A failed ASSERT leaves only this helper, not the test that called it, so a caller's loop
    // goes on to its next case.
    ASSERT_EQ(file.size(), size);
    const auto decoded = testing::Decode(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->marker, 0x0C);
    EXPECT_EQ(decoded->bytes_used, file.size()) << "bytes left after the palette";
    EXPECT_EQ(CodeFault(file), "");
    EXPECT_TRUE(FromReference(*decoded) == image);
}

TEST(PcxHeader, HoldsTheFieldsOfAStoredPicture) {
    // The x coordinate is cut to eight bits, so each row counts 0 to 255 and then 0 to 63.
    IndexedImage image = Filled([](int x, int) { return static_cast<std::uint8_t>(x); });
    const std::vector<std::uint8_t> file = Encode(image);
    struct Field {
        const char* name;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    // Words are stored low byte first: the window ends at 0x013F = 319 and 0x00C7 = 199, both
    // inclusive, while the bytes per line are 0x0140 = 320. The filler runs from offset 74 for 54
    // bytes, up to the end of the header at 128.
    const Field fields[] = {
        {"manufacturer", 0, {0x0A}},
        {"version", 1, {5}},
        {"encoding", 2, {1}},
        {"bits per pixel", 3, {8}},
        {"window", 4, {0, 0, 0, 0, 0x3F, 0x01, 0xC7, 0x00}},
        {"resolution", 12, {150, 0, 150, 0}},
        {"reserved", 64, {0}},
        {"planes", 65, {1}},
        {"bytes per line", 66, {0x40, 0x01}},
        {"palette information", 68, {1, 0}},
        {"screen size", 70, {0, 0, 0, 0}},
        {"filler", 74, std::vector<std::uint8_t>(54, 0)},
    };
    for (const Field& f : fields) {
        const std::vector<std::uint8_t> got(
            file.begin() + static_cast<std::ptrdiff_t>(f.offset),
            file.begin() + static_cast<std::ptrdiff_t>(f.offset + f.bytes.size()));
        EXPECT_EQ(got, f.bytes) << f.name;
    }
    // Offsets 16 to 63 hold 16 colours of three bytes, which must repeat the first 16 entries of
    // the full palette.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(file[16 + 3 * i], image.palette[i].r) << "16-colour palette entry " << i;
        EXPECT_EQ(file[17 + 3 * i], image.palette[i].g) << "16-colour palette entry " << i;
        EXPECT_EQ(file[18 + 3 * i], image.palette[i].b) << "16-colour palette entry " << i;
    }
}

TEST(PcxEncode, ShortestSizesOfKnownPictures) {
    // Bytes that do not depend on the pixels: the 128-byte header, the marker before the palette,
    // and 256 colours of three bytes.
    constexpr std::size_t kFrame = 128 + 1 + 768;
    struct Case {
        const char* name;
        IndexedImage image;
        std::size_t codes;
    };
    // A code byte with both top bits set is a run count, so values from 0xC0 up need a run even
    // for a single pixel. Alternating low values thus take 320 * 200 = 64000 bytes, alternating
    // high values twice that. Runs stop at 63 pixels and at the end of a row, which is why the
    // other sizes are a row's cost times 200.
    const Case cases[] = {
        // 320 = 5 x 63 + 5: six runs per row.
        {"one low value", Filled([](int, int) { return std::uint8_t{0}; }), 200 * 12},
        {"one high value", Filled([](int, int) { return std::uint8_t{0xFF}; }), 200 * 12},
        {"low values alternating",
         Filled([](int x, int) { return static_cast<std::uint8_t>(x & 1); }), 64000},
        {"high values alternating",
         Filled([](int x, int) { return static_cast<std::uint8_t>(0xC0 + (x & 1)); }), 128000},
        // 64 = 63 + a bare pixel (3 bytes); 256 = 4 x 63 + 4 (10 bytes).
        {"stretches of 64 and 256",
         Filled([](int x, int) { return static_cast<std::uint8_t>(x < 64 ? 7 : 8); }), 200 * 13},
        // 64 of a high value cannot end bare: 63 + a run of one (4 bytes).
        {"high stretch of 64",
         Filled([](int x, int) { return static_cast<std::uint8_t>(x < 64 ? 0xD0 : 8); }), 200 * 14},
        // Halves of 160 = 2 x 63 + 34: three runs each.
        {"halves", Filled([](int x, int) { return static_cast<std::uint8_t>(x / 160); }), 200 * 12},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = Encode(c.image);
        EXPECT_EQ(EncodedSizeRange(c.image).minimal, kFrame + c.codes) << c.name;
        ExpectStoredExactly(file, c.image, kFrame + c.codes);
        // The longest encoding stores every pixel as a run of one, two bytes each, so the maximum
        // is the same for every picture.
        EXPECT_EQ(EncodedSizeRange(c.image).maximal, kFrame + 128000) << c.name;
    }
}

TEST(PcxEncode, MeetsEveryTargetAtTheEdgesOfTheRange) {
    for (const auto& [name, image] : testing::EncoderImages()) {
        SCOPED_TRACE(name);
        const SizeRange range = EncodedSizeRange(image);
        const bool only_high = name == "flat_high";
        // The sizes next to both ends are the tightest: there is almost nothing to pad with at the
        // minimum, and almost no bare pixel or longer run left at the maximum.
        for (std::size_t target :
             {range.minimal, range.minimal + 1, range.minimal + 2, range.minimal + 3,
              (range.minimal + range.maximal) / 2, range.maximal - 1, range.maximal}) {
            // In this picture every code is a two-byte run, so sizes an odd distance above the
            // minimum do not exist.
            if (only_high && (target - range.minimal) % 2 == 1) continue;
            ExpectStoredExactly(Encode(image, target), image, target);
        }
    }
}

TEST(PcxEncode, MeetsEveryTargetOfAStretchOfSizes) {
    const IndexedImage image = testing::Mixed();
    const SizeRange range = EncodedSizeRange(image);
    // Consecutive sizes catch off-by-one errors in the padding. ASSERT ends the test at the first
    // wrong size instead of reporting hundreds.
    for (std::size_t target = range.minimal; target < range.minimal + 400; ++target) {
        const std::vector<std::uint8_t> file = Encode(image, target);
        ASSERT_EQ(file.size(), target);
        ASSERT_EQ(CodeFault(file), "") << target;
    }
    // The step is odd, so the targets alternate between even and odd sizes on the way through the
    // range.
    for (std::size_t target = range.minimal; target <= range.maximal; target += 977) {
        ExpectStoredExactly(Encode(image, target), image, target);
    }
}

TEST(PcxEncode, PadsFirstByTurningBarePixelsIntoRunsOfOne) {
    const IndexedImage image = testing::Mixed();
    const std::vector<std::uint8_t> shortest = Encode(image);
    const auto base = CountCodes(shortest);
    // Each bare pixel turned into a run of one adds exactly one byte, so 500 extra bytes need at
    // least 500 bare pixels. With fewer, the counts below could not hold.
    ASSERT_GT(base.bare, 500u);
    const std::vector<std::uint8_t> padded = Encode(image, shortest.size() + 500);
    const auto grown = CountCodes(padded);
    // Same runs as before; 500 bare pixels became runs of one, nothing else changed.
    EXPECT_EQ(grown.longer_runs, base.longer_runs);
    EXPECT_EQ(grown.bare, base.bare - 500);
    EXPECT_EQ(grown.runs_of_one, base.runs_of_one + 500);

    // The runs of one spread over the picture rather than crowding its first rows.
    std::size_t at = 128;
    std::size_t pixel = 0;
    std::size_t in_lower_half = 0;
    std::size_t base_lower_half = 0;
    // Walks the codes from the end of the header. A byte with both top bits set covers as many
    // pixels as its low six bits say and is followed by its value; 0xC5, for example, covers 5
    // pixels in two bytes. Any other byte is one pixel. 0xC1 is a run of one, and pixel 32000
    // begins row 100, the lower half.
    while (pixel < 64000) {
        if (padded[at] == 0xC1 && pixel >= 32000) ++in_lower_half;
        // The pixel count has to move before the position does, because both steps look at the
        // current code byte.
        pixel += (padded[at] & 0xC0) == 0xC0 ? padded[at] & 0x3F : 1;
        at += (padded[at] & 0xC0) == 0xC0 ? 2 : 1;
    }
    at = 128;
    pixel = 0;
    // The same walk over the shortest encoding counts the runs of one that high values need
    // anyway, so that only those added by padding are judged.
    while (pixel < 64000) {
        if (shortest[at] == 0xC1 && pixel >= 32000) ++base_lower_half;
        pixel += (shortest[at] & 0xC0) == 0xC0 ? shortest[at] & 0x3F : 1;
        at += (shortest[at] & 0xC0) == 0xC0 ? 2 : 1;
    }
    // More than 150 of the 500 added runs must lie in the lower half; padding from the top until
    // the size is reached would put too few there.
    EXPECT_GT(in_lower_half - base_lower_half, 150u);
}

TEST(PcxEncode, RefusesSizesOutsideTheFormat) {
    const IndexedImage image = testing::Mixed();
    const SizeRange range = EncodedSizeRange(image);
    struct Case {
        std::size_t target;
        std::string says;
    };
    // One byte outside either end must fail, and so must zero. The message has to state the limit
    // that was crossed.
    const Case cases[] = {
        {range.minimal - 1, "shortest encoding takes " + std::to_string(range.minimal)},
        {0, "shortest encoding takes"},
        {range.maximal + 1, "takes only " + std::to_string(range.maximal)},
    };
    for (const Case& c : cases) {
        try {
            Encode(image, c.target);
            ADD_FAILURE() << "stored in " << c.target << " bytes";
        } catch (const PcxError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // The size that was asked for must appear in the message as well.
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.target)), std::string::npos);
        }
    }
}

TEST(PcxEncode, HighValuesGrowOnlyInPairs) {
    // Every pixel of this picture needs a run, so every encoding has an even number of code
    // bytes: an odd target cannot be met.
    const IndexedImage image =
        Filled([](int x, int) { return static_cast<std::uint8_t>(0xC0 + (x / 10) % 3); });
    // Each row has 32 stretches of ten pixels, hence 32 runs and 64 bytes, and the minimum is the
    // fixed part plus 12800. The maximum adds 128000, also even, so one byte below it is as
    // unreachable as one byte above the minimum. Two more bytes are possible by splitting one run
    // in two.
    const SizeRange range = EncodedSizeRange(image);
    EXPECT_NO_THROW(Encode(image, range.minimal + 2));
    EXPECT_THROW(Encode(image, range.minimal + 1), PcxError);
    EXPECT_THROW(Encode(image, range.maximal - 1), PcxError);
}

TEST(PcxEncode, RefusesAPictureOfTheWrongShape) {
    IndexedImage image;
    // One row is missing: 63680 pixels instead of 64000.
    image.pixels.resize(320 * 199);
    EXPECT_THROW(Encode(image), PcxError);
}

TEST(PcxDecode, ReadsBackWhatWasStoredAndRefusesDamage) {
    const IndexedImage image = testing::Mixed();
    // The extra bytes make the decoder read padded codes as well as those of the shortest form.
    const std::vector<std::uint8_t> file = Encode(image, EncodedSizeRange(image).minimal + 1234);
    EXPECT_TRUE(Decode(file) == image);
    struct Damage {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    // Each entry breaks one rule in a valid file. The marker sits 769 bytes from the end, just
    // before the 768 palette bytes. Offset 20 is the green of entry 1 in the 16-colour palette,
    // which then disagrees with the full one. In the last entry the sixth code grows from 5 pixels
    // to 6, so the first row would hold 321.
    const Damage damages[] = {
        {"wrong version", [](auto& f) { f[1] = 3; }},
        {"wrong bytes per line", [](auto& f) { f[66] = 0x42; }},
        {"wrong marker", [](auto& f) { f[f.size() - 769] = 0x0D; }},
        {"one byte short", [](auto& f) { f.pop_back(); }},
        {"one byte long", [](auto& f) { f.push_back(0); }},
        {"16-colour palette differs", [](auto& f) { f[20] ^= 1; }},
        {"run across a row",
         [](auto& f) {
             // The first row of the flat picture ends in a run of 5; make it a run of 6.
             f[128 + 2 * 5] = 0xC6;
         }},
    };
    const IndexedImage flat = Filled([](int, int) { return std::uint8_t{9}; });
    for (const Damage& d : damages) {
        // Every damage works on a fresh copy, so faults do not add up. The run case needs the flat
        // picture, because only there is the position of the row's last run known.
        std::vector<std::uint8_t> broken =
            std::string(d.name) == "run across a row" ? Encode(flat) : file;
        d.apply(broken);
        EXPECT_THROW(Decode(broken), PcxError) << d.name;
    }
}

// ImageMagick, an independent reader, sees the same pixels through the same palette.
TEST(PcxImageMagick, ReadsTheSamePixelsAndColours) {
    const IndexedImage image = testing::Mixed();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("retrace_pcx_im_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const SizeRange range = EncodedSizeRange(image);
    // Covers the shortest form, a padded one and the form in which every pixel is a run of one.
    for (std::size_t target : {range.minimal, range.minimal + 5000, range.maximal}) {
        SCOPED_TRACE(target);
        const auto pcx = dir / "picture.pcx";
        const auto ppm = dir / "picture.ppm";
        const std::vector<std::uint8_t> file = Encode(image, target);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the converter opens it.
        std::ofstream(pcx, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        const std::string command =
            std::string(RETRACE_CONVERT) + " " + pcx.string() + " ppm:" + ppm.string() + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int w = 0;
        int h = 0;
        int maxval = 0;
        in >> magic >> w >> h >> maxval;
        // A single whitespace byte separates the maximum value from the binary pixels, and the
        // extraction above leaves it unread. Without this call every colour byte would be shifted
        // by one.
        in.get();
        ASSERT_EQ(magic, "P6");
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 200);
        ASSERT_EQ(maxval, 255);
        std::vector<char> rgb(64000 * 3);
        in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
        ASSERT_TRUE(in);
        // Mismatches are counted and reported once, since a check per pixel could print up to
        // 64000 failures.
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < 64000; ++i) {
            const Rgb& want = image.palette[image.pixels[i]];
            const Rgb got{static_cast<std::uint8_t>(rgb[3 * i]),
                          static_cast<std::uint8_t>(rgb[3 * i + 1]),
                          static_cast<std::uint8_t>(rgb[3 * i + 2])};
            mismatches += !(got == want);
        }
        EXPECT_EQ(mismatches, 0u);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace retrace::pcx
