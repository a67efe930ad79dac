/*
 * Checks and opens the files a run writes, then has the session feed them. CheckRun loads the
 * script and builds RunFiles, whose constructor goes through its checks on the paths before it
 * creates a sink; AttachTo then hands the sinks to the session. A sink takes data as it comes and
 * completes its file in Finish. Once abandoned, a sink has a null writer, so its later calls do
 * nothing.
 */
#include "host/session/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/session/run.h"
#include "host/session/screen_text.h"
#include "machine/opl2.h"

namespace retrace::host {
namespace {

// A text as a JSON string.
void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // JSON allows no raw control characters in a string, so they go out as four-digit hex
        // escapes; byte 10 ends in 000a. Bytes from 0x20 up pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

void TraceFile::Frame(const machine::Frame& frame) {
    if (!file_) return;
    char crc[16] = "null";
    // A frame without pixels keeps the bare null; the quotes around a real checksum are part of
    // the value, as the format below adds none.
    if (!frame.pixels.empty()) std::snprintf(crc, sizeof crc, "\"%08x\"", checksum_.Of(frame));
    char head[256];
    const int n = std::snprintf(
        head, sizeof head,
        "{\"frame\":%llu,\"t_us\":%lld,\"mode\":%u,\"start\":%u,\"rowscan\":%u,"
        "\"dac_writes\":%u,\"opl_writes\":%u,\"dac_digest\":\"%08x\","
        "\"opl_digest\":\"%08x\",\"crc32\":%s",
        static_cast<unsigned long long>(frame.index),
        static_cast<long long>(frame.completed / machine::kMicrosecond), frame.mode, frame.start,
        frame.rowscan, frame.dac_writes, frame.opl_writes, frame.dac_digest, frame.opl_digest, crc);
    line_.assign(head, static_cast<std::size_t>(n));
    if (with_text_) {
        line_ += ",\"text\":";
        // Null marks a frame with no text memory, while a text screen gives an array with one
        // string for each row.
        if (frame.text.empty()) {
            line_ += "null";
        } else {
            const std::vector<std::string> rows = VisibleRows(frame);
            line_ += '[';
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r) line_ += ',';
                AppendJsonString(line_, rows[r]);
            }
            line_ += ']';
        }
    }
    line_ += "}\n";
    file_->Write(line_.data(), line_.size());
}

void TraceFile::Finish(int exit_code, machine::Time end) {
    if (!file_) return;
    char line[128];
    const int n =
        std::snprintf(line, sizeof line, "{\"event\":\"exit\",\"code\":%d,\"t_us\":%lld}\n",
                      exit_code, static_cast<long long>(end / machine::kMicrosecond));
    file_->Write(line, static_cast<std::size_t>(n));
    file_->Commit();
}

WavFile::WavFile(const std::string& path)
    : wav_(std::make_unique<WavWriter>(path, machine::kOplSampleRate)) {}

void WavFile::Audio(std::span<const std::int16_t> samples, machine::Time) {
    if (wav_) wav_->Append(samples);
}

void WavFile::Finish(int, machine::Time) {
    if (wav_) wav_->Finish();
}

void RecordFile::Delivered(machine::Time now, std::span<const machine::InputEvent> events) {
    if (record_) record_->Record(now, {events.begin(), events.end()});
}

void RecordFile::Finish(int, machine::Time) {
    if (record_) record_->Commit();
}

