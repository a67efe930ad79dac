#include "score.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <sstream>

namespace retrace::score {
namespace {

constexpr std::string_view kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                             "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int kSemitones = 12;
// The format's F-number table starts at 363, which the chip sounds as C sharp (17.2 Hz at block
// 0), so note byte n sounds n semitones above C-0: the score names that sounding pitch, and its
// notes run from C#0 (byte 1) to C-8 (byte 96, the top entry of block 7).
constexpr int kHighestOctave = 8;
constexpr std::size_t kMaxDiagnostics = 50;

// Effect nibbles of the format.
constexpr int kEffectGlobal = 0x0;
constexpr int kEffectSlideUp = 0x1;
constexpr int kEffectSlideDown = 0x2;
constexpr int kEffectFeedback = 0x6;
constexpr int kEffectCarrierLevel = 0xA;
constexpr int kEffectModulatorLevel = 0xB;
constexpr int kEffectInstrumentLevel = 0xC;
constexpr int kEffectPositionJump = 0xD;
constexpr int kEffectSpeed = 0xF;
constexpr int kHighestFeedback = 7;
// 00 is in the list, so a cell may spell out "00" as well as "..".
constexpr std::uint8_t kGlobalEffects[] = {0x00, 0x01, 0x03, 0x05, 0x06};

// Key scale level: the loader inverts stored bit 7 when stored bit 6 is set, so stored bits
// (s7, s6) reach the chip as (s7 ^ s6, s6).
constexpr std::uint8_t kKslMask = 0xC0;
constexpr std::uint8_t kKslLow = 0x40;
constexpr std::uint8_t kTlMask = 0x3F;

// Bit 6 is copied onto bit 7 by XOR. For ksl 1 and tl 5 the chip bits are 40h, the stored bits C0h
// and the result C5h; ksl 3 is stored as 40h, while 0 and 2 stay as they are.
std::uint8_t StoreKslTl(int ksl, int tl) {
    const auto chip = static_cast<std::uint8_t>(ksl << 6);
    const std::uint8_t stored = chip ^ static_cast<std::uint8_t>((chip & kKslLow) << 1);
    return static_cast<std::uint8_t>((stored & kKslMask) | (tl & kTlMask));
}

// The same XOR undoes itself because bit 6 is never changed: C5h turns into 45h, which is ksl 1
// and tl 5.
void LoadKslTl(std::uint8_t stored, Operator& op) {
    const std::uint8_t chip = stored ^ static_cast<std::uint8_t>((stored & kKslLow) << 1);
    op.ksl = (chip & kKslMask) >> 6;
    op.tl = chip & kTlMask;
}

// Nothing is masked, so each field must be in its range: a mult of 16 would set the ksr bit. The
// maxima in kOperatorFields keep parsed scores within it. With am and egt set and mult 2 the byte
// is A2h.
std::uint8_t CharacterByte(const Operator& op) {
    return static_cast<std::uint8_t>(op.am << 7 | op.vib << 6 | op.egt << 5 | op.ksr << 4 |
                                     op.mult);
}

void LoadCharacter(std::uint8_t b, Operator& op) {
    op.am = (b >> 7) & 1;
    op.vib = (b >> 6) & 1;
    op.egt = (b >> 5) & 1;
    op.ksr = (b >> 4) & 1;
    op.mult = b & 0x0F;
}

// `low` must be 0-15, or it would run into the high half.
std::uint8_t Nibbles(int high, int low) {
    return static_cast<std::uint8_t>(high << 4 | low);
}

std::string Hex2(int v) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(v >> 4) & 0xF], kDigits[v & 0xF]};
}

bool IsPatternEntry(std::uint8_t v) {
    return v < kMaxPatterns;
}
// With targets 0-49 these are the bytes 80h-B1h. A byte that is neither this nor a pattern entry
// is treated as an end.
bool IsJumpEntry(std::uint8_t v) {
    return v >= kOrderJump && v <= kOrderJump + kMaxJumpTarget;
}

// ---------------------------------------------------------------------------------------------
// Lexing: a line is split into tokens that remember their 1-based column.

struct Token {
    // A view into the line being read, so a token must not outlive the score text.
    std::string_view text;
    int column = 0;
};

// A token that starts with a quote runs to the closing quote and keeps both, blanks included;
// without a closing quote it runs to the end of the line. `first_column` is the column of the
// first character of `line`, so that pieces of a row still report columns of the whole row: offset
// 1 in a piece starting at column 6 is column 7.
std::vector<Token> Tokens(std::string_view line, int first_column = 1) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') ++i;
            if (i < line.size()) ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        }
        out.push_back({line.substr(start, i - start), static_cast<int>(start) + first_column});
    }
    return out;
}

// The whole string has to be a number: blanks, a plus sign, trailing characters and values too
// large for int all give nothing. from_chars does accept a minus sign, hence the test for negative
// values; callers need to check only the upper bound.
std::optional<int> ParseInt(std::string_view s, int base) {
    int value = 0;
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size() || value < 0) return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------------------------

