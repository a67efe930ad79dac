/*
 * Parses the manifest text line by line into assets, menus with their entries, and credits, and
 * stops with a ManifestError at the first line that breaks a rule. ParseManifest splits each line
 * into tokens and hands them to the Read function for its keyword, which checks what can be judged
 * from that line and the ones before it. CheckWhole then runs once over the filled Manifest,
 * because menus may name assets listed further down. It also fills in values no line states: where
 * each text starts in its block, and how many lines the block has.
 */
#include "tools/manifest/manifest.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>

namespace retrace::manifest {
namespace {

// Of these, text-page alone takes further fields in ReadAsset; a new kind that needs fields needs
// a branch there too.
constexpr std::array<std::string_view, 5> kKinds = {"text-page", "text-block", "pcx", "hsc",
                                                    "font-set"};
// A TextPageHeader: three words, columns, lines and bytes.
constexpr std::size_t kTextPageHeaderBytes = 6;
constexpr std::size_t kBytesPerLine = 160;
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';

struct Token {
    std::string text;
    bool quoted = false;
};

// Carries the file name for messages and turns raw text into checked values. Its methods either
// return a valid result or leave through Fail.
class Reader {
  public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // Callers rely on this not returning: ReadEntry, for one, takes the last menu straight after
    // failing on an empty list.
    [[noreturn]] void Fail(int line, const std::string& reason) const {
        throw ManifestError(file_ + ":" + std::to_string(line) + ": " + reason);
    }

    // Splits one line at blanks; a carriage return counts as a blank, so CRLF text needs no
    // special care. The quoted flag is kept so that callers can tell the text "header" from the
    // bare word header.
    std::vector<Token> Tokens(std::string_view text, int line) const {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            // Reached only between tokens, so a '#' inside quotes is ordinary text, while one
            // directly after a bare word ends that word and starts a comment.
            if (c == '#') break;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '"') {
                // There is no escape character: the next quote ends the text, so an entry or
                // credit cannot contain one. An empty pair of quotes still yields a token, with
                // empty text.
                const std::size_t close = text.find('"', i + 1);
                if (close == std::string_view::npos) Fail(line, "a quoted text has no end");
                tokens.push_back({std::string(text.substr(i + 1, close - i - 1)), true});
                i = close + 1;
            } else {
                std::size_t end = i;
                while (end < text.size() && text[end] != ' ' && text[end] != '\t' &&
                       text[end] != '\r' && text[end] != '#' && text[end] != '"') {
                    ++end;
                }
                tokens.push_back({std::string(text.substr(i, end - i)), false});
                i = end;
            }
        }
        return tokens;
    }

    int Number(const Token& token, int line, std::string_view what) const {
        int value = 0;
        const char* first = token.text.data();
        const char* last = first + token.text.size();
        // from_chars skips no blanks and reports overflow in ec; comparing end with last refuses
        // trailing characters, as in "12x". Zero and negative values parse but fail the range
        // test.
        const auto [end, ec] = std::from_chars(first, last, value);
        if (token.quoted || ec != std::errc() || end != last || value <= 0) {
            Fail(line, std::string(what) + " must be a positive number, not '" + token.text + "'");
        }
        return value;
    }

    // A name of C++ tables, or with `dashes` a file's stem.
    std::string Name(const Token& token, int line, std::string_view what,
                     bool dashes = false) const {
        const std::string& t = token.text;
        // The casts to unsigned char are needed because isalpha and isalnum are undefined for
        // negative values, which a char above 127 may have. With dashes set, "intro-2" passes;
        // without it, the dash is refused.
        const bool ok =
            !token.quoted && !t.empty() && std::isalpha(static_cast<unsigned char>(t.front())) &&
            std::all_of(t.begin(), t.end(), [dashes](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || (dashes && c == '-');
            });
        if (!ok) Fail(line, std::string(what) + " '" + t + "' is not a name");
        return t;
    }

  private:
    std::string file_;
};

