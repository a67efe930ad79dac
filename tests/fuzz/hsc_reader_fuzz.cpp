// The HSC reader and decompiler on any bytes: a diagnostic, or a module that encodes and decodes
// to the same bytes, printed as a score that compiles to those bytes or is refused with reasons.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "score.h"

using retrace::fuzz::Check;
namespace sc = retrace::score;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const sc::ParseResult decoded = sc::DecodeHsc(bytes, "fuzz.hsc");
    if (!decoded.module) {
        Check(!decoded.diagnostics.empty(), "a refused module says why");
        return 0;
    }
    // Decoding settles every byte the format leaves open (order entries past the last jump,
    // instrument numbers): what it gives encodes to bytes that decode to the very same.
    const std::vector<std::uint8_t> encoded = sc::EncodeHsc(*decoded.module);
    const sc::ParseResult again = sc::DecodeHsc(encoded, "again.hsc");
    Check(again.module.has_value(), "an encoded module decodes");
    Check(sc::EncodeHsc(*again.module) == encoded, "decoding is settled after one pass");
    // The printed score may break a rule the compiler keeps for authors (an effect it does not
    // know, a jump to an end entry); when it compiles, it compiles to the same bytes.
    const sc::ParseResult reparsed = sc::ParseScore(sc::FormatScore(*decoded.module), "fuzz.score");
    if (reparsed.module) {
        Check(sc::EncodeHsc(*reparsed.module) == encoded, "a printed score keeps every byte");
    } else {
        Check(!reparsed.diagnostics.empty(), "a refused score says why");
    }
    return 0;
}
