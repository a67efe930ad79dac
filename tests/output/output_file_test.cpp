// The output writer: what it does with each kind of target, its temporaries, and the outputs it
// refuses together.
#include "output/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Directory iteration has no defined order, so the names are sorted to compare with a literal
// list. Names starting with a dot are listed too, which is how a leftover hidden temporary shows
// up in these tests.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The result holds the file type as well as the permissions: callers mask with 07777 for the
// latter or use S_ISCHR for the former. stat follows symbolic links, and after a failed call the
// zeroed struct gives 0.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(OutputFile, ReplacingAFileKeepsItsReadAndWriteBitsAndLeavesNothingElse) {
    TempDir dir;
    const std::string path = dir.Write("out.jsonl", "old");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a mode that was
    // not carried over would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    output::WriteFile(path, std::string_view("new"));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(Mode(path) & 07777, 0640u);
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"out.jsonl"});
    // A set-user-id or set-group-id program replaced by an output is no longer one.
    ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
    output::WriteFile(path, std::string_view("newer"));
    // 06755 loses both set-id bits and its execute bits, and only read and write remain: 0755 &
    // 0666 = 0644.
    EXPECT_EQ(Mode(path) & 07777, 0644u);
}

// What an unprivileged user's output makes of `path`: empty when it was written, else the
// reason it was refused. Run in a child as nobody when this test runs as root; nullopt when no
// unprivileged user can be had.
std::optional<std::string> WrittenAsAUser(const std::string& path) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    // Giving up root cannot be undone in the process that does it, so a child does it and the test
    // process keeps its rights. The answer comes back through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        constexpr uid_t kNobody = 65534;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The value 77 has no meaning of its own here, since the parent turns every
        // non-zero status into nullopt.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(77);
        }
        std::string answer;
        try {
            output::WriteFile(path, std::string_view("new"));
        } catch (const OutputError& e) {
            answer = e.what();
        }
        // For a successful write the answer is empty, and writing 0 bytes returns 0, which counts
        // as sent. Leaving by _exit skips the exit handlers and buffered output copied from the
        // test process.
        const bool sent = ::write(pipe_ends[1], answer.data(), answer.size()) ==
                          static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string answer;
    char buffer[512];
    // The loop ends when no write end is open any more, which is why the parent closed its own
    // first. Reading comes before waitpid so that a child with a long answer cannot block on a
    // full pipe. After a failed fork the read ends at once and the check of child below returns
    // nullopt.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return answer;
}

TEST(OutputFile, AFileTheUserCouldNotWriteWithTheShellIsRefusedWithTheReason) {
    TempDir dir;
    // The unprivileged user needs search permission on the outer folder to reach the case folders
    // inside it.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        mode_t folder_mode, file_mode;
        const char* reason;  // nullptr: written
    };
    const std::vector<Case> cases = {
        {"read-only", 0777, 0444, "it is read-only to you"},
        {"in a folder the user may not write", 0555, 0666, "its folder is read-only to you"},
        {"another user's, in a sticky folder", 01777, 0666, "another user's file in a sticky"},
        {"the user's own", 0777, 0644, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index names its folder, 0 to 3. The subtraction works only because c is a
        // reference into the vector, not a copy.
        const std::string folder = dir.path + "/" + std::to_string(&c - cases.data());
        fs::create_directory(folder);
        const std::string path = folder + "/out.png";
        std::ofstream(path) << "old";
        const bool others = c.reason && std::string(c.what).starts_with("another");
        if (!root && others) continue;  // no other user's file to be had
        // As root the test creates every file as root's own. For the case that must succeed the
        // file goes to 65534, the same id the child takes on; the others stay root's, which makes
        // the sticky one another user's file.
        if (root && c.reason == nullptr) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        // The modes are set only after the file exists, because a folder with 0555 would keep an
        // ordinary user from creating it.
        ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        const auto answer = WrittenAsAUser(path);
        if (!answer) GTEST_SKIP() << "no unprivileged user to write as";
        if (c.reason) {
            EXPECT_NE(answer->find(c.reason), std::string::npos) << *answer;
            EXPECT_EQ(ReadFile(path), "old");
        } else {
            EXPECT_EQ(*answer, "");
            EXPECT_EQ(ReadFile(path), "new");
        }
        ::chmod(folder.c_str(), 0777);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"out.png"});
    }
    // Giving a file to another user takes root, so the last part runs only then.
    if (!root) return;
    // Nor does root replace another user's file in a folder everybody writes, such as /tmp.
    const std::string shared = dir.path + "/shared", planted = shared + "/out.png";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::ofstream(planted) << "old";
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    EXPECT_THROW(output::WriteFile(planted, std::string_view("new")), OutputError);
    EXPECT_EQ(ReadFile(planted), "old");
}