void ReadAsset(const Reader& r, const std::vector<Token>& t, int line, Manifest& m) {
    if (t.size() < 3) r.Fail(line, "usage: asset NAME KIND [LINES [header] [shown ROWS]]");
    Asset a;
    a.name = r.Name(t[1], line, "asset");
    a.kind = t[2].text;
    a.line = line;
    if (!IsKind(a.kind)) r.Fail(line, "asset " + a.name + " has no kind called '" + a.kind + "'");
    if (m.FindAsset(a.name)) r.Fail(line, "asset " + a.name + " is listed twice");
    if (a.kind == "text-page") {
        if (t.size() < 4) r.Fail(line, "text page " + a.name + " gives no lines");
        a.lines = r.Number(t[3], line, "a text page's lines");
        a.lines_shown = a.lines;
        // The index moves past each optional field it recognises, and whatever remains is an
        // error. In "asset title text-page 50 header shown 25" it goes from 4 to 5 to 7, the token
        // count, leaving 50 lines of which 25 are shown. A "shown" with no number after it is not
        // consumed and so fails the final test.
        std::size_t at = 4;
        if (at < t.size() && t[at].text == "header" && !t[at].quoted) {
            a.header = true;
            ++at;
        }
        if (at + 1 < t.size() && t[at].text == "shown" && !t[at].quoted) {
            a.lines_shown = r.Number(t[at + 1], line, "the rows a page shows");
            if (a.lines_shown < 1 || a.lines_shown > a.lines) {
                r.Fail(line, "text page " + a.name + " shows " + std::to_string(a.lines_shown) +
                                 " of its " + std::to_string(a.lines) + " lines");
            }
            at += 2;
        }
        if (at != t.size()) {
            r.Fail(line,
                   "text page " + a.name + ": only 'header' and 'shown ROWS' may follow its lines");
        }
    } else if (t.size() != 3) {
        r.Fail(line, "asset " + a.name + " of kind " + a.kind + " takes no further fields");
    }
    m.assets.push_back(a);
}

void ReadMenu(const Reader& r, const std::vector<Token>& t, int line, Manifest& m) {
    if (t.size() != 5 && !(t.size() == 7 && t[5].text == "texts")) {
        r.Fail(line, "usage: menu NAME COLUMN ROW CAPACITY [texts BLOCK]");
    }
    Menu menu;
    menu.name = r.Name(t[1], line, "menu");
    menu.column = r.Number(t[2], line, "a menu's column");
    menu.first_row = r.Number(t[3], line, "a menu's row");
    menu.capacity = r.Number(t[4], line, "a menu's capacity");
    menu.line = line;
    // Only the form of the block's name is checked here; CheckWhole looks it up once all assets
    // are known.
    if (t.size() == 7) menu.block = r.Name(t[6], line, "text block");
    for (const Menu& other : m.menus) {
        if (other.name == menu.name) r.Fail(line, "menu " + menu.name + " is listed twice");
    }
    m.menus.push_back(menu);
}

void ReadEntry(const Reader& r, const std::vector<Token>& t, int line, Manifest& m) {
    if (m.menus.empty()) r.Fail(line, "an entry before any menu");
    // Entries belong to the menu line most recently read, so their order in the file matters.
    Menu& menu = m.menus.back();
    if (t.size() < 2 || !t[1].quoted) r.Fail(line, "usage: entry \"TEXT\" [tune ASSET | text ...]");
    Entry e;
    e.text = t[1].text;
    e.line = line;
    const std::string quoted = "\"" + e.text + "\"";
    if (e.text.empty()) r.Fail(line, "an entry of menu " + menu.name + " is empty");
    for (const char c : e.text) {
        // Bytes above 127 are refused whether char is signed or not: as negative values they fail
        // the first comparison, as large ones the second.
        if (c < kFirstPrintable || c > kLastPrintable) {
            r.Fail(line, "entry " + quoted + " holds a character other than printable ASCII");
        }
    }
    if (static_cast<int>(e.text.size()) > menu.capacity) {
        r.Fail(line, "entry " + quoted + " holds " + std::to_string(e.text.size()) +
                         " characters, more than the capacity " + std::to_string(menu.capacity) +
                         " of menu " + menu.name);
    }
    // Columns count from 1, hence the -1: ten characters starting at column 71 end at column 80
    // and fit, eleven do not.
    if (menu.column + static_cast<int>(e.text.size()) - 1 > kScreenColumns) {
        r.Fail(line, "entry " + quoted + " runs past column 80");
    }
    // An entry takes a tune or a text, not both; CheckWhole builds on that. With neither it is a
    // plain entry of two tokens.
    if (t.size() == 4 && t[2].text == "tune") {
        e.tune = r.Name(t[3], line, "tune");
    } else if ((t.size() == 6 || t.size() == 7) && t[2].text == "text") {
        e.body.source = r.Name(t[3], line, "text source", true);
        e.body.lines = r.Number(t[4], line, "a text's lines");
        e.body.lines_shown = r.Number(t[5], line, "a text's lines shown");
        if (t.size() == 7) {
            if (t[6].text != "still" || t[6].quoted) {
                r.Fail(line, "only 'still' may follow a text's lines shown");
            }
            e.body.still = true;
        }
    } else if (t.size() != 2) {
        r.Fail(line, "usage: entry \"TEXT\" [tune ASSET | text SOURCE LINES SHOWN [still]]");
    }
    menu.entries.push_back(e);
}

