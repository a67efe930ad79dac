// The text assets the build made, against the sizes and layout the program reads them by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TextAsset {
    const char* name;
    const char* file;    // under the build's assets/
    std::size_t bytes;   // of the file
    std::size_t offset;  // where the catalogue points: past a TextPageHeader
    int lines;
};

// Every text asset of the issue, in catalogue order.
constexpr TextAsset kTextAssets[] = {
    {"EditorialPage", "pages/EditorialPage.page", 3520, 0, 22},
    {"LogoPage", "pages/LogoPage.page", 4006, 6, 25},
    {"ArticlesMenuPage", "pages/ArticlesMenuPage.page", 4000, 0, 25},
    {"ArticleTexts", "texts/ArticleTexts.block", 27520, 0, 172},
    {"InterviewsMenuPage", "pages/InterviewsMenuPage.page", 4006, 6, 25},
    {"InterviewTexts", "texts/InterviewTexts.block", 36160, 0, 226},
    {"JukeBoxPage", "pages/JukeBoxPage.page", 4006, 6, 25},
    {"JukeBoxLeavePage", "pages/JukeBoxLeavePage.page", 4006, 6, 25},
};

std::vector<std::uint8_t> Read(const char* file) {
    std::ifstream in(std::string(RETRACE_BINARY_DIR) + "/assets/" + file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8;
}

TEST(TextAssets, HaveTheirExactSizes) {
    for (const TextAsset& asset : kTextAssets) {
        const auto bytes = Read(asset.file);
        EXPECT_EQ(bytes.size(), asset.bytes) << asset.name;
        EXPECT_EQ(bytes.size() - asset.offset, static_cast<std::size_t>(asset.lines) * 160)
            << asset.name;
        if (asset.offset == 0 || bytes.size() < 6) continue;
        EXPECT_EQ(Word(bytes, 0), 80) << asset.name;
        EXPECT_EQ(Word(bytes, 2), 25) << asset.name;
        EXPECT_EQ(Word(bytes, 4), 4000) << asset.name;
    }
}

bool BlankFirstLine(const std::vector<std::uint8_t>& block, int line) {
    for (int cell = 0; cell < 80; ++cell) {
        const std::size_t at = static_cast<std::size_t>(line * 160 + cell * 2);
        if (block[at] != 0x00 || block[at + 1] != 0x07) return false;
    }
    return true;
}

// Each text starts with the blank line and ends with its frame's bottom border, so the sections
// that take it by first line and count find exactly one text there.
TEST(TextAssets, BlocksHoldTheirTextsAtTheirLines) {
    struct Block {
        const char* file;
        std::vector<int> counts;
    };
    for (const Block& block : {Block{"texts/ArticleTexts.block", {34, 18, 26, 28, 34, 32}},
                               Block{"texts/InterviewTexts.block", {58, 57, 111}}}) {
        const auto bytes = Read(block.file);
        int total = 0;
        for (const int count : block.counts) total += count;
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(total) * 160) << block.file;
        std::vector<int> starts;
        for (int line = 0; line < total; ++line) {
            if (BlankFirstLine(bytes, line)) starts.push_back(line);
        }
        std::vector<int> expected;
        int first = 0;
        for (const int count : block.counts) {
            expected.push_back(first);
            const std::size_t border = static_cast<std::size_t>((first + count - 1) * 160 + 2);
            EXPECT_EQ(bytes[border], 0xC8) << block.file << " text at line " << first;
            first += count;
        }
        EXPECT_EQ(starts, expected) << block.file;
    }
}

bool Holds(const std::vector<std::uint8_t>& block, int line, std::initializer_list<int> codes) {
    for (int cell = 0; cell < 80; ++cell) {
        const int code = block[static_cast<std::size_t>(line * 160 + cell * 2)];
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
    }
    return false;
}

// The words of a block's line, the frame and other art left out.
std::vector<std::string> LineWords(const std::vector<std::uint8_t>& block, int line) {
    std::string text;
    for (int cell = 0; cell < 80; ++cell) {
        const std::uint8_t code = block[static_cast<std::size_t>(line * 160 + cell * 2)];
        text += code > 0x20 && code < 0x7F ? static_cast<char>(code) : ' ';
    }
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), {}};
}

bool IsFigure(const std::string& w) {
    return !w.empty() && std::isdigit(static_cast<unsigned char>(w.front())) &&
           std::isdigit(static_cast<unsigned char>(w.back())) &&
           w.find_first_not_of("0123456789,.") == std::string::npos;
}

// A reader stumbles over a figure on one line and its unit on the next ("4,095 / bytes",
// "320 by / 200"), a name torn from its number ("Windows / 98"), or a menu entry broken in two.
TEST(TextAssets, NoLineBreakSplitsAFigureFromItsUnitOrAName) {
    const std::vector<std::string> kNames = {"Restart in MS-DOS mode"};
    for (const char* file : {"texts/ArticleTexts.block", "texts/InterviewTexts.block"}) {
        const auto bytes = Read(file);
        const int lines = static_cast<int>(bytes.size() / 160);
        for (int line = 0; line + 1 < lines; ++line) {
            // A heading (its rule) ends a line of its own; a list item's bullet starts one.
            constexpr int kRule = 0xC4, kBullet = 0xFE;
            if (Holds(bytes, line, {kRule}) || Holds(bytes, line + 1, {kRule, kBullet})) continue;
            const auto here = LineWords(bytes, line);
            const auto next = LineWords(bytes, line + 1);
            if (here.empty() || next.empty()) continue;
            const std::string& last = here.back();
            const std::string& first = next.front();
            const std::string where =
                std::string(file) + " line " + std::to_string(line) + ": " + last + " / " + first;
            const bool starts_with_figure = std::isdigit(static_cast<unsigned char>(first[0]));
            EXPECT_FALSE(IsFigure(last) && std::isalpha(static_cast<unsigned char>(first[0])))
                << where;
            EXPECT_FALSE(starts_with_figure && (last == "by" || last == "x")) << where;
            EXPECT_FALSE(
                starts_with_figure && std::isupper(static_cast<unsigned char>(last[0])) &&
                std::all_of(last.begin(), last.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
                << where;
            std::string joined;
            for (const auto& w : here) joined += w + " ";
            const std::size_t seam = joined.size();
            for (const auto& w : next) joined += w + " ";
            for (const std::string& name : kNames) {
                const std::size_t at = joined.find(name);
                EXPECT_FALSE(at != std::string::npos && at < seam && at + name.size() > seam)
                    << where << " breaks \"" << name << "\"";
            }
        }
    }
}

}  // namespace
