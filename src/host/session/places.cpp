#include "host/session/places.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <deque>
#include <span>

#include "issue/manifest.h"
#include "machine/facts.h"
#include "textmode/scroll_reader.h"

namespace retrace::host {
namespace {

using machine::kMillisecond;
using machine::Time;

// The waits a reader gives each screen before the next key, as the golden tour plays them: the
// intro picture, the black screen after the melt and the editorial page each take a key once
// shown; the flash into the logo page and the main menu's first transition take under 6 s.
constexpr int kStartupWaitsMs[] = {1000, 2000, 1000};
constexpr int kMainMenuReadyMs = 6000;
constexpr int kMenuKeyMs = 200;        // between two keys in a menu that shows them at once
constexpr int kSectionReadyMs = 1000;  // a section's page and menu, after Enter in the main menu
constexpr int kReaderReadyMs = 1000;   // the text copied into text memory, the reader polling
// The reader takes one key a displayed frame: a step's keys are taken in as many frames running,
// and the next step's keys come this many frames after the last is taken.
constexpr int kReaderStepGapFrames = 2;

// The reader's physics, the scroll reader's own (see ReaderModel).
constexpr int kScanLinesPerRow = machine::kTextCellHeight;
constexpr int kRowsOnScreen = textmode::kRowsOnScreen;
using textmode::kDampingFrames, textmode::kLinePush, textmode::kPageDownMargin, textmode::kPagePush,
    textmode::kPageUpThreshold, textmode::kSoftPagePush;

struct Section {
    std::string_view address;
    Place::Kind kind;
    const assets::Menu& menu;
    std::span<const assets::Text> texts;  // empty for the juke box
};

constexpr std::array<Section, 3> kSections = {{
    {"articles", Place::Kind::Article, assets::kArticlesMenu, assets::kArticleTexts},
    {"interviews", Place::Kind::Interview, assets::kInterviewsMenu, assets::kInterviewTexts},
    {"jukebox", Place::Kind::JukeBox, assets::kJukeBoxMenu, {}},
}};

const Section& SectionOf(Place::Kind kind) {
    return *std::find_if(kSections.begin(), kSections.end(),
                         [kind](const Section& s) { return s.kind == kind; });
}

// The highest line a text can have at the top of the reader: its last screenful's first; 1 for
// a text shown still.
int LastTopLine(const assets::Text& text) {
    if (text.still || text.lines_shown <= kRowsOnScreen) return 1;
    return text.lines_shown - kRowsOnScreen + 1;
}

std::optional<int> Number(std::string_view s) {
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty() || s[0] == '0') {
        return std::nullopt;
    }
    return n;
}

class ScriptWriter {
  public:
    void Key(int after_ms, std::string_view action, std::string_view comment = {}) {
        Line("+" + std::to_string(after_ms) + "ms", after_ms * kMillisecond, action, comment);
    }
    void KeyAfterFrames(int frames, std::string_view action) {
        Line("+" + std::to_string(frames) + "f", frames * ScriptFramePeriod(), action, {});
    }
    // The place is reached `after` the last key.
    PlaceScript Done(Time after) { return {std::move(text_), at_ + after}; }

  private:
    void Line(const std::string& offset, Time after, std::string_view action,
              std::string_view comment) {
        at_ += after;
        text_ += offset + " " + std::string(action);
        if (!comment.empty()) text_ += "  # " + std::string(comment);
        text_ += "\n";
    }
    std::string text_;
    Time at_ = 0;
};

// The reader as the scroll reader moves it, a displayed frame at a time: a key read in a frame
// pushes the velocity, the display start moves by it, every third frame damps it by one, and
// both ends rebound. Space or Enter holds it still from the frame it is read in.
struct ReaderModel {
    int line_count;
    int position = 0, velocity = 0, damping = 0;
    bool stopped = true;  // the last character key read was Space