struct FieldSpec {
    std::string_view name;
    // A pointer to member lets one table serve the modulator and the carrier alike.
    int Operator::*member;
    int max;
};

// Three places work from this table: InstrumentLine looks fields up, CloseInstrument demands each
// of them, and FormatOperator prints them in this order. A field added here therefore becomes
// compulsory in every score. The maxima match the bits the encoder gives each field, such as 63
// for the six bits of tl.
constexpr FieldSpec kOperatorFields[] = {
    {"mult", &Operator::mult, 15}, {"tl", &Operator::tl, 63},    {"ksl", &Operator::ksl, 3},
    {"ar", &Operator::ar, 15},     {"dr", &Operator::dr, 15},    {"sl", &Operator::sl, 15},
    {"rr", &Operator::rr, 15},     {"wave", &Operator::wave, 3}, {"am", &Operator::am, 1},
    {"vib", &Operator::vib, 1},    {"egt", &Operator::egt, 1},   {"ksr", &Operator::ksr, 1},
};

struct VoiceFieldSpec {
    std::string_view name;
    int Instrument::*member;
    int max;
};

// These fields belong to the instrument as a whole. FormatScore prints them by name and not from
// this table, so a new one has to be added there too.
constexpr VoiceFieldSpec kVoiceFields[] = {
    {"feedback", &Instrument::feedback, 7},
    {"connection", &Instrument::connection, 1},
    {"finetune", &Instrument::finetune, 15},
};

// Where an order entry was written; entry i of order_sources_ belongs to entry i of module_.order.
struct OrderToken {
    int line;
    int column;
};

struct PatternSource {
    int line = 0;  // of its header
    int column = 0;
    int rows = 0;
};

// Kept for effects that jump in the order list, whose targets can be judged only when that list is
// complete.
struct CellSource {
    int pattern;
    int line;
    int column;
    std::uint8_t effect;
};

class Parser {
  public:
    Parser(std::string_view text, const std::string& file) : text_(text), file_(file) {}

    // The last section has no header after it to close it, so it is closed here, before Validate.
    // A module is withheld on any diagnostic, because handlers that report an error may leave it
    // half filled.
    ParseResult Run() {
        std::size_t pos = 0;
        int line_number = 0;
        while (pos <= text_.size()) {
            std::size_t end = text_.find('\n', pos);
            if (end == std::string_view::npos) end = text_.size();
            std::string_view line = text_.substr(pos, end - pos);
            // Dropping the '\r' keeps it out of the line length, from which RowLine works out an
            // error column.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++line_number;
            Line(line, line_number);
            if (end == text_.size()) break;
            pos = end + 1;
        }
        CloseSection();
        Validate();
        ParseResult result;
        if (diagnostics_.empty()) {
            result.module = std::move(module_);
        }
        result.diagnostics = std::move(diagnostics_);
        return result;
    }

  private:
    enum class Section { kNone, kInstrument, kPattern };

    // Messages past the limit are dropped. The list is not empty by then, so the module is still
    // withheld.
    void Error(int line, int column, std::string message) {
        if (diagnostics_.size() < kMaxDiagnostics) {
            diagnostics_.push_back({file_, line, column, std::move(message)});
        }
    }

    // A ';' starts a comment anywhere, but '#' does so only as the first character that is not
    // blank, since it is also part of notes such as C#4.
    void Line(std::string_view line, int number) {
        const std::size_t comment = line.find(';');
        if (comment != std::string_view::npos) line = line.substr(0, comment);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') return;
        const std::vector<Token> tokens = Tokens(line);
        if (tokens.empty()) return;  // blanks of other kinds only (vertical tab, form feed)
        const std::string_view head = tokens.front().text;
        // A keyword closes the open section before its own header is checked. After a refused
        // header no section is open, so the lines under it are not added to the previous
        // instrument or pattern.
        if (head == "instrument") {
            CloseSection();
            InstrumentHeader(tokens, number);
        } else if (head == "pattern") {
            CloseSection();
            PatternHeader(tokens, number);
        } else if (head == "order") {
            CloseSection();
            OrderLine(tokens, number);
        } else if (section_ == Section::kInstrument) {
            InstrumentLine(tokens, number);
        } else if (section_ == Section::kPattern) {
            // Rows take the line itself and not its tokens, because cells are divided by '|', with
            // or without blanks around it.
            RowLine(line, number);
        } else {
            Error(number, tokens.front().column,
                  "expected 'instrument', 'order' or 'pattern', found '" + std::string(head) + "'");
        }
    }

    // -- instruments ----------------------------------------------------------------------

