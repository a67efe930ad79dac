/*
 * Feeds scripted keys to the machine and turns the frames and sound that come back into files. The
 * constructor splits the script into three queues, each read forward by its own index. FrameDone
 * keeps a copy of the latest frame, and a shot or text is written from that copy once a later
 * frame, or the end of the run, shows that it was still on screen at the time asked for. Finish
 * comes last and commits the trace, the WAV and the recording.
 */
#include "host/headless_host.h"

#include <zlib.h>

#include <cstdio>
#include <iostream>

#include "host/screen_text.h"
#include "machine/opl2.h"

namespace retrace::host {
namespace {

std::uint32_t FrameCrc(std::span<const std::uint32_t> pixels) {
    // The CRC-32 of the frame as RGB bytes, row-major.
    std::vector<std::uint8_t> rgb(pixels.size() * 3);
    // The pixel 0x00123456 gives the bytes 12 34 56, whatever the processor's byte order.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = (pixels[i] >> 16) & 0xFF;
        rgb[i * 3 + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = pixels[i] & 0xFF;
    }
    return static_cast<std::uint32_t>(crc32(0L, rgb.data(), static_cast<uInt>(rgb.size())));
}

// A text as a JSON string.
void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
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

HeadlessHost::HeadlessHost(std::vector<ScriptAction> script, const std::string& wav_path,
                           const std::string& trace_path, const std::string& record_path,
                           bool trace_text)
    : trace_text_(trace_text && !trace_path.empty()) {
    // Each queue keeps the script's order, so the script must come sorted by time.
    for (auto& a : script) {
        if (a.kind == ScriptAction::Kind::Shot)
            shots_.push_back(a);
        else if (a.kind == ScriptAction::Kind::Text)
            texts_.push_back(a);
        else
            script_.push_back(a);
    }
    // The files are opened here, so a path that cannot be written throws before the first frame.
    if (!wav_path.empty()) wav_ = std::make_unique<WavWriter>(wav_path, machine::kOplSampleRate);
    if (!trace_path.empty()) trace_ = std::make_unique<AtomicFile>(trace_path);
    if (!record_path.empty()) record_ = std::make_unique<KeyRecorder>(record_path);
}

template <typename Step>
void HeadlessHost::Output(Step&& step) {
    try {
        step();
    } catch (const OutputError&) {
        Abandon();
        throw;
    }
}

// The partial files go (each AtomicFile removes its temporary file); the machine's clean-up
// after the failure produces no output.
void HeadlessHost::Abandon() {
    wav_.reset();
    trace_.reset();
    record_.reset();
    // With its index at the end of the queue, a later TakeShots or TakeTexts returns at once.
    next_shot_ = shots_.size();
    next_text_ = texts_.size();
}

void HeadlessHost::PollInput(machine::Time now, machine::Time until,
                             std::vector<machine::InputEvent>& out) {
    // The caller's vector may already hold events; only those added from here on are recorded.
    const std::size_t first = out.size();
    // An action at exactly until waits for the next poll. There is no lower bound, so an action
    // whose time has passed is delivered late and not lost.
    while (next_input_ < script_.size() && script_[next_input_].at < until) {
        if (auto e = InputFor(script_[next_input_++])) out.push_back(*e);
    }
    if (record_ && out.size() > first) {
        const std::vector<machine::InputEvent> delivered(out.begin() + first, out.end());
        // The recording carries now, the time of delivery, not the times the script gave.
        Output([&] { record_->Record(now, delivered); });
    }
}

void HeadlessHost::TakeShots(machine::Time before) {
    // The comparison is strict: a shot at the very time a frame completes waits for the next call
    // and so shows that frame.
    while (next_shot_ < shots_.size() && shots_[next_shot_].at < before) {
        const ScriptAction& shot = shots_[next_shot_++];
        if (last_.completed < 0 || last_.pixels.empty()) {
            throw OutputError(shot.path + ": no frame to take (script line " +
                              std::to_string(shot.line) + "; --no-pixels composes none)");
        }
        WritePng(shot.path, last_.width, last_.height, last_.pixels);
    }
}

void HeadlessHost::TakeTexts(machine::Time before) {
    while (next_text_ < texts_.size() && texts_[next_text_].at < before) {
        const ScriptAction& text = texts_[next_text_++];
        if (last_.completed < 0 || !last_.text_mode) {
            throw OutputError(text.path + ": the screen is not in a text mode (script line " +
                              std::to_string(text.line) + "); text takes only text screens");
        }
        const std::string utf8 = JoinRows(RowsOfCells(last_.cells));
        // Each text is a file of its own, committed at once, so a later failure does not take it
        // away.
        AtomicFile file(text.path);
        file.Write(utf8.data(), utf8.size());
        file.Commit();
    }
}

void HeadlessHost::FrameDone(const machine::Frame& frame) {
    ++frames_;
    // This must come before last_ is replaced. With frames completing at 10 and 20, a shot at 15
    // is taken when the second one arrives and has to show the first.
    Output([&] {
        TakeShots(frame.completed);
        TakeTexts(frame.completed);
    });
    last_.completed = frame.completed;
    // An unchanged frame skips the copy and keeps the cached CRC. The size test lets in the first
    // picture even when it is marked unchanged.
    if (!frame.pixels.empty() && (frame.changed || last_.pixels.size() != frame.pixels.size())) {
        last_.width = frame.width;
        last_.height = frame.height;
        last_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
        last_.crc.reset();
    }
    last_.text_mode = !frame.text.empty();
    if (next_text_ < texts_.size()) last_.cells = VisibleCells(frame);
    if (trace_) TraceFrame(frame);
}

void HeadlessHost::TraceFrame(const machine::Frame& frame) {
    // FrameDone has already copied this picture into last_, so its CRC is computed once and serves
    // until the picture changes.
    if (!frame.pixels.empty() && !last_.crc) last_.crc = FrameCrc(last_.pixels);
    char crc[16] = "null";
    if (!frame.pixels.empty()) std::snprintf(crc, sizeof crc, "\"%08x\"", *last_.crc);
    char head[256];
    // snprintf returns the length the whole text needs, which is then read from head. Even with
    // every number at its widest, the text stays under 200 characters.
    const int n =
        std::snprintf(head, sizeof head,
                      "{\"frame\":%llu,\"t_us\":%lld,\"mode\":%u,\"start\":%u,\"rowscan\":%u,"
                      "\"dac_writes\":%u,\"opl_writes\":%u,\"crc32\":%s",
                      static_cast<unsigned long long>(frame.index),
                      static_cast<long long>(frame.completed / machine::kMicrosecond), frame.mode,
                      frame.start, frame.rowscan, frame.dac_writes, frame.opl_writes, crc);
    std::string line(head, static_cast<std::size_t>(n));
    if (trace_text_) {
        line += ",\"text\":";
        if (frame.text.empty()) {
            line += "null";
        } else {
            const std::vector<std::string> rows = VisibleRows(frame);
            line += '[';
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r) line += ',';
                AppendJsonString(line, rows[r]);
            }
            line += ']';
        }
    }
    line += "}\n";
    Output([&] { trace_->Write(line.data(), line.size()); });
}

