// Paths and loaders shared by the font-set tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "font_set.h"
#include "hershey.h"
#include "small_font.h"

namespace retrace::fonts::testing {

// The argument is relative to the source tree's root.
inline std::string SourcePath(const std::string& relative) {
    return std::string(RETRACE_SOURCE_DIR) + "/" + relative;
}

// Names a built file, so the assets must have been built before a test reads it.
inline std::string AssetPath(const std::string& file) {
    return std::string(RETRACE_BINARY_DIR) + "/assets/" + file;
}

// Gives an empty string if the file cannot be opened; binary mode keeps the line ends as they are.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> SystemFontSources() {
    std::vector<std::string> out;
    // The build passes the paths as one string joined with '|'.
    std::istringstream in(RETRACE_SYSTEM_FONT_SOURCES);
    std::string path;
    while (std::getline(in, path, '|')) out.push_back(path);
    return out;
}

// Loads just the fonts the table names, keyed by the names that its entries use for lookup.
inline HersheyLibrary LoadLibraryFor(const SmallFontTable& table) {
    HersheyLibrary library;
    for (const std::string& name : table.HersheyFonts()) {
        library[name] = LoadJhf(std::string(RETRACE_HERSHEY_DIR) + "/" + name + ".jhf");
    }
    return library;
}

}  // namespace retrace::fonts::testing