    void InstrumentHeader(const std::vector<Token>& tokens, int line) {
        if (tokens.size() < 2 || tokens.size() > 3) {
            Error(line, tokens.front().column,
                  "expected 'instrument <hex number 00-7F> [\"name\"]'");
            return;
        }
        // One digit will do, so "5" is instrument 05; the length test refuses "005".
        const auto number =
            tokens[1].text.size() <= 2 ? ParseInt(tokens[1].text, 16) : std::nullopt;
        if (!number || *number >= kInstrumentCount) {
            Error(line, tokens[1].column,
                  "instrument number '" + std::string(tokens[1].text) +
                      "' is not two hex digits 00-7F");
            return;
        }
        Instrument& inst = module_.instruments[*number];
        if (inst.defined) {
            Error(line, tokens[1].column, "instrument " + Hex2(*number) + " is defined twice");
            return;
        }
        // Set before the name is looked at: a bad name is reported, yet the section still opens
        // and its fields are checked as usual.
        inst.defined = true;
        if (tokens.size() == 3) {
            const std::string_view name = tokens[2].text;
            // The length test matters for a lone quote, which is both the first and the last
            // character.
            if (name.size() < 2 || name.front() != '"' || name.back() != '"') {
                Error(line, tokens[2].column, "instrument name must be in double quotes");
            } else {
                inst.name = std::string(name.substr(1, name.size() - 2));
            }
        }
        section_ = Section::kInstrument;
        current_ = *number;
        // Fields left out are noticed only when the section closes, so the place of the header is
        // kept for that message.
        current_line_ = line;
        current_column_ = tokens[1].column;
        seen_.clear();
    }

    // The first word chooses the operator; without it the fields are those of the instrument
    // itself. Fields may be spread over several lines. An error skips only its own token, so one
    // pass reports all the bad fields of a line.
    void InstrumentLine(const std::vector<Token>& tokens, int line) {
        Instrument& inst = module_.instruments[current_];
        std::size_t first = 0;
        Operator* op = nullptr;
        std::string prefix;
        if (tokens.front().text == "modulator" || tokens.front().text == "carrier") {
            op = tokens.front().text == "modulator" ? &inst.modulator : &inst.carrier;
            prefix = std::string(tokens.front().text) + ".";
            first = 1;
        }
        for (std::size_t i = first; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            const std::size_t eq = t.text.find('=');
            if (eq == std::string_view::npos) {
                Error(line, t.column,
                      "expected 'field=value' or a 'modulator'/'carrier' line, found '" +
                          std::string(t.text) + "'");
                continue;
            }
            const std::string_view key = t.text.substr(0, eq);
            const std::string_view value = t.text.substr(eq + 1);
            // For "tl=70" at column 3 the '=' is at offset 2, so the value starts at column 3 + 2
            // + 1 = 6.
            const int value_column = t.column + static_cast<int>(eq) + 1;
            int* target = nullptr;
            int max = 0;
            if (op != nullptr) {
                for (const FieldSpec& f : kOperatorFields) {
                    if (f.name == key) {
                        target = &(op->*f.member);
                        max = f.max;
                    }
                }
            } else {
                for (const VoiceFieldSpec& f : kVoiceFields) {
                    if (f.name == key) {
                        target = &(inst.*f.member);
                        max = f.max;
                    }
                }
            }
            if (target == nullptr) {
                Error(
                    line, t.column,
                    "unknown " + std::string(op != nullptr ? "operator" : "instrument") +
                        " field '" + std::string(key) + "'" +
                        (op == nullptr ? " (operator fields go on a 'modulator' or 'carrier' line)"
                                       : ""));
                continue;
            }
            // The prefix keeps "modulator.ar" and "carrier.ar" apart in `seen_`.
            const std::string full = prefix + std::string(key);
            // The field counts as given before its value is checked, so a bad value is not also
            // reported as a missing field.
            if (!seen_.insert(full).second) {
                Error(line, t.column, "field '" + full + "' is given twice");
                continue;
            }
            const auto v = ParseInt(value, 10);
            if (!v || *v > max) {
                Error(line, value_column,
                      "value '" + std::string(value) + "' of '" + full + "' is out of range 0-" +
                          std::to_string(max));
                continue;
            }
            *target = *v;
        }
    }

    // Nothing has a default in a score: all 27 fields, twelve for each operator and three for the
    // voice, must have been seen. The prefixes have to be spelled just as InstrumentLine builds
    // them. One message names everything that is missing.
    void CloseInstrument() {
        std::string missing;
        for (const char* part : {"modulator.", "carrier."}) {
            for (const FieldSpec& f : kOperatorFields) {
                const std::string full = part + std::string(f.name);
                if (!seen_.contains(full)) missing += (missing.empty() ? "" : ", ") + full;
            }
        }
        for (const VoiceFieldSpec& f : kVoiceFields) {
            if (!seen_.contains(std::string(f.name))) {
                missing += (missing.empty() ? "" : ", ") + std::string(f.name);
            }
        }
        if (!missing.empty()) {
            Error(current_line_, current_column_,
                  "instrument " + Hex2(current_) + " lacks " + missing);
        }
    }

    // -- patterns -------------------------------------------------------------------------

