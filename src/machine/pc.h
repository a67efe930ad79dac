// The virtual PC: one clock, the devices it drives, and the BIOS and DOS services that the
// magazine calls by register. Everything the magazine does goes through here; each call charges
// its cost to the clock, and every device derives its state from that clock.
//
// Interrupts fall due as the clock passes their moment. They are taken between two machine
// operations, inside the operation that moved the clock past them, while interrupts are enabled;
// a handler runs with further interrupts held off. One timer request waits while interrupts are
// disabled and is taken at the next STI; keystrokes wait in the keyboard controller.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "machine/costs.h"
#include "machine/facts.h"
#include "machine/host_link.h"
#include "machine/opl2.h"
#include "machine/regs.h"
#include "machine/scheduler.h"
#include "machine/time.h"
#include "machine/vga.h"

namespace retrace::machine {

class VesaBios;

// The PIT's channel 0 counts 1,193,182 Hz down from 65536: a tick every 54.925 ms.
inline constexpr std::int64_t kPitInputHz = 1'193'182;
inline constexpr std::int64_t kPitDivisor = 65'536;
// Typematic defaults of the keyboard: first repeat after 500 ms, then 10.9 per second.
inline constexpr Time kTypematicDelay = 500 * kMillisecond;
inline constexpr Time kTypematicPeriod = kSecond * 10 / 109;
// The BIOS's tick counter rolls over at midnight, after 1800B0h ticks.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

struct InterruptVector {
    std::uint32_t address = 0;      // segment:offset, for comparison and display
    std::function<void()> handler;  // the code at that address
};

struct MachineConfig {
    const CostProfile* profile = &kProfile486;
    bool compose_pixels = true;
    bool has_fpu = true;
    bool has_sound_card = true;
    OplEmulator opl_emulator = OplEmulator::Nuked;
    bool log_opl_writes = false;
    std::size_t heap_bytes = 256 * 1024;  // free conventional memory left to the heap
    Time time_limit = 0;                  // 0: none
    bool vesa = false;                    // a VESA BIOS (VBE 2.0, banked 256-colour modes)
    // What DOS left on the text screen when it started the program, lines ending in '\n'; the
    // cursor stands at the start of the line after the last.
    std::string_view screen_at_start;
    // Jump over polls and delay passes that cannot see a change. Off only to prove, in tests,
    // that the jumps give exactly what spinning gives.
    bool skip_idle = true;
};

// Thrown out of any machine operation when the host's window is closed.
struct HostClosed {};
// Thrown out of any machine operation when virtual time passes the configured limit.
struct TimeLimitReached {};
// Thrown by a host out of one of its calls to end the run with that exit code (a signal, a
// script that has run out); the runtime's clean-up runs as on every other end.
struct HostStop {
    int code;
};

class Pc {
  public:
    explicit Pc(const MachineConfig& config, HostLink* host = nullptr);
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    Time now() const { return scheduler_.now(); }
    const CostProfile& profile() const { return *config_.profile; }
    const MachineConfig& config() const { return config_; }

    // I/O ports, one access each.
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    // One 16-bit OUT: the low byte to port, the high byte to port + 1 (CRTC index and data).
    void OutWord(std::uint16_t port, std::uint16_t value);
    // Exactly `while ((In(3DAh) & mask) != want) {}` followed by its final read, each read one
    // port access; the machine skips over reads that cannot see a change.
    void WaitInputStatus(std::uint8_t mask, std::uint8_t want);

    // Interrupt flag.
    void Cli();
    void Sti();
    bool interrupts_enabled() const { return interrupt_flag_; }

    // Software interrupts: BIOS services 10h, 11h, 15h, 16h; DOS 21h for the register-only calls.
    void Int(std::uint8_t number, Regs& regs);
    // The same with ES:DI addressing a buffer of the program's, for the services that fill one
    // (VESA 4F00h and 4F01h); regs.es:regs.di is its real-mode address.
    void Int(std::uint8_t number, Regs& regs, std::span<std::uint8_t> es_di);
    // A far call into BIOS code at a segment:offset the BIOS handed out: the VESA direct window
    // call (its address is in the mode information). Other addresses return at once.
    void FarCall(std::uint32_t address, Regs& regs);
    // DOS int 21h AH=25h / AH=35h: set and get an interrupt vector.
    void DosSetVector(std::uint8_t number, const InterruptVector& vector);
    InterruptVector DosGetVector(std::uint8_t number);
    // DOS int 21h AH=40h on standard output: the text goes to the screen through the BIOS.
    void DosWrite(std::string_view text);
    // A vector for a handler of the program's, with an address of its own.
    InterruptVector MakeVector(std::function<void()> handler);
    const InterruptVector& vector(std::uint8_t number) const { return vectors_[number]; }

