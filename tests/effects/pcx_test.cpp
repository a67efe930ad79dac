#include "effects/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "assets/catalogue.h"
#include "effects/effects_fixture.h"
#include "machine/machine.h"

namespace retrace::effects {
namespace {

using machine::Machine;
using testing::PcxFromCodes;
using testing::RunCodes;

constexpr std::uint8_t kUntouched = 0xEE;
constexpr std::uint8_t kPadding = 0x11;

// A machine in mode 13h whose whole 64 KB window holds kUntouched, so that every byte the
// decoder writes, and every byte it must not write, can be told apart.
struct WindowRig {
    Machine pc{machine::MachineConfig{}, nullptr};
    WindowRig() {
        SetVideoMode(pc, machine::kModeGraphics);
        auto window = pc.vga_for_test().graphics_window();
        std::fill(window.begin(), window.end(), kUntouched);
    }
    std::span<const std::uint8_t> window() const { return pc.vga().graphics_window(); }
};

// A palette in which every byte differs from its neighbours: one read from a wrong position
// shows.
std::vector<std::uint8_t> CountingPalette() {
    std::vector<std::uint8_t> p(768);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 4 + 1);
    return p;
}

PaletteBuffer Converted(std::span<const std::uint8_t> eight_bit) {
    PaletteBuffer p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = eight_bit[i] >> 2;
    return p;
}

struct CodeCase {
    const char* name;
    std::vector<std::uint8_t> codes;
    std::vector<std::uint8_t> pixels;  // what the codes expand to
};

// The codes under test start the picture; runs of kPadding fill the rest to 64,000 pixels, so the
// first pixel after the expansion shows whether the codes consumed exactly their bytes.
TEST(DecodePcx, CodesExpandAsStored) {
    const std::vector<CodeCase> cases = {
        {"run of one", {0xC1, 0x05}, {0x05}},
        {"single pixel", {0x05}, {0x05}},
        {"longest run", {0xFF, 0x00}, std::vector<std::uint8_t>(63, 0x00)},
        {"empty run consumes its value byte", {0xC0, 0x07}, {}},
        {"run of a value that has the run bits", {0xC3, 0xC5}, {0xC5, 0xC5, 0xC5}},
        {"highest single value", {0xBF}, {0xBF}},
        {"mixed", {0x01, 0xC2, 0x02, 0xC0, 0xFF, 0x03}, {0x01, 0x02, 0x02, 0x03}},
    };
    const std::vector<std::uint8_t> palette = CountingPalette();
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> codes = c.codes;
        const auto padding = RunCodes(kPadding, testing::kPixels - c.pixels.size());
        codes.insert(codes.end(), padding.begin(), padding.end());
        const auto file = PcxFromCodes(codes, palette);
        WindowRig m;
        PaletteBuffer decoded{};
        DecodePcx(m.pc, 0, file.data(), file.size(), kFrameBuffer13h, decoded);
        const auto window = m.window();
        for (std::size_t i = 0; i < c.pixels.size(); ++i) {
            ASSERT_EQ(window[i], c.pixels[i]) << i;
        }
        EXPECT_EQ(window[c.pixels.size()], kPadding);
        EXPECT_EQ(window[testing::kPixels - 1], kPadding);
        EXPECT_EQ(window[testing::kPixels], kUntouched);
        EXPECT_EQ(decoded, Converted(palette));
    }
}

TEST(DecodePcx, PaletteBytesBecomeSixBitComponents) {
    struct Case {
        std::uint8_t stored, dac;
    };
    const Case cases[] = {{0x00, 0}, {0x03, 0}, {0x04, 1}, {0xFC, 63}, {0xFF, 63}, {0x80, 32}};
    std::vector<std::uint8_t> palette(768, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) palette[i * 100] = cases[i].stored;
    const auto file = PcxFromCodes(RunCodes(0, testing::kPixels), palette);
    WindowRig m;
    PaletteBuffer decoded{};
    DecodePcx(m.pc, 0, file.data(), file.size(), kFrameBuffer13h, decoded);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(decoded[i * 100], cases[i].dac) << "stored " << int{cases[i].stored};
    }
}

