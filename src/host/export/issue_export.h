// The whole issue as ordinary files, readable without the program: the texts as UTF-8 and HTML,
// the art pages as ANSI art, PNG and HTML, the pictures as PNG, the tunes as FLAC and HSC, the
// web font and its licence, a contents page and a manifest of every file with its SHA-256.
// Everything is made from what the program carries and shows, through the machine, and the same
// build gives the same bytes on every run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/export/screens.h"
#include "output/flac_writer.h"

namespace retrace::host::exporter {

struct ExportFile {
    std::string path;  // relative to the export's folder, '/' between folders
    std::string kind;  // text, html, ansi, png, flac, hsc, css, font, licence, json
    std::string title;
    std::vector<std::uint8_t> bytes;
};

// A juke-box tune as the export gives it: played for a length, tagged with its title in the juke
// box, the musician, the issue, its date and its place among the juke box's tunes.
struct TuneFile {
    Recording played;
    std::vector<output::SoundTag> tags;
    output::TaggedSound Sound() const;  // refers to `played`
};
// `entry` counts the juke box's menu from 0.
TuneFile JukeBoxTune(std::size_t entry, const TuneLength& length);

// Every file of the export, index.html and manifest.json last.
std::vector<ExportFile> IssueFiles();

// The manifest: every other file with its kind, title and SHA-256, as JSON.
std::string ManifestJson(const std::vector<ExportFile>& files);

// The export as one zip archive, each file at its path in the export's folder: the page's
// "Download the issue".
std::vector<std::uint8_t> IssueArchive(const std::vector<ExportFile>& files);

struct ExportRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the files into `dir`, created if missing: each through a temporary of its own beside it,
// all of them complete before any is put in place. Throws ExportRefused, writing nothing, when
// the folder holds anything but the files and folders of an export (a previous one is replaced);
// OutputError when a file cannot be written.
void WriteExport(const std::string& dir, const std::vector<ExportFile>& files);

}  // namespace retrace::host::exporter
