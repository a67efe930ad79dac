#include "host/export/screens.h"

#include <optional>

#include "effects/pcx.h"
#include "host/session/screen_text.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "machine/services.h"
#include "menubar/menu_bar.h"
#include "music/hsc_player.h"
#include "textmode/text_screen.h"

namespace retrace::host::exporter {
namespace {

// Keeps the newest displayed frame, and the sound when asked to.
class Keeper : public machine::HostLink {
  public:
    explicit Keeper(bool sound = false) : sound_(sound) {}
    void FrameDone(const machine::Frame& frame) override {
        screen_.width = frame.width;
        screen_.height = frame.height;
        screen_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
        screen_.cells = frame.text.empty() ? std::vector<std::uint8_t>{} : VisibleCells(frame);
    }
    void AudioSamples(std::span<const std::int16_t> samples) override {
        sound_samples_.insert(sound_samples_.end(), samples.begin(), samples.end());
    }
    bool WantsAudio() const override { return sound_; }

    const Screen& screen() const { return screen_; }
    std::vector<std::int16_t>& samples() { return sound_samples_; }

  private:
    bool sound_;
    Screen screen_;
    std::vector<std::int16_t> sound_samples_;
};

// The modules a screen is drawn with, over a machine of its own.
struct Bench {
    explicit Bench(bool sound = false) : keeper(sound) {}
    Keeper keeper;
    machine::Machine pc{machine::MachineConfig{}, &keeper};
    machine::Runtime runtime{pc};
    machine::Console console{pc, runtime};

    // The frames drawn after what the program wrote, the palette it set at a retrace included.
    const Screen& Shown() {
        const machine::Time frame = pc.vga().FramePeriod();
        pc.WaitUntil(pc.now() + 3 * frame);
        return keeper.screen();
    }
};

// A player state at the start of a row: where the arrangement stands and how fast it goes.
struct RowState {
    std::uint8_t position, row, speed;
    bool operator==(const RowState&) const = default;
};

// The longest a tune is followed to find its loop: twenty minutes of ticks.
constexpr std::uint64_t kLongestTune = 20 * 60 * 182 / 10;
// After the fade: the release of the last notes.
constexpr machine::Time kDyingAway = machine::kSecond;

}  // namespace

Screen ShowPage(std::span<const std::uint8_t> page, int lines, const assets::Menu* menu) {
    Bench bench;
    textmode::TextScreen screen(bench.pc, bench.console);
    screen.SetTextMode();
    screen.HideCursor();
    screen.PageBlit(page.data(), static_cast<std::uint8_t>(lines), 1, 1);
    if (menu) {
        menubar::MenuBar bar(bench.console, menu->column, menu->first_row, menu->entries);
        bench.console.TextBackground(menubar::kNormalBackground);
        bar.DrawAll();
        bar.Highlight(1);
    }
    return bench.Shown();
}

Screen ShowPicture(std::span<const std::uint8_t> pcx) {
    Bench bench;
    machine::SetVideoMode(bench.pc, machine::kModeGraphics);
    effects::PaletteBuffer palette{};
    effects::DecodePcx(bench.pc, 1, pcx.data(), pcx.size(), effects::kFrameBuffer13h, palette);
    return bench.Shown();
}

std::vector<std::uint32_t> TextColours() {
    // A full block in each colour along the top row: its first pixel is the colour.
    constexpr std::uint8_t kFullBlock = 0xDB;
    constexpr int kColours = 16;
    std::vector<std::uint8_t> row(machine::kTextBytesPerRow, 0);
    for (int c = 0; c < kColours; ++c) {
        row[static_cast<std::size_t>(c) * 2] = kFullBlock;
        row[static_cast<std::size_t>(c) * 2 + 1] = static_cast<std::uint8_t>(c);
    }
    const Screen shown = ShowPage(row, 1, nullptr);
    const int cell_width = shown.width / machine::kTextColumns;
    std::vector<std::uint32_t> colours;
    for (int c = 0; c < kColours; ++c) {
        colours.push_back(shown.pixels[static_cast<std::size_t>(c * cell_width)]);
    }
    return colours;
}

Recording PlayTune(std::span<const std::uint8_t> hsc, int loops) {
    Bench bench(true);
    music::HscPlayer player(bench.pc, bench.console);
    player.HscPlay(hsc.data(), hsc.size());
    // Tick by tick until a row starts in a state it started in before: from there the tune
    // repeats. A tune whose arrangement ends plays on to the end of the search.
    auto after_tick = [&](std::uint64_t tick) {
        const machine::Time at = machine::Timer::TickTime(tick);
        bench.pc.WaitUntil(at + (machine::Timer::TickTime(tick + 1) - at) / 2);
    };
    std::uint64_t tick = bench.pc.timer().ticks() + 1;
    std::vector<std::pair<RowState, std::uint64_t>> rows;
    std::optional<RowState> last;
    std::uint64_t end = 0;
    for (const std::uint64_t first = tick; tick < first + kLongestTune && end == 0; ++tick) {
        after_tick(tick);
        const RowState now{player.position(), player.row(), player.speed()};
        if (last && now.position == last->position && now.row == last->row) continue;
        last = now;
        for (const auto& [state, at] : rows) {
            if (state == now) end = tick + static_cast<std::uint64_t>(loops - 1) * (tick - at);
        }
        rows.emplace_back(now, tick);
    }
    for (; tick < end; ++tick) after_tick(tick);
    player.HscFadeOut();
    while (player.fade_step() < music::kFadeSilent) after_tick(tick++);
    bench.pc.WaitUntil(bench.pc.now() + kDyingAway);
    player.HscStop();
    bench.pc.FlushAudio();
    return {static_cast<int>(machine::kOplSampleRate), std::move(bench.keeper.samples())};
}

}  // namespace retrace::host::exporter
