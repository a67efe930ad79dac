// The run session under a sink of the test's own: what every host gets from it.
#include "host/session/session.h"

#include <gtest/gtest.h>

#include "host/session/key_script.h"
#include "host/session/output_files.h"
#include "machine/runtime.h"

namespace retrace::host {
namespace {

using machine::kSecond;

// Keeps what a host would see, and stands in for a person when attended.
struct TestSink : RunSink {
    bool attended = false;
    bool audio = false;
    std::vector<machine::Frame> frames;  // without their pixels
    machine::Time audio_end = 0;
    std::size_t samples = 0;
    std::vector<machine::InputEvent> delivered;
    int stop_at_frame = -1, stop_code = 0;
    int fail_at_frame = -1;
    int finished_code = -1;
    bool abandoned = false;

    void Frame(const machine::Frame& f) override {
        if (static_cast<int>(frames.size()) == fail_at_frame) throw OutputError("disk full");
        frames.push_back(f);
        frames.back().pixels = {};
    }
    void Audio(std::span<const std::int16_t> s, machine::Time end) override {
        EXPECT_GE(end, audio_end);
        audio_end = end;
        samples += s.size();
    }
    void Delivered(machine::Time, std::span<const machine::InputEvent> e) override {
        delivered.insert(delivered.end(), e.begin(), e.end());
    }
    bool WantsAudio() const override { return audio; }
    bool Attended() const override { return attended; }
    int StopRequest() override {
        return static_cast<int>(frames.size()) == stop_at_frame ? stop_code : 0;
    }
    void Finish(int code, machine::Time) override { finished_code = code; }
    void Abandon() override { abandoned = true; }
};

Options Opts(double until = 0) {
    Options o;
    o.headless = true;
    o.until_seconds = until;
    return o;
}

TEST(RunSession, StepsAFrameAtATimeAndFeedsEverySinkInTheSameOrder) {
    const Options o = Opts(2);
    TestSink a, b;
    a.audio = true;
    RunSession session(o, ParseKeyScript("+1s Enter\n+0.5s down Down\n+0.2s up Down\n"));
    session.Attach(a);
    session.Attach(b);
    EXPECT_EQ(session.Run(), machine::kExitTimeLimit);
    ASSERT_GT(a.frames.size(), 130u);
    EXPECT_EQ(a.frames.size(), b.frames.size());
    EXPECT_EQ(session.frames(), a.frames.size());
    // Each step moves virtual time on by one displayed frame of the 449-line modes, give or take
    // the operation that crossed line 400.
    const machine::Time period = ScriptFramePeriod();
    for (std::size_t i = 1; i < a.frames.size(); ++i) {
        EXPECT_EQ(a.frames[i].index, a.frames[i - 1].index + 1);
        EXPECT_NEAR(static_cast<double>(a.frames[i].completed - a.frames[i - 1].completed),
                    static_cast<double>(period), period / 100.0)
            << i;
    }
    // Sound to the sink that wants it, up to the end.
    EXPECT_GT(a.samples, 2u * 49'716 * 19 / 10);
    EXPECT_EQ(b.samples, a.samples);
    EXPECT_EQ(a.finished_code, machine::kExitTimeLimit);
    // Each sink sees the script's input as the machine takes it.
    ASSERT_EQ(a.delivered.size(), 3u);
    EXPECT_EQ(a.delivered[0].at, 1 * kSecond);
    EXPECT_EQ(a.delivered[1].kind, machine::InputEvent::Kind::KeyDown);
    EXPECT_EQ(b.delivered.size(), 3u);
}

TEST(RunSession, ShotsShowTheNewestFrameBeforeTheirTimeAndThoseAfterTheEndTheLast) {
    const Options o = Opts(1);
    TestSink sink;
    RunSession session(o, ParseKeyScript("+0.5s shot a.png\n+10s shot late.png\n"));
    session.Attach(sink);
    std::vector<std::pair<std::string, std::size_t>> shots;
    session.SetShotWriter([&](const std::string& path, const Picture& p) {
        EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width * p.height));
        shots.emplace_back(path, sink.frames.size());
    });
    EXPECT_EQ(session.Run(), machine::kExitTimeLimit);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].first, "a.png");
    // Taken as the first frame completing after 0.5 s arrives: every frame before it was seen.
    EXPECT_LT(sink.frames[shots[0].second - 1].completed, kSecond / 2);
    EXPECT_EQ(shots[1].first, "late.png");
    EXPECT_EQ(shots[1].second, sink.frames.size());
}

