// Build step: binds the asset files the tools made into a C++ source as read-only arrays, with
// their catalogue records in the manifest's order. Every asset of the manifest must be made by
// exactly one tool, of its kind and size, and no tool may make another: otherwise nothing is
// written and each fault is named.
// Usage: embed MANIFEST OUT.cpp NAME|KIND|FILE ...
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "tools/manifest/manifest.h"

namespace {

using retrace::manifest::Manifest;

// Gives the digest as 64 lowercase hex digits, two for each of the 32 bytes.
std::string Sha256Hex(const unsigned char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// What one tool delivered for an asset; the asset's name is the key of the map that holds it.
struct Made {
    std::string kind;
    std::string file;
};

// NAME|KIND|FILE, as the tools registered them; faults for the malformed and the repeated.
std::map<std::string, Made> ReadEntries(char** first, char** last,
                                        std::vector<std::string>& faults) {
    std::map<std::string, Made> made;
    for (char** arg = first; arg != last; ++arg) {
        const std::string entry = *arg;
        const std::size_t a = entry.find('|');
        // Without a first bar, b becomes npos as well, so the single test below catches both a
        // missing first and a missing second bar.
        const std::size_t b = a == std::string::npos ? a : entry.find('|', a + 1);
        if (b == std::string::npos) {
            faults.push_back("malformed asset entry '" + entry + "'");
            continue;
        }
        const std::string name = entry.substr(0, a);
        // In "Logo|text-page|a.page" the bars are at 4 and 14, so the kind is the 14 - 4 - 1 = 9
        // characters between them. The file is all that follows, further bars included. On a
        // repeated name emplace keeps the first entry, and the second only adds a fault.
        if (!made.emplace(name, Made{entry.substr(a + 1, b - a - 1), entry.substr(b + 1)}).second) {
            faults.push_back("asset " + name + " is made by two tools");
        }
    }
    return made;
}

}  // namespace

// Exits with 2 for wrong usage, 1 for faults or an exception, and 0 when the source was written.
// Faults are collected rather than thrown, so one run reports them together.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: embed MANIFEST OUT.cpp NAME|KIND|FILE ...\n";
        return 2;
    }
    try {
        const Manifest manifest = retrace::manifest::ReadManifest(argv[1]);
        std::vector<std::string> faults;
        const std::map<std::string, Made> made = ReadEntries(argv + 3, argv + argc, faults);
        // Looks for assets the manifest does not know. The main loop walks the manifest and would
        // never come across them.
        for (const auto& [name, m] : made) {
            if (!manifest.FindAsset(name)) {
                faults.push_back("asset " + name + " (" + m.file + ") is not in the manifest");
            }
        }
        // The output is built in memory, so that a fault in the last asset can still stop
        // everything from being written.
        std::ostringstream arrays, records;
        // The manifest's order decides the order of the records, and the index i gives each array
        // its name, which ties a record to its data.
        for (std::size_t i = 0; i < manifest.assets.size(); ++i) {
            const retrace::manifest::Asset& asset = manifest.assets[i];
            const auto found = made.find(asset.name);
            if (found == made.end()) {
                faults.push_back("asset " + asset.name + " of the manifest is made by no tool");
                continue;
            }
            const Made& m = found->second;
            if (m.kind != asset.kind) {
                faults.push_back("asset " + asset.name + " is made as " + m.kind +
                                 "; the manifest lists it as " + asset.kind);
                continue;
            }
            std::ifstream in(m.file, std::ios::binary);
            if (!in) {
                faults.push_back("cannot read " + m.file + " (asset " + asset.name + ")");
                continue;
            }
            const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
            // Only the text kinds have a size that follows from their line count; for the others
            // the length is taken as it is.
            const bool text = asset.kind == "text-page" || asset.kind == "text-block";
            if (text && bytes.size() != retrace::manifest::TextFileSize(asset)) {
                faults.push_back("asset " + asset.name + " holds " + std::to_string(bytes.size()) +
                                 " bytes; its " + std::to_string(asset.lines) + " lines make " +
                                 std::to_string(retrace::manifest::TextFileSize(asset)));
                continue;
            }
            // The array keeps the whole file, while the record's pointer, length and digest leave
            // the header out. With a header of 6 bytes in a file of 4006, the record reads kData +
            // 6 and 4000.
            const std::size_t offset = retrace::manifest::HeaderSize(asset);
            arrays << "alignas(16) const std::uint8_t kData" << i << "[] = {";
            // Bytes are written as decimal numbers, with a line break before every 24th, starting
            // with the first.
            for (std::size_t b = 0; b < bytes.size(); ++b) {
                arrays << (b % 24 == 0 ? "\n    " : "") << static_cast<int>(bytes[b]) << ',';
            }
            // C++ allows no array without elements, so an empty file gets one placeholder byte;
            // the length in its record still comes from the file.
            if (bytes.empty()) arrays << "0";
            arrays << "\n};\n";
            records << "    {\"" << asset.name
                    << "\", Kind::" << retrace::manifest::KindEnumerator(asset.kind) << ", kData"
                    << i << " + " << offset << ", " << bytes.size() - offset << ", \""
                    << Sha256Hex(bytes.data() + offset, bytes.size() - offset) << "\"},\n";
        }
        // Has to come before the output is put together: an asset with a fault was skipped above,
        // so arrays and records are incomplete here.
        if (!faults.empty()) {
            for (const std::string& fault : faults) std::cerr << "embed: " << fault << "\n";
            std::cerr << "embed: the assets disagree with " << argv[1] << "; nothing written\n";
            return 1;
        }
        std::ostringstream out;
        // The array's size is the constant kAssetCount, not a number counted here, so a manifest
        // with more assets than that makes the generated source fail to compile.
        out << "// Written by the build's embed step.\n#include \"assets/catalogue_data.h\"\n\n"
            << "namespace retrace::assets {\nnamespace {\n"
            << arrays.str() << "}  // namespace\n\nconst Asset kEmbedded[kAssetCount] = {\n"
            << records.str() << "};\n\n}  // namespace retrace::assets\n";
        // The only write of the program. If it throws, the handler below reports the reason and
        // the build step fails.
        retrace::output::WriteFile(argv[2], out.str());
    } catch (const std::exception& e) {
        std::cerr << "embed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