void ReadCredit(const Reader& r, const std::vector<Token>& t, int line, Manifest& m) {
    if (t.size() != 3 || t[1].quoted || !t[2].quoted) r.Fail(line, "usage: credit FIELD \"TEXT\"");
    // Unknown fields must be refused here, because CheckWhole copies over only the fields it knows
    // and would drop others silently.
    if (std::find(std::begin(kCreditFields), std::end(kCreditFields), t[1].text) ==
        std::end(kCreditFields)) {
        r.Fail(line, "'" + t[1].text + "' is not a credit (title, group, artist, musician, date)");
    }
    for (const Credit& c : m.credits) {
        if (c.field == t[1].text) r.Fail(line, "the credit " + c.field + " is given twice");
    }
    m.credits.push_back({t[1].text, t[2].text, line});
}

// The relations between the lines, once all are read.
void CheckWhole(const Reader& r, Manifest& m) {
    if (m.assets.empty()) r.Fail(1, "the manifest lists no assets");
    // In the fields' order; one not given is empty, and a file is not tagged with it.
    std::vector<Credit> credits;
    for (const std::string_view field : kCreditFields) {
        const auto it = std::find_if(m.credits.begin(), m.credits.end(),
                                     [field](const Credit& c) { return c.field == field; });
        credits.push_back(it != m.credits.end() ? *it : Credit{std::string(field), "", 0});
    }
    m.credits = std::move(credits);
    std::set<std::string> opened_blocks;
    for (Menu& menu : m.menus) {
        if (menu.entries.empty()) r.Fail(menu.line, "menu " + menu.name + " has no entries");
        // Each entry takes one row, counted from 1: a menu starting at row 20 has room for six
        // entries, rows 20 to 25.
        if (menu.first_row + static_cast<int>(menu.entries.size()) - 1 > kScreenRows) {
            r.Fail(menu.line, "menu " + menu.name + " runs past row 25");
        }
        // The first entry decides for the whole menu. In the loop, an empty tune equal to this
        // flag means the entry disagrees: it lacks a tune where the first has one, or has one
        // where the first has none.
        const bool tunes = !menu.entries.front().tune.empty();
        for (const Entry& e : menu.entries) {
            if (e.tune.empty() == tunes) {
                r.Fail(e.line, "menu " + menu.name + ": every entry plays a tune, or none");
            }
            if (!tunes) continue;
            const Asset* tune = m.FindAsset(e.tune);
            if (!tune || tune->kind != "hsc") {
                r.Fail(e.line, "tune " + e.tune + " is not an hsc asset of the manifest");
            }
        }
        // A menu without a block ends its checks here; a text on one of its entries would have no
        // block to lie in.
        if (menu.block.empty()) {
            for (const Entry& e : menu.entries) {
                if (!e.body.source.empty()) {
                    r.Fail(e.line, "menu " + menu.name + " opens no texts: give it 'texts BLOCK'");
                }
            }
            continue;
        }
        Asset* block = nullptr;
        // FindAsset returns a const pointer, but the block's line count is written below, hence a
        // search of its own. The pointer stays valid because no asset is added in this function.
        for (Asset& a : m.assets) {
            if (a.name == menu.block) block = &a;
        }
        if (!block || block->kind != "text-block") {
            r.Fail(menu.line, "menu " + menu.name + ": " + menu.block +
                                  " is not a text-block asset of the manifest");
        }
        // A block takes its line count and text positions from a single menu, so a second one
        // would overwrite the count.
        if (!opened_blocks.insert(block->name).second) {
            r.Fail(menu.line, "text block " + block->name + " is opened by two menus");
        }
        int first_line = 0;
        for (Entry& e : menu.entries) {
            Text& text = e.body;
            if (text.source.empty()) {
                r.Fail(e.line, "menu " + menu.name + " opens a text for every entry; \"" + e.text +
                                   "\" has none");
            }
            // One line more than the text's own means that the first line of the next text is
            // shown too, which is why the last text is held to its own count below.
            if (text.lines_shown != text.lines && text.lines_shown != text.lines + 1) {
                r.Fail(e.line, "text " + text.source + " is shown in " +
                                   std::to_string(text.lines_shown) + " lines; its own " +
                                   std::to_string(text.lines) + ", or one more, are shown");
            }
            text.first_line = first_line;
            first_line += text.lines;
        }
        const Text& last = menu.entries.back().body;
        if (last.lines_shown != last.lines) {
            r.Fail(menu.entries.back().line, "text " + last.source + " is the last of " +
                                                 block->name +
                                                 ": no text follows it to show a line of");
        }
        block->lines = first_line;
    }
    // An unopened block would never have been given a line count, and TextFileSize depends on that
    // count.
    for (const Asset& a : m.assets) {
        if (a.kind == "text-block" && !opened_blocks.contains(a.name)) {
            r.Fail(a.line, "text block " + a.name + " is opened by no menu");
        }
    }
}

}  // namespace

