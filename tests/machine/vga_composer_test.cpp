// Drawing only the lines whose inputs changed: the frames must be those of a VGA that draws every
// line afresh, the rows that change must be reported as changed, and a row keeps its id for as
// long as (and wherever) its pixels stay the same. The machine's VGA is checked against one that
// draws every line; the composer alone, given states set by hand, for the lines it draws again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "machine/machine.h"
#include "machine/vga_composer.h"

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
        f.changed_first = frame.changes.first;
        f.changed_end = frame.changes.end;
        f.ids.assign(frame.changes.ids.begin(), frame.changes.ids.end());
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

// A composer given a VGA state set by hand, a whole frame at a time, as the beam hands it the
// lines; each change to the state is counted as the VGA counts it (machine/vga_state.h).
struct Composing {
    VgaState vga;
    VgaComposer composer;
    explicit Composing(TextVectors vectors = TextVectors::Widest) : composer(false, vectors) {
        for (int e = 0; e < 256; ++e)
            vga.rgb[e] = 0x0F0000u + static_cast<std::uint32_t>(e) * 0x0103u;
        vga.crtc[kCrtcCursorStart] = kCrtcCursorDisable;
        vga.crtc[kCrtcCursorEnd] = 14;
    }
    void Frame() { FrameFrom(0); }
    // The start of a frame and its lines up to `end`; FrameFrom(end) draws the rest.
    void FrameTo(int end) {
        composer.StartFrame(vga);
        for (int line = 0; line < end; ++line) composer.DrawLine(vga, line);
    }
    void FrameFrom(int line) {
        if (line == 0) composer.StartFrame(vga);
        for (; line < kDisplayedLines; ++line) composer.DrawLine(vga, line);
        ++vga.frame.index;
    }
    void Settle() {
        for (int i = 0; i < 3; ++i) Frame();
    }
    void Write(std::vector<std::uint8_t>& memory, std::size_t at, std::uint8_t v) {
        memory[at] = v;
        ++vga.memory_generation;
    }
    void SetCrtc(std::uint8_t index, std::uint8_t v) {
        vga.crtc[index] = v;
        ++vga.register_changes;
    }
    void SetColour(std::uint8_t entry, std::uint32_t rgb) {
        vga.rgb[entry] = rgb;
        vga.dac_changed[entry] = ++vga.dac_clock;
        ++vga.register_changes;
    }
    std::vector<std::uint64_t> Ids() const {
        const auto ids = composer.changes().ids;
        return {ids.begin(), ids.end()};
    }
    std::vector<std::uint32_t> Pixels() const {
        const auto pixels = composer.pixels();
        return {pixels.begin(), pixels.end()};
    }
};

// A text screen whose rows differ and use different colours, the cursor off, composed until it
// shows unchanged.
struct SettledText : Composing {
    SettledText() {
        for (std::size_t i = 0; i < vga.text.size(); i += 2) {
            const std::size_t row = i / 160;
            vga.text[i] = static_cast<std::uint8_t>('0' + (i / 2 + row) % 70);
            // Row r: background r up to 7, foreground 15 (row 5: background 5 alone).
            vga.text[i + 1] = static_cast<std::uint8_t>(std::min<std::size_t>(row, 7) << 4 | 0x0F);
        }
        ++vga.memory_generation;
        Settle();
    }
};

TEST(VgaComposer, RewritingWhatIsThereChangesNoLine) {
    SettledText s;
    ASSERT_FALSE(s.composer.changes().any());
    s.Write(s.vga.text, 802, s.vga.text[802]);
    s.SetCrtc(kCrtcPresetRowScan, s.vga.crtc[kCrtcPresetRowScan]);
    s.SetColour(0x07, s.vga.rgb[0x07]);
    s.Frame();
    EXPECT_FALSE(s.composer.changes().any());
    EXPECT_EQ(s.composer.changes().end, 0);
}

TEST(VgaComposer, OnlyTheLinesThatReadAChangeAreDrawn) {
    const std::vector<std::uint64_t> before = SettledText().Ids();
    struct Case {
        const char* what;
        std::function<void(Composing&)> change;
        int first_line, end_line;  // the lines that must be drawn again
    };
    const Case cases[] = {
        {"a colour that only row 5 uses (as its background)",
         [](Composing& c) { c.SetColour(0x05, 0x102030); }, 5 * 16, 6 * 16},
        {"one cell of row 7", [](Composing& c) { c.Write(c.vga.text, 7 * 160 + 40, 'x'); }, 7 * 16,
         8 * 16},
        {"the cursor, shown in row 2",
         [](Composing& c) {
             c.SetCrtc(kCrtcCursorHigh, 0);
             c.SetCrtc(kCrtcCursorLow, 2 * 80 + 3);
             c.SetCrtc(kCrtcCursorStart, 13);
         },
         2 * 16 + 13, 2 * 16 + 15},
    };
    for (const Case& c : cases) {
        SettledText fresh;
        c.change(fresh);
        fresh.Frame();
        const RowChanges changes = fresh.composer.changes();
        EXPECT_TRUE(changes.any()) << c.what;
        EXPECT_EQ(changes.first, c.first_line) << c.what;
        EXPECT_EQ(changes.end, c.end_line) << c.what;
        for (int y = 0; y < kDisplayedLines; ++y) {
            if (y >= c.first_line && y < c.end_line) continue;
            EXPECT_EQ(changes.ids[y], before[y]) << c.what << ": line " << y;
        }
    }
}

