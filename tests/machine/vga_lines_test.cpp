// Drawing only the lines whose inputs changed: the frames must be those of a VGA that draws every
// line afresh, the rows that change must be reported as changed, and a row keeps its id for as
// long as (and wherever) its pixels stay the same.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "machine/machine.h"
#include "support/recording_host.h"

namespace retrace::machine {
namespace {

// Per frame: a hash of each row's pixels, the rows' ids and the changed range.
struct FrameRows {
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint64_t> ids;
    int changed_first = 0, changed_end = 0;
    int width = 0;
};

std::uint64_t HashRow(std::span<const std::uint32_t> row) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint32_t p : row) h = (h ^ p) * 1099511628211ull;
    return h;
}

class RowHost : public HostLink {
  public:
    void FrameDone(const Frame& frame) override {
        FrameRows f;
        f.width = frame.width;
        f.changed_first = frame.changed_first;
        f.changed_end = frame.changed_end;
        f.ids.assign(frame.row_ids.begin(), frame.row_ids.end());
        for (int y = 0; y < frame.height; ++y) {
            f.hashes.push_back(HashRow(frame.pixels.subspan(
                static_cast<std::size_t>(y) * frame.width, static_cast<std::size_t>(frame.width))));
        }
        frames.push_back(std::move(f));
    }
    std::vector<FrameRows> frames;
};

// Two machines given the same work: one drawing only what changed, one drawing every line.
struct Pair {
    RowHost changed_host, every_host;
    Machine changed, every;
    static MachineConfig Every(MachineConfig c) {
        c.draw_every_line = true;
        return c;
    }
    explicit Pair(const MachineConfig& c = {})
        : changed(c, &changed_host), every(Every(c), &every_host) {}
    template <typename Work>
    void Both(Work work) {
        work(changed);
        work(every);
    }
};

void SetStart(Machine& pc, std::uint16_t start) {
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>((start & 0xFF00) | kCrtcStartHigh));
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>((start & 0xFF) << 8 | kCrtcStartLow));
}

void SetCrtc(Machine& pc, std::uint8_t index, std::uint8_t value) {
    pc.OutWord(kPortCrtcIndex, static_cast<std::uint16_t>(value << 8 | index));
}

void SetDac(Machine& pc, std::uint8_t entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pc.Out(kPortDacWriteIndex, entry);
    pc.Out(kPortDacData, r);
    pc.Out(kPortDacData, g);
    pc.Out(kPortDacData, b);
}

void SetMode(Machine& pc, std::uint8_t mode) {
    Regs r;
    r.ax = mode;
    pc.Int(0x10, r);
}

// The ids' promise, checked on the machine that draws only what changed: one id, one content;
// a row outside the changed range is the row of the previous frame.
void ExpectIdsAndRangesHold(const std::vector<FrameRows>& frames) {
    std::map<std::uint64_t, std::uint64_t> content_of_id;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameRows& f = frames[i];
        for (std::size_t y = 0; y < f.ids.size(); ++y) {
            auto [it, fresh] = content_of_id.emplace(f.ids[y], f.hashes[y]);
            ASSERT_EQ(it->second, f.hashes[y]) << "frame " << i << " row " << y;
            (void)fresh;
        }
        if (i == 0 || frames[i - 1].ids.size() != f.ids.size() || frames[i - 1].width != f.width)
            continue;
        for (int y = 0; y < static_cast<int>(f.ids.size()); ++y) {
            if (y >= f.changed_first && y < f.changed_end) continue;
            ASSERT_EQ(f.ids[y], frames[i - 1].ids[y]) << "frame " << i << " row " << y;
        }
    }
}

class RandomWork : public ::testing::TestWithParam<unsigned> {};

