#include "host/export/screens.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "effects/pcx.h"
#include "host/session/screen_text.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"
#include "machine/services.h"
#include "menubar/menu_bar.h"
#include "music/hsc_player.h"
#include "output/sound_file.h"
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

Recording PlayTune(std::span<const std::uint8_t> hsc, const TuneLength& length) {
    Bench bench(true);
    music::HscPlayer player(bench.pc, bench.console);
    player.HscPlay(hsc.data(), hsc.size());
    // The sound's frames as a tick begins; then the machine on to the middle of the tick, by
    // when the player has played it.
    auto play_tick = [&](std::uint64_t tick) {
        const machine::Time at = machine::Timer::TickTime(tick);
        bench.pc.WaitUntil(at);
        bench.pc.FlushAudio();
        const std::size_t frames = bench.keeper.samples().size() / 2;
        bench.pc.WaitUntil(at + (machine::Timer::TickTime(tick + 1) - at) / 2);
        return frames;
    };
    // Tick by tick until a row starts in a state it started in before. A tune whose arrangement
    // ends plays on to the end of the search.
    const std::uint64_t first = bench.pc.timer().ticks() + 1;
    std::vector<std::size_t> frames_before;  // of each tick from the first
    std::vector<std::pair<RowState, std::uint64_t>> rows;
    std::optional<RowState> last;
    std::uint64_t tick = first, loop_start = 0, end = 0;
    for (; tick < first + kLongestTune && end == 0; ++tick) {
        frames_before.push_back(play_tick(tick));
        const RowState now{player.position(), player.row(), player.speed()};
        if (last && now.position == last->position && now.row == last->row) continue;
        last = now;
        for (const auto& [state, at] : rows) {
            if (state != now) continue;
            loop_start = at;
            end = tick + static_cast<std::uint64_t>(length.loops - 1) * (tick - at);
        }
        rows.emplace_back(now, tick);
    }
    if (end == 0) loop_start = end = tick - 1;
    for (; tick < end; ++tick) frames_before.push_back(play_tick(tick));
    Recording r{static_cast<int>(machine::kOplSampleRate), {}, 0, 0};
    r.loop_start_frame = frames_before[loop_start - first];
    auto& samples = bench.keeper.samples();
    if (!length.fade_seconds) {
        // One pass found the loop a tick into the next: its fade is a tick behind.
        player.HscFadeOut();
        frames_before.push_back(play_tick(tick++));
        while (player.fade_step() < music::kFadeSilent) play_tick(tick++);
        bench.pc.WaitUntil(bench.pc.now() + kDyingAway);
        player.HscStop();
        bench.pc.FlushAudio();
        r.loops_end_frame = frames_before[end - first];
    } else {
        if (tick == end) {
            bench.pc.WaitUntil(machine::Timer::TickTime(end));
            bench.pc.FlushAudio();
            frames_before.push_back(samples.size() / 2);
        }
        r.loops_end_frame = frames_before[end - first];
        const auto fade_frames = static_cast<std::size_t>(
            std::lround(*length.fade_seconds * static_cast<double>(machine::kOplSampleRate)));
        const auto fade = static_cast<machine::Time>(*length.fade_seconds * machine::kSecond);
        bench.pc.WaitUntil(std::max(bench.pc.now(), machine::Timer::TickTime(end + 1) + fade));
        bench.pc.FlushAudio();
        player.HscStop();
        samples.resize((r.loops_end_frame + fade_frames) * 2);
        output::FadeOut(samples, 2, fade_frames);
    }
    r.interleaved = std::move(samples);
    return r;
}

}  // namespace retrace::host::exporter
