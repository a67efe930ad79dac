/*
 * Runs AdPlug's HSC player on an in-memory chip: loading and each tick send writes to Chip, which
 * keeps both the latest register values and an ordered log that TakeWrites drains.
 */
#include "reference_player.h"

#include <adplug/hsc.h>
#include <adplug/opl.h>
#include <binstr.h>

#include "memory_provider.h"

#include <string>

namespace retrace::testing {
namespace {

using score::MemoryProvider;

// AdPlug's HSC loader checks the file extension, so the name must end in .hsc even though the data
// comes from memory.
constexpr const char* kModuleName = "tune.hsc";

}  // namespace

// A chip reset clears every register, as on the machine's freshly powered OPL2.
struct ReferencePlayer::Chip : Copl {
    void write(int reg, int val) override {
        registers[static_cast<std::size_t>(reg & 0xFF)] = static_cast<std::uint8_t>(val);
        // Logged even when the value is unchanged, since the registers alone cannot show a
        // rewrite.
        writes.push_back({static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(val)});
    }
    // Leaves the log alone, so writes made before a reset are still reported.
    void init() override { registers.fill(0); }
    RegisterFile registers{};
    std::vector<RegisterWrite> writes;
};

// The player holds a raw pointer to the chip, so chip_ must stay declared before player_ to be
// destroyed after it.
ReferencePlayer::ReferencePlayer(const std::vector<std::uint8_t>& module)
    : chip_(std::make_unique<Chip>()), player_(std::make_unique<ChscPlayer>(chip_.get())) {
    loaded_ = player_->load(kModuleName, MemoryProvider(module));
}

// Defined here because the unique_ptr members need Chip and ChscPlayer complete to delete them.
ReferencePlayer::~ReferencePlayer() = default;

void ReferencePlayer::Tick() {
    player_->update();
}
const RegisterFile& ReferencePlayer::registers() const {
    return chip_->registers;
}
std::vector<RegisterWrite> ReferencePlayer::TakeWrites() {
    std::vector<RegisterWrite> out;
    // Swapping with an empty vector hands over the log and clears it in one step.
    out.swap(chip_->writes);
    return out;
}
unsigned ReferencePlayer::position() const {
    return player_->getorder();
}
unsigned ReferencePlayer::row() const {
    return player_->getrow();
}
unsigned ReferencePlayer::speed() const {
    return player_->getspeed();
}

}  // namespace retrace::testing
