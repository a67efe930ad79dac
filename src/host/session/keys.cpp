/*
 * Turns key names into keyboard strokes and back, and finds a likely name for a misspelt one. Both
 * directions read one table of named keys; letters and digits are worked out from their character
 * instead. KeyName checks such a character through KeyByName, so the two stay each other's
 * inverse. NearestName serves error messages: it tries names from other programs first and then
 * measures edit distance.
 */
#include "host/session/keys.h"

#include <algorithm>
#include <array>
#include <vector>

#include "machine/facts.h"

namespace retrace::host {
namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t scan;
    std::uint8_t ascii;
};

using machine::DigitScan, machine::FunctionKeyScan, machine::kScanLetters;
using machine::kCharBackspace, machine::kCharEnter, machine::kCharEsc, machine::kCharExtended,
    machine::kCharSpace, machine::kCharTab;
using machine::kScanBackspace, machine::kScanDown, machine::kScanEnd, machine::kScanEnter,
    machine::kScanEsc, machine::kScanHome, machine::kScanLeft, machine::kScanPageDown,
    machine::kScanPageUp, machine::kScanRight, machine::kScanSpace, machine::kScanTab,
    machine::kScanUp;

// Stands as the character of keys that type none, such as the arrows. KeyName compares this half
// of the stroke too.
constexpr std::uint8_t kNone = kCharExtended;
constexpr std::array<NamedKey, 23> kNamedKeys = {{
    {"Esc", kScanEsc, kCharEsc},
    {"Enter", kScanEnter, kCharEnter},
    {"Space", kScanSpace, kCharSpace},
    {"Backspace", kScanBackspace, kCharBackspace},
    {"Tab", kScanTab, kCharTab},
    {"Up", kScanUp, kNone},
    {"Down", kScanDown, kNone},
    {"Left", kScanLeft, kNone},
    {"Right", kScanRight, kNone},
    {"Home", kScanHome, kNone},
    {"End", kScanEnd, kNone},
    {"PgUp", kScanPageUp, kNone},
    {"PgDn", kScanPageDown, kNone},
    {"F1", FunctionKeyScan(1), kNone},
    {"F2", FunctionKeyScan(2), kNone},
    {"F3", FunctionKeyScan(3), kNone},
    {"F4", FunctionKeyScan(4), kNone},
    {"F5", FunctionKeyScan(5), kNone},
    {"F6", FunctionKeyScan(6), kNone},
    {"F7", FunctionKeyScan(7), kNone},
    {"F8", FunctionKeyScan(8), kNone},
    {"F9", FunctionKeyScan(9), kNone},
    {"F10", FunctionKeyScan(10), kNone},
}};

// Names other programs give keys, and the name meant.
struct OtherName {
    std::string_view other, name;
};
// NearestName alone reads these, so KeyByName does not take "Return"; it can merely be suggested
// as "Enter". A target need not be in kNamedKeys: "Ctrl+Break" is not.
constexpr std::array<OtherName, 8> kOtherNames = {{{"Return", "Enter"},
                                                   {"Escape", "Esc"},
                                                   {"PageUp", "PgUp"},
                                                   {"PageDown", "PgDn"},
                                                   {"Prior", "PgUp"},
                                                   {"Next", "PgDn"},
                                                   {"Break", "Ctrl+Break"},
                                                   {"BackSpace", "Backspace"}}};

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edits (insertions, deletions, substitutions) from one name to the other, case ignored.
std::size_t Distance(std::string_view a, std::string_view b) {
    // One row of the edit table is kept. Before pass i, row[j] holds the edits from the first i -
    // 1 characters of `a` to the first j of `b`; an empty `a` thus costs b.size() insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs the old value as its
            // diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// At most this many edits, and fewer than half the name, make a name close.
constexpr std::size_t kCloseEdits = 2;

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

std::string NearestName(std::string_view name, std::span<const std::string_view> also) {
    for (const OtherName& o : kOtherNames) {
        if (SameName(o.other, name)) return std::string(o.name);
    }
    std::string_view best;
    std::size_t best_distance = kCloseEdits + 1;
    auto consider = [&](std::string_view known) {
        const std::size_t d = Distance(name, known);
        // The strict comparison keeps the earlier name on a tie. The second test protects short
        // names: "F11" is one edit from "F10" (2 < 3, suggested) and also from "F1" (2 < 2 fails).
        // "Up" therefore needs an exact match but for case.
        if (d < best_distance && 2 * d < known.size()) {
            best = known;
            best_distance = d;
        }
    };
    for (const NamedKey& k : kNamedKeys) consider(k.name);
    for (std::string_view a : also) consider(a);
    return std::string(best);
}

std::optional<machine::KeyStroke> KeyByName(std::string_view name) {
    // A single letter keeps its case: upper case is Shift+letter.
    for (const NamedKey& k : kNamedKeys) {
        // An empty name matches nothing here, skips the single-character branch below and ends as
        // nullopt.
        if (name.size() > 1 ? SameName(k.name, name) : k.name == name) {
            return machine::KeyStroke{k.scan, k.ascii};
        }
    }
    if (name.size() == 1) {
        const char c = name[0];
        // Both cases of a letter share a scan code: 'a' and 'A' each give index 0 and differ in
        // the character alone.
        if (c >= 'a' && c <= 'z')
            return machine::KeyStroke{kScanLetters[c - 'a'], static_cast<std::uint8_t>(c)};
        if (c >= 'A' && c <= 'Z')
            return machine::KeyStroke{kScanLetters[c - 'A'], static_cast<std::uint8_t>(c)};
        if (c >= '0' && c <= '9')
            return machine::KeyStroke{DigitScan(c - '0'), static_cast<std::uint8_t>(c)};
    }
    return std::nullopt;
}

std::optional<std::string> KeyName(const machine::KeyStroke& stroke) {
    for (const NamedKey& k : kNamedKeys) {
        if (k.scan == stroke.scan && k.ascii == stroke.ascii) return std::string(k.name);
    }
    const char c = static_cast<char>(stroke.ascii);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
        const std::string name(1, c);
        // The character alone is not enough: a stroke with the character 'a' but another key's
        // scan code gets no name, because replaying "a" would produce a different stroke.
        if (KeyByName(name) == stroke) return name;
    }
    return std::nullopt;
}

}  // namespace retrace::host
