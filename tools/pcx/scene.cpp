/*
 * Turns the text of a picture source into a checked Scene. ParseScene walks the text once, line by
 * line: the picture line has to come first, because it fetches the slot table that the text lines
 * after it are checked against, and the minimum counts wait until the last line is read. The first
 * problem ends the parse with a SceneError, so a Scene that is returned has passed every check
 * made here. ReadScene loads a file whole and hands it on, with its path as the name used in
 * messages.
 */
#include "scene.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace retrace::pcx {
namespace {

// The result is a view into `s` and keeps its place there; ParseScene measures columns from that.
// Counting '\r' as blank lets files with CRLF line ends parse alike.
std::string_view Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Never returns, so the code after a failed check may rely on what was checked, such as a slot
// pointer that is not null.
[[noreturn]] void Fail(const std::string& source, int line, const std::string& reason) {
    throw SceneError(source + ":" + std::to_string(line) + ": " + reason);
}

}  // namespace

std::vector<std::string> Scene::Texts(std::string_view key) const {
    std::vector<std::string> out;
    for (const SceneLine& l : lines) {
        if (l.key == key) out.push_back(l.text);
    }
    return out;
}

// ParseScene refuses empty texts, so for a parsed scene an empty result means that the key has no
// line.
std::string Scene::Text(std::string_view key) const {
    const std::vector<std::string> t = Texts(key);
    return t.empty() ? std::string() : t.front();
}

Scene ParseScene(const std::string& source, std::string_view contents, SlotLookup slots_of) {
    Scene scene;
    scene.source = source;
    const std::vector<TextSlot>* slots = nullptr;
    int number = 0;
    int picture_line = 0;
    int seed_line = 0;
    std::size_t pos = 0;
    while (pos <= contents.size()) {
        std::size_t end = contents.find('\n', pos);
        if (end == std::string_view::npos) end = contents.size();
        const std::string_view raw = contents.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') continue;
        // Only the first colon splits, so "logo: A:B" has the text "A:B".
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) Fail(source, number, "expected \"key: text\"");
        const std::string key(Trim(line.substr(0, colon)));
        const std::string_view text_view = Trim(line.substr(colon + 1));
        const std::string text(text_view);
        if (key == "picture") {
            if (picture_line) {
                Fail(
                    source, number,
                    "second \"picture\" line (first on line " + std::to_string(picture_line) + ")");
            }
            // The table is kept by pointer through the whole parse, so it must outlive the call.
            slots = slots_of(text);
            if (!slots) Fail(source, number, "unknown picture \"" + text + "\"");
            scene.picture = text;
            picture_line = number;
            continue;
        }
        if (!slots) Fail(source, number, "the first line must be \"picture: <name>\"");
        if (key == "seed") {
            if (seed_line) Fail(source, number, "second \"seed\" line");
            std::uint32_t seed = 0;
            // from_chars takes no sign for an unsigned type and stops at the first odd character;
            // comparing `ptr` with the end refuses "12x", and 4294967296 fails as out of range.
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
            if (ec != std::errc() || ptr != text.data() + text.size()) {
                Fail(source, number, "seed \"" + text + "\" is not a number from 0 to 4294967295");
            }
            scene.seed = seed;
            seed_line = number;
            continue;
        }
        const TextSlot* slot = nullptr;
        for (const TextSlot& s : *slots) {
            if (s.key == key) slot = &s;
        }
        if (!slot) Fail(source, number, "picture " + scene.picture + " has no \"" + key + "\"");
        // Must come before the column arithmetic below: a blank text is an empty view with no
        // place in the line.
        if (text.empty()) Fail(source, number, "\"" + key + "\" with no text");
        // The column counts from the raw line: in "logo: AB~" the text starts at offset 6 and '~'
        // is its index 2, which gives 6 + 1 + 2 = 9.
        const std::size_t missing = slot->font->FirstMissing(text);
        if (missing != std::string::npos) {
            Fail(source, number,
                 "the " + slot->font->name + " font has no glyph for '" +
                     std::string(1, text[missing]) + "' (column " +
                     std::to_string(text_view.data() - raw.data() + 1 +
                                    static_cast<std::ptrdiff_t>(missing)) +
                     ")");
        }
        const float width = static_cast<float>(slot->font->LineWidth(text)) * slot->cell_width;
        if (width > slot->max_width) {
            std::ostringstream why;
            why << "\"" << text << "\" is " << width << " pixels wide; " << key << " takes at most "
                << slot->max_width;
            Fail(source, number, why.str());
        }
        int count = 0;
        // Counts the lines stored so far, before this one is added: with a max_count of 1, the
        // second line finds 1 and is refused.
        for (const SceneLine& l : scene.lines) count += l.key == key;
        if (count >= slot->max_count) {
            Fail(source, number,
                 "more than " + std::to_string(slot->max_count) + " \"" + key + "\" lines");
        }
        scene.lines.push_back({key, text, number});
    }
    if (!slots) Fail(source, number, "no \"picture\" line");
    // A line that is absent has no number of its own, so the picture line stands in for it in the
    // message.
    for (const TextSlot& s : *slots) {
        const auto count = static_cast<int>(scene.Texts(s.key).size());
        if (count < s.min_count) {
            Fail(source, picture_line,
                 "picture " + scene.picture + " needs " + std::to_string(s.min_count) + " \"" +
                     s.key + "\" line" + (s.min_count > 1 ? "s" : "") + ", found " +
                     std::to_string(count));
        }
    }
    return scene;
}

Scene ReadScene(const std::filesystem::path& path, SlotLookup slots_of) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneError(path.string() + ": cannot open");
    std::ostringstream all;
    all << in.rdbuf();
    return ParseScene(path.string(), all.str(), slots_of);
}

}  // namespace retrace::pcx