    int limit() const { return (line_count - kRowsOnScreen) * kScanLinesPerRow; }
    void Frame(std::string_view key) {
        if (key == "Space" || key == "Tab") stopped = key == "Space";
        if (key != "Space" && key != "Tab" && !key.empty()) stopped = false;
        if (stopped) velocity = 0;
        if (key == "Home") velocity = 0, position = 0;
        if (key == "End") velocity = 0, position = limit();
        if (key == "Up") velocity -= kLinePush;
        if (key == "Down") velocity += kLinePush;
        if (key == "PgUp") velocity -= position > kPageUpThreshold ? kPagePush : kSoftPagePush;
        if (key == "PgDn") {
            velocity += position < (line_count - kPageDownMargin) * kScanLinesPerRow
                            ? kPagePush
                            : kSoftPagePush;
        }
        velocity = std::clamp(velocity, -128, 127);
        position += velocity;
        if (++damping == kDampingFrames) {
            damping = 0;
            velocity -= (velocity > 0) - (velocity < 0);
        }
        if (position > limit()) position = limit(), velocity = -(velocity / 2);
        if (position < 0) position = 0, velocity = -(velocity / 2);
    }
};

// The keys of one step, read in as many frames running (they are given at once and the reader
// takes one a frame). Tab is read and does nothing: a frame of motion without a push.
using Step = std::vector<std::string_view>;

// Every step that leaves the reader at rest wherever the damping count stood: Home, End, or up
// to three pushes or Tabs then Space. Its moves follow from the keys alone.
std::vector<Step> Steps() {
    constexpr std::array<std::string_view, 5> kKeys = {"PgDn", "PgUp", "Down", "Up", "Tab"};
    std::vector<Step> steps = {{"Home"}, {"End"}};
    std::vector<Step> heads = {{}};
    for (int length = 1; length <= 3; ++length) {
        std::vector<Step> longer;
        for (const Step& head : heads) {
            for (const auto key : kKeys) {
                Step step = head;
                step.push_back(key);
                longer.push_back(step);
                if (step.front() != "Tab") {
                    step.push_back("Space");
                    steps.push_back(std::move(step));
                }
            }
        }
        heads = std::move(longer);
    }
    return steps;
}

// Where a step from `position` at rest leaves the reader at rest, or -1 when that depends on
// where the damping count stood.
int StepFrom(int position, const Step& step, int line_count) {
    int end = -1;
    for (int phase = 0; phase < kDampingFrames; ++phase) {
        ReaderModel reader{line_count, position, 0, phase};
        for (const auto key : step) reader.Frame(key);
        if (reader.velocity != 0 || (end >= 0 && reader.position != end)) return -1;
        end = reader.position;
    }
    return end;
}

// The fewest steps that put the display start at `target` scan lines, from 0 at rest; nothing
// when no steps do.
std::optional<std::vector<Step>> StepsTo(int target, int line_count) {
    if (target == 0) return std::vector<Step>{};  // where the reader starts
    const auto steps = Steps();
    const int limit = (line_count - kRowsOnScreen) * kScanLinesPerRow;
    std::vector<int> from(static_cast<std::size_t>(limit) + 1, -1);
    std::vector<std::size_t> by(from.size());
    std::deque<int> queue = {0};
    from[0] = 0;
    while (!queue.empty() && from[static_cast<std::size_t>(target)] < 0) {
        const int at = queue.front();
        queue.pop_front();
        for (std::size_t s = 0; s < steps.size(); ++s) {
            const int next = StepFrom(at, steps[s], line_count);
            if (next < 0 || from[static_cast<std::size_t>(next)] >= 0) continue;
            from[static_cast<std::size_t>(next)] = at;
            by[static_cast<std::size_t>(next)] = s;
            queue.push_back(next);
        }
    }
    if (from[static_cast<std::size_t>(target)] < 0) return std::nullopt;
    std::vector<Step> out;
    for (int at = target; at != 0; at = from[static_cast<std::size_t>(at)]) {
        out.push_back(steps[by[static_cast<std::size_t>(at)]]);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

int MainMenuEntryOf(const assets::Menu& menu) {
    const auto squeezed = [](std::string_view s) {
        std::string out;
        for (const char c : s)
            if (c != ' ') out += c;
        return out;
    };
    const auto& entries = assets::kMainMenu.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (squeezed(entries[i]) == menu.name) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::optional<Place> ParsePlace(std::string_view address) {
    if (address == "menu") return Place{};
    const auto slash = address.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto section = std::find_if(kSections.begin(), kSections.end(), [&](const Section& s) {
        return s.address == address.substr(0, slash);
    });
    if (section == kSections.end()) return std::nullopt;
    std::string_view rest = address.substr(slash + 1);
    const auto colon = rest.find(':');
    const auto entry = Number(rest.substr(0, colon));
    if (!entry || *entry > static_cast<int>(section->menu.entries.size())) return std::nullopt;
    Place place{section->kind, *entry, 1};
    if (colon == std::string_view::npos) return place;
    const auto line = Number(rest.substr(colon + 1));
    if (section->texts.empty() || !line) return std::nullopt;
    const auto& text = section->texts[static_cast<std::size_t>(*entry) - 1];
    if (*line > LastTopLine(text) || !StepsTo((*line - 1) * kScanLinesPerRow, text.lines_shown)) {
        return std::nullopt;
    }
    place.line = *line;
    return place;
}

std::string PlaceAddress(const Place& place) {
    if (place.kind == Place::Kind::Menu) return "menu";
    std::string out =
        std::string(SectionOf(place.kind).address) + "/" + std::to_string(place.entry);
    if (place.line != 1) out += ":" + std::to_string(place.line);
    return out;
}

std::vector<std::string> PlaceList() {
    std::vector<std::string> out = {"menu"};
    for (const Section& s : kSections) {
        for (std::size_t i = 0; i < s.menu.entries.size(); ++i) {
            std::string address = std::string(s.address) + "/" + std::to_string(i + 1);
            if (!s.texts.empty() && LastTopLine(s.texts[i]) > 1) {
                address += "[:1-" + std::to_string(LastTopLine(s.texts[i])) + "]";
            }
            out.push_back(std::move(address));
        }
    }
    return out;
}

PlaceScript ScriptToPlace(const Place& place) {
    ScriptWriter script;
    script.Key(kStartupWaitsMs[0], "Enter", "past the intro picture");
    script.Key(kStartupWaitsMs[1], "Enter", "past the black screen after the melt");
    script.Key(kStartupWaitsMs[2], "Enter", "past the editorial page; the flash, the main menu");
    if (place.kind == Place::Kind::Menu) {
        return script.Done(kMainMenuReadyMs * kMillisecond);
    }
    const Section& section = SectionOf(place.kind);
    const std::string name(section.menu.name);
    int wait = kMainMenuReadyMs;
    for (int i = 1; i < MainMenuEntryOf(section.menu); ++i, wait = kMenuKeyMs)
        script.Key(wait, "Down");
    script.Key(wait, "Enter", name);
    wait = kSectionReadyMs;
    for (int i = 1; i < place.entry; ++i, wait = kMenuKeyMs) script.Key(wait, "Down");
    const std::string entry(section.menu.entries[static_cast<std::size_t>(place.entry) - 1]);
    script.Key(wait, "Enter",
               name + " " + std::to_string(place.entry) + ": " +
                   entry.substr(0, entry.find_last_not_of(' ') + 1));
    if (section.texts.empty()) {
        return script.Done(kMenuKeyMs * kMillisecond);
    }
    const auto& text = section.texts[static_cast<std::size_t>(place.entry) - 1];
    if (place.line == 1) return script.Done(kReaderReadyMs * kMillisecond);
    const auto steps = StepsTo((place.line - 1) * kScanLinesPerRow, text.lines_shown);
    int frames = 0;  // since the previous key
    for (std::size_t i = 0; i < steps->size(); ++i) {
        for (std::size_t k = 0; k < (*steps)[i].size(); ++k) {
            const std::string_view key = (*steps)[i][k];
            if (i == 0 && k == 0)
                script.Key(kReaderReadyMs, key,
                           "line " + std::to_string(place.line) + " at the top");
            else
                script.KeyAfterFrames(frames, key);
            frames = 0;
        }
        frames = static_cast<int>((*steps)[i].size()) + kReaderStepGapFrames;
    }
    return script.Done(frames * ScriptFramePeriod());
}

machine::Time PlaceReachedAt(std::string_view address) {
    const auto place = ParsePlace(address);
    return place ? ScriptToPlace(*place).reached : 0;
}

std::vector<ScriptAction> OpenAt(std::string_view address, std::vector<ScriptAction> script) {
    const auto place = ParsePlace(address);
    if (!place) {
        std::string list;
        for (const std::string& p : PlaceList()) list += (list.empty() ? "" : ", ") + p;
        throw PlaceError("unknown place '" + std::string(address) + "'; the places: " + list);
    }
    const PlaceScript to = ScriptToPlace(*place);
    std::vector<ScriptAction> out = ParseKeyScript(to.text);
    for (ScriptAction& action : out) action.line = 0;  // no line of the run's own script
    for (ScriptAction& action : script) {
        action.at += to.reached;
        out.push_back(std::move(action));
    }
    return out;
}

}  // namespace retrace::host