TEST(DecodePcx, UploadZeroLeavesTheDacAlone) {
    const auto file = PcxFromCodes(RunCodes(1, testing::kPixels), CountingPalette());
    WindowRig m;
    const auto before = m.pc.vga().dac();
    const machine::Time start = m.pc.now();
    PaletteBuffer decoded{};
    DecodePcx(m.pc, 0, file.data(), file.size(), kFrameBuffer13h, decoded);
    EXPECT_EQ(decoded, Converted(CountingPalette()));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(m.pc.vga().dac()[i].red, before[i].red);
        EXPECT_EQ(m.pc.vga().dac()[i].blue, before[i].blue);
    }
    // Only the video-memory stores cost time: no retrace wait, no port writes.
    EXPECT_EQ(m.pc.now() - start,
              static_cast<machine::Time>(testing::kPixels) * m.pc.profile().video_byte);
}

TEST(DecodePcx, UploadLoadsEveryEntryInsideOneVerticalBlank) {
    // Every pixel is entry 1, in the window before and in the picture: only the DAC change can
    // show, and no displayed frame may show both colours.
    const auto palette = CountingPalette();
    const auto file = PcxFromCodes(RunCodes(1, testing::kPixels), palette);
    testing::FrameRecorder recorder;
    Machine pc(machine::MachineConfig{}, &recorder);
    SetVideoMode(pc, machine::kModeGraphics);
    pc.FillBlock(machine::kSegGraphics, 0, 1, testing::kPixels);
    WaitRetraceStart(pc);  // the next frame is wholly a mode-13h frame
    const auto old_colour =
        testing::Rgb(pc.vga().dac()[1].red, pc.vga().dac()[1].green, pc.vga().dac()[1].blue);
    PaletteBuffer decoded{};
    DecodePcx(pc, 1, file.data(), file.size(), kFrameBuffer13h, decoded);
    const auto& dac = pc.vga().dac();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(dac[i].red, decoded[i * 3]) << i;
        ASSERT_EQ(dac[i].green, decoded[i * 3 + 1]) << i;
        ASSERT_EQ(dac[i].blue, decoded[i * 3 + 2]) << i;
    }
    const auto new_colour = testing::Rgb(decoded[3], decoded[4], decoded[5]);
    ASSERT_NE(old_colour, new_colour);
    pc.WaitUntil(pc.now() + 3 * pc.vga().FramePeriod());
    bool seen_old = false, seen_new = false;
    for (const auto& f : recorder.frames()) {
        if (f.mode != machine::kModeGraphics || f.line_colour.empty()) continue;
        const std::uint32_t first = f.line_colour[0];
        for (std::size_t y = 0; y < f.line_colour.size(); ++y) {
            ASSERT_EQ(f.line_colour[y], first) << "frame " << f.index << " line " << y;
        }
        seen_old |= first == old_colour;
        seen_new |= first == new_colour;
    }
    EXPECT_TRUE(seen_old);
    EXPECT_TRUE(seen_new);
}

TEST(DecodePcx, UploadCalledInsideARetraceWaitsForTheNextOne) {
    // Without any codes there is nothing to decode: the call is the retrace wait and the upload.
    const auto file = testing::PcxHeader();
    Machine pc(machine::MachineConfig{}, nullptr);
    WaitRetraceStart(pc);
    const machine::Time start = pc.now();
    PaletteBuffer decoded{};
    DecodePcx(pc, 1, file.data(), file.size(), kFrameBuffer13h, decoded);
    const machine::Time upload = 769 * pc.profile().port_access;
    const machine::Time waited = pc.now() - start - upload;
    EXPECT_GT(waited, pc.vga().FramePeriod() - 10 * pc.profile().port_access);
    EXPECT_LT(waited, pc.vga().FramePeriod() + 10 * pc.profile().port_access);
}

