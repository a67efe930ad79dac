/*
 * Carries out the two export options and returns the process's exit status. RunExport hands the
 * issue's files to the writer; RunTune checks the place, the file type and the destination, in
 * that order, before it renders a tune and writes it. Output errors in both become a message on
 * the error stream and status 2.
 */
#include "host/export/export_host.h"

#include <iostream>
#include <optional>

#include "issue/manifest.h"

#include "host/export/issue_export.h"
#include "host/session/places.h"
#include "output/output_file.h"
#include "output/sound_file.h"

namespace retrace::host {

int RunExport(const Options& options) {
    try {
        exporter::WriteExport(options.export_dir, exporter::IssueFiles());
    } catch (const exporter::ExportRefused& e) {
        std::cerr << "retrace: --export refused: " << e.what() << "\n";
        return 2;
    } catch (const output::OutputError& e) {
        std::cerr << "retrace: --export: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

int RunTune(const Options& options) {
    const std::optional<Place> place = ParsePlace(options.open_place);
    if (!place || place->kind != Place::Kind::JukeBox) {
        std::cerr << "retrace: --tune needs --open jukebox/N, the juke box's tune N (1 to "
                  << assets::kJukeBoxTunes.size() << ")\n";
        return 2;
    }
    if (!output::SoundFormatFor(options.tune_file)) {
        std::cerr << "retrace: --tune makes a .wav or .flac file, not '" << options.tune_file
                  << "'\n";
        return 2;
    }
    try {
        // The file is checked before the tune is played.
        if (output::Inspect(options.tune_file) != output::Target::kStream) {
            // The probe lives only for this block. If it throws an OutputError, the handler below
            // reports it before the tune is rendered.
            output::StagedFile probe(options.tune_file);
        }
        exporter::TuneLength length;
        // Without a loop count in the options, TuneLength keeps its own default.
        if (options.tune_loops) length.loops = *options.tune_loops;
        length.fade_seconds = options.tune_fade_seconds;
        // Places count tunes from 1 and JukeBoxTune from 0, so jukebox/1 asks for index 0.
        const exporter::TuneFile tune =
            exporter::JukeBoxTune(static_cast<std::size_t>(place->entry - 1), length);
        output::WriteSound(options.tune_file, tune.Sound());
    } catch (const output::OutputError& e) {
        std::cerr << "retrace: --tune: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace retrace::host
