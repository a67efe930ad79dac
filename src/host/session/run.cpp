#include "host/session/run.h"

#include <iostream>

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

}  // namespace retrace::host
