/*
 * Builds the key script from the options, then makes the host, the output files and the optional
 * video, attaches them to a session and returns the exit code of its Run. A script that cannot be
 * built, or any of the three failures caught below, gives exit code 2.
 */
#include <unistd.h>

#include <iostream>
#include <new>
#include <optional>
#include <system_error>

#include "host/headless/headless_host.h"
#include "host/session/key_script.h"
#include "host/session/run.h"
#include "host/session/run_files.h"
#include "host/session/session.h"
#include "host/video/video_file.h"

namespace retrace::host {

int RunHeadless(const Options& o) {
    auto script = ScriptFromOptions(o);
    if (!script) return 2;
    try {
        HeadlessHost host;  // signals held before any output exists
        RunFiles files(o, *script);
        std::optional<VideoFile> video;
        if (!o.video_file.empty()) {
            VideoSettings v;
            v.format = *VideoFormatFor(o.video_file);
            // A width of 0 keeps the size VideoSettings starts with; the height counts only along
            // with a width.
            if (o.video_width) {
                v.width = o.video_width;
                v.height = o.video_height;
            }
            v.fps = o.video_fps;
            v.look = o.look;
            v.threads = o.video_threads;
            video.emplace(o.video_file, v, ::isatty(STDERR_FILENO) == 1);
        }
        // Declared last, so the session is destroyed before the host, files and video attached to
        // it.
        RunSession session(o, std::move(*script));
        session.Attach(host);
        files.AttachTo(session);
        if (video) session.Attach(*video);
        return session.Run();
    } catch (const OutputError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return 2;
    } catch (const std::bad_alloc&) {
        // Every output's temporary went as the run unwound.
        std::cerr << "retrace: out of memory; no output written\n";
        return 2;
    } catch (const std::system_error& e) {
        std::cerr << "retrace: " << e.what() << "; no output written\n";
        return 2;
    }
}

}  // namespace retrace::host
