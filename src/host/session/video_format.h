// The video files a run can be written as (see VideoWriter), known by their names' extensions to
// the command line as well as to the writer.
#pragma once

#include <optional>
#include <string_view>

namespace retrace::host {

enum class VideoFormat { Matroska, Mp4, WebM };

// The format a file name asks for by its extension; none for any other.
inline std::optional<VideoFormat> VideoFormatFor(std::string_view path) {
    auto ends = [&](std::string_view ext) {
        return path.size() > ext.size() && path.substr(path.size() - ext.size()) == ext;
    };
    if (ends(".mkv")) return VideoFormat::Matroska;
    if (ends(".mp4")) return VideoFormat::Mp4;
    if (ends(".webm")) return VideoFormat::WebM;
    return std::nullopt;
}

}  // namespace retrace::host
