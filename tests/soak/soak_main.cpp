// retrace-soak: runs the program headless on many random key scripts and checks every run:
// exit code 1 or 255 as the script's end asks (124, the --until guard, is a hang), the end
// reached where the script plans it, nothing from a sanitizer on standard error. Every fiftieth
// run composes pixels (the slowest runs, started first) and every fifth renders the sound; the
// others keep only the timing.
//
//   retrace-soak --retrace build-asan/retrace [--scripts 300] [--minutes 10] [--seed 1]
//                [--jobs N] [--work DIR] [--figures FILE]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "soak_script.h"

namespace {

namespace fs = std::filesystem;
using retrace::soak::Ending;
using retrace::soak::SoakScript;

// The command line's values and their defaults; the path of the program has none and must be
// given. The workers share one copy and only read it.
struct Settings {
    std::string retrace;
    int scripts = 300;
    int minutes = 10;
    std::uint64_t seed = 1;
    // hardware_concurrency may return 0 when the count is unknown, so the floor of 1 keeps at
    // least one worker.
    int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::string work = "soak-work";
    std::string figures;
};

// Past the script's last key, the run has this long to end before --until calls it a hang.
constexpr int kHangMarginSeconds = 60;
// Both are tested against the seed, not the run's place in the list, so a seed rerun alone gets
// the same options. Pixels go to seeds 50, 100 and so on, sound to 1, 6, 11; no seed gets both,
// since a multiple of 50 leaves 0 when divided by 5.
constexpr int kPixelsEvery = 50;
constexpr int kSoundEvery = 5;
// Sanitizer exits apart from the program's own codes (1 is a regular end of the magazine).
constexpr const char* kSanitizerEnvironment =
    "ASAN_OPTIONS=detect_leaks=1:exitcode=99 "
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=98";

// What one run came to. A code of -1 means no regular exit, and an end_us of -1 that the trace had
// no usable exit line.
struct Outcome {
    std::uint64_t seed = 0;
    Ending ending = Ending::ExitItem;
    int code = -1;
    long long end_us = -1;  // the exit line of the trace
    bool ok = false;
    std::string problem;
};

// A file that is missing or can't be opened gives an empty string, which ExitTime then turns into
// -1.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Quotes a word for the shell. A single quote can't stand inside single quotes, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The t_us of the trace's last line, the exit event.
long long ExitTime(const std::string& trace, int* code) {
    // The search starts before the last character, so the newline that ends the file isn't taken
    // for the start of the last line. For "a\nb\n" it starts at index 2, finds the newline at 1
    // and leaves "b\n" to parse.
    const std::size_t at = trace.rfind('\n', trace.size() > 1 ? trace.size() - 2 : 0);
    const auto exit =
        nlohmann::json::parse(trace.substr(at == std::string::npos ? 0 : at + 1), nullptr, false);
    // With exceptions off, an empty or cut-off line parses to a discarded value. The caller's code
    // then stays as it was, -1, and can't match a real exit code.
    if (exit.is_discarded() || exit.value("event", "") != "exit") return -1;
    *code = exit.value("code", -1);
    return exit.value("t_us", -1LL);
}

// Writes the seed's script, runs the program on it through the shell and judges the result from
// the exit status, standard error and the trace. The file names carry the seed, so parallel runs
// don't collide.
Outcome RunOne(const Settings& s, std::uint64_t seed) {
    Outcome o;
    o.seed = seed;
    const SoakScript script = retrace::soak::GenerateScript(seed, s.minutes);
    o.ending = script.ending;
    const fs::path base = fs::path(s.work) / ("seed-" + std::to_string(seed));
    const fs::path keys = base.string() + ".keys", trace = base.string() + ".jsonl",
                   wav = base.string() + ".wav", out = base.string() + ".out",
                   err = base.string() + ".err";
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before the program starts.
    std::ofstream(keys) << script.text;
    // The division drops the fraction and the 1 makes up for it: a last key at 640.5 s gives 640 +
    // 1 + 60 = 701.
    const long long until = script.last_key / retrace::machine::kSecond + 1 + kHangMarginSeconds;
    std::string cmd = std::string(kSanitizerEnvironment) + " " + Quote(s.retrace) +
                      " --headless --keys " + Quote(keys) + " --trace " + Quote(trace) +
                      " --until " + std::to_string(until);
    if (seed % kPixelsEvery != 0) cmd += " --no-pixels";
    if (seed % kSoundEvery == 1) cmd += " --wav " + Quote(wav.string());
    cmd += " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
    const int status = std::system(cmd.c_str());
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string errors = Slurp(err);
    int traced_code = -1;
    o.end_us = ExitTime(Slurp(trace), &traced_code);
    const long long tail_us = script.tail_start / retrace::machine::kMicrosecond;
    // The first test that matches names the problem, so the order matters: a sanitizer report
    // comes before the exit codes, or its 98 or 99 would show up as a mere wrong code.
    if (!WIFEXITED(status)) {
        o.problem = "killed by signal " + std::to_string(WTERMSIG(status));
    } else if (errors.find("Sanitizer") != std::string::npos ||
               errors.find("runtime error") != std::string::npos) {
        o.problem = "sanitizer report (exit " + std::to_string(o.code) + ")";
    } else if (o.code == 124) {
        o.problem =
            "hang: still running " + std::to_string(kHangMarginSeconds) + " s past the last key";
    } else if (o.code != 1 && o.code != 255) {
        o.problem = "exit code " + std::to_string(o.code);
    } else if (traced_code != o.code) {
        o.problem = "the trace's exit line says " + std::to_string(traced_code);
    } else if (!retrace::soak::ExpectedExitCode(script.ending, o.code)) {
        o.problem = std::string("exit code ") + std::to_string(o.code) + " for the end by " +
                    retrace::soak::EndingName(script.ending);
    } else if (o.end_us < 0 || o.end_us >= tail_us) {
        o.problem = "the program ended only in the safety tail, at " +
                    std::to_string(o.end_us / 1000) + " ms";
    } else {
        o.ok = true;
    }
    // A passing run leaves nothing; a failing one keeps its script and what it printed.
    std::error_code ignored;
    // The overload with an error code doesn't throw, so a failed removal can't end the worker
    // thread. The trace and the sound go even when the run failed.
    fs::remove(trace, ignored);
    fs::remove(wav, ignored);
    if (o.ok) {
        fs::remove(keys, ignored);
        fs::remove(out, ignored);
        fs::remove(err, ignored);
    }
    return o;
}

// Options come as a name and a value, so a name left without a value is refused. A value that
// isn't a number throws from stoi or stoull, and main catches it.
bool ParseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--retrace")
            s.retrace = v;
        else if (a == "--scripts")
            s.scripts = std::stoi(v);
        else if (a == "--minutes")
            s.minutes = std::stoi(v);
        else if (a == "--seed")
            s.seed = std::stoull(v);
        else if (a == "--jobs")
            s.jobs = std::max(1, std::stoi(v));
        else if (a == "--work")
            s.work = v;
        else if (a == "--figures")
            s.figures = v;
        else
            return false;
    }
    return !s.retrace.empty() && s.scripts > 0 && s.minutes > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    try {
        if (!ParseArgs(argc, argv, s)) {
            std::cerr << "usage: retrace-soak --retrace PATH [--scripts N] [--minutes M] "
                         "[--seed S] [--jobs J] [--work DIR] [--figures FILE]\n";
            // 2 is for a bad command line; 1 is kept for runs that failed.
            return 2;
        }
    } catch (const std::exception&) {
        std::cerr << "retrace-soak: a number was expected\n";
        return 2;
    }
    fs::create_directories(s.work);
    const auto started = std::chrono::steady_clock::now();
    // Sized before the threads start: each worker writes only the slot of its own run, so the
    // vector needs no lock.
    std::vector<Outcome> outcomes(static_cast<std::size_t>(s.scripts));
    std::atomic<int> next{0};
    std::mutex print;
    // The runs with pixels take longest: they go first, so that none is left running alone.
    std::vector<int> order;
    // The first pass takes the runs with pixels, the second the rest. With seed 1 and 300 scripts,
    // indices 49, 99 up to 299 come first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < s.scripts; ++i) {
            const bool pixels = (s.seed + static_cast<std::uint64_t>(i)) % kPixelsEvery == 0;
            if (pixels == (pass == 0)) order.push_back(i);
        }
    }
    std::vector<std::thread> workers;
    for (int j = 0; j < s.jobs; ++j) {
        workers.emplace_back([&] {
            // The atomic counter hands each position to one worker, and a worker stops once it
            // draws a position past the end.
            for (int n; (n = next++) < s.scripts;) {
                const int i = order[static_cast<std::size_t>(n)];
                Outcome o = RunOne(s, s.seed + static_cast<std::uint64_t>(i));
                if (!o.ok) {
                    std::lock_guard lock(print);
                    std::cerr << "soak: seed " << o.seed << " (" << EndingName(o.ending)
                              << "): " << o.problem << "; see " << s.work << "/seed-" << o.seed
                              << ".*\n";
                }
                outcomes[static_cast<std::size_t>(i)] = std::move(o);
            }
        });
    }
    // The outcomes may be read only after all workers have been joined.
    for (auto& w : workers) w.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int failed = 0;
    long long virtual_us = 0;
    int by_ending[retrace::soak::kEndings] = {};
    for (const Outcome& o : outcomes) {
        if (!o.ok) ++failed;
        // A failed run counts too if its trace gave an end time.
        if (o.end_us > 0) virtual_us += o.end_us;
        ++by_ending[static_cast<int>(o.ending)];
    }
    // An hour is 3.6e9 microseconds, so 300 runs of ten minutes come to 50 virtual hours.
    const double hours = static_cast<double>(virtual_us) / 3.6e9;
    std::ostringstream figures;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%d scripts of about %d virtual minutes, seeds %llu-%llu: %.2f virtual hours "
                  "in %.0f s of wall time on %d workers; %d failed.\n",
                  s.scripts, s.minutes, static_cast<unsigned long long>(s.seed),
                  static_cast<unsigned long long>(s.seed + s.scripts - 1), hours, wall, s.jobs,
                  failed);
    figures << line << "Ends: ";
    for (int e = 0; e < retrace::soak::kEndings; ++e) {
        figures << (e ? ", " : "") << by_ending[e] << " by " << EndingName(static_cast<Ending>(e));
    }
    figures << ".\n";
    std::cout << "soak: " << figures.str();
    if (!s.figures.empty()) std::ofstream(s.figures) << figures.str();
    std::cout << (s.scripts - failed) << " passed, " << failed << " failed\n";
    return failed ? 1 : 0;
}