// Text and mode-13h screens under random writes at random moments: cells (blinking ones and
// line graphics among them), colours (often to the value they have), the display start and row
// scan (scrolling up and down by small and large steps), the cursor, mode sets.
TEST_P(RandomWork, GivesTheFramesOfDrawingEveryLine) {
    Pair p;
    std::mt19937 rng(GetParam());
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::uint16_t start = 0;
    int rowscan = 0;
    std::uint8_t mode = kModeText;
    const Time frame = p.changed.vga().FramePeriod();
    // A screen full of text, rows repeating so that rows can show one another.
    std::vector<std::uint8_t> text(kTextMemorySize);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::size_t row = i / 160;
        text[i] = static_cast<std::uint8_t>(row % 3 == 0 ? ' ' : 'A' + (i / 2 + row) % 60);
        text[i + 1] = static_cast<std::uint8_t>(0x07 + (row % 5) * 0x10);
    }
    p.Both([&](Machine& pc) { pc.WriteBlock(kSegText, 0, text); });
    for (int step = 0; step < 400; ++step) {
        const Time at = p.changed.now() + static_cast<Time>(pick(1000)) * frame / 500;
        const int what = pick(100);
        const std::uint16_t segment = mode == kModeText ? kSegText : kSegGraphics;
        const std::uint16_t span = mode == kModeText ? 8000 : 64000;
        const std::uint16_t offset = static_cast<std::uint16_t>(pick(span));
        const auto value = static_cast<std::uint8_t>(pick(4) == 0   ? 0xC4 + pick(30)
                                                     : pick(4) == 0 ? 0x80 | pick(256)
                                                                    : pick(256));
        const auto entry = static_cast<std::uint8_t>(pick(2) ? pick(16) : pick(256));
        const auto level = static_cast<std::uint8_t>(pick(3) ? 0 : pick(64));
        const auto cursor_start = static_cast<std::uint8_t>(pick(2) ? pick(16) : 0x20);
        const auto cursor_end = static_cast<std::uint8_t>(pick(16));
        if (what < 20) {
            // Scrolling: the reader's way in text mode, whole rows in mode 13h.
            const int lines = pick(3) == 0 ? pick(900) - 450 : pick(40) - 20;
            if (mode == kModeText) {
                const int position = std::max(0, start / 80 * 16 + rowscan + lines);
                start = static_cast<std::uint16_t>(position / 16 * 80);
                rowscan = position % 16;
            } else {
                start = static_cast<std::uint16_t>((start + lines / 2 * 80) & 0x3FFF);
            }
        } else if (what < 23) {
            start = static_cast<std::uint16_t>(pick(0x4000));
        }
        p.Both([&](Machine& pc) {
            pc.WaitUntil(at);
            if (what < 23) {
                SetStart(pc, start);
                SetCrtc(pc, kCrtcPresetRowScan, static_cast<std::uint8_t>(rowscan));
            } else if (what < 50) {
                pc.WriteByte(segment, offset, value);
            } else if (what < 55) {
                // A row copied over another, as a program scrolls by moving memory.
                std::vector<std::uint8_t> row(160);
                for (int i = 0; i < 160; ++i) {
                    row[i] =
                        pc.ReadByte(segment, static_cast<std::uint16_t>(offset / 160 * 160 + i));
                }
                pc.WriteBlock(segment, static_cast<std::uint16_t>((offset / 160 + 1) * 160), row);
            } else if (what < 85) {
                SetDac(pc, entry, level, static_cast<std::uint8_t>(level / 2), 63 - level);
            } else if (what < 90) {
                SetCrtc(pc, kCrtcCursorHigh, static_cast<std::uint8_t>(offset >> 8 & 0x3F));
                SetCrtc(pc, kCrtcCursorLow, static_cast<std::uint8_t>(offset));
            } else if (what < 95) {
                SetCrtc(pc, kCrtcCursorStart, cursor_start);
                SetCrtc(pc, kCrtcCursorEnd, cursor_end);
            }
        });
        if (what >= 98) {
            mode = mode == kModeText ? kModeGraphics : kModeText;
            start = 0;
            rowscan = 0;
            p.Both([&](Machine& pc) {
                SetMode(pc, mode);
                if (mode == kModeText) pc.WriteBlock(kSegText, 0, text);
            });
        }
    }
    p.Both([&](Machine& pc) { pc.WaitUntil(pc.now() + 2 * frame); });
    const auto& a = p.changed_host.frames;
    const auto& b = p.every_host.frames;
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 100u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].hashes.size(), b[i].hashes.size()) << "frame " << i;
        for (std::size_t y = 0; y < a[i].hashes.size(); ++y) {
            ASSERT_EQ(a[i].hashes[y], b[i].hashes[y]) << "frame " << i << " row " << y;
        }
    }
    ExpectIdsAndRangesHold(a);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomWork, ::testing::Values(1u, 2u, 3u, 4u));

// A text screen whose rows differ and use different colours, settled until it shows unchanged.
struct SettledText {
    testing::RecordingHost host;
    Machine pc{MachineConfig{}, &host};
    SettledText() {
        std::vector<std::uint8_t> text(kTextMemorySize);
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const std::size_t row = i / 160;
            text[i] = static_cast<std::uint8_t>('0' + (i / 2 + row) % 70);
            // Row r: background r up to 7, foreground 15 (row 5: background 5 alone).
            text[i + 1] = static_cast<std::uint8_t>(std::min<std::size_t>(row, 7) << 4 | 0x0F);
        }
        pc.WriteBlock(kSegText, 0, text);
        HideCursor();
        Settle();
    }
    void HideCursor() { SetCrtc(pc, kCrtcCursorStart, kCrtcCursorDisable); }
    void Settle() { pc.WaitUntil(pc.now() + 3 * pc.vga().FramePeriod()); }
    const testing::RecordedFrame& Last() const { return host.frames.back(); }
};

