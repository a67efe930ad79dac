// Text scores for HSC-Tracker modules: the data model, the score parser, the HSC encoder and
// decoder, and the score printer. A module is 128 instrument records, an order list of 51
// positions and its patterns of 64 rows by 9 channels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/hsc.h"

namespace retrace::score {

// The module's layout as plain ints, for counting in the parser.
inline constexpr int kInstrumentCount = static_cast<int>(formats::hsc::kInstrumentCount);
inline constexpr int kInstrumentBytes = static_cast<int>(formats::hsc::kInstrumentBytes);
inline constexpr int kOrderLength = static_cast<int>(formats::hsc::kOrderBytes);
inline constexpr int kRows = formats::hsc::kRowsPerPattern;
inline constexpr int kChannels = formats::hsc::kChannels;
inline constexpr int kCellBytes = static_cast<int>(formats::hsc::kCellBytes);
inline constexpr int kPatternBytes = static_cast<int>(formats::hsc::kPatternBytes);
inline constexpr int kOrderOffset = static_cast<int>(formats::hsc::kOrderOffset);
inline constexpr int kPatternsOffset = static_cast<int>(formats::hsc::kPatternOffset);
inline constexpr int kMaxPatterns = formats::hsc::kHighestPattern + 1;     // order values 00h-31h
inline constexpr int kMaxJumpTarget = formats::hsc::kPlayedPositions - 1;  // jumps 80h-B1h

using formats::hsc::kInstrumentCell;
using formats::hsc::kKeyOff;
using formats::hsc::kNoNote;
inline constexpr int kHighestNote = 12 * 8;  // the score's C-8: the top entry of block 7
using formats::hsc::kOrderEnd;
using formats::hsc::kOrderJump;

// Module size for a pattern count: the format has no header and no length field.
constexpr std::size_t ModuleSize(int patterns) {
    return formats::hsc::ModuleSize(static_cast<std::size_t>(patterns));
}

// One OPL2 operator as the chip sees it (after the loader's key-scale-level fix-up).
struct Operator {
    int mult = 0;  // frequency multiplier, 0-15
    int tl = 0;    // total level, 0 (loudest) - 63 (quietest), 0.75 dB steps
    int ksl = 0;   // key scale level field of the chip: 0 off, 1 3 dB/oct, 2 1.5 dB/oct, 3 6 dB/oct
    int ar = 0;    // attack rate 0-15
    int dr = 0;    // decay rate 0-15
    int sl = 0;    // sustain level 0 (loudest) - 15
    int rr = 0;    // release rate 0-15
    int wave = 0;  // waveform 0-3
    int am = 0;    // tremolo 0/1
    int vib = 0;   // vibrato 0/1
    int egt = 0;   // envelope type: 1 holds the sustain level while keyed on
    int ksr = 0;   // key scale rate 0/1
    bool operator==(const Operator&) const = default;
};

struct Instrument {
    bool defined = false;
    std::string name;  // score-only label; HSC stores no names
    Operator modulator;
    Operator carrier;
    int feedback = 0;    // 0-7
    int connection = 0;  // 0 FM (modulator drives carrier), 1 additive
    int finetune = 0;    // 0-15, added to the F-number of each note
};

struct Cell {
    std::uint8_t note = kNoNote;
    std::uint8_t effect = 0;
    bool operator==(const Cell&) const = default;
};

using Pattern = std::array<Cell, kRows * kChannels>;  // row-major

inline Cell& At(Pattern& p, int row, int channel) {
    return p[row * kChannels + channel];
}
inline const Cell& At(const Pattern& p, int row, int channel) {
    return p[row * kChannels + channel];
}

struct Module {
    std::array<Instrument, kInstrumentCount> instruments{};
    std::vector<std::uint8_t> order;  // raw order values, at most 51; the rest is FFh
    std::vector<Pattern> patterns;
};

struct Diagnostic {
    std::string file;
    int line = 0;    // 1-based; 0 when the whole file is meant
    int column = 0;  // 1-based; 0 when the whole line is meant
    std::string message;
};

std::string FormatDiagnostic(const Diagnostic& d);

struct ParseResult {
    std::optional<Module> module;  // empty when there are diagnostics
    std::vector<Diagnostic> diagnostics;
};

// Parses a score. `file` only labels the diagnostics.
ParseResult ParseScore(std::string_view text, const std::string& file);

// Module bytes: 1,587 + 1,152 x patterns.
std::vector<std::uint8_t> EncodeHsc(const Module& module);

// The 12-byte record of one instrument as HSC stores it.
std::array<std::uint8_t, kInstrumentBytes> EncodeInstrument(const Instrument& instrument);

// Reads module bytes back; fails (with a diagnostic for `file`) when the size does not match the
// pattern count the order list implies, or a cell holds a note above C-8.
ParseResult DecodeHsc(const std::vector<std::uint8_t>& bytes, const std::string& file);

// The score text of a module, in the form ParseScore reads.
std::string FormatScore(const Module& module);

// Number of patterns the order list makes the module store: the highest pattern named before
// the first jump or end entry, plus one.
int StoredPatternCount(const std::vector<std::uint8_t>& order);

std::string NoteName(std::uint8_t note);

}  // namespace retrace::score