    void PatternHeader(const std::vector<Token>& tokens, int line) {
        if (tokens.size() != 2) {
            Error(line, tokens.front().column, "expected 'pattern <number 0-49>'");
            return;
        }
        const auto number = ParseInt(tokens[1].text, 10);
        if (!number || *number >= kMaxPatterns) {
            Error(line, tokens[1].column,
                  "pattern number '" + std::string(tokens[1].text) + "' is not 0-49");
            return;
        }
        if (pattern_sources_.size() <= static_cast<std::size_t>(*number)) {
            pattern_sources_.resize(*number + 1);
            module_.patterns.resize(*number + 1);
        }
        // The first definition stands, and no section is opened for the second.
        if (pattern_sources_[*number].line != 0) {
            Error(line, tokens[1].column,
                  "pattern " + std::to_string(*number) + " is defined twice (first on line " +
                      std::to_string(pattern_sources_[*number].line) + ")");
            return;
        }
        pattern_sources_[*number] = {line, tokens[1].column, 0};
        module_.patterns[*number] = Pattern{};
        section_ = Section::kPattern;
        current_ = *number;
    }

    // Splits at the bars, checks the row number and passes nine cells on to CellText.
    void RowLine(std::string_view line, int number) {
        PatternSource& src = pattern_sources_[current_];
        std::vector<std::pair<std::string_view, int>> fields;
        std::size_t start = 0;
        // Gives one piece more than there are bars, so a bar at the end of the line yields an
        // empty last piece. Each piece carries its starting column.
        while (true) {
            const std::size_t bar = line.find('|', start);
            const std::size_t end = bar == std::string_view::npos ? line.size() : bar;
            fields.emplace_back(line.substr(start, end - start), static_cast<int>(start) + 1);
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        const std::vector<Token> row_tokens = Tokens(fields.front().first, fields.front().second);
        if (row_tokens.size() != 1) {
            Error(number, row_tokens.empty() ? 1 : row_tokens.front().column,
                  "a row line starts with its row number and a '|'");
            return;
        }
        const auto row = ParseInt(row_tokens.front().text, 10);
        if (!row) {
            Error(number, row_tokens.front().column,
                  "'" + std::string(row_tokens.front().text) +
                      "' is not a row number (or a keyword)");
            return;
        }
        // Rows beyond the 64th have no place in the pattern; each is reported and none of its
        // cells are read.
        if (src.rows >= kRows) {
            Error(number, row_tokens.front().column,
                  "pattern " + std::to_string(current_) + " has more than 64 rows");
            ++src.rows;
            return;
        }
        // The written number is only a check. The row is stored at the running count whatever it
        // says, and its cells are still examined.
        if (*row != src.rows) {
            Error(number, row_tokens.front().column,
                  "row " + std::to_string(*row) + " out of sequence: expected row " +
                      std::to_string(src.rows));
        }
        // Counted before the channels are checked, so that a malformed row keeps its place and the
        // numbers after it still fit.
        const int r = src.rows++;
        // Ten pieces are wanted, the row number and nine cells. The error points just past the end
        // of the line.
        if (fields.size() != kChannels + 1) {
            Error(number, static_cast<int>(line.size()) + 1,
                  "row has " + std::to_string(fields.size() - 1) + " channels, a pattern has 9");
            return;
        }
        for (int ch = 0; ch < kChannels; ++ch) {
            CellText(fields[ch + 1].first, fields[ch + 1].second, number, r, ch);
        }
    }

    void CellText(std::string_view text, int column, int line, int row, int channel) {
        const std::vector<Token> t = Tokens(text, column);
        if (t.size() != 2) {
            Error(line, t.empty() ? column : t.front().column,
                  "channel " + std::to_string(channel) +
                      ": a cell is a note and an effect, like 'C-4 ..' or 'I03 ..'");
            return;
        }
        Cell& cell = At(module_.patterns[current_], row, channel);
        const std::string_view note = t[0].text;
        const std::string_view effect = t[1].text;
        bool instrument_cell = false;
        if (note == "---") {
            cell.note = kNoNote;
        } else if (note == "^^^") {
            cell.note = kKeyOff;
        } else if (note.size() == 3 && note[0] == 'I') {
            const auto inst = ParseInt(note.substr(1), 16);
            if (!inst || *inst >= kInstrumentCount) {
                Error(line, t[0].column,
                      "'" + std::string(note) + "': an instrument cell is I00-I7F");
                return;
            }
            instrument_cell = true;
            cell.note = kInstrumentCell;
            cell.effect = static_cast<std::uint8_t>(*inst);
            instrument_uses_.push_back({*inst, line, t[0].column});
        } else {
            const auto n = ParseNote(note);
            if (!n) {
                Error(line, t[0].column,
                      "unknown note '" + std::string(note) +
                          "' (notes are C-4, C#4 ... B-4, from C#0 to C-8, '---' none, '^^^' "
                          "key off, 'Ixx' instrument)");
                return;
            }
            cell.note = *n;
        }
        if (instrument_cell) {
            if (effect != "..") {
                Error(line, t[1].column,
                      "an instrument cell carries no effect: its effect byte is the instrument "
                      "number; write '..'");
            }
            return;
        }
        if (effect == "..") {
            cell.effect = 0;
            return;
        }
        const auto e = effect.size() == 2 ? ParseInt(effect, 16) : std::nullopt;
        if (!e) {
            Error(line, t[1].column,
                  "effect '" + std::string(effect) + "' is not '..' or two hex digits");
            return;
        }
        if (const auto message = CheckEffect(static_cast<std::uint8_t>(*e))) {
            Error(line, t[1].column, *message);
            return;
        }
        cell.effect = static_cast<std::uint8_t>(*e);
        if ((*e >> 4) == kEffectPositionJump) {
            jump_effects_.push_back({current_, line, t[1].column, cell.effect});
        }
    }

    static std::optional<std::uint8_t> ParseNote(std::string_view s) {
        if (s.size() != 3) return std::nullopt;
        for (int semi = 0; semi < kSemitones; ++semi) {
            if (s.substr(0, 2) == kNoteNames[semi]) {
                if (s[2] < '0' || s[2] > '0' + kHighestOctave) return std::nullopt;
                const int pitch = kSemitones * (s[2] - '0') + semi;
                if (pitch < 1 || pitch > kHighestNote) return std::nullopt;
                return static_cast<std::uint8_t>(pitch);
            }
        }
        return std::nullopt;
    }

    // Gives the message for an effect byte that a score may not use, or nothing when it is
    // accepted. The high digit picks the effect; only 0 and 6 restrict the low digit.
    static std::optional<std::string> CheckEffect(std::uint8_t e) {
        const int high = e >> 4;
        const int low = e & 0x0F;
        switch (high) {
            case kEffectGlobal:
                if (std::find(std::begin(kGlobalEffects), std::end(kGlobalEffects), e) ==
                    std::end(kGlobalEffects)) {
                    return "unknown effect " + Hex2(e) +
                           " (01 break, 03 fade in, 05/06 rhythm mode on/off)";
                }
                return std::nullopt;
            case kEffectFeedback:
                if (low > kHighestFeedback) {
                    return "effect " + Hex2(e) + " out of range: feedback is 60-67";
                }
                return std::nullopt;
            case kEffectSlideUp:
            case kEffectSlideDown:
            case kEffectCarrierLevel:
            case kEffectModulatorLevel:
            case kEffectInstrumentLevel:
            case kEffectPositionJump:
            case kEffectSpeed:
                return std::nullopt;
            // Reached for the high digits 3, 4, 5, 7, 8, 9 and E.
            default:
                return "unknown effect " + Hex2(e) +
                       " (the format has 0x, 1x, 2x, 6x, Ax, Bx, Cx, Dx and Fx)";
        }
    }

    // Only a shortage is left to report here, as RowLine has already reported surplus rows.
    void ClosePattern() {
        const PatternSource& src = pattern_sources_[current_];
        if (src.rows < kRows) {
            Error(src.line, src.column,
                  "pattern " + std::to_string(current_) + " has " + std::to_string(src.rows) +
                      " rows; a pattern has 64");
        }
    }

    // -- order ----------------------------------------------------------------------------

    void OrderLine(const std::vector<Token>& tokens, int line) {
        // Token 0 is the keyword. Entries are appended, so several order lines make up one list.
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            // Tested once for each entry, before it is read: "jump 3" is two words but takes up
            // one of the 51 places.
            if (module_.order.size() >= kOrderLength) {
                Error(line, t.column, "the order list holds at most 51 entries");
                return;
            }
            if (t.text == "end") {
                Push(kOrderEnd, line, t.column);
            } else if (t.text == "jump") {
                if (i + 1 >= tokens.size()) {
                    Error(line, t.column, "'jump' needs an order position 0-49");
                    return;
                }
                // Steps over the target so that the loop does not read it again as a pattern
                // number.
                const Token& target = tokens[++i];
                const auto pos = ParseInt(target.text, 10);
                if (!pos || *pos > kMaxJumpTarget) {
                    Error(line, target.column,
                          "jump target '" + std::string(target.text) +
                              "' is not an order position 0-49");
                    continue;
                }
                // "jump 3" becomes 83h. The column stored is that of the target, where an error
                // found later should point.
                Push(static_cast<std::uint8_t>(kOrderJump | *pos), line, target.column);
            } else {
                const auto p = ParseInt(t.text, 10);
                if (!p || *p >= kMaxPatterns) {
                    Error(line, t.column,
                          "order entry '" + std::string(t.text) +
                              "' is not a pattern 0-49, 'jump <position>' or 'end'");
                    continue;
                }
                Push(static_cast<std::uint8_t>(*p), line, t.column);
            }
        }
    }