// Linear search by exact name; the result points into assets, so adding an asset can invalidate
// it. Names are unique because ReadAsset refuses repeats.
const Asset* Manifest::FindAsset(std::string_view name) const {
    for (const Asset& a : assets) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

bool IsKind(std::string_view kind) {
    return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

// Drops each dash and capitalises the letter after it as well as the first: "text-page" becomes
// "TextPage" and "pcx" becomes "Pcx".
std::string KindEnumerator(std::string_view kind) {
    std::string name;
    bool capital = true;
    for (const char c : kind) {
        if (c == '-') {
            capital = true;
            continue;
        }
        name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        capital = false;
    }
    return name;
}

// For a text block this holds only after CheckWhole has summed the lines. A page of 25 lines with
// a header comes to 6 + 25 * 160 = 4006 bytes; the cast makes the product size_t arithmetic rather
// than int.
std::size_t TextFileSize(const Asset& asset) {
    return HeaderSize(asset) + static_cast<std::size_t>(asset.lines) * kBytesPerLine;
}

std::size_t HeaderSize(const Asset& asset) {
    return asset.header ? kTextPageHeaderBytes : 0;
}

Manifest ParseManifest(std::string_view text, const std::string& file) {
    const Reader reader(file);
    Manifest manifest;
    int line = 0;
    std::size_t start = 0;
    // The <= lets an empty text or one ending in a newline give a last empty line, which is
    // skipped. Without a further newline, find returns npos and min cuts it to the text's size;
    // start then passes the size and the loop ends.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ++line;
        const std::vector<Token> tokens = reader.Tokens(text.substr(start, end - start), line);
        start = end + 1;
        if (tokens.empty()) continue;
        const std::string& keyword = tokens.front().text;
        if (keyword == "asset") {
            ReadAsset(reader, tokens, line, manifest);
        } else if (keyword == "menu") {
            ReadMenu(reader, tokens, line, manifest);
        } else if (keyword == "entry") {
            ReadEntry(reader, tokens, line, manifest);
        } else if (keyword == "credit") {
            ReadCredit(reader, tokens, line, manifest);
        } else {
            reader.Fail(line, "'" + keyword + "' is not asset, menu, entry or credit");
        }
    }
    // Must come after the last line, as a menu may precede the assets it names.
    CheckWhole(reader, manifest);
    return manifest;
}

// The path doubles as the file name in messages. Opening in binary mode hands the bytes over
// unchanged, line ends included.
Manifest ReadManifest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ManifestError(path + ": cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return ParseManifest(text, path);
}

}  // namespace retrace::manifest