TEST(VgaLines, RewritingWhatIsThereChangesNoLine) {
    SettledText s;
    ASSERT_FALSE(s.Last().info.changed);
    const std::uint8_t cell = s.pc.ReadByte(kSegText, 802);
    s.pc.WriteByte(kSegText, 802, cell);
    const DacEntry e = s.pc.vga().dac()[0x07];
    SetDac(s.pc, 0x07, e.red, e.green, e.blue);
    s.Settle();
    EXPECT_FALSE(s.Last().info.changed);
    EXPECT_EQ(s.Last().info.changed_end, 0);
}

TEST(VgaLines, OnlyTheLinesThatReadAChangeAreDrawn) {
    SettledText s;
    const std::vector<std::uint64_t> before = s.Last().row_ids;
    struct Case {
        const char* what;
        std::function<void(Machine&)> change;
        int first_line, end_line;  // the lines that must be drawn again
    };
    const Case cases[] = {
        {"a colour that only row 5 uses (as its background)",
         [](Machine& pc) { SetDac(pc, 0x05, 10, 20, 30); }, 5 * 16, 6 * 16},
        {"one cell of row 7", [](Machine& pc) { pc.WriteByte(kSegText, 7 * 160 + 40, 'x'); },
         7 * 16, 8 * 16},
        {"the cursor, shown in row 2",
         [](Machine& pc) {
             SetCrtc(pc, kCrtcCursorHigh, 0);
             SetCrtc(pc, kCrtcCursorLow, 2 * 80 + 3);
             SetCrtc(pc, kCrtcCursorStart, 13);
         },
         2 * 16 + 13, 2 * 16 + 15},
    };
    for (const Case& c : cases) {
        SettledText fresh;
        // In the retrace, so that the next frame is the first to show the change.
        fresh.pc.WaitInputStatus(kStatusVerticalRetrace, kStatusVerticalRetrace);
        const std::size_t frames = fresh.host.frames.size();
        c.change(fresh.pc);
        fresh.pc.WaitUntil(fresh.pc.now() + fresh.pc.vga().FramePeriod());
        ASSERT_EQ(fresh.host.frames.size(), frames + 1) << c.what;
        const auto& f = fresh.Last();
        EXPECT_TRUE(f.info.changed) << c.what;
        EXPECT_EQ(f.info.changed_first, c.first_line) << c.what;
        EXPECT_EQ(f.info.changed_end, c.end_line) << c.what;
        for (int y = 0; y < kDisplayedLines; ++y) {
            if (y >= c.first_line && y < c.end_line) continue;
            EXPECT_EQ(f.row_ids[y], before[y]) << c.what << ": line " << y;
        }
    }
}

TEST(VgaLines, AScrolledScreenReusesTheLinesItAlreadyShows) {
    // Down by a row, then by three lines of row scan, then back up: every line that was on the
    // screen before keeps its id where it moved to; only the lines scrolled in are new.
    SettledText s;
    struct Step {
        std::uint16_t start;
        std::uint8_t rowscan;
    };
    int position = 0;
    for (const Step step : {Step{80, 0}, Step{80, 3}, Step{0, 0}, Step{160, 15}, Step{80, 9}}) {
        const std::vector<std::uint64_t> before = s.Last().row_ids;
        SetStart(s.pc, step.start);
        SetCrtc(s.pc, kCrtcPresetRowScan, step.rowscan);
        s.Settle();
        const std::vector<std::uint64_t>& after = s.Last().row_ids;
        const int moved = step.start / 80 * 16 + step.rowscan - position;
        position += moved;
        int kept = 0;
        for (int y = 0; y < kDisplayedLines; ++y) {
            const int old = y + moved;
            if (old < 0 || old >= kDisplayedLines) continue;
            EXPECT_EQ(after[y], before[old]) << "moved " << moved << ", line " << y;
            ++kept;
        }
        EXPECT_EQ(kept, kDisplayedLines - std::abs(moved));
    }
}

TEST(VgaLines, Mode13hDrawsEachRowOnceForItsTwoLines) {
    testing::RecordingHost host;
    Machine pc(MachineConfig{}, &host);
    SetMode(pc, kModeGraphics);
    for (std::uint16_t i = 0; i < 64000; i += 7)
        pc.WriteByte(kSegGraphics, i, static_cast<std::uint8_t>(i));
    pc.WaitUntil(3 * pc.vga().FramePeriod());
    const auto& f = host.frames.back();
    for (int y = 0; y < kDisplayedLines; y += 2) EXPECT_EQ(f.row_ids[y], f.row_ids[y + 1]) << y;
    EXPECT_NE(f.row_ids[0], f.row_ids[2]);
}

}  // namespace
}  // namespace retrace::machine
