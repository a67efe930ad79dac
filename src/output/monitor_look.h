// The picture as a VGA monitor of the 1990s showed it: the beam's scan lines, each as wide as it
// is bright (a bright line blooms into the gap below it, a dim one leaves the gap dark), the
// softness of the beam along its line, a faint aperture grille and a little glow in the glass,
// on a flat screen. One function defines the look for every output that offers it (the window,
// shots, videos); it is integer arithmetic throughout, from tables built by integer arithmetic,
// so a picture gives the same bytes on every build and processor.
//
// The monitor sweeps 400 lines in both of the magazine's modes: the text mode's 400 rows, and
// mode 13h's 200 lines drawn twice each, which the beam paints as one line of twice the height.
// A frame says which through its rows per scan line: 1, or 2 for a mode whose frame holds every
// line twice (only the first of each pair is read).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace retrace::output {

// How a picture is shown: the machine's own pixels, sharp, or the monitor's look.
enum class Look : std::uint8_t { Sharp, VgaMonitor };

// The size of a shot in the monitor's look when none is asked for: 4:3, at a full-HD screen's
// 1080 lines.
inline constexpr int kLookShotWidth = 1440;
inline constexpr int kLookShotHeight = 1080;

// The processor's vector instructions the look may draw with: the widest it has, AVX-512's
// without its permutes of bytes (VBMI) at most, AVX2's at most, or none. Every choice gives the
// same bytes.
enum class LookVectors : std::uint8_t { Widest, Avx512Words, Avx2, None };

class MonitorLook {
  public:
    explicit MonitorLook(LookVectors vectors = LookVectors::Widest);

    // A source of source_w x source_h pixels, rows_per_line of its rows to a scan line, drawn at
    // out_w x out_h. The next Draw must be of every row.
    void Configure(int source_w, int source_h, int rows_per_line, int out_w, int out_h);
    bool Matches(int source_w, int source_h, int rows_per_line, int out_w, int out_h) const {
        return source_w == source_w_ && source_h == source_h_ && rows_per_line == rows_per_line_ &&
               out_w == out_w_ && out_h == out_h_;
    }
    int out_width() const { return out_w_; }
    int out_height() const { return out_h_; }

    struct Rows {
        int first = 0, last = 0;
    };
    // Source rows [first, last) are new (all of them after Configure): draws the output rows
    // they reach (their scan lines, and their glow) into pixels, out_w x out_h at pitch pixels a
    // row, and returns those rows as [first, last).
    Rows Draw(std::span<const std::uint32_t> source, int first, int last, std::uint32_t* pixels,
              int pitch);

  private:
    std::uint16_t* Dots(int plane);
    void Soften(std::span<const std::uint32_t> source, int line);
    void Haze(int line);
    void Glow(int first_line, int last_line);
    void DrawRow(int y, std::uint32_t* to);

    // The beam's light, per 64th of a line from its centre (0 to 64) and per channel value:
    // the value times the beam's profile at that distance for a beam of that value's width; as
    // a stripe of the grille of the channel's own colour passes it, then as another's does.
    std::vector<std::uint16_t> beam_;
    // Whether the processor has AVX2's gathers for the table look-ups, AVX-512's permutes of
    // 16-bit lanes, which are quicker, and its permutes of bytes, quicker still (none of them in
    // WebAssembly).
    [[maybe_unused]] bool gathers_ = false;
    [[maybe_unused]] bool permutes_ = false;
    [[maybe_unused]] bool bytes_ = false;
    // The beam tables as bytes for the permutes of bytes: per distance, through the channel's own
    // stripe and through another's, the entries' low bytes and then their high bytes.
    std::vector<std::uint8_t> beam_bytes_;
    // Per distance in 64ths of a line, whether a beam gives any light there.
    std::vector<bool> lit_at_;

    int source_w_ = 0, source_h_ = 0, rows_per_line_ = 1, out_w_ = 0, out_h_ = 0;
    int lines_ = 0;                      // scan lines
    int taps_ = 1;                       // source dots weighed for each output column
    std::vector<int> tap_first_;         // per output column, the first of them
    std::vector<std::int32_t> weights_;  // per output column, theirs, summing to 4096
    // The same by blocks of columns, for the permutes (see Configure).
    int soft_blocks_ = 0, soft_pairs_ = 1;
    std::vector<int> soft_first_;
    std::vector<std::uint16_t> soft_place_;
    std::vector<std::int16_t> soft_weight_;
    std::vector<int> upper_;              // per output row, the scan line above (-1 to lines_ - 1)
    std::vector<std::uint8_t> phase_;     // per output row, its distance below it in 64ths
    int glow_dots_ = 1, glow_lines_ = 1;  // the glow's radius in source dots and scan lines
    // The share of a box of 2 * glow_dots_ + 1 dots in 16-bit lanes, if it has one.
    std::uint32_t box_multiplier_ = 0;
    int box_shift_ = 0;
    // And of the glow's span of 2 * glow_lines_ + 1 lines.
    std::uint32_t line_multiplier_ = 0;
    int line_shift_ = 0;
    std::vector<int> glow_column_;  // per output column, the source dot whose glow it takes
    // The same by blocks of columns, for the permutes (see Configure).
    int glow_blocks_ = 0;
    std::vector<int> glow_first_;
    std::vector<std::uint16_t> glow_place_;
    // Whether the glow is kept at the source's dots, and the rows' permutes of bytes pick each
    // column's (see Configure): per block of theirs, the first dot and each column's from there.
    bool glow_at_dots_ = false;
    int glow_width_ = 0;  // the glow's columns a line: the source's dots, or the output's
    std::vector<int> glow_dot_first_;
    std::vector<std::uint8_t> glow_dot_place_;
    // Per scan line, a plane per channel (red, green, blue), each a row of values or light:
    std::vector<std::uint8_t> lit_;   // its light along the output's columns, softened
    std::vector<std::uint8_t> haze_;  // its dots spread along the line
    std::vector<std::uint8_t> glow_;  // the haze spread over lines too, along the output's
                                      // columns
    // A line's dots, then them spread once, while it is hazed: six planes, each dot_margin_ dots
    // into dot_stride_ with no light around it.
    std::vector<std::uint16_t> dots_;
    int dot_margin_ = 0, dot_stride_ = 0;
    std::vector<std::uint16_t> line_glow_;   // a line's glow per source dot
    std::vector<std::uint32_t> sums_;        // per source dot and channel, the glow's sums
    std::vector<std::uint16_t> word_sums_;   // the same in 16 bits, where they fit
    std::vector<std::uint32_t> running_;     // a line's running sums while it is hazed
    std::vector<std::uint8_t> no_haze_;      // the haze of a line past the picture's
    std::vector<std::uint8_t> dark_;         // a line of no light, above and below the picture
    std::vector<std::uint8_t> dark_glow_;    // and its glow
    std::vector<std::uint16_t> near_light_;  // a row's light from the line above, per channel
};

// The whole picture in the monitor's look at out_w x out_h.
std::vector<std::uint32_t> MonitorPicture(int source_w, int source_h, int rows_per_line,
                                          std::span<const std::uint32_t> source, int out_w,
                                          int out_h);

}  // namespace retrace::output
