// The output writer: what it does with each kind of target, its temporaries, and the outputs it
// refuses together.
#include "output/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "output/png_writer.h"
#include "output/wav_writer.h"
#include "support/run_program.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;
using output::AtomicFile;
using output::OutputError;

// Every test here works in a TempDir of its own and judges the writers from outside: by the bytes
// found at the target, by its mode, and by the folder's sorted listing, where a leftover temporary
// would show as an extra name. Writers are put in inner scopes where their destructors must have
// run before the checks. Pipes and devices stand in for targets that cannot be swapped for a
// finished file.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the whole st_mode, type bits included, so callers mask it for permissions or pass it to
// S_ISCHR. If stat fails, the test is marked failed but goes on with 0, since st starts zeroed.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(OutputFile, ReplacingAFileKeepsItsPermissionsAndLeavesNothingElse) {
    TempDir dir;
    const std::string path = dir.Write("out.jsonl", "old");
    // 0640 is neither the 0600 of a mkstemp file nor the 0644 a new file gets under the common
    // umask 022, so finding it afterwards shows it came from the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    output::WriteFile(path, std::string_view("new"));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(Mode(path) & 07777, 0640u);
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.jsonl"});
}

TEST(OutputFile, AnUncommittedOrFailedOutputLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.Write("s.wav", "old");
    {
        // The inner scope ends the writer's life without a Commit, so the checks below see what
        // its destructor left.
        AtomicFile file(path);
        file.Write("half", 4);
    }  // never committed
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"s.wav"});
    // A picture that cannot be encoded fails before the file is touched.
    EXPECT_THROW(output::WritePngRgb(path, 2, 2, std::vector<std::uint8_t>(5)), OutputError);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"s.wav"});
}

TEST(OutputFile, TemporariesNeverTouchAUsersOwnFilesAndNeverCollide) {
    TempDir dir;
    const std::string path = dir.path + "/t.jsonl";
    // The names a fixed temporary would have had.
    dir.Write("t.jsonl.part", "mine");
    dir.Write("t.jsonl.tmp", "mine too");
    // Both writers are open on one target at once, so a temporary name derived from the path alone
    // would make them share a file.
    AtomicFile first(path), second(path);
    first.Write("first", 5);
    second.Write("second", 6);
    // Two files of the user's plus two temporaries; t.jsonl itself does not appear until the first
    // Commit.
    EXPECT_EQ(Entries(dir.path).size(), 4u);  // two temporaries of their own
    first.Commit();
    // The later Commit wins whole: the target holds "second", with nothing of "first" mixed in.
    second.Commit();
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(ReadFile(path + ".part"), "mine");
    EXPECT_EQ(ReadFile(path + ".tmp"), "mine too");
    EXPECT_EQ(Entries(dir.path),
              (std::vector<std::string>{"t.jsonl", "t.jsonl.part", "t.jsonl.tmp"}));
}

TEST(OutputFile, TargetsThatAreNoFilesAreStreamedOrRefusedAndNeverReplaced) {
    TempDir dir;
    // A folder and a path through a missing folder: refused with the reason.
    EXPECT_THROW(AtomicFile{dir.path}, OutputError);
    // A try block rather than EXPECT_THROW, because the message must be examined too: it has to
    // name the full path that was asked for.
    try {
        AtomicFile file(dir.path + "/missing/x.png");
        ADD_FAILURE() << "a missing folder was taken";
    } catch (const OutputError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write " + dir.path + "/missing/x.png"),
                  std::string::npos)
            << e.what();
    }
    // A character device is written in place, its failure reported at the final flush.
    {
        AtomicFile null("/dev/null");
        EXPECT_TRUE(null.in_place());
        null.Write("x", 1);
        null.Commit();
    }
    AtomicFile full("/dev/full");
    // Linux fails writes to /dev/full with ENOSPC. This Write must not throw, or the exception
    // would end the test before the Commit that is expected to report it.
    full.Write("x", 1);
    EXPECT_THROW(full.Commit(), OutputError);
    // Had a finished file been renamed over the device, the name would now lead to a regular file.
    EXPECT_TRUE(S_ISCHR(Mode("/dev/full")));
    // An output that needs a file of its own refuses a device, and so does a temporary.
    EXPECT_THROW(AtomicFile("/dev/null", output::Streams::kRefuse), OutputError);
    EXPECT_THROW(output::StagedFile{"/dev/null"}, OutputError);
    EXPECT_TRUE(S_ISCHR(Mode("/dev/null")));
}

