// The manifest (content/issue.manifest): its assets, menus and texts as the build reads
// them, checked whole, and the C++ tables written from them for the program and the tools.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace retrace::manifest {

// "file:line: reason" for the first fault found.
struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Asset {
    std::string name;
    std::string kind;
    int lines = 0;  // a text page's, or the sum of a text block's texts
    bool header = false;
    int lines_shown = 0;  // of a text page: the rows of it the screen shows
    int line = 0;         // of the manifest
};

struct Text {
    std::string source;
    int first_line = 0;  // within its block
    int lines = 0;
    int lines_shown = 0;
    bool still = false;
};

struct Entry {
    std::string text;
    std::string tune;  // an hsc asset, or empty
    Text body;         // in a menu with texts
    int line = 0;
};

struct Menu {
    std::string name;
    int column = 0;
    int first_row = 0;
    int capacity = 0;
    std::string block;  // the text block it opens texts of, or empty
    std::vector<Entry> entries;
    int line = 0;
};

// Who made the issue and when, as its files are tagged and signed.
struct Credit {
    std::string field;  // one of kCreditFields
    std::string text;
    int line = 0;
};
inline constexpr std::string_view kCreditFields[] = {"title", "group", "artist", "musician",
                                                     "date"};

struct Manifest {
    std::vector<Asset> assets;
    std::vector<Menu> menus;
    std::vector<Credit> credits;  // once read, every field in kCreditFields' order

    const Asset* FindAsset(std::string_view name) const;
};

// The kinds the catalogue knows, as the manifest and the tools' registrations name them.
bool IsKind(std::string_view kind);
// Its enumerator of assets::Kind: text-page -> TextPage.
std::string KindEnumerator(std::string_view kind);
// Bytes of a text page's or block's asset file, its TextPageHeader included.
std::size_t TextFileSize(const Asset& asset);
// The bytes before the first line, which the catalogue skips.
std::size_t HeaderSize(const Asset& asset);

// Reads and checks a whole manifest; throws ManifestError naming `file` and the line.
Manifest ParseManifest(std::string_view text, const std::string& file);
Manifest ReadManifest(const std::string& path);

// The header of tables (assets/manifest.h) the program and the tools include.
std::string TablesHeader(const Manifest& manifest, std::string_view source_name);

}  // namespace retrace::manifest
