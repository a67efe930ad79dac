// The graphics library's font-set loader on any bytes as the two built-in sets. The first two
// bytes give the system set's length (the rest of the input is the small set); the sets are
// exact-size copies, so the sanitizers see every read past their ends. GraphicsInit either
// reports the bad set on the console and stops, or registers both; a stroke table keeps every
// glyph record whole. A heap too small for the stroke tables is run-time error 203.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace {

using retrace::fuzz::Check;
namespace gr = retrace::graphics;
namespace mc = retrace::machine;

constexpr std::size_t kLengthBytes = 2;

void CheckStrokeTable(const gr::Graphics& g) {
    const auto table = g.stroke_table();
    if (table.empty()) return;
    const std::size_t entry = g.stroke_entry_size();
    Check(table.size() == gr::kStrokeTableCodes * entry, "256 stroke entries");
    for (std::size_t c = 0; c < gr::kStrokeTableCodes; ++c) {
        Check(1 + table[c * entry] * gr::kStrokePointBytes <= entry, "a glyph fits its entry");
    }
}

void CheckBitmap(const gr::Graphics& g, std::uint8_t slot, const std::vector<std::uint8_t>& set) {
    const std::uint8_t* glyphs = g.font_data(slot);
    if (!glyphs) return;
    Check(glyphs == set.data() + gr::kFontSetHeaderSize, "bitmap glyphs follow the header");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kLengthBytes) return 0;
    const std::size_t rest = size - kLengthBytes;
    const std::size_t split = std::min<std::size_t>(data[0] | data[1] << 8, rest);
    const std::vector<std::uint8_t> system(data + kLengthBytes, data + kLengthBytes + split);
    const std::vector<std::uint8_t> small(data + kLengthBytes + split, data + size);

    mc::MachineConfig config;
    config.compose_pixels = false;
    mc::Machine pc(config, nullptr);
    mc::Runtime runtime(pc);
    mc::Console console(pc, runtime);
    gr::Graphics graphics(pc, console, runtime, gr::FontSets{system, small});
    try {
        graphics.GraphicsInit();
    } catch (const mc::ProgramExit& e) {
        Check(e.code == mc::kExitHeapOverflow, "only the heap can end the loading");
        return 0;
    }
    const bool loaded = !graphics.palette_buffer().empty();
    Check(loaded == (graphics.result_code() != gr::kResultFontInvalid), "a failure is result 13");
    if (loaded) {
        CheckBitmap(graphics, gr::kSystemFontSlot, system);
        CheckBitmap(graphics, gr::kSmallFontSlot, small);
    }
    CheckStrokeTable(graphics);
    return 0;
}
