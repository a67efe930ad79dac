// Zip archives: read back by Python's zipfile, an independent reader, which checks every CRC;
// the same files give the same bytes.
#include "output/zip_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace retrace::testing {
namespace {

// Builds an archive in memory from three entries that differ in how well they compress, writes it
// out and has a small Python script list what it finds. The listing is compared as one text, so
// order, method, size, date and leading bytes are checked together.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(ZipArchive, AnUnzipReadsEveryFileBackWhetherDeflatedOrStoredAndTheBytesStayTheSame) {
    std::vector<std::uint8_t> noise(5000);
    std::uint32_t x = 1;
    // A fixed seed and wrapping 32-bit arithmetic give the same noise on each run; the first byte
    // is 1103527590 >> 24 = 41h. Such bytes do not shrink, which makes this the stored entry.
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    // 3000 + 8 = 3008 bytes, mostly one letter, so this entry is deflated.
    const auto text = Bytes(std::string(3000, 'a') + "the end\n");
    const std::vector<output::ZipEntry> entries = {
        {"index.html", text}, {"tunes/01-noise.flac", noise}, {"font/empty.txt", {}}};
    const std::vector<std::uint8_t> zip = output::ZipArchive(entries);
    EXPECT_EQ(output::ZipArchive(entries), zip);
    TempDir dir;
    const std::string path = dir.path + "/issue.zip";
    // The unnamed stream closes at the end of the statement, so the file is complete before Python
    // opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    // Name, method (8 deflated, 0 stored), size, date and the file's bytes as hex, a line each.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.compress_type, i.file_size, i.date_time[:3], "
        "z.read(i).hex()[:16])\n";
    const std::string py = dir.Write("read.py", script);
    const std::string listed = dir.path + "/listed";
    // A failed assert in the script also ends Python with a nonzero code and stops the test here.
    ASSERT_EQ(std::system(("python3 " + py + " " + path + " >" + listed).c_str()), 0);
    EXPECT_EQ(
        ReadFile(listed),
        "index.html 8 3008 (1998, 12, 1) 6161616161616161\n"
        "tunes/01-noise.flac 0 5000 (1998, 12, 1) " +
            [&] {
                std::string hex;
                // Eight bytes make the 16 hex digits the script keeps.
                for (int i = 0; i < 8; ++i) {
                    char two[3];
                    std::snprintf(two, sizeof two, "%02x", noise[i]);
                    hex += two;
                }
                return hex;
            }() +
            "\n"
            "font/empty.txt 0 0 (1998, 12, 1) \n");
}

}  // namespace
}  // namespace retrace::testing