    // Memory, by real-mode segment and offset. Video memory costs time per byte or per four-byte
    // transfer; the BIOS data area is ordinary memory. Writes outside mapped memory are dropped.
    std::uint8_t ReadByte(std::uint16_t segment, std::uint16_t offset);
    void WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
    std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset);
    void WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
    // Byte-by-byte block moves (REP MOVSB / STOSB): byte costs.
    void WriteBlock(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> src);
    void FillBlock(std::uint16_t segment, std::uint16_t offset, std::uint8_t value,
                   std::size_t count);
    void ReadBlock(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst);
    // Four-byte transfers (REP MOVSD / STOSD): count is in bytes, a multiple of 4.
    void WriteDwords(std::uint16_t segment, std::uint16_t offset,
                     std::span<const std::uint8_t> src);
    void FillDwords(std::uint16_t segment, std::uint16_t offset, std::uint32_t value,
                    std::size_t count);
    void ReadDwords(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst);

    // The heap's memory: nullptr when the request cannot be met.
    std::uint8_t* HeapAlloc(std::size_t bytes);
    std::size_t heap_free() const { return heap_.size() - heap_used_; }

    // Explicit waits. The clock jumps from event to event; the outcome is that of spinning.
    void WaitUntil(Time t);
    // The console's delay loop: iterations of profile().delay_iteration each, extended by the
    // interrupt handlers that run meanwhile.
    void DelayLoop(std::uint64_t iterations);
    // Nothing to do until the next event (a keystroke, a tick, a frame).
    void Idle();

    // The program has ended: from here the runtime's clean-up runs to completion, whatever the
    // host asks or the time limit says.
    void EndOfProgram();
    bool ending() const { return ending_; }
    // Hands the host the sound rendered up to now (at the end of a run).
    void FlushAudio();

    // Input from outside (tests, hosts): scheduled at the given virtual time, at least now.
    void ScheduleInput(const InputEvent& event);

    // Read-only views for hosts and tests.
    const Vga& vga() const { return vga_; }
    Vga& vga_for_test() { return vga_; }
    const Opl2& opl() const { return opl_; }
    const VesaBios* vesa() const { return vesa_.get(); }
    std::span<const std::uint8_t> bios_data() const { return bda_; }
    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t operations() const { return scheduler_.operations(); }

  private:
    void Charge(Time cost);
    void ServiceEvents();
    void TakeInterrupts();
    void RunHandler(std::uint8_t vector);
    void RecomputeNextEvent();
    Time TickTime(std::uint64_t tick) const;
    void DeliverFrame();
    void PollHost();
    void HandleInput(const InputEvent& e);
    void BiosTimerInterrupt();
    void BiosKeyboardInterrupt();
    bool StoreKey(std::uint16_t word);
    // Tells the host when the program waits for a key that nothing will bring.
    void NoteKeyboardIdle();
    void VideoService(Regs& r);
    void KeyboardService(Regs& r);
    void SetMode(std::uint8_t mode);
    void SetCursorShape(std::uint8_t start, std::uint8_t end);
    void SetCursorPosition(std::uint8_t row, std::uint8_t column);
    void Teletype(char c);
    std::uint16_t BdaWord(std::uint16_t offset) const;
    void SetBdaWord(std::uint16_t offset, std::uint16_t value);
    std::uint8_t* Map(std::uint16_t segment, std::uint16_t offset, bool& video);
    template <typename Apply>
    void VideoTransfer(std::size_t units, Time unit_cost, Apply apply);
    void DrawOpeningScreen();

    MachineConfig config_;
    HostLink* host_;
    Scheduler scheduler_;
    Vga vga_;
    Opl2 opl_;
    std::unique_ptr<VesaBios> vesa_;
    std::array<std::uint8_t, 256> bda_{};
    std::vector<std::uint8_t> heap_;
    std::size_t heap_used_ = 0;
    std::array<InterruptVector, 256> vectors_{};
    std::uint32_t next_vector_address_ = 0x20000000;

    bool ending_ = false;
    bool interrupt_flag_ = true;
    bool in_handler_ = false;
    bool timer_request_ = false;
    std::deque<KeyStroke> controller_;   // strokes waiting for the keyboard interrupt
    std::deque<bool> controller_break_;  // parallel to controller_: a Ctrl+Break stroke

    std::uint64_t ticks_ = 0;
    std::deque<InputEvent> input_;  // scheduled, in time order
    bool held_ = false;
    KeyStroke held_key_;
    std::vector<InputEvent> poll_buffer_;
    std::uint64_t last_idle_poll_ = ~0ull;
};

}  // namespace retrace::machine
