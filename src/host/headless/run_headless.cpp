#include <iostream>

#include "host/headless/headless_host.h"
#include "host/session/key_script.h"
#include "host/session/run.h"
#include "host/session/run_files.h"
#include "host/session/session.h"

namespace retrace::host {

int RunHeadless(const Options& o) {
    auto script = ScriptFromOptions(o);
    if (!script) return 2;
    try {
        HeadlessHost host;  // signals held before any output exists
        RunFiles files(o, *script);
        RunSession session(o, std::move(*script));
        session.Attach(host);
        files.AttachTo(session);
        return session.Run();
    } catch (const OutputError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace retrace::host
