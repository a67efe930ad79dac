/*
 * Reads a key script into a list of timed actions. LoadKeyScript takes the text from a file or
 * standard input, up to a size cap, and passes it to ParseKeyScript, which goes line by line, adds
 * each offset to a running time and sorts the action word into a kind with its key or file name.
 * Bad input throws ScriptError, whose message LoadKeyScript prefixes with the source and line.
 * InputFor maps a parsed action to the machine's event.
 */
#include "host/session/key_script.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "host/session/keys.h"
#include "machine/vga.h"
#include "output/printable.h"

namespace retrace::host {
namespace {

using machine::Time;

// Bytes a file name may not hold: the C0 controls and DEL.
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

// The actions besides key names, for the hint at a misspelt one.
constexpr std::array<std::string_view, 6> kActionNames = {"Ctrl+Break", "close", "shot",
                                                          "text",       "down",  "up"};

// The longest token a message quotes, in bytes, and the longest file name a script gives.
constexpr std::size_t kMaxQuoted = 40;
constexpr std::size_t kMaxFileName = 4096;  // PATH_MAX

// A script's token as a message quotes it: nothing the script holds reaches a terminal as a
// command (see Printable), and a long token is cut short.
std::string Quoted(std::string_view token) {
    // The cut is made before escaping, so no escape is split in the middle; a token of exactly 40
    // bytes is quoted whole.
    if (token.size() <= kMaxQuoted) return output::Printable(token);
    return output::Printable(token.substr(0, kMaxQuoted)) + "...";
}

// Takes white space off both ends, the '\r' of a CRLF line included; a blank string gives an empty
// one. The casts are needed because isspace is undefined for negative values, which bytes above
// 7Fh have where char is signed.
std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// "+2.5s", "+250ms", "+70f", "+0": exact decimal arithmetic, no floating point.
Time ParseOffset(const std::string& word, int line) {
    if (word.size() < 2 || word[0] != '+') {
        throw ScriptError(
            line, "offset must look like +2.5s, +250ms, +70f or +0, not '" + Quoted(word) + "'");
    }
    std::size_t i = 1;
    std::int64_t whole = 0, frac = 0, frac_scale = 1;
    bool digits = false;
    // The script limit in milliseconds, 1'000'000'000. It is tested after each digit, so a long
    // number is refused before `whole` can overflow.
    constexpr std::int64_t kMaxWhole = kMaxScriptTime / machine::kMillisecond;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) {
        whole = whole * 10 + (word[i++] - '0');
        digits = true;
        if (whole > kMaxWhole) throw ScriptError(line, "offset too large: " + Quoted(word));
    }
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) {
            // Twelve decimals are kept, which in seconds reaches the picosecond; further digits
            // are read past and dropped, so that frac and frac_scale stay in range.
            if (frac_scale < 1'000'000'000'000) {
                frac = frac * 10 + (word[i] - '0');
                frac_scale *= 10;
            }
            ++i;
            digits = true;
        }
    }
    // Digits on either side of the point will do: "+.5s" and "+5.s" pass, "+.s" does not.
    if (!digits) throw ScriptError(line, "offset has no number: " + Quoted(word));
    // All that follows the number must be the unit, in lower case. An empty unit passes for zero
    // alone.
    const std::string unit = word.substr(i);
    Time scale;
    if (unit == "s")
        scale = machine::kSecond;
    else if (unit == "ms")
        scale = machine::kMillisecond;
    else if (unit == "f")
        scale = ScriptFramePeriod();
    else if (unit.empty() && whole == 0 && frac == 0)
        return 0;
    else if (unit.empty())
        throw ScriptError(line, "offset '" + Quoted(word) +
                                    "' has no unit (use s, ms or f, as in " + Quoted(word) + "s)");
    else
        throw ScriptError(line, "unknown offset unit '" + Quoted(unit) + "' (use s, ms or f)");
    // "+2.5s" has whole 2, frac 5 and frac_scale 10: two seconds plus 5 * kSecond / 10. The
    // products can exceed 64 bits, so the sum is made in Wide and checked against the limit before
    // it is narrowed.
    const machine::Wide total = static_cast<machine::Wide>(whole) * scale +
                                static_cast<machine::Wide>(frac) * scale / frac_scale;
    if (total > kMaxScriptTime) throw ScriptError(line, "offset too large: " + Quoted(word));
    return static_cast<Time>(total);
}

