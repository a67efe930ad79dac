/*
 * Moves virtual time forward and, whenever the clock reaches an event, serves it and then runs the
 * handlers of requested interrupts. Waits, delay loops and idling all lead to ServiceEvents, which
 * takes due events one by one and refreshes the queue after each. A handler can spend time too, so
 * ServiceEvents may be entered again inside one; in_handler_ then keeps a second handler from
 * starting. A close or the time limit leaves as an exception through whatever operation was
 * running.
 */
#include "machine/cpu.h"

#include <algorithm>

namespace retrace::machine {

Cpu::Cpu(const MachineConfig& config, Scheduler& scheduler, VectorTable& vectors, Vga& vga,
         Opl2& opl, Timer& timer, Keyboard& keyboard, PortWrites& writes, HostLink* host)
    : profile_(*config.profile),
      skip_idle_(config.skip_idle),
      scheduler_(scheduler),
      vectors_(vectors),
      vga_(vga),
      opl_(opl),
      timer_(timer),
      keyboard_(keyboard),
      writes_(writes),
      host_(host) {
    if (config.time_limit > 0) scheduler_.Schedule(EventKind::TimeLimit, config.time_limit);
}

void Cpu::PowerOn() {
    RefreshEvents();
    PollHost();
}

void Cpu::RefreshEvents() {
    scheduler_.Schedule(EventKind::FrameComplete, vga_.NextFrameComplete());
    scheduler_.Refresh();
}

void Cpu::ServiceEvents() {
    while (scheduler_.due()) {
        // The frame's time is read again before choosing, since a mode set after the last refresh
        // may have moved it.
        scheduler_.Schedule(EventKind::FrameComplete, vga_.NextFrameComplete());
        switch (scheduler_.Due()) {
            case EventKind::TimeLimit:
                throw TimeLimitReached{};
            case EventKind::FrameComplete:
                DeliverFrame();
                break;
            case EventKind::TimerTick:
                timer_.Tick();
                break;
            case EventKind::KeyInput:
                // Once the program is ending a close is ignored, so that it cannot cut the
                // clean-up short.
                if (keyboard_.Arrive() && !ending_) throw HostClosed{};
                break;
            case EventKind::TypematicRepeat:
                keyboard_.Repeat();
                break;
            case EventKind::None:
                break;
        }
        RefreshEvents();
    }
    TakeInterrupts();
}

void Cpu::DeliverFrame() {
    // Catches up to the frame's own end, not to now: a single costly operation may have carried
    // the clock past it.
    vga_.CatchUp(vga_.NextFrameComplete());
    Frame frame = vga_.TakeFrame(scheduler_.now());
    const FrameWrites writes = writes_.Take();
    frame.dac_writes = writes.dac_writes;
    frame.opl_writes = writes.opl_writes;
    frame.dac_digest = writes.dac_digest;
    frame.opl_digest = writes.opl_digest;
    if (host_) {
        opl_.RenderUpTo(scheduler_.now());
        auto samples = opl_.TakeSamples();
        if (!samples.empty()) host_->AudioSamples(samples);
        host_->FrameDone(frame);
        PollHost();
    }
}

void Cpu::PollHost() {
    if (!host_) return;
    poll_buffer_.clear();
    host_->PollInput(scheduler_.now(), vga_.NextFrameComplete(), poll_buffer_);
    for (const InputEvent& e : poll_buffer_) ScheduleInput(e);
}

void Cpu::ScheduleInput(const InputEvent& event) {
    keyboard_.Schedule(event);
    RefreshEvents();
}

void Cpu::TakeInterrupts() {
    while (interrupt_flag_ && !in_handler_ && (timer_.requested() || keyboard_.irq_pending())) {
        if (timer_.requested()) {
            // Acknowledged before the handler runs, so a tick during the handler leaves a new
            // request for the next pass. The keyboard has no such step: its request lasts until
            // the handler takes the stroke.
            timer_.Acknowledge();
            RunHandler(kIntTimer);
        } else {
            RunHandler(kIntKeyboardIrq);
        }
    }
}

void Cpu::RunHandler(std::uint8_t vector) {
    // The CPU clears IF on entry; IRET puts the flags back.
    struct Entry {
        Cpu& cpu;
        bool saved_if;
        explicit Entry(Cpu& c) : cpu(c), saved_if(c.interrupt_flag_) {
            cpu.in_handler_ = true;
            cpu.interrupt_flag_ = false;
        }
        // A destructor restores the state even when HostClosed or another exception leaves the
        // handler. An STI inside the handler has no lasting effect, as the saved flag overwrites
        // it.
        ~Entry() {
            cpu.in_handler_ = false;
            cpu.interrupt_flag_ = saved_if;
        }
    } entry(*this);
    vectors_.Call(vector);
}

void Cpu::Cli() {
    scheduler_.Count();
    interrupt_flag_ = false;
}

void Cpu::Sti() {
    scheduler_.Count();
    interrupt_flag_ = true;
    TakeInterrupts();
}

void Cpu::WaitUntil(Time t) {
    // An event exactly at t is still served before the wait ends.
    while (scheduler_.next_event() <= t) {
        scheduler_.JumpTo(scheduler_.next_event());
        ServiceEvents();
    }
    scheduler_.JumpTo(t);
}

void Cpu::DelayLoop(std::uint64_t iterations) {
    const Time cost = profile_.delay_iteration;
    // Also keeps the division below from dividing by zero.
    if (cost == 0) return;
    while (iterations > 0) {
        // Iterations that end before the next event need no attention.
        const Time now = scheduler_.now(), next = scheduler_.next_event();
        // With the event 100 away and a cost of 30, quiet is 99 / 30 = 3; the fourth pass crosses
        // the event and runs alone. At 90 away it is 2, as a pass ending on the event must be
        // followed by service.
        const std::uint64_t quiet =
            next > now ? static_cast<std::uint64_t>((next - now - 1) / cost) : 0;
        const std::uint64_t run =
            skip_idle_ ? std::max<std::uint64_t>(1, std::min(quiet, iterations)) : 1;
        iterations -= run;
        scheduler_.Skip(run, cost);
        if (scheduler_.due()) ServiceEvents();
    }
}

void Cpu::NoteKeyboardIdle() {
    // Silent while ending, because the host may answer by throwing HostStop.
    if (host_ && !ending_ && keyboard_.nothing_coming()) host_->KeyboardIdle(scheduler_.now());
}

void Cpu::NoteKeyboardPolled() {
    if (host_ && !ending_ && keyboard_.nothing_coming()) host_->KeyboardPolled(scheduler_.now());
}

void Cpu::Idle() {
    scheduler_.Count();
    scheduler_.JumpTo(scheduler_.next_event());
    ServiceEvents();
}

void Cpu::EndOfProgram() {
    ending_ = true;
    // Left in the queue, the limit could throw again during clean-up. The flags are reset below
    // because the program may have stopped with interrupts disabled.
    scheduler_.Cancel(EventKind::TimeLimit);
    interrupt_flag_ = true;
    in_handler_ = false;
    RefreshEvents();
}

// Sound otherwise goes out only with a finished frame, so this delivers what came after the last
// one.
void Cpu::FlushAudio() {
    if (!host_) return;
    opl_.RenderUpTo(scheduler_.now());
    auto samples = opl_.TakeSamples();
    if (!samples.empty()) host_->AudioSamples(samples);
}

}  // namespace retrace::machine
