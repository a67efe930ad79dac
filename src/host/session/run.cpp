/*
 * Builds the run's key script from the options, turning a bad place or script into a message and
 * an empty result.
 */
#include "host/session/run.h"

#include <iostream>

#include "host/session/places.h"

namespace retrace::host {

std::optional<std::vector<ScriptAction>> ScriptFromOptions(const Options& o) {
    try {
        auto script =
            o.keys_file.empty() ? std::vector<ScriptAction>{} : LoadKeyScript(o.keys_file);
        // With no place to open, the loaded script's times go on counting from the start.
        if (o.open_place.empty()) return script;
        return OpenAt(o.open_place, std::move(script));
    } catch (const PlaceError& e) {
        std::cerr << "retrace: --open: " << e.what() << "\n";
        return std::nullopt;
    } catch (const ScriptError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return std::nullopt;
    }
}

}  // namespace retrace::host
