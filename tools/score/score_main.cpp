// retrace-score: compiles a text score to an HSC-Tracker module, or reads a module back to a
// score.
//
//   retrace-score compile <in.score> <out.hsc> [--patterns N]
//   retrace-score decompile <in.hsc> <out.score>
//
// With --patterns the module must store exactly N patterns (1,587 + 1,152 x N bytes).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "score.h"
#include "score_io.h"

namespace {

using namespace retrace::score;
namespace output = retrace::output;

// Kept apart from EXIT_FAILURE so a caller can tell a wrong command line from a failed conversion.
constexpr int kUsageError = 2;

int Usage() {
    std::fprintf(stderr,
                 "usage: retrace-score compile <in.score> <out.hsc> [--patterns N]\n"
                 "       retrace-score decompile <in.hsc> <out.score>\n");
    return kUsageError;
}

// Prints the diagnostics in order, then tells whether a module exists. Callers dereference
// `r.module` only after a true result.
bool Report(const ParseResult& r) {
    for (const Diagnostic& d : r.diagnostics) {
        std::fprintf(stderr, "%s\n", FormatDiagnostic(d).c_str());
    }
    return r.module.has_value();
}

// Turns an OutputError into a message and an exit status; other exceptions pass through to the
// caller.
int Write(const std::string& out, const void* data, std::size_t size) {
    try {
        WriteFileAtomically(out, data, size);
    } catch (const output::OutputError& e) {
        std::fprintf(stderr, "retrace-score: error: %s\n", e.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

// A negative `expected_patterns` means no count was asked for.
int Compile(const std::string& in, const std::string& out, int expected_patterns) {
    const auto text = ReadTextFile(in);
    if (!text) {
        std::fprintf(stderr, "%s: error: cannot read the file\n", in.c_str());
        return EXIT_FAILURE;
    }
    const ParseResult r = ParseScore(*text, in);
    if (!Report(r)) return EXIT_FAILURE;
    const int patterns = static_cast<int>(r.module->patterns.size());
    // Compared before encoding, so a mismatch leaves the output path untouched. With 3 patterns
    // stored and 4 expected, the message gives 1,587 + 3 x 1,152 = 5,043 bytes against 6,195.
    if (expected_patterns >= 0 && patterns != expected_patterns) {
        std::fprintf(stderr,
                     "%s: error: the score stores %d patterns (%zu bytes); this asset needs %d "
                     "patterns (%zu bytes)\n",
                     in.c_str(), patterns, ModuleSize(patterns), expected_patterns,
                     ModuleSize(expected_patterns));
        return EXIT_FAILURE;
    }
    const std::vector<std::uint8_t> bytes = EncodeHsc(*r.module);
    return Write(out, bytes.data(), bytes.size());
}

// DecodeHsc checks the size against the order list, so a truncated module ends here with
// diagnostics and no score is written.
int Decompile(const std::string& in, const std::string& out) {
    const auto bytes = ReadBinaryFile(in);
    if (!bytes) {
        std::fprintf(stderr, "%s: error: cannot read the file\n", in.c_str());
        return EXIT_FAILURE;
    }
    const ParseResult r = DecodeHsc(*bytes, in);
    if (!Report(r)) return EXIT_FAILURE;
    const std::string text = FormatScore(*r.module);
    return Write(out, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The size test comes first, so args[0] is not read when there are no arguments.
    if (args.size() == 3 && args[0] == "decompile") return Decompile(args[1], args[2]);
    if (args.size() >= 3 && args[0] == "compile") {
        int expected = -1;
        if (args.size() == 5 && args[3] == "--patterns") {
            char* end = nullptr;
            expected = static_cast<int>(std::strtol(args[4].c_str(), &end, 10));
            // The whole argument must be a number from 1 to 50: "12x" stops at 'x', and an empty
            // argument converts to 0 and falls below 1.
            if (*end != '\0' || expected < 1 || expected > kMaxPatterns) return Usage();
        } else if (args.size() != 3) {
            return Usage();
        }
        return Compile(args[1], args[2], expected);
    }
    return Usage();
}
