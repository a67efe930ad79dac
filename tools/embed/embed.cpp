// Build step: binds asset files into a C++ source as read-only arrays, with their catalogue
// records. Usage: embed OUT.cpp NAME|KIND|OFFSET|FILE ...
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_file.h"

namespace {

// Gives the digest as 64 lowercase hex digits, two for each of its 32 bytes.
std::string Sha256Hex(const unsigned char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// A null result marks an unknown kind; main relies on it to reject the entry.
const char* KindEnum(const std::string& kind) {
    if (kind == "text-page") return "Kind::TextPage";
    if (kind == "text-block") return "Kind::TextBlock";
    if (kind == "pcx") return "Kind::Pcx";
    if (kind == "hsc") return "Kind::Hsc";
    if (kind == "font-set") return "Kind::FontSet";
    return nullptr;
}

}  // namespace

// Arrays and records are collected in memory and the file is written only after every entry has
// been read, so a rejected entry leaves an existing output as it was. Exit code 2 means wrong
// usage, 1 a bad entry or a failed read or write.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: embed OUT.cpp NAME|KIND|OFFSET|FILE ...\n";
        return 2;
    }
    std::ostringstream arrays, records;
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        std::string spec = argv[i];
        std::vector<std::string> f;
        std::size_t start = 0, bar;
        // Only the first three bars split, so the path may hold bars itself: a|pcx|0|x|y gives the
        // file x|y.
        while ((bar = spec.find('|', start)) != std::string::npos && f.size() < 3) {
            f.push_back(spec.substr(start, bar - start));
            start = bar + 1;
        }
        f.push_back(spec.substr(start));
        if (f.size() != 4 || !KindEnum(f[1])) {
            std::cerr << "embed: malformed asset entry '" << spec << "'\n";
            return 1;
        }
        std::ifstream in(f[3], std::ios::binary);
        if (!in) {
            std::cerr << "embed: cannot read " << f[3] << " (asset " << f[0] << ")\n";
            return 1;
        }
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
        const std::size_t offset = std::stoul(f[2]);
        if (offset > bytes.size()) {
            std::cerr << "embed: " << f[3] << " is shorter than its header\n";
            return 1;
        }
        arrays << "alignas(16) const std::uint8_t kData" << count << "[] = {";
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            arrays << (b % 24 == 0 ? "\n    " : "") << static_cast<int>(bytes[b]) << ',';
        }
        // An array needs at least one element; the record still gives size 0 for the empty file.
        if (bytes.empty()) arrays << "0";
        arrays << "\n};\n";
        // The array holds the whole file, but pointer, size and hash cover only what follows the
        // offset: a 4006-byte page with offset 6 is recorded as 4000 bytes.
        records << "    {\"" << f[0] << "\", " << KindEnum(f[1]) << ", kData" << count << " + "
                << offset << ", " << bytes.size() - offset << ", \""
                << Sha256Hex(bytes.data() + offset, bytes.size() - offset) << "\"},\n";
        ++count;
    }
    // With no assets a placeholder record keeps kEmbedded from being an empty array, while
    // kEmbeddedCount stays 0.
    std::ostringstream out;
    out << "// Written by the build's embed step.\n#include \"assets/catalogue_data.h\"\n\n"
        << "namespace retrace::assets {\nnamespace {\n"
        << arrays.str() << "}  // namespace\n\nconst Asset kEmbedded[] = {\n"
        << records.str() << (count == 0 ? "    {\"\", Kind::TextPage, nullptr, 0, \"\"},\n" : "")
        << "};\nconst std::size_t kEmbeddedCount = " << count
        << ";\n\n}  // namespace retrace::assets\n";
    try {
        retrace::output::WriteFile(argv[1], out.str());
    } catch (const retrace::output::OutputError& e) {
        std::cerr << "embed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