// "+1 s" reads as the key s at "+1", which has no unit: refused with the spelling meant.
void RefuseSpacedUnit(const std::string& offset, const std::string& next, int line) {
    const bool number_only =
        offset.size() > 1 && offset.find_first_not_of("0123456789.", 1) == std::string::npos;
    // "+0 s" stays legal: zero needs no unit, so the s there is the key.
    const bool zero = offset.find_first_not_of("+0.") == std::string::npos;
    if (number_only && !zero && (next == "s" || next == "ms" || next == "f")) {
        throw ScriptError(line, "offset '" + offset + " " + next +
                                    "' has a space before its unit; write '" + offset + next + "'");
    }
}

std::string Hint(const std::string& nearest) {
    return nearest.empty() ? std::string() : " (" + nearest + "?)";
}

}  // namespace

std::vector<ScriptAction> LoadKeyScript(const std::string& name) {
    // "-" is standard input, as for most tools.
    const std::string path = name == "-" ? "/dev/stdin" : name;
    const std::string label = name == "-" ? "standard input" : name;
    std::ifstream in(path, std::ios::binary);
    std::error_code not_a_folder;
    // Opening a folder can succeed on some systems, so it is tested separately; the error_code
    // form reports a failed lookup without throwing.
    if (!in || std::filesystem::is_directory(path, not_a_folder)) {
        throw ScriptError(0, label + ": cannot read the key script");
    }
    const std::string too_large = label + ": the key script is larger than " +
                                  std::to_string(kMaxKeyScriptBytes / (1024 * 1024)) + " MiB";
    std::error_code no_size;
    const auto size = std::filesystem::file_size(path, no_size);
    if (!no_size && size > kMaxKeyScriptBytes) throw ScriptError(0, too_large);
    // A pipe or device has no size to check first: it is read up to one byte past the cap.
    std::string text(kMaxKeyScriptBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A script shorter than the buffer sets eof and fail, which is the normal case, so bad() alone
    // counts as a read error and gcount() gives the length.
    if (in.bad()) throw ScriptError(0, label + ": cannot read the key script");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxKeyScriptBytes) throw ScriptError(0, too_large);
    try {
        return ParseKeyScript(text);
    } catch (const ScriptError& e) {
        // The line is kept in the new error as well as in its text, as in "keys.txt:3: missing
        // action after +1s".
        throw ScriptError(e.line, label + ":" + std::to_string(e.line) + ": " + e.what());
    }
}

std::optional<machine::InputEvent> InputFor(const ScriptAction& a) {
    // Starts as a Press, which a Key action keeps; the other input kinds change just the kind.
    machine::InputEvent e{a.at, machine::InputEvent::Kind::Press, a.key};
    switch (a.kind) {
        case ScriptAction::Kind::Key:
            return e;
        case ScriptAction::Kind::KeyDown:
            e.kind = machine::InputEvent::Kind::KeyDown;
            return e;
        case ScriptAction::Kind::KeyUp:
            e.kind = machine::InputEvent::Kind::KeyUp;
            return e;
        case ScriptAction::Kind::CtrlBreak:
            e.kind = machine::InputEvent::Kind::CtrlBreak;
            return e;
        case ScriptAction::Kind::Close:
            e.kind = machine::InputEvent::Kind::Close;
            return e;
        case ScriptAction::Kind::Shot:
        case ScriptAction::Kind::Text:
            return std::nullopt;
    }
    return std::nullopt;
}

Time ScriptFramePeriod() {
    const auto& t = machine::kTextTiming;
    // Multiplying first and dividing once, in Wide, loses less than a picosecond per frame.
    return static_cast<Time>(static_cast<machine::Wide>(machine::kLinesPerFrame) * t.dots_per_line *
                             machine::kSecond / t.dot_clock_hz);
}

