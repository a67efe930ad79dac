/*
 * Translates key names into BIOS strokes and back, and finds the nearest known name for one that
 * was mistyped. One table of named keys serves all three, so an entry added there is understood,
 * printed and suggested alike. Letters and digits are worked out from the character itself.
 */
#include "host/keys.h"

#include <algorithm>
#include <array>
#include <vector>

namespace retrace::host {
namespace {

// ascii is 0 for keys that produce no character, such as the arrows and F1, so the scan code alone
// tells those apart.
struct NamedKey {
    std::string_view name;
    std::uint8_t scan;
    std::uint8_t ascii;
};

// The size must match the number of entries: a spare one would have an empty name, and KeyByName
// would match it to an empty string.
constexpr std::array<NamedKey, 23> kNamedKeys = {{
    {"Esc", 0x01, 0x1B}, {"Enter", 0x1C, 0x0D}, {"Space", 0x39, 0x20}, {"Backspace", 0x0E, 0x08},
    {"Tab", 0x0F, 0x09}, {"Up", 0x48, 0},       {"Down", 0x50, 0},     {"Left", 0x4B, 0},
    {"Right", 0x4D, 0},  {"Home", 0x47, 0},     {"End", 0x4F, 0},      {"PgUp", 0x49, 0},
    {"PgDn", 0x51, 0},   {"F1", 0x3B, 0},       {"F2", 0x3C, 0},       {"F3", 0x3D, 0},
    {"F4", 0x3E, 0},     {"F5", 0x3F, 0},       {"F6", 0x40, 0},       {"F7", 0x41, 0},
    {"F8", 0x42, 0},     {"F9", 0x43, 0},       {"F10", 0x44, 0},
}};

// Scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Names other programs give keys, and the name meant.
struct OtherName {
    std::string_view other, name;
};
// The name meant need not be in kNamedKeys: Ctrl+Break is not, so KeyByName does not take every
// name found here.
constexpr std::array<OtherName, 8> kOtherNames = {{{"Return", "Enter"},
                                                   {"Escape", "Esc"},
                                                   {"PageUp", "PgUp"},
                                                   {"PageDown", "PgDn"},
                                                   {"Prior", "PgUp"},
                                                   {"Next", "PgDn"},
                                                   {"Break", "Ctrl+Break"},
                                                   {"BackSpace", "Backspace"}}};

// Works on ASCII letters only and does not depend on the locale, as std::tolower would.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edits (insertions, deletions, substitutions) from one name to the other, case ignored.
std::size_t Distance(std::string_view a, std::string_view b) {
    // Only one row of the edit table is kept. After round i, row[j] is the distance from the first
    // i characters of a to the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three choices are dropping a character of a (row[j] still holds the round
            // before), adding one of b, and matching or replacing, which starts from diagonal.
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
    // These need a full match and go first, since spelling would not lead from Prior to PgUp.
    for (const OtherName& o : kOtherNames) {
        if (SameName(o.other, name)) return std::string(o.name);
    }
    std::string_view best;
    std::size_t best_distance = kCloseEdits + 1;
    auto consider = [&](std::string_view known) {
        const std::size_t d = Distance(name, known);
        // F11 is one edit from both F1 and F10. F1 fails because 2 * 1 is not below its length 2,
        // so F10 is suggested. On a tie the earlier name stays, and with nothing close the result
        // is empty.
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
        if (name.size() > 1 ? SameName(k.name, name) : k.name == name) {
            return machine::KeyStroke{k.scan, k.ascii};
        }
    }
    if (name.size() == 1) {
        const char c = name[0];
        // Shift leaves the scan code alone: a and A both give 1Eh and differ only in the
        // character, 61h and 41h.
        if (c >= 'a' && c <= 'z')
            return machine::KeyStroke{kLetterScan[c - 'a'], static_cast<std::uint8_t>(c)};
        if (c >= 'A' && c <= 'Z')
            return machine::KeyStroke{kLetterScan[c - 'A'], static_cast<std::uint8_t>(c)};
        // 1-9 are scan codes 02h-0Ah, 0 is 0Bh.
        if (c >= '1' && c <= '9')
            return machine::KeyStroke{static_cast<std::uint8_t>(c - '1' + 2),
                                      static_cast<std::uint8_t>(c)};
        if (c == '0') return machine::KeyStroke{0x0B, '0'};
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
        // The way back through KeyByName checks the scan code too: a 1 from the numeric keypad
        // (4Fh) is not the 1 of the top row (02h) and gets no name.
        if (KeyByName(name) == stroke) return name;
    }
    return std::nullopt;
}

}  // namespace retrace::host
