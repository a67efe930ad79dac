/*
 * Keeps DOS's part small: vectors go to the shared table and output goes through the BIOS
 * teletype, each call then charging one service.
 */
#include "machine/dos.h"

namespace retrace::machine {

Dos::Dos(const MachineConfig& config, Cpu& cpu, VectorTable& vectors, Bios& bios, Vga& vga,
         HostLink* host)
    : profile_(*config.profile), cpu_(cpu), vectors_(vectors), bios_(bios), vga_(vga), host_(host) {
    // The BIOS must be built already, since its power-on mode set clears the text memory filled
    // here.
    LeaveScreen(config.screen_at_start);
}

void Dos::LeaveScreen(std::string_view lines) {
    auto text = vga_.text_memory();
    std::uint8_t row = 0;
    std::size_t col = 0;
    for (char c : lines) {
        if (row >= kTextRows) break;
        if (c == '\n') {
            ++row;
            col = 0;
        } else if (col < static_cast<std::size_t>(kTextColumns)) {
            text[(row * kTextColumns + col) * 2] = static_cast<std::uint8_t>(c);
            text[(row * kTextColumns + col) * 2 + 1] = kAttrNormal;
            ++col;
        }
    }
    bios_.SetCursorPosition(row, 0);
}

void Dos::Service(Regs& r) {
    (void)r;
    cpu_.Charge(profile_.service_call);
}

void Dos::SetVector(std::uint8_t number, const InterruptVector& vector) {
    vectors_.Set(number, vector);
    cpu_.Charge(profile_.service_call);
}

InterruptVector Dos::GetVector(std::uint8_t number) {
    // Copied before the charge, during which an interrupt handler may run and change the table.
    InterruptVector v = vectors_[number];
    cpu_.Charge(profile_.service_call);
    return v;
}

void Dos::Write(std::string_view text) {
    for (char c : text) {
        bios_.Teletype(c);
        if (host_) host_->DosOutput(c);
    }
    cpu_.Charge(profile_.service_call);
}

}  // namespace retrace::machine
