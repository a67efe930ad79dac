#include <fstream>
#include <iostream>
#include <sstream>

#include "host/headless_host.h"
#include "host/key_script.h"
#include "host/run.h"
#include "shell/magazine.h"

namespace retrace::host {

std::optional<std::vector<ScriptAction>> ScriptFromOptions(const Options& o) {
    try {
        if (o.keys_file.empty()) return std::vector<ScriptAction>{};
        return LoadKeyScript(o.keys_file);
    } catch (const ScriptError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return std::nullopt;
    }
}

int RunHeadless(const Options& o) {
    const auto loaded = ScriptFromOptions(o);
    if (!loaded) return 2;
    const std::vector<ScriptAction>& script = *loaded;
    try {
        for (const auto& a : script) {
            if (a.kind == ScriptAction::Kind::Text) CheckWritable(a.path);
            if (a.kind != ScriptAction::Kind::Shot) continue;
            if (o.no_pixels) {
                std::cerr << "retrace: " << o.keys_file << ":" << a.line
                          << ": a shot needs pixels; --no-pixels composes none\n";
                return 2;
            }
            CheckWritable(a.path);
        }
        HeadlessHost host(script, o.wav_file, o.trace_file, o.record_file, o.trace_text);
        machine::Pc pc(ConfigFrom(o), &host);
        shell::Magazine magazine(pc, o.program_args);
        const int code = magazine.Run();
        pc.FlushAudio();
        host.Finish(code, pc.now());
        if (code == machine::kExitTimeLimit) {
            std::cerr << "retrace: stopped at the --until limit of " << o.until_seconds
                      << " s of virtual time\n";
        }
        return code;
    } catch (const OutputError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace retrace::host
