// The processor as the devices see it: the interrupt flag, and the moments between two of its
// operations at which the clock's events are served. Every operation of the program charges its
// cost here; when the clock passes the next event, the event is served (a frame handed to the
// host, a timer tick, a key arriving or repeating, the time limit), and then the interrupts that
// are requested are taken while interrupts are enabled: IRQ 0 (vector 08h) before IRQ 1 (09h), a
// handler running with further interrupts held off. One timer request waits while interrupts are
// disabled and is taken at the next STI; keystrokes wait in the keyboard controller.
//
// Calls:
//   Charge(cost)            one operation of the program
//   Cli(), Sti()            the interrupt flag; STI takes what is pending
//   WaitUntil(t)            an explicit wait: the clock jumps from event to event up to t
//   DelayLoop(n)            n passes of the console's delay loop, extended by the handlers
//   Idle()                  nothing to do until the next event
//   ScheduleInput(event)    host input, at its time
//   EndOfProgram()          from here the program's clean-up runs to completion
//   NoteKeyboardIdle()      the program waits for a key; the host hears if none is coming
//   NoteKeyboardPolled()    the program looked for a key and found none; the same
//   FlushAudio()            the host receives the sound rendered up to now
#pragma once

#include <vector>

#include "machine/config.h"
#include "machine/host_link.h"
#include "machine/keyboard.h"
#include "machine/opl2.h"
#include "machine/port_writes.h"
#include "machine/scheduler.h"
#include "machine/timer.h"
#include "machine/vectors.h"
#include "machine/vga.h"

namespace retrace::machine {

// Thrown out of any machine operation when the host's window is closed.
struct HostClosed {};
// Thrown out of any machine operation when virtual time passes the configured limit.
struct TimeLimitReached {};
// Thrown by a host out of one of its calls to end the run with that exit code (a signal, a
// script that has run out); the runtime's clean-up runs as on every other end.
struct HostStop {
    int code;
};

class Cpu {
  public:
    Cpu(const MachineConfig& config, Scheduler& scheduler, VectorTable& vectors, Vga& vga,
        Opl2& opl, Timer& timer, Keyboard& keyboard, PortWrites& writes, HostLink* host);
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    void Charge(Time cost) {
        scheduler_.Advance(cost);
        if (scheduler_.due()) ServiceEvents();
    }
    // Serves every event due by now, then takes the pending interrupts.
    void ServiceEvents();

    void Cli();
    void Sti();
    bool interrupts_enabled() const { return interrupt_flag_; }
    // For a BIOS service that waits with interrupts enabled (STI, and IRET restores the flags):
    // sets the flag and returns what it was.
    bool SetInterruptFlag(bool enabled) {
        const bool was = interrupt_flag_;
        interrupt_flag_ = enabled;
        return was;
    }

    void WaitUntil(Time t);
    void DelayLoop(std::uint64_t iterations);
    void Idle();

    // Once every device is built: the queue takes every device's first event and the host gives
    // the input of the first frame.
    void PowerOn();
    void ScheduleInput(const InputEvent& event);
    void EndOfProgram();
    bool ending() const { return ending_; }
    void FlushAudio();
    // The program waits for a key: tells the host when none is on its way (none in the
    // controller, none scheduled, none held), before the program's end.
    void NoteKeyboardIdle();
    // The program looked for a key between other work and found the buffer empty: tells the
    // host when none is on its way either.
    void NoteKeyboardPolled();

  private:
    // The queue is refreshed with the VGA's next frame read afresh: a mode set changes the timing
    // of the frame after the one being scanned.
    void RefreshEvents();
    void DeliverFrame();
    // Asks the host for the input of the frame to come.
    void PollHost();
    void TakeInterrupts();
    void RunHandler(std::uint8_t vector);

    const CostProfile& profile_;
    bool skip_idle_;
    Scheduler& scheduler_;
    VectorTable& vectors_;
    Vga& vga_;
    Opl2& opl_;
    Timer& timer_;
    Keyboard& keyboard_;
    PortWrites& writes_;
    HostLink* host_;
    bool ending_ = false;
    bool interrupt_flag_ = true;
    bool in_handler_ = false;
    std::vector<InputEvent> poll_buffer_;
};

}  // namespace retrace::machine
