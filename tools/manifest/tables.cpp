// The tables of assets/manifest.h, written from a checked manifest.
#include <sstream>
#include <vector>

#include "tools/manifest/manifest.h"

namespace retrace::manifest {
namespace {

// Turns a checked Manifest into the text of one C++ header, streamed piece by piece into a single
// string. The order of the pieces matters, because each table names things written before it: the
// Id enum comes first, then the types that use it, then the assets and credits, then each menu's
// own tables, and last the lists that gather those menus and text blocks. Names in the manifest
// become C++ identifiers and texts become string literals, so both must already be fit for that.
// Nothing is checked again here.
constexpr std::string_view kPrologue = R"(#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace retrace::assets {

)";

// Goes out after the Id enum, which TextBlock needs. The rows below fill these structs by
// position, so a field added or moved here needs the same change in the code that writes its rows.
constexpr std::string_view kTypes = R"(
// A text of a block, opened by the entry of the same index in its menu.
struct Text {
    std::string_view source;  // content/texts/<source>.txt
    int first_line;           // within the block, counted from 0
    int lines;                // its own, the blank first line included
    int lines_shown;          // from first_line: its own, or one more (the next text's blank line)
    bool still;               // shown as a page until a key, not in the reader
};

// A menu bar: entry i (from 0) stands at column, row first_row + i, 1-based.
struct Menu {
    std::string_view name;
    int column;
    int first_row;
    std::size_t capacity;                       // of the strings the entries are stored in
    std::span<const std::string_view> entries;  // as stored, trailing blanks included
};

// A text block's texts, in the block's order.
struct TextBlock {
    Id id;
    std::span<const Text> texts;
};

struct AssetFact {
    std::string_view name;
    std::string_view kind;  // text-page, text-block, pcx, hsc or font-set
    int lines;              // of a text page or block, 160 bytes each; 0 for the other kinds
    bool header;            // a 6-byte TextPageHeader is stored before the first line
    int lines_shown;        // of a text page, the rows the screen shows of it
};

// Who made the issue and when: its files' tags and signatures.
struct Credits {
    std::string_view title;     // of the issue
    std::string_view group;     // who published it
    std::string_view artist;    // of the pages
    std::string_view musician;  // of the tunes
    std::string_view date;      // YYYY-MM
};

)";

// The text goes in as it stands: a quote or backslash in it would be read as C++ syntax.
std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

// A menu named Main yields kMainMenuEntries, kMainMenu and, if its entries have tunes, kMainTunes;
// its texts go under the block's name. The entries are written first because the Menu holds a span
// over them.
void WriteMenu(std::ostringstream& out, const Manifest& manifest, const Menu& menu) {
    // One count sizes the entries, texts and tunes alike, so an index means the same entry in all
    // three.
    const std::string count = std::to_string(menu.entries.size());
    out << "inline constexpr std::array<std::string_view, " << count << "> k" << menu.name
        << "MenuEntries = {\n";
    for (const Entry& e : menu.entries) out << "    " << Quoted(e.text) << ",\n";
    out << "};\ninline constexpr Menu k" << menu.name << "Menu{" << Quoted(menu.name) << ", "
        << menu.column << ", " << menu.first_row << ", " << menu.capacity << ", k" << menu.name
        << "MenuEntries};\n";
    if (!menu.block.empty()) {
        // The block must name an asset of this manifest, as the result of FindAsset is used
        // untested.
        out << "// The texts of " << menu.block << ", " << manifest.FindAsset(menu.block)->lines
            << " lines, as the " << menu.name << " menu opens them.\n"
            << "inline constexpr std::array<Text, " << count << "> k" << menu.block << " = {{\n";
        for (const Entry& e : menu.entries) {
            const Text& t = e.body;
            out << "    {" << Quoted(t.source) << ", " << t.first_line << ", " << t.lines << ", "
                << t.lines_shown << ", " << Bool(t.still) << "},\n";
        }
        out << "}};\n";
    }
    // The first entry answers for the whole menu, so a menu needs at least one entry, and either
    // all of them have tunes or none. A later empty tune would write "Id::,", which does not
    // compile.
    if (!menu.entries.front().tune.empty()) {
        out << "// The tune each entry of the " << menu.name << " menu plays.\n"
            << "inline constexpr std::array<Id, " << count << "> k" << menu.name << "Tunes = {\n";
        for (const Entry& e : menu.entries) out << "    Id::" << e.tune << ",\n";
        out << "};\n";
    }
    out << "\n";
}

}  // namespace

std::string TablesHeader(const Manifest& manifest, std::string_view source_name) {
    std::ostringstream out;
    out << "// Written by retrace-manifest from " << source_name
        << ": the issue's facts, read by the\n// program and by the asset tools. Edit the "
           "manifest, not this file.\n"
        << kPrologue;

    out << "// The catalogue's assets, in catalogue order.\nenum class Id : std::uint8_t {\n";
    // An asset's position becomes its Id value. The kAssets rows follow in the same order, which
    // is what lets Fact use an Id as an index.
    for (const Asset& a : manifest.assets) out << "    " << a.name << ",\n";
    out << "};\n"
        << kTypes << "inline constexpr std::array<AssetFact, " << manifest.assets.size()
        << "> kAssets = {{\n";
    for (const Asset& a : manifest.assets) {
        out << "    {" << Quoted(a.name) << ", " << Quoted(a.kind) << ", " << a.lines << ", "
            << Bool(a.header) << ", " << a.lines_shown << "},\n";
    }
    out << "}};\ninline constexpr std::size_t kAssetCount = kAssets.size();\n\n"
        << "constexpr const AssetFact& Fact(Id id) {\n"
        << "    return kAssets[static_cast<std::size_t>(id)];\n}\n\n";

    // The values carry no field names, so they rely on the credits standing in kCreditFields'
    // order; two swapped would still compile, all being strings.
    out << "inline constexpr Credits kCredits{";
    for (std::size_t i = 0; i < manifest.credits.size(); ++i) {
        out << (i ? ", " : "") << Quoted(manifest.credits[i].text);
    }
    out << "};\n\n";
    for (const Menu& menu : manifest.menus) WriteMenu(out, manifest, menu);
    out << "// Every menu, in the manifest's order.\ninline constexpr std::array<Menu, "
        << manifest.menus.size() << "> kMenus = {";
    for (std::size_t i = 0; i < manifest.menus.size(); ++i) {
        out << (i ? ", " : "") << "k" << manifest.menus[i].name << "Menu";
    }
    out << "};\n";
    // Gathered beforehand because the array's size is written ahead of its elements. Two menus
    // sharing a block would define its table twice, so a block belongs to one menu.
    std::vector<std::string> blocks;
    for (const Menu& menu : manifest.menus) {
        if (!menu.block.empty()) blocks.push_back(menu.block);
    }
    out << "// Every text block, in the manifest's order of menus.\n"
        << "inline constexpr std::array<TextBlock, " << blocks.size() << "> kTextBlocks = {{";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        out << (i ? ", " : "") << "{Id::" << blocks[i] << ", k" << blocks[i] << "}";
    }
    // Closes the namespace that kPrologue opened.
    out << "}};\n\n}  // namespace retrace::assets\n";
    return out.str();
}

}  // namespace retrace::manifest