TEST(VgaComposer, AScrolledScreenReusesTheLinesItAlreadyShows) {
    // Down by a row, then by three lines of row scan, then back up: every line that was on the
    // screen before keeps its id where it moved to; only the lines scrolled in are new.
    SettledText s;
    struct Step {
        std::uint16_t start;
        std::uint8_t rowscan;
    };
    int position = 0;
    for (const Step step : {Step{80, 0}, Step{80, 3}, Step{0, 0}, Step{160, 15}, Step{80, 9}}) {
        const std::vector<std::uint64_t> before = s.Ids();
        s.vga.frame.start = step.start;
        s.vga.frame.rowscan = step.rowscan;
        s.Settle();
        const std::vector<std::uint64_t> after = s.Ids();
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

TEST(VgaComposer, Mode13hDrawsEachRowOnceForItsTwoLines) {
    Composing c;
    c.vga.mode = c.vga.frame.mode = kModeGraphics;
    for (std::size_t i = 0; i < 64000; i += 7) c.vga.graphics[i] = static_cast<std::uint8_t>(i);
    ++c.vga.memory_generation;
    c.Settle();
    const std::vector<std::uint64_t> ids = c.Ids();
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kDisplayedLines));
    for (int y = 0; y < kDisplayedLines; y += 2) EXPECT_EQ(ids[y], ids[y + 1]) << y;
    EXPECT_NE(ids[0], ids[2]);
}

TEST(VgaComposer, AModeSetBlanksTheRestOfItsFrameAndTheNextFrameShowsTheScreenAgain) {
    SettledText s;
    const std::vector<std::uint32_t> settled = s.Pixels();
    const int width = kTextColumns * kTextCellWidth;
    s.FrameTo(200);
    // As the VGA counts a mode set: one, and a write to memory (left as it was here, so that the
    // next frame shows the same screen).
    ++s.vga.mode_sets;
    ++s.vga.memory_generation;
    s.FrameFrom(200);
    const std::vector<std::uint32_t> blanked = s.Pixels();
    EXPECT_TRUE(std::equal(blanked.begin(), blanked.begin() + 200 * width, settled.begin()));
    EXPECT_TRUE(std::all_of(blanked.begin() + 200 * width, blanked.end(),
                            [](std::uint32_t p) { return p == 0; }));
    EXPECT_EQ(s.composer.changes().first, 200);
    EXPECT_EQ(s.composer.changes().end, kDisplayedLines);
    s.Frame();
    EXPECT_EQ(s.Pixels(), settled);
    EXPECT_EQ(s.composer.changes().first, 200);
}

// Text drawn with the processor's vector instructions against the plain loop: every character
// (line graphics among them) in every attribute, through both blink phases with the cursor shown
// and hidden in the last column, under a colour that changes each frame as under raster bars, and
// with one row drawn again alone (a cell drawn past its nine dots would show in the line below).
TEST(VgaComposer, TextVectorsDrawWhatThePlainLoopDraws) {
    constexpr int kFrames = 2 * 16;  // both phases of the blinking characters
    constexpr int kRedrawnRow = 6;
    constexpr int kCursorCell = 4 * kTextColumns - 1;  // the last column of row 3
    std::vector<Composing> paths;
    paths.reserve(3);
    for (const TextVectors v : {TextVectors::None, TextVectors::Avx2, TextVectors::Widest}) {
        Composing& c = paths.emplace_back(v);
        for (std::size_t cell = 0; cell < c.vga.text.size() / 2; ++cell) {
            // Every code and every attribute in each run of 256 cells, paired differently in each.
            c.vga.text[2 * cell] = static_cast<std::uint8_t>(cell * 5 + cell / 256);
            c.vga.text[2 * cell + 1] = static_cast<std::uint8_t>(cell);
        }
        c.vga.crtc[kCrtcCursorStart] = 0;
        c.vga.crtc[kCrtcCursorEnd] = kTextCellHeight - 1;
        c.vga.crtc[kCrtcCursorHigh] = kCursorCell >> 8;
        c.vga.crtc[kCrtcCursorLow] = kCursorCell & 0xFF;
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        for (Composing& c : paths) {
            c.SetColour(0x00, 0x010203u * static_cast<std::uint32_t>(frame));
            c.Frame();
            c.Write(c.vga.text, (kRedrawnRow * kTextColumns + frame) * 2u,
                    static_cast<std::uint8_t>(0xC0 + frame));
            c.Frame();
        }
        for (std::size_t p = 1; p < paths.size(); ++p) {
            ASSERT_EQ(paths[p].Pixels(), paths[0].Pixels()) << "path " << p << ", frame " << frame;
            ASSERT_EQ(paths[p].Ids(), paths[0].Ids()) << "path " << p << ", frame " << frame;
        }
    }
}

}  // namespace
}  // namespace retrace::machine
