// retrace: the magazine in a window, in a terminal, or headless into files.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "host/export/export_host.h"
#include "host/headless/headless_host.h"
#include "host/session/options.h"
#include "host/session/resume.h"
#include "host/terminal/terminal_host.h"
#include "host/window/sdl_host.h"

namespace {

using retrace::host::Options;

// The hosts a run can have: the first whose options ask for it runs; the window takes the rest.
struct Host {
    // The options that chosen accepts are handed on to run, whose result becomes the exit code of
    // the process.
    bool (*chosen)(const Options&);
    int (*run)(const Options&);
};
constexpr Host kHosts[] = {
    {[](const Options& o) { return !o.export_dir.empty(); }, retrace::host::RunExport},
    {[](const Options& o) { return o.headless; }, retrace::host::RunHeadless},
    {[](const Options& o) { return o.terminal != retrace::host::TerminalMode::Off; },
     retrace::host::RunTerminal},
    {[](const Options&) { return true; }, retrace::host::RunWindow},
};

// 0 when everything printed reached standard output; else a message and 2.
int StandardOutputWritten() {
    // Both are flushed because callers print in both ways: ListAssets through printf, the help and
    // version texts through std::cout.
    if (std::fflush(stdout) == 0 && std::cout.flush()) return 0;
    std::cerr << "retrace: cannot write the standard output\n";
    return 2;
}

int ListAssets() {
    for (const auto& a : retrace::assets::All()) {
        // The std::string copies supply the closing zero byte that %s needs, and they live until
        // printf returns.
        std::printf("%-20s %-10s %7zu  %s\n", std::string(a.name).c_str(),
                    std::string(retrace::assets::KindName(a.kind)).c_str(), a.size,
                    std::string(a.sha256).c_str());
    }
    return StandardOutputWritten();
}

int DumpAsset(const std::string& name) {
    const auto* a = retrace::assets::Find(name);
    // An entry without data gets the same message as an unknown name.
    if (!a || !a->data) {
        std::cerr << "retrace: no asset named '" << name << "' (see --assets)\n";
        return 2;
    }
    // A small asset may sit in the buffer after fwrite succeeds, so a full disk can show only at
    // the flush.
    if (std::fwrite(a->data, 1, a->size, stdout) != a->size || std::fflush(stdout) != 0) {
        std::cerr << "retrace: cannot write the asset to standard output\n";
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    retrace::host::Options options;
    try {
        options = retrace::host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const retrace::host::UsageError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << retrace::host::HelpText();
        return StandardOutputWritten();
    }
    if (options.version) {
        std::cout << "retrace " << RETRACE_VERSION << " (issue 1, December 1998)\n";
        return StandardOutputWritten();
    }
    if (options.list_assets) return ListAssets();
    if (!options.dump_asset.empty()) return DumpAsset(options.dump_asset);
    // Options that only print have returned by now and never get here. The host is chosen from the
    // options Resumed returns, not from those parsed.
    options = retrace::host::Resumed(std::move(options));
    // The last entry accepts all options, so find_if never returns the end and its result can be
    // used without a test.
    return std::ranges::find_if(kHosts, [&](const Host& h) { return h.chosen(options); })
        ->run(options);
}
