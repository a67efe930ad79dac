// Picture sources: a small text file per picture naming the generator and giving the words it
// letters. Lines are "key: text"; a line starting with '#' is a comment.
//
//   picture: intro
//   logo: RETRACE
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fonts.h"

namespace retrace::pcx {

class SceneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A key a picture takes, the font it is set in and the widest line that fits.
struct TextSlot {
    std::string key;
    int min_count = 1;
    int max_count = 1;
    const Font* font = nullptr;
    float cell_width = 1;  // pixels per glyph column
    float max_width = 0;   // pixels
};

struct SceneLine {
    std::string key;
    std::string text;
    int line = 0;
};

struct Scene {
    std::string source;  // file name for messages
    std::string picture;
    std::uint32_t seed = 0;
    std::vector<SceneLine> lines;

    // The texts given for a key, in file order.
    std::vector<std::string> Texts(std::string_view key) const;
    std::string Text(std::string_view key) const;
};

// Reads the header lines ("picture:" and the optional "seed:") and every text line; checks the
// texts against the slots of the named picture through `slots_of`, which returns nullptr for
// an unknown picture. Errors read "file:line: reason".
using SlotLookup = const std::vector<TextSlot>* (*)(std::string_view picture);
Scene ParseScene(const std::string& source, std::string_view contents, SlotLookup slots_of);
Scene ReadScene(const std::filesystem::path& path, SlotLookup slots_of);

}  // namespace retrace::pcx
