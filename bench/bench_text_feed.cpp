// Host cost of the page's text layer: what following the text screen takes per displayed frame,
// on a page that stands still and while the reader scrolls a long interview one scan line a
// frame (every frame then moves the layer, and every 16th changes its rows). A frame lasts
// 14.27 ms, so 14 us a frame is 0.1 % of a core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "assets/catalogue.h"
#include "host/session/screen_text.h"
#include "host/session/text_feed.h"
#include "issue/manifest.h"
#include "machine/vga.h"

namespace {

using namespace retrace;

constexpr std::size_t kRowBytes = 160;
constexpr int kScanLinesPerRow = 16;

// Text memory as the reader leaves it: the longest interview copied from its first line.
std::vector<std::uint8_t> InterviewInTextMemory() {
    std::vector<std::uint8_t> memory(machine::kTextMemorySize, 0);
    const auto& entry = assets::kInterviewTexts[2];
    const std::uint8_t* block = assets::Get(assets::Id::InterviewTexts).data;
    std::copy_n(block + entry.first_line * kRowBytes, entry.lines_shown * kRowBytes,
                memory.begin());
    return memory;
}

void BM_TextFeedStill(benchmark::State& state) {
    const auto memory = InterviewInTextMemory();
    machine::Frame frame;
    frame.text = memory;
    host::TextFeed feed;
    for (auto _ : state) benchmark::DoNotOptimize(feed.Next(frame));
    state.SetLabel("per displayed frame");
}
BENCHMARK(BM_TextFeedStill)->Unit(benchmark::kMicrosecond);

void BM_TextFeedScrolling(benchmark::State& state) {
    const auto memory = InterviewInTextMemory();
    const int limit = (assets::kInterviewTexts[2].lines_shown - 25) * kScanLinesPerRow;
    machine::Frame frame;
    frame.text = memory;
    host::TextFeed feed;
    int position = 0;
    for (auto _ : state) {
        position = (position + 1) % limit;
        frame.start = static_cast<std::uint16_t>(position / kScanLinesPerRow * 80);
        frame.rowscan = static_cast<std::uint8_t>(position % kScanLinesPerRow);
        const host::TextFeed::Change c = feed.Next(frame);
        if (c.rows) benchmark::DoNotOptimize(host::JoinRows(feed.rows()));
    }
    state.SetLabel("per displayed frame, rows joined for the page when they change");
}
BENCHMARK(BM_TextFeedScrolling)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
