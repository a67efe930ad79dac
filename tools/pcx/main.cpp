// retrace_pcx: renders the magazine's pictures from their scene files, stores them as PCX at
// an exact size, and draws previews.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_file.h"
#include "pcx.h"
#include "pictures.h"
#include "png_io.h"
#include "preview.h"

namespace {

namespace fs = std::filesystem;
using namespace retrace::pcx;

// Shared by all commands: ParseArgs accepts any option with any command, and a command reads just
// the fields it needs.
struct Args {
    std::vector<std::string> positional;
    std::optional<std::size_t> size;
    bool black_entry0 = false;
    bool grey = false;
    int scale = 1;
};

// One row of the command table. run returns the exit code and reports failure by throwing; it may
// index positional without a check, because ParseArgs has enforced the exact count.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view help;
    std::size_t positional;
    int (*run)(const Args&);
};

// A type of its own so that main can answer a wrong command line with exit code 2 and other
// failures with 1.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Stream buffer iterators take the bytes raw, without skipping whitespace as formatted reads
// would; an empty file gives an empty vector.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PcxError(path.string() + ": cannot open");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PNG is written last, so a scene that fails to read or render leaves the output path
// untouched.
int Render(const Args& a) {
    const Scene scene = ReadScene(a.positional[0], PictureSlots);
    const IndexedImage image = RenderPicture(scene);
    WriteIndexedPng(a.positional[1], image);
    return 0;
}

// Checks the palette, encodes, then decodes the result for comparison, and writes only when all of
// that has succeeded.
int Encode(const Args& a) {
    const IndexedImage image = ReadIndexedPng(a.positional[0]);
    if (a.black_entry0 && !(image.palette[0] == Rgb{0, 0, 0})) {
        const Rgb& c = image.palette[0];
        throw PcxError(a.positional[0] + ": palette entry 0 is (" + std::to_string(c.r) + ", " +
                       std::to_string(c.g) + ", " + std::to_string(c.b) + "), not black");
    }
    std::vector<std::uint8_t> file;
    try {
        // Two arguments select the PCX encoder, not this command, which takes just Args. The catch
        // puts the input's path in front of the encoder's message.
        file = Encode(image, a.size);
    } catch (const PcxError& e) {
        throw PcxError(a.positional[0] + ": " + e.what());
    }
    // What was written must read back as the same picture.
    if (!(Decode(file) == image)) throw PcxError("internal error: encoding does not read back");
    retrace::output::WriteFile(a.positional[1], file);
    return 0;
}

int Preview(const Args& a) {
    const IndexedImage image = Decode(ReadFile(a.positional[0]));
    // Grey changes the palette alone; the pixels keep their indices.
    const Palette palette = a.grey ? GreyStagePalette(image.palette) : image.palette;
    const std::vector<std::uint8_t> rgb = ToRgb(image, palette, a.scale);
    // The scale must match the one given to ToRgb, or the dimensions would not fit the buffer.
    WriteRgbPng(a.positional[1], kWidth * a.scale, kHeight * a.scale, rgb);
    return 0;
}

int Info(const Args& a) {
    const std::vector<std::uint8_t> file = ReadFile(a.positional[0]);
    const IndexedImage image = Decode(file);
    const SizeRange range = EncodedSizeRange(image);
    std::size_t in_message = 0;
    // Each comparison adds 0 or 1: entries 1 and 64 count, 0 and 65 do not.
    for (std::uint8_t p : image.pixels) in_message += p >= 1 && p <= 64;
    std::cout << a.positional[0] << ": " << file.size() << " bytes, shortest encoding "
              << range.minimal << ", longest " << range.maximal << ", pixels in entries 1-64 "
              << in_message << "\n";
    return 0;
}

// Drives the help, the lookup in main and the argument count, so a new command needs a row here
// and a function.
constexpr Command kCommands[] = {
    {"render", "render <scene.pic> <out.png>",
     "draws the picture a scene file describes as a 256-colour indexed PNG", 2, Render},
    {"encode", "encode <in.png> <out.pcx> [--size N] [--black-entry0]",
     "stores an indexed PNG as PCX, exactly N bytes long if asked; --black-entry0 refuses a "
     "palette whose entry 0 is not black",
     2, Encode},
    {"preview", "preview <in.pcx> <out.png> [--grey] [--scale N]",
     "draws a PCX as an RGB PNG; --grey shows the closing screen's grey stage", 2, Preview},
    {"info", "info <in.pcx>", "prints the file's size and its shortest and longest encodings", 1,
     Info},
};

void PrintHelp(std::ostream& out) {
    out << "usage: retrace_pcx <command> ...\n";
    for (const Command& c : kCommands) out << "  " << c.usage << "\n      " << c.help << "\n";
}

// The whole text must be a number: "12k" stops at the k and is refused, as are "0", "-3", an empty
// text and a value too large for int.
int ParseNumber(std::string_view option, std::string_view text) {
    int v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v <= 0) {
        throw UsageError(std::string(option) + " needs a positive number, not \"" +
                         std::string(text) + "\"");
    }
    return v;
}

Args ParseArgs(const Command& cmd, int argc, char** argv) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Steps i past the value so that the loop does not take it as an argument again. The next
        // word is taken whatever it is, so "--size --grey" fails in ParseNumber.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--size") {
            // ParseNumber returns only values above zero, so the cast cannot wrap.
            a.size = static_cast<std::size_t>(ParseNumber(arg, value()));
        } else if (arg == "--scale") {
            a.scale = ParseNumber(arg, value());
        } else if (arg == "--black-entry0") {
            a.black_entry0 = true;
        } else if (arg == "--grey") {
            a.grey = true;
        } else if (arg.starts_with("--")) {
            throw UsageError("unknown option " + std::string(arg));
        } else {
            a.positional.emplace_back(arg);
        }
    }
    // Checked after the loop because options and paths may come in any order; too many paths are
    // refused like too few.
    if (a.positional.size() != cmd.positional)
        throw UsageError("usage: retrace_pcx " + std::string(cmd.usage));
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    // argc is tested first, so argv[1] is read only when it exists. Help that was asked for goes
    // to standard output with code 0, a bare call to standard error with 2.
    if (argc < 2 || std::string_view(argv[1]) == "--help") {
        PrintHelp(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command& cmd : kCommands) {
        if (cmd.name != argv[1]) continue;
        try {
            // Parsing happens inside the try so that its UsageError is caught here; that handler
            // must come first, since std::exception would match it too.
            return cmd.run(ParseArgs(cmd, argc, argv));
        } catch (const UsageError& e) {
            std::cerr << "retrace_pcx: " << e.what() << "\n";
            return 2;
        } catch (const std::exception& e) {
            std::cerr << "retrace_pcx: " << e.what() << "\n";
            return 1;
        }
    }
    // Reached only when no name matched, as a matching command returns from the try or from a
    // handler.
    std::cerr << "retrace_pcx: unknown command " << argv[1] << "\n";
    PrintHelp(std::cerr);
    return 2;
}
