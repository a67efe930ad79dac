// A small valid score, built line by line so that each test can break one line of it.
#pragma once

#include <string>
#include <vector>

namespace retrace::score::testing {

// Lines of a score with one instrument, an order list and two patterns of empty cells.
// Line numbers (1-based) of the parts a test edits are given as constants.
class ScoreText {
  public:
    static constexpr int kInstrumentHeaderLine = 1;
    static constexpr int kModulatorLine = 2;
    static constexpr int kCarrierLine = 3;
    static constexpr int kVoiceLine = 4;
    static constexpr int kOrderLine = 5;
    static constexpr int kPattern0Line = 6;  // "pattern 0"; its row r is on line 7 + r
    static constexpr int kPattern1Line = 71;

    ScoreText() {
        lines_ = {
            "instrument 00 \"test\"",
            "  modulator mult=1 tl=20 ksl=0 ar=15 dr=4 sl=6 rr=8 wave=0 am=0 vib=0 egt=1 ksr=0",
            "  carrier   mult=1 tl=0 ksl=0 ar=15 dr=2 sl=4 rr=6 wave=0 am=0 vib=0 egt=1 ksr=0",
            "  feedback=5 connection=0 finetune=0",
            "order 0 1 jump 1",
        };
        for (int p = 0; p < 2; ++p) {
            lines_.push_back("pattern " + std::to_string(p));
            for (int r = 0; r < 64; ++r) lines_.push_back(EmptyRow(r));
        }
    }

    static std::string EmptyRow(int row) {
        std::string s = (row < 10 ? "0" : "") + std::to_string(row);
        for (int ch = 0; ch < 9; ++ch) s += " | --- ..";
        return s;
    }

    static int RowLine(int pattern, int row) {
        return (pattern == 0 ? kPattern0Line : kPattern1Line) + 1 + row;
    }

    // 1-based column of the note of `channel` in a row written by EmptyRow.
    static int NoteColumn(int channel) { return 6 + 9 * channel; }
    static int EffectColumn(int channel) { return NoteColumn(channel) + 4; }

    std::string& Line(int number) { return lines_[number - 1]; }

    // Replaces the cell of `channel` in a row line with `cell` ("C-4 ..").
    void SetCell(int pattern, int row, int channel, const std::string& cell) {
        std::string& l = Line(RowLine(pattern, row));
        l.replace(NoteColumn(channel) - 1, 6, cell);
    }

    void EraseLine(int number) { lines_.erase(lines_.begin() + (number - 1)); }
    void InsertLine(int number, const std::string& text) {
        lines_.insert(lines_.begin() + (number - 1), text);
    }

    std::string Text() const {
        std::string s;
        for (const std::string& l : lines_) s += l + "\n";
        return s;
    }

  private:
    std::vector<std::string> lines_;
};

}  // namespace retrace::score::testing
