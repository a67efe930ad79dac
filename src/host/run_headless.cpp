/*
 * Runs a session without a window: loads the key script, then builds the host, the output files
 * and the session, joins them and returns the session's status. The failures caught here become a
 * message on stderr and status 2.
 */
#include <iostream>
#include <new>
#include <system_error>

#include "host/headless_host.h"
#include "host/key_script.h"
#include "host/run.h"
#include "host/run_files.h"
#include "host/session.h"

namespace retrace::host {

std::optional<std::vector<ScriptAction>> ScriptFromOptions(const Options& o) {
    try {
        // An empty vector means that no script was asked for; nullopt means that one failed and
        // has been reported.
        if (o.keys_file.empty()) return std::vector<ScriptAction>{};
        return LoadKeyScript(o.keys_file);
    } catch (const ScriptError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return std::nullopt;
    }
}

int RunHeadless(const Options& o) {
    auto script = ScriptFromOptions(o);
    if (!script) return 2;
    try {
        HeadlessHost host;  // signals held before any output exists
        RunFiles files(o, *script);
        // Must follow RunFiles, which reads *script before it is moved from here.
        RunSession session(o, std::move(*script));
        session.Attach(host);
        files.AttachTo(session);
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
