// Reading the program's trace back in a test: one JSON object a line, read as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace retrace::testing {

inline std::vector<nlohmann::json> TraceLines(const std::string& trace) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The trace without the frames' checksums: what a run without pixels must give as well.
inline std::string TimingOnly(const std::string& trace) {
    std::string out;
    for (nlohmann::json line : TraceLines(trace)) {
        line.erase("crc32");
        out += line.dump() + "\n";
    }
    return out;
}

// The last line, the run's exit event; null for an empty trace.
inline nlohmann::json TraceExit(const std::string& trace) {
    const auto lines = TraceLines(trace);
    return lines.empty() ? nlohmann::json() : lines.back();
}

}  // namespace retrace::testing
