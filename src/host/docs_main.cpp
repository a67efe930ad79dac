// retrace-docs: the program's manual page and shell completions, written by the build from the
// table of options that --help reads, for `make install` and the package.
//
//   retrace-docs man|bash|zsh OUT
#include <fstream>
#include <iostream>
#include <string>

#include "host/session/options.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: retrace-docs man|bash|zsh OUT\n";
        return 2;
    }
    const std::string kind = argv[1];
    std::string text;
    if (kind == "man")
        text = retrace::host::ManPage();
    else if (kind == "bash")
        text = retrace::host::BashCompletion();
    else if (kind == "zsh")
        text = retrace::host::ZshCompletion();
    else {
        std::cerr << "retrace-docs: no document '" << kind << "' (man, bash or zsh)\n";
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "retrace-docs: cannot write " << argv[2] << "\n";
        return 2;
    }
    return 0;
}