TEST(DecodePcx, EachPixelCostsAVideoStoreAndThePictureBuildsFromTheTop) {
    // On the ISA profile a store takes 1 us, a picture row 320 us: five times the beam's two scan
    // lines, so frames show the new rows above the old ones while the decoder works.
    machine::MachineConfig config;
    config.profile = &machine::kProfileIsa;
    testing::FrameRecorder recorder;
    Machine pc(config, &recorder);
    SetVideoMode(pc, machine::kModeGraphics);
    pc.FillBlock(machine::kSegGraphics, 0, 1, testing::kPixels);
    WaitRetraceStart(pc);
    const std::size_t frames_before = recorder.frames().size();
    const auto file = PcxFromCodes(RunCodes(4, testing::kPixels), CountingPalette());
    const machine::Time start = pc.now();
    PaletteBuffer decoded{};
    DecodePcx(pc, 0, file.data(), file.size(), kFrameBuffer13h, decoded);
    EXPECT_EQ(pc.now() - start,
              static_cast<machine::Time>(testing::kPixels) * machine::kMicrosecond);
    const auto& dac = pc.vga().dac();
    const auto old_colour = testing::Rgb(dac[1].red, dac[1].green, dac[1].blue);
    const auto new_colour = testing::Rgb(dac[4].red, dac[4].green, dac[4].blue);
    int previous_boundary = 0, partial_frames = 0;
    for (std::size_t i = frames_before; i < recorder.frames().size(); ++i) {
        const auto& lines = recorder.frames()[i].line_colour;
        int boundary = 0;
        while (boundary < 400 && lines[boundary] == new_colour) ++boundary;
        for (int y = boundary; y < 400; ++y) ASSERT_EQ(lines[y], old_colour) << y;
        EXPECT_GE(boundary, previous_boundary);
        previous_boundary = boundary;
        if (boundary > 0 && boundary < 400) ++partial_frames;
    }
    EXPECT_GE(partial_frames, 3);
}

struct DamagedCase {
    const char* name;
    std::vector<std::uint8_t> file;
    std::size_t pixels_written;                // the first pixels the decoder writes
    std::uint8_t last_pixel;                   // the value of the last of them
    std::optional<std::size_t> palette_bytes;  // leading palette bytes in their place
};

// The decoder never reads past the picture's size and never writes past pixel 63,999.
TEST(DecodePcx, DamagedPicturesStayInsideTheirBytes) {
    const std::vector<std::uint8_t> palette = CountingPalette();
    auto whole = [&](std::vector<std::uint8_t> codes) { return PcxFromCodes(codes, palette); };
    auto cut = [](std::vector<std::uint8_t> file, std::size_t size) {
        file.resize(size);
        return file;
    };
    auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto full = RunCodes(0x22, testing::kPixels);
    const std::size_t palette_at = 128 + full.size() + 1;
    const std::vector<DamagedCase> cases = {
        {"empty", {}, 0, 0, 0},
        {"header cut short", cut(whole(full), 60), 0, 0, 0},
        {"header only", cut(whole(full), 128), 0, 0, 0},
        {"codes cut after 100 single pixels", cut(whole(std::vector<std::uint8_t>(200, 0x33)), 228),
         100, 0x33, 0},
        {"run byte without its value", cut(whole(join({0x44, 0x45}, {0xC5})), 131), 2, 0x45, 0},
        {"palette cut after 100 bytes", cut(whole(full), palette_at + 100), testing::kPixels, 0x22,
         100},
        {"marker missing", cut(whole(full), palette_at - 1), testing::kPixels, 0x22, 0},
        {"run crossing the last pixel",
         whole(join(RunCodes(0x22, testing::kPixels - 1), {0xC5, 0x66})), testing::kPixels, 0x66,
         768},
        {"codes past the last pixel", whole(join(full, {0x77, 0xC9, 0x78})), testing::kPixels, 0x22,
         std::nullopt},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy, so that a sanitizer build catches any read past it.
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.file.size() + 1]);
        std::copy(c.file.begin(), c.file.end(), exact.get());
        WindowRig m;
        PaletteBuffer decoded;
        decoded.fill(0xAA);
        DecodePcx(m.pc, 1, c.file.empty() ? nullptr : exact.get(), c.file.size(), kFrameBuffer13h,
                  decoded);
        const auto window = m.window();
        if (c.pixels_written > 0) {
            EXPECT_EQ(window[c.pixels_written - 1], c.last_pixel);
        }
        for (std::size_t i = c.pixels_written; i < window.size(); ++i) {
            ASSERT_EQ(window[i], kUntouched) << "offset " << i;
        }
        for (std::size_t i = 0; c.palette_bytes && i < decoded.size(); ++i) {
            const std::uint8_t want = i < *c.palette_bytes ? palette[i] >> 2 : 0;
            ASSERT_EQ(decoded[i], want) << "palette byte " << i;
        }
        // The upload sends what was decoded, zeros included.
        EXPECT_EQ(m.pc.vga().dac()[255].blue, decoded[767]);
        EXPECT_EQ(m.pc.vga().dac()[0].red, decoded[0]);
    }
}

