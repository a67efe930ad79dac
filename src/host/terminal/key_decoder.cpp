#include "host/terminal/key_decoder.h"

#include <charconv>
#include <optional>

#include "host/session/keys.h"

namespace retrace::host {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kCtrlC = '\x03';

machine::InputEvent Press(std::string_view name) {
    machine::InputEvent e;
    e.kind = machine::InputEvent::Kind::Press;
    e.key = *KeyByName(name);
    return e;
}

std::optional<machine::InputEvent> ByteKey(char b) {
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    const bool digit = b >= '0' && b <= '9';
    if (letter || digit) return Press(std::string_view(&b, 1));
    switch (b) {
        case '\r':
        case '\n':
            return Press("Enter");
        case ' ':
            return Press("Space");
        case '\t':
            return Press("Tab");
        case '\x7f':
        case '\b':
            return Press("Backspace");
        case kCtrlC: {
            machine::InputEvent e;
            e.kind = machine::InputEvent::Kind::CtrlBreak;
            return e;
        }
        default:
            return std::nullopt;
    }
}

std::optional<machine::InputEvent> FinalKey(char final) {
    switch (final) {
        case 'A':
            return Press("Up");
        case 'B':
            return Press("Down");
        case 'C':
            return Press("Right");
        case 'D':
            return Press("Left");
        case 'H':
            return Press("Home");
        case 'F':
            return Press("End");
        case 'M':  // the keypad's Enter in application mode
            return Press("Enter");
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Press(std::string("F") + static_cast<char>('1' + (final - 'P')));
        default:
            return std::nullopt;
    }
}

// The keys of VT220's numbered sequences, ESC [ n ~.
std::optional<machine::InputEvent> NumberedKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return Press("Home");
        case 4:
        case 8:
            return Press("End");
        case 5:
            return Press("PgUp");
        case 6:
            return Press("PgDn");
        default:
            break;
    }
    // F1-F5 are 11-15, F6-F10 17-21 (16 is not used).
    if (n >= 11 && n <= 15) return Press("F" + std::to_string(n - 10));
    if (n >= 17 && n <= 21) return Press("F" + std::to_string(n - 11));
    return std::nullopt;
}

bool Final(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// The length of the sequence at the start of `s` (which starts ESC [ or ESC O); 0 while it is not
// complete.
std::size_t SequenceLength(std::string_view s) {
    if (s[1] == 'O') {
        // ESC O, modifier digits at most, a final byte.
        for (std::size_t i = 2; i < s.size(); ++i) {
            if (Final(s[i])) return i + 1;
            if (s[i] < '0' || s[i] > '9') return i + 1;
        }
        return 0;
    }
    // The Linux console's F1-F5: ESC [ [ A-E.
    if (s.size() >= 3 && s[2] == '[') return s.size() >= 4 ? 4 : 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
        if (Final(s[i])) return i + 1;
        if (static_cast<unsigned char>(s[i]) < 0x20) return i;  // broken off: drop what came
    }
    return 0;
}

std::optional<machine::InputEvent> SequenceKey(std::string_view s) {
    const char final = s.back();
    if (s[1] == 'O') return FinalKey(final);
    if (s.size() == 4 && s[2] == '[') {
        if (final >= 'A' && final <= 'E')
            return Press(std::string("F") + static_cast<char>('1' + (final - 'A')));
        return std::nullopt;
    }
    if (final == '~') {
        int n = 0;
        const auto params = s.substr(2, s.size() - 3);
        const auto [end, ec] = std::from_chars(params.data(), params.data() + params.size(), n);
        if (ec != std::errc{}) return std::nullopt;
        (void)end;  // a modifier (";5") does not change the key
        return NumberedKey(n);
    }
    // Only parameters that are digits and ';' (a modifier): ESC [ 1 ; 5 A is Ctrl+Up.
    for (const char c : s.substr(2, s.size() - 3)) {
        if ((c < '0' || c > '9') && c != ';') return std::nullopt;
    }
    return FinalKey(final);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Nanoseconds now,
                      std::vector<machine::InputEvent>& out) {
    if (bytes.empty()) return;
    if (pending_.empty()) escape_at_ = now;
    pending_.append(bytes);
    const std::size_t before = pending_.size();
    Decode(false, out);
    // An Esc left waiting that came with these bytes waits from now.
    if (!pending_.empty() && pending_.size() < before) escape_at_ = now;
}

void KeyDecoder::Idle(Nanoseconds now, std::vector<machine::InputEvent>& out) {
    if (pending_.empty() || now - escape_at_ < kEscapeWait) return;
    Decode(true, out);
    escape_at_ = now;
}

void KeyDecoder::Decode(bool timed_out, std::vector<machine::InputEvent>& out) {
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::string_view rest = std::string_view(pending_).substr(at);
        if (rest[0] != kEsc) {
            if (auto key = ByteKey(rest[0])) out.push_back(*key);
            ++at;
            continue;
        }
        if (rest.size() == 1) {
            if (!timed_out) break;
            out.push_back(Press("Esc"));
            ++at;
            continue;
        }
        if (rest[1] == '[' || rest[1] == 'O') {
            if (const std::size_t length = SequenceLength(rest)) {
                if (auto key = SequenceKey(rest.substr(0, length))) out.push_back(*key);
                at += length;
                continue;
            }
            if (!timed_out) break;
            // Never finished: an Esc, and what came after it as keys of their own.
        }
        // Esc before anything but a sequence (Alt+key sends Esc and the key) is the Esc key.
        out.push_back(Press("Esc"));
        ++at;
        timed_out = false;
    }
    pending_.erase(0, at);
}

}  // namespace retrace::host