TEST(OutputFile, AFifoIsStreamedToItsReader) {
    TempDir dir;
    const std::string fifo = dir.path + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until its other end is opened as well, so reading and writing on one
    // thread would hang. The reader gets its end of file once the writer has closed.
    std::thread reader([&] { received = ReadFile(fifo); });
    output::WriteFile(fifo, std::string_view("line 1\nline 2\n"));
    // The join must come before received is looked at, as the other thread writes it.
    reader.join();
    EXPECT_EQ(received, "line 1\nline 2\n");
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, AWavToAStreamSaysItsLengthIsUnknown) {
    TempDir dir;
    const std::string fifo = dir.path + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(fifo); });
    {
        output::WavWriter wav(fifo, 44100, 1);
        wav.Append(std::vector<std::int16_t>{1, 2, 3});
        wav.Finish();
    }
    reader.join();
    // A 44-byte header and three 16-bit samples. It is an ASSERT because substr throws when its
    // start lies past the end of a short result.
    ASSERT_EQ(received.size(), 44u + 6u);
    EXPECT_EQ(received.substr(0, 4), "RIFF");
    // Bytes 4 to 7 hold the RIFF size and 40 to 43 the data size. A pipe cannot be rewound to fill
    // them in after the samples, so both are all ones.
    EXPECT_EQ(received.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(received.substr(36, 4), "data");
    EXPECT_EQ(received.substr(40, 4), std::string(4, '\xFF'));
    // To a file the lengths are the real ones.
    const std::string file = dir.path + "/s.wav";
    output::WavWriter wav(file, 44100, 1);
    wav.Append(std::vector<std::int16_t>{1, 2, 3});
    wav.Finish();
    const std::string bytes = ReadFile(file);
    // Sizes are little-endian, so the lowest byte comes first: 6 for the data. The RIFF size
    // leaves out the first 8 bytes of the file, giving 36 + 6 = 42. Both must be in place after
    // Finish, while the writer still exists.
    EXPECT_EQ(static_cast<unsigned char>(bytes[40]), 6u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 36u + 6u);
}

TEST(OutputFile, StagedFileGivesALibraryATemporaryByNameAndPutsItInPlace) {
    TempDir dir;
    const std::string path = dir.Write("v.mp4", "old");
    {
        output::StagedFile staged(path);
        ::close(staged.TakeFd());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it before Commit.
        std::ofstream(staged.temp_path(), std::ios::binary) << "video";
        // The temporary must share the target's folder, since a rename cannot cross file systems.
        EXPECT_EQ(fs::path(staged.temp_path()).parent_path(), fs::path(dir.path));
        staged.Commit();
    }
    EXPECT_EQ(ReadFile(path), "video");
    {
        output::StagedFile staged(path);
        // The descriptor is not taken this time, so Rollback is also tried with it still held by
        // the StagedFile.
        std::ofstream(staged.temp_path(), std::ios::binary) << "abandoned";
        staged.Rollback();
    }
    EXPECT_EQ(ReadFile(path), "video");
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"v.mp4"});
}

TEST(OutputFile, OutputsNamingOneFileAreFoundByNameLinkOrFolder) {
    TempDir dir;
    const std::string a = dir.Write("a", "x");
    fs::create_symlink(a, dir.path + "/link");
    fs::create_directory(dir.path + "/sub");
    struct Case {
        std::vector<std::string> paths;
        bool same;
    };
    // Neither "new" path exists, so these pairs must be matched by resolving the name: sub/../new
    // is the same place as new, while sub/new is another. The link case needs the symlink followed
    // to a.
    const std::vector<Case> cases = {
        {{a, dir.path + "/b"}, false},
        {{a, a}, true},
        {{a, dir.path + "/link"}, true},
        {{dir.path + "/new", dir.path + "/sub/../new"}, true},
        {{dir.path + "/new", dir.path + "/sub/new"}, false},
        {{"/dev/stdout", "/dev/stdout"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths[0] + " " + c.paths[1]);
        // Only whether a clash was found is compared, not what the result holds.
        EXPECT_EQ(output::FindSameFile(c.paths).has_value(), c.same);
    }
}

}  // namespace
}  // namespace retrace::testing
