// The key-script parser on any text: either a ScriptError naming a line of the text, or actions
// in time order, each from a line that exists, with a known kind and what that kind needs.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "host/session/key_script.h"

using retrace::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = retrace::fuzz::AsText(data, size);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    using retrace::host::ScriptAction;
    std::vector<ScriptAction> actions;
    try {
        actions = retrace::host::ParseKeyScript(text);
    } catch (const retrace::host::ScriptError& e) {
        Check(e.line >= 1 && e.line <= lines, "the error names a line of the script");
        Check(*e.what() != '\0', "the error gives a reason");
        return 0;
    }
    retrace::machine::Time previous = 0;
    int previous_line = 0;
    for (const ScriptAction& a : actions) {
        Check(a.at >= previous, "actions in time order");
        Check(a.line > previous_line && a.line <= lines, "one action per line, in line order");
        const bool names_file =
            a.kind == ScriptAction::Kind::Shot || a.kind == ScriptAction::Kind::Text;
        Check(!names_file || !a.path.empty(), "a shot or a text names a file");
        previous = a.at;
        previous_line = a.line;
    }
    return 0;
}