std::vector<ScriptAction> ParseKeyScript(const std::string& text) {
    std::vector<ScriptAction> actions;
    // An editor's UTF-8 byte-order mark before the first line is no part of it.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream in(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size())
                                                           : text);
    std::string raw;
    int line = 0;
    // Running sum of the offsets: "+1s" and then "+500ms" give actions at 1 s and 1.5 s.
    Time at = 0;
    while (std::getline(in, raw)) {
        ++line;
        // The first '#' ends the content wherever it stands, so a file name cannot hold one.
        const std::size_t hash = raw.find('#');
        const std::string content = Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        // Blank and comment lines are skipped after being counted, so messages give the line an
        // editor shows.
        if (content.empty()) continue;
        std::istringstream words(content);
        std::string offset, action;
        words >> offset >> action;
        std::string rest;
        // The rest of the line is taken whole, so a file name may have spaces inside it.
        std::getline(words, rest);
        rest = Trim(rest);
        // Must come before ParseOffset, which would refuse "+1" with its general message about a
        // missing unit.
        RefuseSpacedUnit(offset, action, line);
        at += ParseOffset(offset, line);
        // Checked at each line: both terms are within the limit, so the sum cannot overflow before
        // this test.
        if (at > kMaxScriptTime) {
            throw ScriptError(line, "the script runs past " +
                                        std::to_string(kMaxScriptTime / machine::kSecond) +
                                        " s of virtual time");
        }
        ScriptAction a;
        a.at = at;
        a.line = line;
        if (action.empty()) throw ScriptError(line, "missing action after " + Quoted(offset));
        if (SameName(action, "shot") || SameName(action, "text")) {
            if (rest.empty()) throw ScriptError(line, action + " needs a file name");
            if (rest.size() > kMaxFileName) {
                throw ScriptError(line, action + ": the file name '" + Quoted(rest) +
                                            "' is longer than " + std::to_string(kMaxFileName) +
                                            " bytes");
            }
            // The name goes to the system whole or not at all: a NUL would cut it short.
            for (const char c : rest) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < kFirstPrintable || byte == kDelete) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%02Xh", byte);
                    throw ScriptError(line, action + ": the file name holds the control byte " +
                                                std::string(hex));
                }
            }
            a.kind = SameName(action, "shot") ? ScriptAction::Kind::Shot : ScriptAction::Kind::Text;
            a.path = rest;
        } else if (action == "down" || action == "up") {
            // Held keys; "Down" and "Up" (or "DOWN") alone are the cursor keys.
            if (rest.empty()) {
                throw ScriptError(line, action + " needs a key name (the cursor key is " +
                                            (action == "down" ? "Down" : "Up") + ")");
            }
            const auto key = KeyByName(rest);
            if (!key) {
                throw ScriptError(line, action + " needs a key name, not '" + Quoted(rest) + "'" +
                                            Hint(NearestName(rest)));
            }
            a.kind = action == "down" ? ScriptAction::Kind::KeyDown : ScriptAction::Kind::KeyUp;
            a.key = *key;
        } else if (!rest.empty()) {
            // Just shot, text, down and up take an argument; "Down Right", with its capital, is
            // refused here.
            throw ScriptError(line, "unexpected '" + Quoted(rest) + "' after " + Quoted(action));
        } else if (SameName(action, "Ctrl+Break")) {
            a.kind = ScriptAction::Kind::CtrlBreak;
        } else if (SameName(action, "close")) {
            a.kind = ScriptAction::Kind::Close;
        } else if (auto key = KeyByName(action)) {
            a.kind = ScriptAction::Kind::Key;
            a.key = *key;
        } else {
            // The hint draws on the action names too, since a misspelt "close" also ends up here.
            throw ScriptError(line, "unknown key '" + Quoted(action) + "'" +
                                        Hint(NearestName(action, kActionNames)));
        }
        // Offsets are never negative, so the list is in time order, and actions of equal time keep
        // their script order.
        actions.push_back(a);
    }
    return actions;
}

}  // namespace retrace::host