    // Entries must be added only through here, or the order list and its source positions would
    // fall out of step.
    void Push(std::uint8_t v, int line, int column) {
        module_.order.push_back(v);
        order_sources_.push_back({line, column});
    }

    // -- whole-score checks ---------------------------------------------------------------

    void CloseSection() {
        // Setting kNone afterwards makes a second call harmless, so headers and Run can call this
        // without asking whether a section is open.
        if (section_ == Section::kInstrument) CloseInstrument();
        if (section_ == Section::kPattern) ClosePattern();
        section_ = Section::kNone;
    }

    bool Defined(int pattern) const {
        return pattern < static_cast<int>(pattern_sources_.size()) &&
               pattern_sources_[pattern].line != 0;
    }

    // The order position a jump may land on must hold a pattern, or the player would spin.
    void CheckJumpTarget(int target, int line, int column, const std::string& what) {
        // The range test has to come first, since the second branch indexes the order list with
        // the target.
        if (target >= static_cast<int>(module_.order.size())) {
            Error(line, column,
                  what + " to order position " + std::to_string(target) +
                      ", which holds no entry (the order list has " +
                      std::to_string(module_.order.size()) + ")");
        } else if (!IsPatternEntry(module_.order[target])) {
            Error(line, column,
                  what + " to order position " + std::to_string(target) +
                      ", which is not a pattern entry");
        }
    }