TEST(OutputFile, ASymbolicLinkIsWrittenThroughEvenWhenItsFileIsMissing) {
    TempDir dir;
    const std::string link = dir.path + "/out.txt", file = dir.path + "/kept/out.txt";
    fs::create_directory(dir.path + "/kept");
    // The link's target is relative and is resolved from the link's folder, not from the working
    // directory. The file does not exist yet: the first write has to create it, and the second
    // replaces it.
    fs::create_symlink("kept/out.txt", link);
    output::WriteFile(link, std::string_view("through"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(file), "through");
    output::WriteFile(link, std::string_view("again"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(file), "again");
    EXPECT_EQ(Entries(dir.path + "/kept"), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, AnUncommittedOrFailedOutputLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.Write("s.wav", "old");
    {
        AtomicFile file(path);
        file.Write("half", 4);
    }  // never committed
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"s.wav"});
    // A picture that cannot be encoded fails before the file is touched.
    EXPECT_THROW(output::WritePngRgb(path, 2, 2, std::vector<std::uint8_t>(5)), OutputError);
    // Two by two RGB pixels need 2 * 2 * 3 = 12 bytes, and the call was given 5.
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"s.wav"});
}

TEST(OutputFile, TemporariesNeverTouchAUsersOwnFilesAndNeverCollide) {
    TempDir dir;
    const std::string path = dir.path + "/t.jsonl";
    // The names a fixed temporary would have had.
    dir.Write("t.jsonl.part", "mine");
    dir.Write("t.jsonl.tmp", "mine too");
    // Both writers are open on one path at the same time, so a temporary name derived from the
    // path alone would make them share a file.
    AtomicFile first(path), second(path);
    first.Write("first", 5);
    second.Write("second", 6);
    EXPECT_EQ(Entries(dir.path).size(), 4u);  // two temporaries of their own
    first.Commit();
    second.Commit();
    // Each commit replaces the target whole, so the later one wins.
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(ReadFile(path + ".part"), "mine");
    EXPECT_EQ(ReadFile(path + ".tmp"), "mine too");
    EXPECT_EQ(Entries(dir.path),
              (std::vector<std::string>{"t.jsonl", "t.jsonl.part", "t.jsonl.tmp"}));
}

TEST(OutputFile, ATemporaryAKilledWriterLeftIsRemovedByTheNextWriterOfTheFile) {
    TempDir dir;
    const std::string path = dir.path + "/t.wav";
    // What a writer killed before its rename leaves: a temporary nobody holds.
    dir.Write(".t.wav.k1lled00.tmp", "left");
    dir.Write(".other.wav.k1lled00.tmp", "another file's");
    dir.Write(".t.wav.backup.tmp", "the user's own");
    // It is opened before the next write and stays open across it, so its temporary is in the
    // folder while the other writer clears leftovers. The two names that must survive differ from
    // the removed one in the file they belong to, or in a middle part of six characters instead of
    // eight.
    AtomicFile running(path);  // a live writer of the same file keeps its own
    running.Write("live", 4);
    output::WriteFile(path, std::string_view("next"));
    EXPECT_FALSE(fs::exists(dir.path + "/.t.wav.k1lled00.tmp"));
    EXPECT_EQ(Entries(dir.path).size(), 4u);  // t.wav, running's temporary and the two others
    running.Commit();
    // The live writer commits last, so its content replaces "next". This also shows that its
    // temporary was still there to be put in place.
    EXPECT_EQ(ReadFile(path), "live");
    EXPECT_EQ(Entries(dir.path),
              (std::vector<std::string>{".other.wav.k1lled00.tmp", ".t.wav.backup.tmp", "t.wav"}));
}