TEST(DecodePcx, CodesPastTheLastPixelAreTakenAsTheMarkerAndPalette) {
    // The stored pictures never do this; the decoder stops at 64,000 pixels and reads on from
    // the next byte, so the palette is shifted by the surplus codes.
    std::vector<std::uint8_t> codes = RunCodes(0x22, testing::kPixels);
    codes.push_back(0x09);                                     // surplus: read as the marker
    const auto file = PcxFromCodes(codes, CountingPalette());  // marker 0Ch becomes palette[0]
    WindowRig m;
    PaletteBuffer decoded{};
    DecodePcx(m.pc, 0, file.data(), file.size(), kFrameBuffer13h, decoded);
    EXPECT_EQ(decoded[0], 0x0C >> 2);
    EXPECT_EQ(decoded[1], CountingPalette()[0] >> 2);
    EXPECT_EQ(decoded[767], CountingPalette()[766] >> 2);
}

// ---- the same files through ImageMagick --------------------------------------------------------

// ImageMagick's reading of the file as 8-bit RGB triples, one per pixel.
std::vector<std::uint8_t> ImageMagickRgb(const std::string& path, bool& ok) {
    return testing::RunCommand("convert '" + path + "' -depth 8 rgb:- 2>/dev/null", ok);
}

// Our decoding of the file, through the machine, as 8-bit RGB from the file's own palette.
void ExpectSameAsImageMagick(std::span<const std::uint8_t> file, const std::string& name) {
    WindowRig m;
    PaletteBuffer decoded{};
    DecodePcx(m.pc, 0, file.data(), file.size(), kFrameBuffer13h, decoded);
    const std::uint8_t* palette8 = file.data() + file.size() - 768;
    bool ok = false;
    const auto theirs = ImageMagickRgb(testing::WriteScratchFile(name, file), ok);
    ASSERT_TRUE(ok) << "convert failed on " << name;
    ASSERT_EQ(theirs.size(), testing::kPixels * 3);
    const auto window = m.window();
    for (std::size_t i = 0; i < testing::kPixels; ++i) {
        const std::uint8_t index = window[i];
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(theirs[i * 3 + c], palette8[index * 3 + c])
                << "pixel " << i % 320 << "," << i / 320 << " component " << c;
            ASSERT_EQ(decoded[index * 3 + c], theirs[i * 3 + c] >> 2);
        }
    }
}

TEST(DecodePcxAgainstImageMagick, GeneratedPicture) {
    const testing::Picture picture = testing::PatternPicture();
    const auto file = testing::EncodePcx(picture);
    ExpectSameAsImageMagick(file, "pattern.pcx");
    // The red component names the entry, so ImageMagick's colours also fix our indices.
    WindowRig m;
    PaletteBuffer decoded{};
    DecodePcx(m.pc, 0, file.data(), file.size(), kFrameBuffer13h, decoded);
    const auto window = m.window();
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), window.begin()));
}

TEST(DecodePcxAgainstImageMagick, StoredPictures) {
    int compared = 0;
    for (const assets::Id id : {assets::Id::IntroPicture, assets::Id::ExitPicture}) {
        const assets::Asset& a = assets::Get(id);
        if (a.data == nullptr || a.size == 0) continue;
        SCOPED_TRACE(std::string(a.name));
        ASSERT_GT(a.size, 128u + 1 + 768);
        EXPECT_EQ(a.data[a.size - 769], 0x0C);
        ExpectSameAsImageMagick({a.data, a.size}, std::string(a.name) + ".pcx");
        // The palette read is the file's last 768 bytes: the codes and the marker fill exactly
        // the bytes before them.
        WindowRig m;
        PaletteBuffer decoded{};
        DecodePcx(m.pc, 0, a.data, a.size, kFrameBuffer13h, decoded);
        EXPECT_EQ(decoded, Converted({a.data + a.size - 768, 768}));
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no stored pictures in this build";
}

TEST(SetVideoMode, SwitchesThroughTheVideoBios) {
    Machine pc(machine::MachineConfig{}, nullptr);
    SetVideoMode(pc, machine::kModeGraphics);
    EXPECT_EQ(pc.vga().mode(), machine::kModeGraphics);
    EXPECT_EQ(pc.bios_data()[machine::kBdaVideoMode], machine::kModeGraphics);
    SetVideoMode(pc, machine::kModeText);
    EXPECT_EQ(pc.vga().mode(), machine::kModeText);
    EXPECT_EQ(pc.bios_data()[machine::kBdaVideoMode], machine::kModeText);
}

}  // namespace
}  // namespace retrace::effects