    // Runs after the last section is closed, when every definition and reference is known. It
    // reports what it finds and goes on, except without an order list, on which the other checks
    // rest.
    void Validate() {
        if (order_sources_.empty()) {
            Error(0, 0, "the score has no order list");
            return;
        }
        // Only entries before the first jump or end decide which patterns a module stores, as
        // StoredPatternCount shows. For the order "0 2 jump 0 5" the set holds 0 and 2; pattern 5
        // must be defined too, but would then be reported below as one that is not stored.
        bool before_jump = true;
        std::set<int> ordered;
        for (std::size_t i = 0; i < module_.order.size(); ++i) {
            const std::uint8_t v = module_.order[i];
            const OrderToken& src = order_sources_[i];
            if (IsPatternEntry(v)) {
                if (!Defined(v)) {
                    Error(src.line, src.column,
                          "order entry names pattern " + std::to_string(v) +
                              ", which the score does not define");
                }
                if (before_jump) ordered.insert(v);
            } else {
                before_jump = false;
                if (IsJumpEntry(v)) CheckJumpTarget(v & 0x7F, src.line, src.column, "jump");
            }
        }
        // The front entry exists, because an empty order list has already returned.
        if (!IsPatternEntry(module_.order.front())) {
            Error(order_sources_.front().line, order_sources_.front().column,
                  "order position 0 must name a pattern: the tune starts there");
        }
        for (int p = 0; p < static_cast<int>(pattern_sources_.size()); ++p) {
            if (Defined(p) && !ordered.contains(p)) {
                Error(pattern_sources_[p].line, pattern_sources_[p].column,
                      "pattern " + std::to_string(p) +
                          " is not named in the order list before its first jump or end, so "
                          "HSC would not store it");
            }
        }
        // Together with the loop above, this leaves only scores in which the patterns from 0 to
        // the highest are all defined and all named before the first jump or end. The order "0 2"
        // fails either way: pattern 1 is missing, or it is defined but not named.
        if (!ordered.empty()) {
            for (int p = 0; p < *ordered.rbegin(); ++p) {
                if (!Defined(p)) {
                    Error(order_sources_.front().line, order_sources_.front().column,
                          "pattern " + std::to_string(p) +
                              " is missing: the module stores every pattern up to " +
                              std::to_string(*ordered.rbegin()));
                }
            }
        }
        // The low digit is the target, so D5 is checked against order position 5 and such effects
        // reach positions 0-15 only.
        for (const CellSource& j : jump_effects_) {
            CheckJumpTarget(j.effect & 0x0F, j.line, j.column,
                            "effect " + Hex2(j.effect) + " jumps");
        }
        for (const auto& [inst, line, column] : instrument_uses_) {
            if (!module_.instruments[inst].defined) {
                Error(line, column, "instrument " + Hex2(inst) + " is not defined");
            }
        }
        // Makes the pattern count agree with the one StoredPatternCount derives from the order
        // list, the only count a reader of the module has.
        module_.patterns.resize(ordered.empty() ? 0 : *ordered.rbegin() + 1);
    }

    std::string_view text_;
    std::string file_;
    Module module_;
    std::vector<Diagnostic> diagnostics_;
    Section section_ = Section::kNone;
    // The number of the open instrument or pattern, as `section_` tells; it means nothing while
    // that is kNone.
    int current_ = 0;
    // Set for instruments only; a pattern keeps the place of its header in pattern_sources_.
    int current_line_ = 0;
    int current_column_ = 0;
    // Names of the fields given so far in the open instrument, such as "modulator.tl" or
    // "feedback".
    std::set<std::string> seen_;
    // Indexed by pattern number, like module_.patterns.
    std::vector<PatternSource> pattern_sources_;
    std::vector<OrderToken> order_sources_;
    std::vector<CellSource> jump_effects_;
    struct InstrumentUse {
        int instrument;
        int line;
        int column;
    };
    std::vector<InstrumentUse> instrument_uses_;
};

