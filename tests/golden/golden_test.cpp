// Golden digests: whole runs whose every displayed frame, sound and exit code are committed.
// Each case of cases.txt runs the program headless with its key script; its trace (read as
// JSON) and WAV reduce to one line per frame (with digests of what it wrote to the DAC and the
// chip), one line per second of virtual time with the SHA-256 of that second's sound, the whole
// sound's SHA-256 and the exit code, which must equal NAME.golden line for line; a difference is
// named by its frame and field, or by the first second whose sound differs. The graphics library's
// demonstration scene is held the same way in gfxdemo.golden. With RETRACE_GOLDEN_UPDATE=1 (`make
// golden`) the files are rewritten instead: do that only after a deliberate change to what the
// program shows or plays.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/png_read.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

const std::string kGoldenDir = std::string(RETRACE_SOURCE_DIR) + "/tests/golden";

bool Updating() {
    const char* v = std::getenv("RETRACE_GOLDEN_UPDATE");
    return v != nullptr && std::string(v) == "1";
}

struct Case {
    std::string name, args;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << " " << c.args;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    std::ifstream in(kGoldenDir + "/cases.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find(' ');
        cases.push_back({line.substr(0, space),
                         space == std::string::npos ? std::string() : line.substr(space + 1)});
    }
    return cases;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// The fields of a frame line, in the order the golden files give them.
const char* const kFrameFields[] = {"frame",      "t_us",       "mode",       "start",
                                    "rowscan",    "dac_writes", "opl_writes", "dac_digest",
                                    "opl_digest", "crc32"};
const char kFrameHeader[] =
    "frame t_us mode start rowscan dac_writes opl_writes dac_digest opl_digest crc32";
const char kSecondLine[] = "sound second ";

std::string FieldText(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "null";
    return v.dump();
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The WAV's samples one second of virtual time at a time (the WAV is at the chip's rate, which
// the machine's clock turns into samples): "sound second N SHA-256".
std::vector<std::string> SecondLines(const std::string& wav) {
    std::size_t rate = 0, block = 0;
    std::string_view data;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::string id = wav.substr(at, 4);
        const std::size_t size = std::min<std::size_t>(Le32(wav, at + 4), wav.size() - at - 8);
        if (id == "fmt " && size >= 14) {
            rate = Le32(wav, at + 8 + 4);
            block = static_cast<unsigned char>(wav[at + 8 + 12]);
        }
        if (id == "data") data = std::string_view(wav).substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    std::vector<std::string> lines;
    if (rate == 0 || block == 0) return {"sound unreadable"};
    const std::size_t second = rate * block;
    for (std::size_t at = 0, n = 0; at < data.size(); at += second, ++n) {
        lines.push_back(kSecondLine + std::to_string(n) + " " +
                        Sha256Hex(std::string(data.substr(at, second))));
    }
    return lines;
}

// The trace and the WAV as golden lines: a header, one line per frame, one per second of sound,
// then the whole sound and the exit.
std::vector<std::string> DigestLines(const std::string& trace, const std::string& wav) {
    std::vector<std::string> lines{kFrameHeader};
    std::istringstream in(trace);
    std::string exit_line = "exit none";
    for (std::string text; std::getline(in, text);) {
        const auto j = nlohmann::json::parse(text);
        if (j.contains("event")) {
            if (j["event"] == "exit") exit_line = "exit " + FieldText(j["code"]);
            continue;
        }
        std::string line;
        for (const char* field : kFrameFields) {
            if (!line.empty()) line += ' ';
            line += j.contains(field) ? FieldText(j[field]) : "-";
        }
        lines.push_back(line);
    }
    for (std::string& line : SecondLines(wav)) lines.push_back(std::move(line));
    lines.push_back("audio sha256 " + Sha256Hex(wav));
    lines.push_back(exit_line);
    return lines;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
    ASSERT_TRUE(out.flush()) << path;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Says where the two first part: the line, and for a frame line the frame and its field.
std::string FirstDifference(const std::vector<std::string>& want,
                            const std::vector<std::string>& got) {
    const std::vector<std::string> header = Split(kFrameHeader);
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        if (i >= want.size()) return "line " + std::to_string(i + 1) + ": extra " + got[i];
        if (i >= got.size()) return "line " + std::to_string(i + 1) + ": missing " + want[i];
        if (want[i] == got[i]) continue;
        const auto w = Split(want[i]), g = Split(got[i]);
        if (want[i].starts_with(kSecondLine) && got[i].starts_with(kSecondLine) && w[2] == g[2]) {
            return "the sound differs first in second " + w[2] + " of virtual time (from " + w[2] +
                   " s to " + std::to_string(std::stoi(w[2]) + 1) + " s)";
        }
        if (w.size() == header.size() && g.size() == header.size() && w[0] == g[0]) {
            for (std::size_t f = 1; f < header.size(); ++f) {
                if (w[f] != g[f]) {
                    return "frame " + w[0] + ", field " + header[f] + ": expected " + w[f] +
                           ", got " + g[f];
                }
            }
        }
        return "line " + std::to_string(i + 1) + ": expected '" + want[i] + "', got '" + got[i] +
               "'";
    }
    return {};
}

void CheckOrUpdate(const std::string& golden_path, const std::vector<std::string>& got) {
    if (Updating()) {
        WriteLines(golden_path, got);
        return;
    }
    const auto want = ReadLines(golden_path);
    ASSERT_FALSE(want.empty()) << golden_path << " is missing; `make golden` writes it";
    const std::string difference = FirstDifference(want, got);
    EXPECT_TRUE(difference.empty()) << golden_path << ": " << difference;
}

class GoldenRun : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenRun, FramesSoundAndExitAsCommitted) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string trace = dir.path + "/trace.jsonl", wav = dir.path + "/sound.wav";
    const RunResult run = RunRetrace("--headless --until 300 --keys " + kGoldenDir + "/" + c.name +
                                     ".keys --trace " + trace + " --wav " + wav + " " + c.args);
    ASSERT_NE(run.code, 2) << run.err;
    CheckOrUpdate(kGoldenDir + "/" + c.name + ".golden",
                  DigestLines(ReadFile(trace), ReadFile(wav)));
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The demonstration scene in both banked modes, as the CRC-32 of its pixels.
TEST(GoldenGfxDemo, SceneInEveryModeAsCommitted) {
    TempDir dir;
    std::vector<std::string> lines;
    for (const char* mode : {"800x600", "1024x768"}) {
        const std::string png = dir.path + "/" + mode + ".png";
        const std::string cmd = std::string(RETRACE_BINARY_DIR) +
                                "/tests/graphics/demo_scene/gfxdemo " + mode + " " + png +
                                " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Picture p = ReadPng(png);
        ASSERT_GT(p.width, 0) << png;
        std::vector<std::uint8_t> rgb;
        for (const std::uint32_t px : p.pixels) {
            rgb.push_back(static_cast<std::uint8_t>(px >> 16));
            rgb.push_back(static_cast<std::uint8_t>(px >> 8));
            rgb.push_back(static_cast<std::uint8_t>(px));
        }
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08lx",
                      crc32(0L, rgb.data(), static_cast<uInt>(rgb.size())));
        lines.push_back(std::string(mode) + " " + std::to_string(p.width) + "x" +
                        std::to_string(p.height) + " " + crc);
    }
    CheckOrUpdate(kGoldenDir + "/gfxdemo.golden", lines);
}

}  // namespace
}  // namespace retrace::testing
