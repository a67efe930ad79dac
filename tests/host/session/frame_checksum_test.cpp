// The frame checksum must be zlib's CRC-32 of the frame's RGB bytes, however the rows' CRCs were
// kept: rows that stay, rows that move to other places, rows without an id, every width.
#include "host/session/frame_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace retrace::host {
namespace {

std::uint32_t WholeCrc(const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> rgb;
    for (const std::uint32_t p : pixels) {
        rgb.push_back((p >> 16) & 0xFF);
        rgb.push_back((p >> 8) & 0xFF);
        rgb.push_back(p & 0xFF);
    }
    return static_cast<std::uint32_t>(crc32(0L, rgb.data(), static_cast<uInt>(rgb.size())));
}

// A run of frames in which rows get new content, keep it, or move, with ids as the machine gives
// them (or none). Widths of eight pixels and more, and the rest of fewer, are packed apart.
void ExpectZlibsCrcThroughout(int width, int height, bool with_ids) {
    std::mt19937 rng(static_cast<unsigned>(width * 1000 + height));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::vector<std::uint64_t> ids(static_cast<std::size_t>(height));
    std::uint64_t next_id = 0;
    auto fresh_row = [&](int y) {
        for (int x = 0; x < width; ++x) pixels[y * width + x] = rng() & 0xFFFFFF;
        ids[y] = ++next_id;
    };
    for (int y = 0; y < height; ++y) fresh_row(y);
    FrameChecksum checksum;
    for (int frame = 0; frame < 30; ++frame) {
        const int what = frame % 3;
        if (what == 1) {
            // Scrolled up by a few rows, new rows at the bottom.
            const int by = 1 + frame % 5;
            for (int y = 0; y + by < height; ++y) {
                std::copy_n(&pixels[(y + by) * width], width, &pixels[y * width]);
                ids[y] = ids[y + by];
            }
            for (int y = std::max(0, height - by); y < height; ++y) fresh_row(y);
        } else if (what == 2) {
            fresh_row(static_cast<int>(rng() % static_cast<unsigned>(height)));
        }
        machine::Frame f;
        f.width = width;
        f.height = height;
        // Every other still frame is marked changed all the same (a row drawn again as it was).
        if (what != 0 || frame % 2 == 0) f.changes.end = height;
        f.pixels = pixels;
        if (with_ids) f.changes.ids = ids;
        ASSERT_EQ(checksum.Of(f), WholeCrc(pixels)) << width << "x" << height << " frame " << frame;
    }
}

TEST(FrameChecksum, IsZlibsCrcOfTheRgbBytes) {
    for (const auto& [width, height] : {std::pair{720, 400}, std::pair{640, 400}, std::pair{7, 3},
                                        std::pair{1, 1}, std::pair{13, 9}, std::pair{16, 5}}) {
        ExpectZlibsCrcThroughout(width, height, true);
        ExpectZlibsCrcThroughout(width, height, false);
    }
}

TEST(FrameChecksum, FollowsAChangeOfShape) {
    FrameChecksum checksum;
    for (const int width : {720, 640, 720}) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * 400);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i);
        const std::vector<std::uint64_t> ids(400, 1);  // the same ids as the other shape
        machine::Frame f;
        f.width = width;
        f.height = 400;
        f.pixels = pixels;  // and no rows changed: the new shape alone must count
        EXPECT_EQ(checksum.Of(f), WholeCrc(pixels)) << width;
    }
}

}  // namespace
}  // namespace retrace::host
