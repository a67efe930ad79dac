// The PC as the program sees it: I/O ports, the interrupt flag, BIOS and DOS services by
// register, interrupt vectors, memory by segment and offset, and explicit waits. Everything the
// magazine does goes through here; each call charges its cost to the clock, and every device
// derives its state from that clock. The devices behind it are built by machine/machine.h.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/facts.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/regs.h"
#include "machine/vectors.h"

namespace retrace::machine {

class Pc {
  public:
    Pc(Cpu& cpu, Ports& ports, Memory& memory, Bios& bios, Dos& dos, const VectorTable& vectors)
        : cpu_(cpu), ports_(ports), memory_(memory), bios_(bios), dos_(dos), vectors_(vectors) {}
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // I/O ports (machine/ports.h).
    std::uint8_t In(std::uint16_t port) { return ports_.In(port); }
    void Out(std::uint16_t port, std::uint8_t value) { ports_.Out(port, value); }
    void OutWord(std::uint16_t port, std::uint16_t value) { ports_.OutWord(port, value); }
    void WaitInputStatus(std::uint8_t mask, std::uint8_t want) {
        ports_.WaitInputStatus(mask, want);
    }

    // The interrupt flag.
    void Cli() { cpu_.Cli(); }
    void Sti() { cpu_.Sti(); }
    bool interrupts_enabled() const { return cpu_.interrupts_enabled(); }

    // Software interrupts: the BIOS's 10h, 11h, 15h, 16h (machine/bios.h), DOS's 21h
    // (machine/dos.h). The second form gives ES:DI a buffer of the program's, for the VESA
    // services that fill one (4F00h and 4F01h); regs.es:regs.di is its real-mode address.
    void Int(std::uint8_t number, Regs& regs) {
        if (number == kIntDos) return dos_.Service(regs);
        bios_.Service(number, regs);
    }
    void Int(std::uint8_t number, Regs& regs, std::span<std::uint8_t> es_di) {
        bios_.Service(number, regs, es_di);
    }
    // A far call into BIOS code at a segment:offset the BIOS handed out: the VESA direct window
    // call (its address is in the mode information). Other addresses return at once.
    void FarCall(std::uint32_t address, Regs& regs) { bios_.FarCall(address, regs); }

    // DOS int 21h AH=25h / 35h / 40h, and an address for a handler of the program's.
    void DosSetVector(std::uint8_t number, const InterruptVector& vector) {
        dos_.SetVector(number, vector);
    }
    InterruptVector DosGetVector(std::uint8_t number) { return dos_.GetVector(number); }
    void DosWrite(std::string_view text) { dos_.Write(text); }
    InterruptVector MakeVector(std::function<void()> handler) {
        return dos_.MakeVector(std::move(handler));
    }
    // The vector table as it stands, read without a service call (the runtime's exit path).
    const InterruptVector& vector(std::uint8_t number) const { return vectors_[number]; }

    // Memory (machine/memory.h).
    std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset) {
        return memory_.ReadByte(segment, offset);
    }
    void WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        memory_.WriteByte(segment, offset, value);
    }
    std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset) {
        return memory_.ReadWord(segment, offset);
    }
    void WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
        memory_.WriteWord(segment, offset, value);
    }
    void WriteBlock(std::uint16_t segment, std::uint16_t offset,
                    std::span<const std::uint8_t> src) {
        memory_.WriteBlock(segment, offset, src);
    }
    void FillBlock(std::uint16_t segment, std::uint16_t offset, std::uint8_t value,
                   std::size_t count) {
        memory_.FillBlock(segment, offset, value, count);
    }
    void ReadBlock(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst) {
        memory_.ReadBlock(segment, offset, dst);
    }
    void WriteDwords(std::uint16_t segment, std::uint16_t offset,
                     std::span<const std::uint8_t> src) {
        memory_.WriteDwords(segment, offset, src);
    }
    void FillDwords(std::uint16_t segment, std::uint16_t offset, std::uint32_t value,
                    std::size_t count) {
        memory_.FillDwords(segment, offset, value, count);
    }
    void ReadDwords(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst) {
        memory_.ReadDwords(segment, offset, dst);
    }
    std::uint8_t* HeapAlloc(std::size_t bytes) { return memory_.HeapAlloc(bytes); }
    std::size_t heap_free() const { return memory_.heap_free(); }

    // Explicit waits (machine/cpu.h): the clock jumps from event to event; the outcome is that
    // of spinning. DelayLoop: passes of the profile's delay_iteration each, extended by the
    // interrupt handlers that run meanwhile.
    void WaitUntil(Time t) { cpu_.WaitUntil(t); }
    void DelayLoop(std::uint64_t iterations) { cpu_.DelayLoop(iterations); }

    // The program has ended: from here the runtime's clean-up runs to completion, whatever the
    // host asks or the time limit says.
    void EndOfProgram() { cpu_.EndOfProgram(); }

  private:
    Cpu& cpu_;
    Ports& ports_;
    Memory& memory_;
    Bios& bios_;
    Dos& dos_;
    const VectorTable& vectors_;
};

}  // namespace retrace::machine