TEST(RunSession, AFailedOutputIsDroppedAloneTheOthersCompleteAndTheRunEndsWith2) {
    const Options o = Opts(2);
    TestSink a, failing;
    failing.fail_at_frame = 20;
    RunSession session(o, {{kSecond / 2, ScriptAction::Kind::Shot, {}, "bad.png", 1},
                           {kSecond, ScriptAction::Kind::Shot, {}, "good.png", 2}});
    session.Attach(a);
    session.Attach(failing);
    std::vector<std::string> written;
    session.SetShotWriter([&](const std::string& path, const Picture&) {
        if (path == "bad.png") throw OutputError("cannot write bad.png: disk full");
        written.push_back(path);
    });
    EXPECT_EQ(session.Run(), 2);
    // The failing sink gets no call after its failure, and is not finished.
    EXPECT_TRUE(failing.abandoned);
    EXPECT_EQ(failing.frames.size(), 20u);
    EXPECT_EQ(failing.finished_code, -1);
    // The other goes on to the end, and so do the shots after the failed one.
    EXPECT_FALSE(a.abandoned);
    EXPECT_EQ(a.finished_code, machine::kExitTimeLimit);
    EXPECT_GT(a.frames.size(), 100u);
    EXPECT_EQ(written, std::vector<std::string>{"good.png"});
}

TEST(RunSession, ASinksStopEndsTheRunWithItsCodeAndFinishesEveryOutput) {
    const Options o = Opts(5);
    TestSink a, stopper;
    stopper.stop_at_frame = 50;
    stopper.stop_code = 130;
    RunSession session(o, {});
    session.Attach(a);
    session.Attach(stopper);
    EXPECT_EQ(session.Run(), 130);
    EXPECT_EQ(a.finished_code, 130);
    EXPECT_FALSE(a.abandoned);
    // The runtime's clean-up still runs (and may show a frame); nothing more than that.
    EXPECT_LE(a.frames.size(), 52u);
}

// What a run did stays in its machine after it, here on a machine with a log of OPL writes that
// no option asks for.
TEST(RunSession, KeepsTheMachineAsTheRunLeftItOnTheMachineItWasGiven) {
    const Options o = Opts(2);
    TestSink sink;
    machine::MachineConfig config = ConfigFrom(o);
    config.log_opl_writes = true;
    RunSession session(o, ParseKeyScript("+1s Enter\n"), config);
    session.Attach(sink);
    EXPECT_EQ(session.machine(), nullptr);
    EXPECT_EQ(session.Run(), machine::kExitTimeLimit);
    ASSERT_NE(session.machine(), nullptr);
    const machine::Machine& pc = *session.machine();
    EXPECT_GE(pc.now(), 2 * kSecond);
    EXPECT_LT(pc.now(), sink.frames.back().completed + kSecond / 10);
    // The program sets the chip up at its start; the intro tune plays from the Enter at 1 s.
    ASSERT_FALSE(pc.opl().log().empty());
    EXPECT_LT(pc.opl().log().front().at, 1 * kSecond);
    EXPECT_GT(pc.opl().log().back().at, 1 * kSecond);
}

struct RanOutCase {
    const char* name;
    const char* script;
    double until;
    bool attended;
    int code;
    double ends_before_s;
};

class RunSessionRanOut : public ::testing::TestWithParam<RanOutCase> {};

TEST_P(RunSessionRanOut, EndsOnlyWhenNobodyIsThereAndNoLimitIsSet) {
    const RanOutCase& c = GetParam();
    const Options o = Opts(c.until);
    TestSink sink;
    sink.attended = c.attended;
    RunSession session(o, ParseKeyScript(c.script));
    session.Attach(sink);
    EXPECT_EQ(session.Run(), c.code);
    ASSERT_FALSE(sink.frames.empty());
    const machine::Time end = sink.frames.back().completed;
    EXPECT_LT(end, static_cast<machine::Time>(c.ends_before_s * kSecond));
    EXPECT_GT(end, static_cast<machine::Time>((c.ends_before_s - 1) * kSecond));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunSessionRanOut,
    ::testing::Values(
        // The intro picture waits for a key that no script brings.
        RanOutCase{"NoScript", "", 0, false, machine::kExitTimeLimit, 1.1},
        // Past the intro, the melt runs for a second, then the black screen waits.
        RanOutCase{"AfterTheIntro", "+1s Enter\n", 0, false, machine::kExitTimeLimit, 2.1},
        // A limit lets the run go on without keys, and so does a person at the keyboard.
        RanOutCase{"UntilGoesOn", "+1s Enter\n", 6, false, machine::kExitTimeLimit, 6.1},
        RanOutCase{"AttendedWaits", "+1s Enter\n+5s close\n", 0, true, machine::kExitBreak, 6.2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace::host