RunFiles::RunFiles(const Options& o, const std::vector<ScriptAction>& script)
    : shots_(ShotSettingsOf(o)) {
    // Two outputs of one run in one file would write over each other; a script may take the
    // same shot or text screen again, which replaces it.
    std::vector<std::string> paths, what;
    const auto add = [&](const std::string& path, const std::string& name) {
        // The same path under the same name is dropped, so a shot taken twice is no clash, while a
        // shot and a text screen on one path stay two entries and are refused below.
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] == path && what[i] == name) return;
        }
        paths.push_back(path);
        what.push_back(name);
    };
    // The key script is read before the run, but an output over its file would be its undoing
    // (a terminal or pipe it came from is no file to undo).
    const std::string keys = o.keys_file == "-" ? "/dev/stdin" : o.keys_file;
    struct stat keys_file {};
    // stat follows /dev/stdin to a file redirected into it, so keys read from standard input are
    // guarded too.
    if (!keys.empty() && ::stat(keys.c_str(), &keys_file) == 0 && S_ISREG(keys_file.st_mode)) {
        add(keys, "--keys");
    }
    if (!o.trace_file.empty()) add(o.trace_file, "--trace");
    if (!o.wav_file.empty()) add(o.wav_file, "--wav");
    if (!o.record_file.empty()) add(o.record_file, "--record");
    if (!o.video_file.empty()) add(o.video_file, "--video");
    for (const auto& a : script) {
        if (a.kind == ScriptAction::Kind::Shot) add(a.path, "the script's shot");
        if (a.kind == ScriptAction::Kind::Text) add(a.path, "the script's text screen");
    }
    if (const auto same = output::FindSameFile(paths)) {
        throw OutputError("cannot write " + paths[same->second] + ": " + what[same->first] +
                          " and " + what[same->second] + " name the same file");
    }
    for (const auto& a : script) {
        if (a.kind == ScriptAction::Kind::Text) CheckWritable(a.path);
        if (a.kind != ScriptAction::Kind::Shot) continue;
        // Refused before the run starts, while the message can still point to the script's line.
        if (o.no_pixels) {
            throw OutputError(o.keys_file + ":" + std::to_string(a.line) +
                              ": a shot needs pixels; --no-pixels composes none");
        }
        CheckWritable(a.path);
    }
    // A run that --until takes past what a WAV can hold would fail only at its end.
    constexpr double kWavBytesPerSecond = machine::kOplSampleRate * 2.0 * sizeof(std::int16_t);
    // Working in doubles keeps a long --until from overflowing. At a rate of 50000, say, a second
    // would take 50000 * 2 channels * 2 bytes = 200000 bytes.
    if (!o.wav_file.empty() && o.until_seconds * kWavBytesPerSecond > output::kMaxWavData) {
        throw OutputError(
            "cannot write " + o.wav_file + ": --until " +
            std::to_string(static_cast<long long>(o.until_seconds)) +
            " s of sound passes the 4 GiB a WAV file can hold (" +
            std::to_string(static_cast<long long>(output::kMaxWavData / kWavBytesPerSecond)) +
            " s)");
    }
    // The sinks are created last, so a run refused above opens none of them; if a later one
    // throws, those before it are destroyed with their writers.
    if (!o.wav_file.empty()) wav_.emplace(o.wav_file);
    if (!o.trace_file.empty()) trace_.emplace(o.trace_file, o.trace_text);
    if (!o.record_file.empty()) record_.emplace(o.record_file);
}

// The session gets the sinks themselves, not copies, so this object has to outlive the session's
// use of them. The shot settings are copied into the writer.
void RunFiles::AttachTo(RunSession& session) {
    if (trace_) session.Attach(*trace_);
    if (wav_) session.Attach(*wav_);
    if (record_) session.Attach(*record_);
    session.SetShotWriter([settings = shots_](const std::string& path, const Picture& p) {
        WriteShot(path, p, settings);
    });
    session.SetTextWriter([](const std::string& path, const std::string& utf8) {
        // A text screen is a file of its own, committed as soon as it is written rather than in a
        // sink's Finish.
        AtomicFile file(path);
        file.Write(utf8.data(), utf8.size());
        file.Commit();
    });
}

std::optional<CheckedRun> CheckRun(const Options& options) {
    auto script = ScriptFromOptions(options);
    if (!script) return std::nullopt;
    try {
        // The files are built from the script before it is moved out. They sit behind a pointer,
        // so moving the CheckedRun leaves the sinks at the same address.
        auto files = std::make_unique<RunFiles>(options, *script);
        return CheckedRun{std::move(*script), std::move(files)};
    } catch (const OutputError& e) {
        std::cerr << "retrace: " << e.what() << "\n";
        return std::nullopt;
    }
}

}  // namespace retrace::host