// Writes the line InstrumentLine reads. Blanks that pad the label for alignment vanish when the
// line is split into tokens.
void FormatOperator(std::ostringstream& out, const char* label, const Operator& op) {
    out << "  " << label;
    for (const FieldSpec& f : kOperatorFields) {
        out << ' ' << f.name << '=' << op.*f.member;
    }
    out << '\n';
}

}  // namespace

std::string FormatDiagnostic(const Diagnostic& d) {
    std::string s = d.file;
    if (d.line > 0) {
        s += ":" + std::to_string(d.line);
        if (d.column > 0) s += ":" + std::to_string(d.column);
    }
    return s + ": error: " + d.message;
}

// The text has to last only for this call, as the result holds its own copies of names and
// messages.
ParseResult ParseScore(std::string_view text, const std::string& file) {
    return Parser(text, file).Run();
}

// The order 0, 2, 1, jump 0 gives 3; a list that is empty or starts with a jump or end gives 0.
// Bytes 32h-7Fh count as patterns here, which lets DecodeHsc notice and refuse them.
int StoredPatternCount(const std::vector<std::uint8_t>& order) {
    int highest = -1;
    for (std::uint8_t v : order) {
        if (v & kOrderJump) break;
        highest = std::max(highest, static_cast<int>(v));
    }
    return highest + 1;
}

// Each pair of bytes has the carrier first and the modulator second, and the sequence must match
// the record offsets DecodeHsc reads by. Feedback sits above the connection bit, so feedback 5
// with connection 1 is 0Bh. An undefined instrument becomes a record of zeros.
std::array<std::uint8_t, kInstrumentBytes> EncodeInstrument(const Instrument& in) {
    if (!in.defined) return {};
    const Operator& m = in.modulator;
    const Operator& c = in.carrier;
    return {
        CharacterByte(c),
        CharacterByte(m),
        StoreKslTl(c.ksl, c.tl),
        StoreKslTl(m.ksl, m.tl),
        Nibbles(c.ar, c.dr),
        Nibbles(m.ar, m.dr),
        Nibbles(c.sl, c.rr),
        Nibbles(m.sl, m.rr),
        static_cast<std::uint8_t>(in.feedback << 1 | in.connection),
        static_cast<std::uint8_t>(c.wave),
        static_cast<std::uint8_t>(m.wave),
        Nibbles(in.finetune, 0),
    };
}

// Writes 128 records of 12 bytes, 51 order bytes and then 1152 bytes for each pattern. Nothing is
// checked and no pattern count is written, so the caller must pass a module whose pattern count
// fits its order list, as the Parser and DecodeHsc produce.
std::vector<std::uint8_t> EncodeHsc(const Module& module) {
    std::vector<std::uint8_t> out;
    out.reserve(ModuleSize(static_cast<int>(module.patterns.size())));
    for (const Instrument& inst : module.instruments) {
        const auto record = EncodeInstrument(inst);
        out.insert(out.end(), record.begin(), record.end());
    }
    for (int i = 0; i < kOrderLength; ++i) {
        // Unused places are filled with end entries, because the patterns start at a fixed offset.
        out.push_back(i < static_cast<int>(module.order.size()) ? module.order[i] : kOrderEnd);
    }
    for (const Pattern& p : module.patterns) {
        // Cells go out row by row with channels 0-8 inside a row, the sequence DecodeHsc undoes
        // with i / 9 and i % 9.
        for (const Cell& c : p) {
            out.push_back(c.note);
            out.push_back(c.effect);
        }
    }
    return out;
}

