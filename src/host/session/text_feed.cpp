/*
 * Compares each text frame with the last one and reports what a text layer must redraw and a
 * screen reader must say. Next keeps copies of text memory and of its visible cells: changed
 * characters or a moved display start a wait for the screen to rest, while a changed attribute
 * alone may be a highlight, spoken at once. It must see the frames in order, since its settling
 * times are counted in calls.
 */
#include "host/session/text_feed.h"

#include <algorithm>
#include <cstring>

#include "host/session/place_watch.h"
#include "host/session/screen_text.h"

namespace retrace::host {
namespace {

constexpr std::size_t kRowBytes = machine::kTextColumns * kCellBytes;
// CP437's shading, line drawing and block characters.
constexpr std::uint8_t kFirstLineGraphic = 0xB0;
constexpr std::uint8_t kLastLineGraphic = 0xDF;
constexpr std::uint8_t kAttrBackground = 0x70;

// Compares the character bytes and steps over the attributes, so a recoloured screen is still the
// same text.
bool SameCharacters(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i += kCellBytes) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The cells a highlight has just been put on, in the same characters: those whose attribute
// changed to one with a background colour. Their text, the first such run only.
std::string Highlighted(const std::vector<std::uint8_t>& before,
                        const std::vector<std::uint8_t>& after) {
    std::size_t first = after.size(), end = after.size();
    for (std::size_t i = 0; i < after.size(); i += kCellBytes) {
        // With one change from 0x07 to 0x1F and another from 0x1F to 0x07, only the first is lit:
        // the entry the highlight left has no background and is not read out.
        const bool lit = before[i + 1] != after[i + 1] && (after[i + 1] & kAttrBackground) != 0;
        const bool same_row = first == after.size() || i / kRowBytes == first / kRowBytes;
        if (lit && first == after.size()) {
            // The run starts here and ends at the first unlit cell or at the row's end, so a
            // highlight over several rows gives its first row only.
            first = i;
        } else if (first != after.size() && (!lit || !same_row)) {
            end = i;
            break;
        }
    }
    if (first == after.size()) return {};
    const std::vector<std::uint8_t> run(after.begin() + static_cast<std::ptrdiff_t>(first),
                                        after.begin() + static_cast<std::ptrdiff_t>(end));
    std::string text = SpokenText(run);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string SpokenText(const std::vector<std::uint8_t>& cells) {
    std::string out;
    for (std::size_t at = 0; at < cells.size(); at += kRowBytes) {
        std::vector<std::uint8_t> row(
            cells.begin() + static_cast<std::ptrdiff_t>(at),
            cells.begin() + static_cast<std::ptrdiff_t>(std::min(at + kRowBytes, cells.size())));
        for (std::size_t i = 0; i < row.size(); i += kCellBytes) {
            // Only character bytes are tested: an attribute may have a value in the same range and
            // must stay.
            if (row[i] >= kFirstLineGraphic && row[i] <= kLastLineGraphic) row[i] = ' ';
        }
        std::string words;
        for (const char c : RowText(row)) {
            // Leading blanks go, but one may remain at a row's end, which is why Highlighted trims
            // its text.
            if (c == ' ' && (words.empty() || words.back() == ' ')) continue;
            words += c;
        }
        if (words.empty()) continue;
        out += words;
        out += '\n';
    }
    return out;
}

TextFeed::Change TextFeed::Next(const machine::Frame& frame) {
    Change change;
    if (frame.text.empty()) {
        change.rows = !rows_.empty();
        change.moved = top_ != 0;
        // With the copy emptied, the next text frame differs in size and so counts as new text,
        // even if it shows the same page as before.
        memory_.clear();
        cells_.clear();
        rows_.clear();
        top_ = 0;
        page_pending_ = text_pending_ = false;
        return change;
    }
    bool new_text = false;
    if (memory_.size() != frame.text.size() ||
        std::memcmp(memory_.data(), frame.text.data(), memory_.size()) != 0) {
        new_text = !SameCharacters(memory_, frame.text);
        memory_.assign(frame.text.begin(), frame.text.end());
    }
    const bool moved = frame.start != start_ || frame.rowscan != rowscan_;
    start_ = frame.start;
    rowscan_ = frame.rowscan;
    std::string highlight;
    std::vector<std::uint8_t> cells = VisibleCells(frame);
    if (cells != cells_) {
        // Highlighted indexes both vectors alike, so their sizes must match; after a scroll the
        // same position would hold another cell.
        if (!new_text && !moved && cells.size() == cells_.size()) {
            highlight = Highlighted(cells_, cells);
        }
        cells_ = std::move(cells);
        rows_ = RowsOfCells(cells_);
        change.rows = true;
    }
    // The division drops the column part of the start address: a start two full rows in with a row
    // scan of 5 gives 2 * 16 + 5 = 37. A start that shifts within its row counts as movement
    // above, yet leaves top as it was.
    const int top = frame.start / machine::kTextColumns * machine::kTextCellHeight + frame.rowscan;
    change.moved = top != top_;
    top_ = top;

    if (new_text || moved) {
        // A screen the reader scrolled to is read once it rests, as a new page is.
        page_pending_ = true;
        // New text stays noted through later scrolling, so the screen that finally rests is still
        // reported as a page.
        text_pending_ = text_pending_ || new_text;
        still_frames_ = quiet_frames_ = 0;
    } else if (page_pending_ &&
               (++still_frames_ >= kPageSettleFramesInColour ||
                (quiet_frames_ = frame.dac_writes ? 0 : quiet_frames_ + 1) >= kPageSettleFrames)) {
        // Reached on the 20th unchanged frame in a row without a DAC write, or on the 105th
        // unchanged frame regardless. A DAC write resets quiet_frames_ alone: one on frame 15 puts
        // the reading off to frame 35.
        page_pending_ = false;
        change.page = text_pending_;
        text_pending_ = false;
        // A menu is read as its lit entry and its title: read across, its panel would run into
        // the page's beside it.
        const std::optional<LitMenu> menu =
            frame.start == 0 ? MenuOnScreen(cells_) : std::optional<LitMenu>();
        change.announcement = menu ? MenuAnnouncement(*menu) : SpokenText(cells_);
        change.screen = true;
    }
    // While a screen is waiting to be read, a highlight is dropped, and a screen read in this
    // frame takes precedence over it.
    if (!page_pending_ && !change.screen && !highlight.empty()) change.announcement = highlight;
    return change;
}

std::string TextFeed::whole_text() const {
    machine::Frame frame;
    frame.text = memory_;
    return WholeText(frame);
}

}  // namespace retrace::host
