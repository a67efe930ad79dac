/*
 * Keeps a copy of the FM chip's registers and, if an emulator was created, renders the stretch of
 * time before each data write into a buffer that TakeSamples empties.
 */
#include "machine/opl2.h"

#include <adplug/emuopl.h>
#include <adplug/nemuopl.h>

namespace retrace::machine {

Opl2::Opl2(bool present, bool render, OplEmulator emulator, bool keep_log)
    : present_(present), keep_log_(keep_log) {
    if (!present || !render) return;
    if (emulator == OplEmulator::Nuked) {
        chip_ = std::make_unique<CNemuopl>(static_cast<int>(kOplSampleRate));
    } else {
        chip_ = std::make_unique<CEmuopl>(static_cast<int>(kOplSampleRate), true, true);
    }
    chip_->init();
}

Opl2::~Opl2() = default;

void Opl2::WriteData(std::uint8_t value, Time at) {
    if (!present_) return;
    // Sound up to this moment belongs to the old register values, so it is rendered before the new
    // one is stored.
    RenderUpTo(at);
    registers_[address_] = value;
    ++write_count_;
    if (keep_log_) log_.push_back(OplWrite{at, address_, value});
    if (chip_) chip_->write(address_, value);
}

void Opl2::RenderUpTo(Time t) {
    if (!chip_) return;
    // Counted from time zero rather than from the last call, so rounding does not add up.
    const std::int64_t due = ScaleTime(t, kOplSampleRate);
    if (due <= samples_rendered_) return;
    const std::size_t count = static_cast<std::size_t>(due - samples_rendered_);
    const std::size_t at = pending_.size();
    // Two values per stereo sample: 100 due add 200.
    pending_.resize(at + count * 2);
    chip_->update(pending_.data() + at, static_cast<int>(count));
    samples_rendered_ = due;
}

std::vector<std::int16_t> Opl2::TakeSamples() {
    std::vector<std::int16_t> out;
    out.swap(pending_);
    return out;
}

std::string_view OplEmulatorName(OplEmulator e) {
    return e == OplEmulator::Nuked ? "nuked" : "mame";
}

}  // namespace retrace::machine
