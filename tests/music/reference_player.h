// AdPlug's HSC player, the independent reference, on a chip that only keeps its registers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ChscPlayer;

namespace retrace::testing {

using RegisterFile = std::array<std::uint8_t, 256>;

struct RegisterWrite {
    std::uint8_t reg;
    std::uint8_t value;
    bool operator==(const RegisterWrite&) const = default;
};

class ReferencePlayer {
  public:
    // Loads the module from memory, which also sets the tune up for its first tick.
    explicit ReferencePlayer(const std::vector<std::uint8_t>& module);
    ~ReferencePlayer();
    ReferencePlayer(const ReferencePlayer&) = delete;
    ReferencePlayer& operator=(const ReferencePlayer&) = delete;

    bool loaded() const { return loaded_; }
    void Tick();
    const RegisterFile& registers() const;
    // Every write since the last call, in order.
    std::vector<RegisterWrite> TakeWrites();
    unsigned position() const;
    unsigned row() const;
    unsigned speed() const;

  private:
    struct Chip;
    std::unique_ptr<Chip> chip_;
    std::unique_ptr<ChscPlayer> player_;
    bool loaded_ = false;
};

}  // namespace retrace::testing