void HeadlessHost::AudioSamples(std::span<const std::int16_t> samples) {
    if (wav_) Output([&] { wav_->Append(samples); });
}

void HeadlessHost::DosOutput(char c) {
    // DOS ends a line with CR LF; without the CR a plain line feed is left.
    if (c != '\r') std::cout.put(c);
}

void HeadlessHost::Finish(int exit_code, machine::Time end) {
    Output([&] {
        // Flushed before anything is committed, so a failing standard output drops the trace, WAV
        // and recording.
        if (!std::cout.flush()) throw OutputError("cannot write the standard output");
        // The added 1 makes up for the strict comparison, so an action at exactly end is still
        // served.
        TakeShots(end + 1);
        TakeTexts(end + 1);
        if (next_shot_ < shots_.size() && last_.completed >= 0) {
            // Shots asked for after the program ended show its last frame.
            TakeShots(shots_.back().at + 1);
        }
        if (next_text_ < texts_.size() && last_.completed >= 0) TakeTexts(texts_.back().at + 1);
        if (trace_) {
            char line[128];
            const int n =
                std::snprintf(line, sizeof line, "{\"event\":\"exit\",\"code\":%d,\"t_us\":%lld}\n",
                              exit_code, static_cast<long long>(end / machine::kMicrosecond));
            trace_->Write(line, static_cast<std::size_t>(n));
            trace_->Commit();
        }
        // Files already committed stay in place if a later one fails here.
        if (wav_) wav_->Finish();
        if (record_) record_->Commit();
    });
}

}  // namespace retrace::host