TEST(OutputFile, TargetsThatAreNoFilesAreStreamedOrRefusedAndNeverReplaced) {
    TempDir dir;
    // A folder and a path through a missing folder: refused with the reason.
    EXPECT_THROW(AtomicFile{dir.path}, OutputError);
    // The path as a message shows it: no byte of it reaches a terminal as a command.
    try {
        // ESC [2J clears a terminal's screen, and 0x9B is the single-byte form of ESC [. The
        // message has to spell both out as visible text, hence the doubled backslashes in the
        // expected string.
        AtomicFile file(dir.path + "/\x1B[2J\x9B/x.png");
        ADD_FAILURE() << "a missing folder was taken";
    } catch (const OutputError& e) {
        EXPECT_NE(std::string(e.what()).find("/\\x1B[2J\\x9B/x.png"), std::string::npos)
            << e.what();
    }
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
    // On Linux /dev/full fails every write with "no space left". The single byte passed to Write
    // must not throw yet, as only Commit is expected to.
    AtomicFile full("/dev/full");
    full.Write("x", 1);
    EXPECT_THROW(full.Commit(), OutputError);
    // Had a temporary been renamed over the device, which root could do, a regular file would
    // stand here.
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
    // Opening a FIFO for writing blocks until someone opens it for reading, so the reader needs a
    // thread of its own, started first. The string may be looked at only after the join.
    std::thread reader([&] { received = ReadFile(fifo); });
    output::WriteFile(fifo, std::string_view("line 1\nline 2\n"));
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
    // A header of 44 bytes, then three 16-bit samples of 2 bytes each.
    ASSERT_EQ(received.size(), 44u + 6u);
    EXPECT_EQ(received.substr(0, 4), "RIFF");
    // The RIFF length at offset 4 and the data length at offset 40 come before the samples, and a
    // pipe cannot be rewound to fill them in later. Both therefore read 0xFFFFFFFF.
    EXPECT_EQ(received.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(received.substr(36, 4), "data");
    EXPECT_EQ(received.substr(40, 4), std::string(4, '\xFF'));
    // To a file the lengths are the real ones.
    const std::string file = dir.path + "/s.wav";
    output::WavWriter wav(file, 44100, 1);
    wav.Append(std::vector<std::int16_t>{1, 2, 3});
    wav.Finish();
    const std::string bytes = ReadFile(file);
    // Lengths are little-endian, so the first byte is enough for values this small: 6 bytes of
    // samples, and 36 + 6 = 42 for the RIFF length, which leaves out the first 8 of the file's 50
    // bytes.
    EXPECT_EQ(static_cast<unsigned char>(bytes[40]), 6u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 36u + 6u);
}

TEST(OutputFile, StagedFileGivesALibraryATemporaryByNameAndPutsItInPlace) {
    TempDir dir;
    const std::string path = dir.Write("v.mp4", "old");
    {
        // TakeFd hands the open descriptor to the caller, who closes it here and then opens the
        // temporary by name, as a library would.
        output::StagedFile staged(path);
        ::close(staged.TakeFd());
        std::ofstream(staged.temp_path(), std::ios::binary) << "video";
        // The temporary has to be in the target's folder because a rename cannot cross file
        // systems.
        EXPECT_EQ(fs::path(staged.temp_path()).parent_path(), fs::path(dir.path));
        staged.Commit();
    }
    EXPECT_EQ(ReadFile(path), "video");
    {
        output::StagedFile staged(path);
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
    // Neither "b" nor "new" exists, so those pairs cannot be told apart by looking at the files
    // themselves. The path through "sub/.." names the same folder as the plain one, while
    // "sub/new" shares only the last name. A device given twice counts as one output too.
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
        EXPECT_EQ(output::FindSameFile(c.paths).has_value(), c.same);
    }
}

}  // namespace
}  // namespace retrace::testing
