// Build step: converts the issue's art pages and checks the relations the program relies on
// before it writes any of them.
// Usage: retrace-pages [--check-issue] OUTDIR NAME=SOURCE[+PATCH][:LINES[:header]] ...
//   writes OUTDIR/NAME.page for every page, or nothing at all. A page given no lines is the
//   manifest's text page NAME, with its lines and header.
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
#include "issue/manifest.h"
#include "page.h"
#include "relations.h"
#include "sources.h"

namespace {

using namespace retrace::textpage;

constexpr std::string_view kCheckIssue = "--check-issue";
constexpr std::string_view kHeaderFlag = "header";
constexpr std::string_view kUsage =
    "usage: retrace-pages [--check-issue] OUTDIR NAME=SOURCE[+PATCH][:LINES[:header]] ...\n";

// One page argument of the command line. The source keeps any "+PATCH" suffix, since
// LoadPatchedPage receives it whole.
struct PageSpec {
    std::string name;
    std::string source;
    int lines = 0;
    bool header = false;
};

// Splits at the first '=' and then at the first ':' after it, so a source path cannot hold a
// colon. "A=b.ans+c.txt:50:header" gives name A, source b.ans+c.txt, 50 lines and a header. On
// false the spec may be half filled, and main drops it.
bool ParseSpec(const std::string& text, PageSpec& spec) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) return false;
    spec.name = text.substr(0, equals);
    std::string rest = text.substr(equals + 1);
    const auto colon = rest.find(':');
    if (colon == std::string::npos) {
        spec.source = rest;
        // With no count given, the name has to be a text page of the manifest; another kind of
        // asset with that name does not match.
        for (const retrace::assets::AssetFact& asset : retrace::assets::kAssets) {
            if (asset.name != spec.name || asset.kind != "text-page") continue;
            spec.lines = asset.lines;
            spec.header = asset.header;
            return true;
        }
        return false;
    }
    spec.source = rest.substr(0, colon);
    std::string count = rest.substr(colon + 1);
    // The flag is cut off before the number is read, because the parse below must use up the whole
    // of the count.
    if (const auto flag = count.find(':'); flag != std::string::npos) {
        if (count.substr(flag + 1) != kHeaderFlag) return false;
        spec.header = true;
        count.erase(flag);
    }
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), spec.lines);
    // An empty count or one too large for an int sets ec; "50x" stops short of the end; zero and
    // negative counts fail the last test.
    return ec == std::errc() && end == count.data() + count.size() && spec.lines > 0;
}

}  // namespace

// Exit code 2 means a bad command line and 1 a failed conversion, check or write. All arguments
// are parsed before the first source is loaded.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool check_issue = false;
    if (!args.empty() && args.front() == kCheckIssue) {
        check_issue = true;
        args.erase(args.begin());
    }
    if (args.size() < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string out_dir = args.front();
    std::vector<PageSpec> specs;
    for (std::size_t i = 1; i < args.size(); ++i) {
        PageSpec spec;
        if (!ParseSpec(args[i], spec)) {
            std::cerr << "retrace-pages: bad page '" << args[i] << "'\n" << kUsage;
            return 2;
        }
        specs.push_back(spec);
    }
    try {
        IssuePages pages;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> outputs;
        for (const PageSpec& spec : specs) {
            Page page = LoadPatchedPage(spec.source, spec.lines);
            // The bytes are taken first, because the move on the next line empties the page.
            outputs.emplace_back(out_dir + "/" + spec.name + ".page", Serialize(page, spec.header));
            pages.emplace(spec.name, std::move(page));
        }
        // The relations span several pages, so they are checked once all are converted and while
        // nothing is on disk yet. Every problem is printed, not just the first.
        if (check_issue) {
            const std::vector<std::string> problems = CheckIssueRelations(pages);
            for (const std::string& problem : problems) std::cerr << problem << "\n";
            if (!problems.empty()) {
                std::cerr << "retrace-pages: the pages break what the program relies on; "
                             "nothing written\n";
                return 1;
            }
        }
        WriteFiles(outputs);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\nretrace-pages: nothing written\n";
        return 1;
    }
    return 0;
}
