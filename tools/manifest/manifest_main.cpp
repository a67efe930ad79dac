// Build step: checks the manifest and writes the tables the program and the tools read.
// Usage: retrace-manifest MANIFEST OUT.h    writes OUT.h, or nothing at all
#include <filesystem>
#include <iostream>

#include "output/output_file.h"
#include "tools/manifest/manifest.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: retrace-manifest MANIFEST OUT.h\n";
        return 2;
    }
    try {
        const retrace::manifest::Manifest manifest = retrace::manifest::ReadManifest(argv[1]);
        const std::string name = std::filesystem::path(argv[1]).filename().string();
        retrace::output::WriteFile(argv[2], retrace::manifest::TablesHeader(manifest, name));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\nretrace-manifest: nothing written\n";
        return 1;
    }
    return 0;
}
