// Every committed input of a fuzz target (its seeds and the inputs that once broke it), fed to
// the same entry function libFuzzer calls. A failing check aborts the test run, naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Folders of inputs separated by '|', set by the build for each target.
std::vector<fs::path> CaseFiles() {
    std::vector<fs::path> files;
    std::istringstream dirs(RETRACE_FUZZ_CASE_DIRS);
    for (std::string dir; std::getline(dirs, dir, '|');) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzCase : public ::testing::TestWithParam<fs::path> {};

TEST_P(FuzzCase, RunsCleanly) {
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // An exact-size copy: a read past the input's end is a read past the allocation.
    const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_EQ(LLVMFuzzerTestOneInput(exact.get(), bytes.size()), 0);
}

std::string CaseName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name =
        info.param.parent_path().filename().string() + "_" + info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name + "_" + std::to_string(info.index);
}

// A target without inputs leaves the suite uninstantiated, which GoogleTest reports as a failure.
INSTANTIATE_TEST_SUITE_P(RETRACE_FUZZ_TARGET, FuzzCase, ::testing::ValuesIn(CaseFiles()), CaseName);

}  // namespace