ParseResult DecodeHsc(const std::vector<std::uint8_t>& bytes, const std::string& file) {
    ParseResult result;
    auto fail = [&](std::string message) {
        result.diagnostics.push_back({file, 0, 0, std::move(message)});
        return result;
    };
    if (bytes.size() < static_cast<std::size_t>(kPatternsOffset)) {
        return fail("an HSC module is at least 1587 bytes; this file has " +
                    std::to_string(bytes.size()));
    }
    Module m;
    m.order.assign(bytes.begin() + kOrderOffset, bytes.begin() + kPatternsOffset);
    const int patterns = StoredPatternCount(m.order);
    if (patterns > kMaxPatterns) {
        return fail("the order list names pattern " + std::to_string(patterns - 1) +
                    "; the format has patterns 0-49");
    }
    if (bytes.size() != ModuleSize(patterns)) {
        return fail("the order list implies " + std::to_string(patterns) + " patterns (" +
                    std::to_string(ModuleSize(patterns)) + " bytes), the file has " +
                    std::to_string(bytes.size()) + " bytes");
    }
    for (std::uint8_t& v : m.order) {
        // B2h-FEh all end the arrangement; so do 32h-7Fh, which name no pattern the format can
        // store (they can only stand after the first jump or end, or the size check above
        // fails), as the printed score says.
        if (!IsPatternEntry(v) && !IsJumpEntry(v)) v = kOrderEnd;
    }
    while (!m.order.empty() && m.order.back() == kOrderEnd) m.order.pop_back();

    std::vector<bool> used(kInstrumentCount, false);
    m.patterns.resize(patterns);
    for (int p = 0; p < patterns; ++p) {
        for (int i = 0; i < kRows * kChannels; ++i) {
            const std::size_t at = kPatternsOffset + p * kPatternBytes + i * kCellBytes;
            Cell c{bytes[at], bytes[at + 1]};
            if (c.note & kInstrumentCell) {
                c.note = kInstrumentCell;
                c.effect &= kInstrumentCount - 1;
                used[c.effect] = true;
            } else if (c.note > kHighestNote && c.note != kKeyOff) {
                return fail("pattern " + std::to_string(p) + " row " + std::to_string(i / 9) +
                            " channel " + std::to_string(i % 9) + ": note byte " +
                            std::to_string(c.note) + " lies above C-8");
            }
            m.patterns[p][i] = c;
        }
    }
    for (int i = 0; i < kInstrumentCount; ++i) {
        const auto* r = &bytes[i * kInstrumentBytes];
        Instrument& in = m.instruments[i];
        in.defined = used[i] || std::any_of(r, r + kInstrumentBytes, [](auto b) { return b != 0; });
        namespace hsc = formats::hsc;
        LoadCharacter(r[hsc::kInsCarrierChar], in.carrier);
        LoadCharacter(r[hsc::kInsModulatorChar], in.modulator);
        LoadKslTl(r[hsc::kInsCarrierLevel], in.carrier);
        LoadKslTl(r[hsc::kInsModulatorLevel], in.modulator);
        in.carrier.ar = r[hsc::kInsCarrierAttack] >> 4;
        in.carrier.dr = r[hsc::kInsCarrierAttack] & 0x0F;
        in.modulator.ar = r[hsc::kInsModulatorAttack] >> 4;
        in.modulator.dr = r[hsc::kInsModulatorAttack] & 0x0F;
        in.carrier.sl = r[hsc::kInsCarrierSustain] >> 4;
        in.carrier.rr = r[hsc::kInsCarrierSustain] & 0x0F;
        in.modulator.sl = r[hsc::kInsModulatorSustain] >> 4;
        in.modulator.rr = r[hsc::kInsModulatorSustain] & 0x0F;
        in.feedback = (r[hsc::kInsFeedback] >> 1) & 0x07;
        in.connection = r[hsc::kInsFeedback] & 1;
        in.carrier.wave = r[hsc::kInsCarrierWave] & 0x03;
        in.modulator.wave = r[hsc::kInsModulatorWave] & 0x03;
        in.finetune = r[hsc::kInsFineTune] >> 4;
    }
    result.module = std::move(m);
    return result;
}

std::string NoteName(std::uint8_t note) {
    if (note == kNoNote) return "---";
    if (note == kKeyOff) return "^^^";
    return std::string(kNoteNames[note % kSemitones]) + static_cast<char>('0' + note / kSemitones);
}

std::string FormatScore(const Module& module) {
    std::ostringstream out;
    out << "; HSC-Tracker score. Instrument and cell numbers are hex; rows, patterns and order\n"
           "; positions are decimal. A cell is a note as it sounds (C-4, C#4 ..., C#0 to C-8; ---\n"
           "; none, ^^^ key off, Ixx set instrument xx) and an effect ('..' none, or the format's\n"
           "; effect byte in hex).\n\n";
    for (int i = 0; i < kInstrumentCount; ++i) {
        const Instrument& in = module.instruments[i];
        if (!in.defined) continue;
        out << "instrument " << Hex2(i);
        if (!in.name.empty()) out << " \"" << in.name << '"';
        out << '\n';
        FormatOperator(out, "modulator", in.modulator);
        FormatOperator(out, "carrier  ", in.carrier);
        out << "  feedback=" << in.feedback << " connection=" << in.connection
            << " finetune=" << in.finetune << "\n\n";
    }
    out << "order";
    for (std::uint8_t v : module.order) {
        if (IsPatternEntry(v)) {
            out << ' ' << static_cast<int>(v);
        } else if (IsJumpEntry(v)) {
            out << " jump " << (v & 0x7F);
        } else {
            out << " end";
        }
    }
    out << "\n";
    for (std::size_t p = 0; p < module.patterns.size(); ++p) {
        out << "\npattern " << p << '\n';
        for (int r = 0; r < kRows; ++r) {
            out << (r < 10 ? "0" : "") << r;
            for (int ch = 0; ch < kChannels; ++ch) {
                const Cell& c = At(module.patterns[p], r, ch);
                out << " | ";
                if (c.note & kInstrumentCell) {
                    out << 'I' << Hex2(c.effect) << " ..";
                } else {
                    out << NoteName(c.note) << ' ' << (c.effect == 0 ? ".." : Hex2(c.effect));
                }
            }
            out << '\n';
        }
    }
    return out.str();
}

}  // namespace retrace::score
