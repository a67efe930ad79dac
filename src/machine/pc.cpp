/*
 * Runs a simulated PC on virtual time: port accesses, video memory accesses and BIOS or DOS
 * services are paid for through Charge, which moves the clock and calls ServiceEvents once
 * something is due. Events mostly leave requests behind, and TakeInterrupts then runs the timer
 * and keyboard handlers if the interrupt flag allows it. A key travels from the host through
 * input_, controller_ and the BIOS ring buffer in bda_ before KeyboardService returns it. Routines
 * that change the picture call CatchUp first, so that lines already scanned keep their old look.
 */
#include "machine/pc.h"

#include <algorithm>
#include <limits>

#include "machine/vesa.h"

namespace retrace::machine {
namespace {

// The equipment word without the coprocessor: one floppy drive, an 80x25 colour display.
constexpr std::uint16_t kEquipmentBase = kEquipmentFloppy | kEquipmentColour80x25;

// BIOS entry points of the default vectors, as a real BIOS places them.
constexpr std::uint32_t kBiosTimerEntry = 0xF000FEA5;
constexpr std::uint32_t kBiosKeyboardEntry = 0xF000E987;
constexpr std::uint32_t kBiosIret = 0xF000FF53;

}  // namespace

// The host may be null: no sound is rendered then, and PollHost brings no input.
Pc::Pc(const MachineConfig& config, HostLink* host)
    : config_(config),
      host_(host),
      vga_(config.compose_pixels),
      opl_(config.has_sound_card, host && host->WantsAudio(), config.opl_emulator,
           config.log_opl_writes),
      heap_(config.heap_bytes) {
    if (config.vesa) {
        vesa_ = std::make_unique<VesaBios>(vga_, [this](std::uint8_t m) { SetMode(m); });
    }
    // Every vector gets a handler that does nothing, so an interrupt nobody has claimed simply
    // returns. The timer and keyboard entries are then replaced by the BIOS routines.
    for (auto& v : vectors_) v = InterruptVector{kBiosIret, [] {}};
    vectors_[kIntTimer] = InterruptVector{kBiosTimerEntry, [this] { BiosTimerInterrupt(); }};
    vectors_[kIntKeyboardIrq] =
        InterruptVector{kBiosKeyboardEntry, [this] { BiosKeyboardInterrupt(); }};
    // Equal head and tail mean an empty ring. Both words are offsets into the BIOS data area and
    // must point into the buffer before the first key is stored or read.
    SetBdaWord(kBdaKeyboardHead, kBdaKeyboardBuffer);
    SetBdaWord(kBdaKeyboardTail, kBdaKeyboardBuffer);
    // The mode set puts the cursor at the top left, so it has to come before the opening screen,
    // which leaves the cursor below its text.
    SetMode(kModeText);
    DrawOpeningScreen();
    scheduler_.Schedule(EventKind::TimerTick, TickTime(1));
    if (config.time_limit > 0) scheduler_.Schedule(EventKind::TimeLimit, config.time_limit);
    RecomputeNextEvent();
    // Fetches input for the time before the first frame is complete; after that, DeliverFrame
    // polls once per frame.
    PollHost();
}

Pc::~Pc() = default;

// What DOS left on the screen when it started the program: the configured lines, in the
// normal attribute, and the cursor at the start of the line below them.
void Pc::DrawOpeningScreen() {
    auto text = vga_.text_memory();
    std::uint8_t row = 0;
    std::size_t col = 0;
    for (char c : config_.screen_at_start) {
        if (row >= kTextRows) break;
        if (c == '\n') {
            ++row;
            col = 0;
        } else if (col < static_cast<std::size_t>(kTextColumns)) {
            // A cell is two bytes, character then attribute: row 1, column 2 of an 80-column
            // screen starts at byte (80 + 2) * 2 = 164. Characters beyond the last column are
            // dropped, not wrapped, so a long line does not push down the ones after it.
            text[(row * kTextColumns + col) * 2] = static_cast<std::uint8_t>(c);
            text[(row * kTextColumns + col) * 2 + 1] = kAttrNormal;
            ++col;
        }
    }
    SetCursorPosition(row, 0);
}

// ---- time and events ------------------------------------------------------------------------

Time Pc::TickTime(std::uint64_t tick) const {
    // Each tick's time is worked out from its number instead of by adding a rounded period, so the
    // truncation never accumulates. The product is formed in the wider type because it is far
    // larger than the quotient.
    const Wide ps = static_cast<Wide>(tick) * kPitDivisor * kSecond;
    return static_cast<Time>(ps / kPitInputHz);
}

// The VGA's next frame is read afresh whenever the queue is refreshed: a mode set changes the
// timing of the frame after the one being scanned.
void Pc::RecomputeNextEvent() {
    scheduler_.Schedule(EventKind::FrameComplete, vga_.NextFrameComplete());
    scheduler_.Refresh();
}

// May run interrupt handlers before it returns, and the exceptions for the time limit and a closed
// host pass through it. Callers such as In and WriteByte therefore finish their own effect first
// and charge for it last.
void Pc::Charge(Time cost) {
    scheduler_.Advance(cost);
    if (scheduler_.due()) ServiceEvents();
}

// Works off the due events one by one and only then takes interrupts. When it is called from
// inside a handler, TakeInterrupts does nothing, and the requests wait until that handler has
// returned.
void Pc::ServiceEvents() {
    while (scheduler_.due()) {
        scheduler_.Schedule(EventKind::FrameComplete, vga_.NextFrameComplete());
        switch (scheduler_.Due()) {
            case EventKind::TimeLimit:
                throw TimeLimitReached{};
            case EventKind::FrameComplete:
                DeliverFrame();
                break;
            case EventKind::TimerTick:
                ++ticks_;
                // The next tick follows from the tick count, so serving this one late does not
                // shift it. The request is a single flag: two ticks that pass while interrupts are
                // off lead to one timer interrupt, though ticks_ counts both.
                scheduler_.Schedule(EventKind::TimerTick, TickTime(ticks_ + 1));
                timer_request_ = true;
                break;
            case EventKind::KeyInput: {
                // The entry is taken out and its successor scheduled before it is acted on, so the
                // queue and the schedule still agree if HandleInput throws.
                const InputEvent e = input_.front();
                input_.pop_front();
                scheduler_.Schedule(EventKind::KeyInput,
                                    input_.empty() ? kNever : input_.front().at);
                HandleInput(e);
                break;
            }
            case EventKind::TypematicRepeat:
                controller_.push_back(held_key_);
                controller_break_.push_back(false);
                // Counted from the time this repeat was due, not from the present, which keeps the
                // repeats evenly spaced even when one is served late.
                scheduler_.Schedule(EventKind::TypematicRepeat,
                                    scheduler_.when(EventKind::TypematicRepeat) + kTypematicPeriod);
                break;
            case EventKind::None:
                break;
        }
        RecomputeNextEvent();
    }
    TakeInterrupts();
}

void Pc::DeliverFrame() {
    // The scan has to reach the end of the frame before the frame is taken. Sound goes to the host
    // ahead of the picture it belongs to, and the poll comes last so that it covers the frame now
    // beginning. With no host the frame is still taken, then dropped.
    vga_.CatchUp(vga_.NextFrameComplete());
    const Frame frame = vga_.TakeFrame(scheduler_.now());
    if (host_) {
        opl_.RenderUpTo(scheduler_.now());
        auto samples = opl_.TakeSamples();
        if (!samples.empty()) host_->AudioSamples(samples);
        host_->FrameDone(frame);
        PollHost();
    }
}

void Pc::PollHost() {
    if (!host_) return;
    // The buffer is a member that is used again for each poll; events left in it would be queued
    // twice.
    poll_buffer_.clear();
    host_->PollInput(scheduler_.now(), vga_.NextFrameComplete(), poll_buffer_);
    for (const InputEvent& e : poll_buffer_) ScheduleInput(e);
}

// Only the earliest entry of input_ is known to the scheduler, so the queue must stay sorted by
// time. Times already past are moved up to the present. A new event goes behind those with the
// same time: with 10, 20 and 20 queued, another 20 lands at the end, which keeps the order of
// arrival.
void Pc::ScheduleInput(const InputEvent& event) {
    InputEvent e = event;
    e.at = std::max(e.at, scheduler_.now());
    auto it = std::upper_bound(input_.begin(), input_.end(), e.at,
                               [](Time t, const InputEvent& x) { return t < x.at; });
    input_.insert(it, e);
    scheduler_.Schedule(EventKind::KeyInput, input_.front().at);
    RecomputeNextEvent();
}

// Keeps controller_ and controller_break_ in step: entry n of one belongs to entry n of the other,
// so they must be pushed and popped together. Press gives a single stroke, while KeyDown also
// starts the repeat that the matching KeyUp ends.
void Pc::HandleInput(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Kind::Press:
            controller_.push_back(e.key);
            controller_break_.push_back(false);
            break;
        case InputEvent::Kind::KeyDown:
            controller_.push_back(e.key);
            controller_break_.push_back(false);
            held_ = true;
            held_key_ = e.key;
            scheduler_.Schedule(EventKind::TypematicRepeat, scheduler_.now() + kTypematicDelay);
            break;
        case InputEvent::Kind::KeyUp:
            // Only the key pressed last repeats. If A and then B go down, letting go of A leaves B
            // repeating.
            if (held_ && held_key_.scan == e.key.scan) {
                held_ = false;
                scheduler_.Cancel(EventKind::TypematicRepeat);
            }
            break;
        case InputEvent::Kind::CtrlBreak:
            // The blank keystroke just keeps the two queues the same length; BiosKeyboardInterrupt
            // goes by the flag.
            controller_.push_back(KeyStroke{});
            controller_break_.push_back(true);
            break;
        case InputEvent::Kind::Close:
            // After EndOfProgram a request to close is ignored, as there is no program left to
            // stop.
            if (!ending_) throw HostClosed{};
            break;
    }
}

// Delivers what is pending one request at a time, the timer before the keyboard, as the PC's
// interrupt priorities have it. A non-empty controller_ is itself the keyboard request, so the
// keyboard handler has to remove an entry, as BiosKeyboardInterrupt does. The condition is tested
// afresh each round because new requests can arrive while a handler runs.
void Pc::TakeInterrupts() {
    while (interrupt_flag_ && !in_handler_ && (timer_request_ || !controller_.empty())) {
        if (timer_request_) {
            timer_request_ = false;
            RunHandler(kIntTimer);
        } else {
            RunHandler(kIntKeyboardIrq);
        }
    }
}

void Pc::RunHandler(std::uint8_t vector) {
    // The CPU clears IF on entry; IRET puts the flags back.
    struct Entry {
        Pc& pc;
        bool saved_if;
        explicit Entry(Pc& p) : pc(p), saved_if(p.interrupt_flag_) {
            pc.in_handler_ = true;
            pc.interrupt_flag_ = false;
        }
        // As a destructor this also runs when the handler throws, for instance when the time limit
        // falls due in a Charge inside it.
        ~Entry() {
            pc.in_handler_ = false;
            pc.interrupt_flag_ = saved_if;
        }
    } entry(*this);
    // Called through a copy, because a handler may replace its own vector while it runs, and that
    // would destroy the function being executed.
    const auto handler = vectors_[vector].handler;
    if (handler) handler();
}

void Pc::Cli() {
    // Takes no virtual time but counts as an operation, so that KeyboardService can tell a program
    // that does something between two polls from one that merely spins.
    scheduler_.Count();
    interrupt_flag_ = false;
}

void Pc::Sti() {
    scheduler_.Count();
    interrupt_flag_ = true;
    // Requests that were held back while the flag was clear are delivered now rather than at the
    // next event.
    TakeInterrupts();
}

// Goes from event to event, so those due up to and including t are served before the clock is set
// to t. The next event is read anew each round because serving one can schedule others.
void Pc::WaitUntil(Time t) {
    while (scheduler_.next_event() <= t) {
        scheduler_.JumpTo(scheduler_.next_event());
        ServiceEvents();
    }
    scheduler_.JumpTo(t);
}

void Pc::DelayLoop(std::uint64_t iterations) {
    const Time cost = config_.profile->delay_iteration;
    // A loop that costs nothing takes no time, and the division below needs a cost other than
    // zero.
    if (cost == 0) return;
    while (iterations > 0) {
        // Iterations that end before the next event need no attention.
        const Time now = scheduler_.now(), next = scheduler_.next_event();
        // An iteration that ends exactly on the event is not quiet. With the time at 100, an event
        // at 131 and a cost of 10, (131 - 100 - 1) / 10 = 3 iterations end at 110, 120 and 130.
        // The fourth then runs alone, ends at 140 and has the event served.
        const std::uint64_t quiet =
            next > now ? static_cast<std::uint64_t>((next - now - 1) / cost) : 0;
        // At least one iteration, or the loop would stand still just before an event. Without
        // skip_idle they are taken one at a time.
        const std::uint64_t run =
            config_.skip_idle ? std::max<std::uint64_t>(1, std::min(quiet, iterations)) : 1;
        iterations -= run;
        scheduler_.Skip(run, cost);
        if (scheduler_.due()) ServiceEvents();
    }
}

// Prepares the machine to go on running once the program is over. The time limit is lifted, and
// the interrupt state is reset because the program may have ended with interrupts off or from
// within a handler, which would keep the timer and keyboard from being served.
void Pc::EndOfProgram() {
    ending_ = true;
    config_.time_limit = 0;
    scheduler_.Cancel(EventKind::TimeLimit);
    interrupt_flag_ = true;
    in_handler_ = false;
    RecomputeNextEvent();
}

// Hands over the sound made since the last complete frame, which would otherwise wait for the next
// DeliverFrame.
void Pc::FlushAudio() {
    if (!host_) return;
    opl_.RenderUpTo(scheduler_.now());
    auto samples = opl_.TakeSamples();
    if (!samples.empty()) host_->AudioSamples(samples);
}

// Reports idleness only if no key is on its way: none in the controller, none scheduled for later
// and none held down, which would soon repeat. KeyboardService calls it when it finds the BIOS
// buffer empty as well.
void Pc::NoteKeyboardIdle() {
    if (host_ && !ending_ && controller_.empty() && input_.empty() && !held_) {
        host_->KeyboardIdle(scheduler_.now());
    }
}

// Returns after the next event, whatever it was, so a caller waiting for something in particular
// has to test its condition again and loop.
void Pc::Idle() {
    scheduler_.Count();
    scheduler_.JumpTo(scheduler_.next_event());
    ServiceEvents();
}

// ---- BIOS interrupt handlers -----------------------------------------------------------------

void Pc::BiosTimerInterrupt() {
    std::uint32_t count = static_cast<std::uint32_t>(BdaWord(kBdaTickCount)) |
                          static_cast<std::uint32_t>(BdaWord(kBdaTickCount + 2)) << 16;
    // The count lives in two words, low word first. When it reaches a full day of ticks it starts
    // again at zero and the midnight flag is set.
    if (++count >= kTicksPerDay) {
        count = 0;
        bda_[kBdaMidnight] = 1;
    }
    SetBdaWord(kBdaTickCount, static_cast<std::uint16_t>(count));
    SetBdaWord(kBdaTickCount + 2, static_cast<std::uint16_t>(count >> 16));
    // The program's own tick routine comes last and so finds the count already updated.
    const auto user = vectors_[kIntUserTick].handler;
    if (user) user();
}

void Pc::BiosKeyboardInterrupt() {
    if (controller_.empty()) return;
    const KeyStroke key = controller_.front();
    const bool is_break = controller_break_.front();
    // Both entries are gone before the break handler can run, so events served inside that handler
    // cannot bring the same keystroke round again. A key that StoreKey refuses is lost, since it
    // has already left the controller.
    controller_.pop_front();
    controller_break_.pop_front();
    if (is_break) {
        bda_[kBdaBreakFlag] |= kBreakFlagPressed;
        StoreKey(0x0000);
        const auto brk = vectors_[kIntBreak].handler;
        if (brk) brk();
        return;
    }
    StoreKey(key.word());
}

// The buffer holds 16 words; one stays free so that head = tail means empty. A full buffer drops
// the keystroke (the real BIOS beeps).
bool Pc::StoreKey(std::uint16_t word) {
    const std::uint16_t tail = BdaWord(kBdaKeyboardTail);
    // From the last slot the tail wraps to the first. If the head is there, 15 keys are waiting
    // and the new one is refused, with neither the buffer nor the tail changed.
    std::uint16_t next = tail + 2;
    if (next >= kBdaKeyboardBufferEnd) next = kBdaKeyboardBuffer;
    if (next == BdaWord(kBdaKeyboardHead)) return false;
    SetBdaWord(tail, word);
    SetBdaWord(kBdaKeyboardTail, next);
    return true;
}

std::uint16_t Pc::BdaWord(std::uint16_t offset) const {
    // Low byte first. The masks keep both bytes inside 256 bytes, so a word at FFh takes its high
    // byte from 00h.
    return static_cast<std::uint16_t>(bda_[offset & 0xFF] | bda_[(offset + 1) & 0xFF] << 8);
}

void Pc::SetBdaWord(std::uint16_t offset, std::uint16_t value) {
    bda_[offset & 0xFF] = value & 0xFF;
    bda_[(offset + 1) & 0xFF] = value >> 8;
}

// ---- ports -----------------------------------------------------------------------------------

std::uint8_t Pc::In(std::uint16_t port) {
    // A port without a case here reads as FFh and costs the same time. The value is fixed before
    // the charge, so a handler that runs during the charge cannot alter it.
    std::uint8_t value = 0xFF;
    switch (port) {
        case kPortInputStatus:
            vga_.CatchUp(scheduler_.now());
            value = vga_.InputStatus(scheduler_.now());
            break;
        case kPortCrtcIndex:
            value = vga_.crtc_index();
            break;
        case kPortCrtcData:
            value = vga_.ReadCrtcData();
            break;
        case kPortDacData:
            vga_.CatchUp(scheduler_.now());
            value = vga_.ReadDacData();
            break;
        case kPortOplAddress:
            value = opl_.ReadStatus();
            break;
        default:
            break;
    }
    Charge(config_.profile->port_access);
    return value;
}

void Pc::Out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case kPortCrtcIndex:
            vga_.WriteCrtcIndex(value);
            break;
        case kPortCrtcData:
            // The picture up to this moment is drawn with the old register value before the new
            // one takes effect. Writing an index only selects a register, so those cases need no
            // catch-up.
            vga_.CatchUp(scheduler_.now());
            vga_.WriteCrtcData(value);
            break;
        case kPortDacReadIndex:
            vga_.WriteDacReadIndex(value);
            break;
        case kPortDacWriteIndex:
            vga_.WriteDacWriteIndex(value);
            break;
        case kPortDacData:
            vga_.CatchUp(scheduler_.now());
            vga_.WriteDacData(value);
            break;
        case kPortOplAddress:
            opl_.WriteAddress(value);
            break;
        case kPortOplData:
            if (opl_.present()) vga_.CountOplWrite();
            opl_.WriteData(value, scheduler_.now());
            break;
        default:
            break;
    }
    Charge(config_.profile->port_access);
}

void Pc::OutWord(std::uint16_t port, std::uint16_t value) {
    // Index and data go out in one access and are charged once: 1234h selects register 34h and
    // writes 12h to it. For other ports the word becomes two byte writes, low byte first, each
    // charged separately.
    if (port == kPortCrtcIndex) {
        vga_.CatchUp(scheduler_.now());
        vga_.WriteCrtcIndex(value & 0xFF);
        vga_.WriteCrtcData(value >> 8);
        Charge(config_.profile->port_access);
        return;
    }
    Out(port, value & 0xFF);
    Out(port + 1, value >> 8);
}

// Stands for a program's loop that reads the status port until the masked bits equal the wanted
// ones. The read that succeeds is charged too, and events are served between reads.
void Pc::WaitInputStatus(std::uint8_t mask, std::uint8_t want) {
    const Time read = config_.profile->port_access;
    for (;;) {
        vga_.CatchUp(scheduler_.now());
        const bool done = (vga_.InputStatus(scheduler_.now()) & mask) == want;
        if (!done && read > 0 && config_.skip_idle) {
            // Reads at now, now + read, ... see the same bits until the next change; skip those
            // that also end before the next event.
            const Time now = scheduler_.now(), next = scheduler_.next_event();
            const Time change = vga_.NextStatusChange(now);
            // Counts the reads that fall before the change, including the one at the present
            // moment. At time 0 with reads of 10 and a change at 35, reads at 0, 10, 20 and 30 see
            // the same bits, so same is 34 / 10 + 1 = 4. An event at 25 limits quiet to 24 / 10 =
            // 2, so two reads are skipped.
            const std::int64_t same = (change - now - 1) / read + 1;
            const std::int64_t quiet = next > now ? (next - now - 1) / read : 0;
            const std::int64_t skip = std::min(same, quiet);
            if (skip > 0) {
                scheduler_.Skip(static_cast<std::uint64_t>(skip), read);
                continue;
            }
        }
        // Reached with the bits still wrong when no read can be skipped; this single read then
        // carries the clock across the change or event.
        Charge(read);
        if (done) return;
    }
}

// ---- memory ----------------------------------------------------------------------------------

std::uint8_t* Pc::Map(std::uint16_t segment, std::uint16_t offset, bool& video) {
    video = false;
    switch (segment) {
        case kSegBiosData:
            return &bda_[offset & 0xFF];
        case kSegText:
            video = true;
            return offset < kTextMemorySize ? &vga_.text_memory()[offset] : nullptr;
        case kSegGraphics:
            video = true;
            return vga_.GraphicsWindowByte(offset);
        default:
            return nullptr;
    }
}

std::uint8_t Pc::ReadByte(std::uint16_t segment, std::uint16_t offset) {
    bool video;
    const std::uint8_t* p = Map(segment, offset, video);
    // Ordinary memory takes no virtual time and is only counted. Addresses without memory read as
    // FFh.
    if (!video) {
        scheduler_.Count();
        return p ? *p : 0xFF;
    }
    const std::uint8_t v = p ? *p : 0xFF;
    Charge(config_.profile->video_byte);
    return v;
}

void Pc::WriteByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    bool video;
    std::uint8_t* p = Map(segment, offset, video);
    if (!video) {
        scheduler_.Count();
        if (p) *p = value;
        return;
    }
    // Lines already scanned must be drawn from the old contents before the byte changes.
    vga_.CatchUp(scheduler_.now());
    if (p) *p = value;
    vga_.Touch();
    Charge(config_.profile->video_byte);
}

std::uint16_t Pc::ReadWord(std::uint16_t segment, std::uint16_t offset) {
    // Two full accesses, low byte first. In video memory each is charged, so an event can be
    // served between the halves.
    const std::uint8_t lo = ReadByte(segment, offset);
    return static_cast<std::uint16_t>(lo | ReadByte(segment, offset + 1) << 8);
}

void Pc::WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    WriteByte(segment, offset, value & 0xFF);
    WriteByte(segment, offset + 1, value >> 8);
}

// Moves `units` transfers of unit_cost each, in runs that end at the next moment the beam draws
// a line or an event falls due, so that every line shows memory as it was when it was drawn.
template <typename Apply>
void Pc::VideoTransfer(std::size_t units, Time unit_cost, Apply apply) {
    std::size_t done = 0;
    while (done < units) {
        vga_.CatchUp(scheduler_.now());
        std::size_t run = units - done;
        if (unit_cost > 0) {
            const Time now = scheduler_.now();
            const Time horizon = std::min(vga_.NextStatusChange(now), scheduler_.next_event());
            // Rounded up, so that each unit starting before the horizon belongs to the run. With
            // 25 left and a cost of 10, (25 + 9) / 10 = 3 units start at 0, 10 and 20, and the
            // last ends past the horizon. The minimum of one keeps the loop moving when the
            // horizon is the present.
            const std::int64_t fit = (horizon - now + unit_cost - 1) / unit_cost;
            run = std::min<std::size_t>(run,
                                        static_cast<std::size_t>(std::max<std::int64_t>(1, fit)));
        }
        apply(done, run);
        vga_.Touch();
        done += run;
        scheduler_.Count(run - 1);
        // Handlers may run here and write to video memory themselves, so the next round catches up
        // and works out its horizon again.
        Charge(static_cast<Time>(run) * unit_cost);
    }
}

void Pc::WriteBlock(std::uint16_t segment, std::uint16_t offset,
                    std::span<const std::uint8_t> src) {
    bool video;
    // A segment with neither memory nor video ends here, without so much as a counted operation.
    if (!Map(segment, offset, video) && !video) return;
    if (!video) {
        for (std::size_t i = 0; i < src.size(); ++i) WriteByte(segment, offset + i, src[i]);
        return;
    }
    VideoTransfer(src.size(), config_.profile->video_byte, [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i) {
            bool v;
            // Mapped byte by byte, so that the offset wraps from FFFFh to 0 as in a real segment
            // and bytes with no memory behind them are passed over.
            if (std::uint8_t* p = Map(segment, static_cast<std::uint16_t>(offset + i), v))
                *p = src[i];
        }
    });
}

void Pc::FillBlock(std::uint16_t segment, std::uint16_t offset, std::uint8_t value,
                   std::size_t count) {
    bool video;
    // Called for the video flag alone; the pointers are looked up for each byte later.
    Map(segment, offset, video);
    if (!video) {
        for (std::size_t i = 0; i < count; ++i) WriteByte(segment, offset + i, value);
        return;
    }
    VideoTransfer(count, config_.profile->video_byte, [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i) {
            bool v;
            if (std::uint8_t* p = Map(segment, static_cast<std::uint16_t>(offset + i), v))
                *p = value;
        }
    });
}

void Pc::ReadBlock(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst) {
    bool video;
    Map(segment, offset, video);
    if (!video) {
        for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = ReadByte(segment, offset + i);
        return;
    }
    VideoTransfer(dst.size(), config_.profile->video_byte, [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i) {
            bool v;
            const std::uint8_t* p = Map(segment, static_cast<std::uint16_t>(offset + i), v);
            // Nothing is skipped in the destination: bytes with no memory behind them become FFh.
            dst[i] = p ? *p : 0xFF;
        }
    });
}

void Pc::WriteDwords(std::uint16_t segment, std::uint16_t offset,
                     std::span<const std::uint8_t> src) {
    bool video;
    Map(segment, offset, video);
    // Wide transfers are cheaper or dearer only in video memory, so other segments take the
    // bytewise route.
    if (!video) return WriteBlock(segment, offset, src);
    VideoTransfer(src.size() / 4, config_.profile->video_dword, [&](std::size_t at, std::size_t n) {
        // A unit is four bytes at the price of one video_dword, so unit numbers are scaled to
        // bytes: unit 3 covers bytes 12 to 15.
        for (std::size_t i = at * 4; i < (at + n) * 4; ++i) {
            bool v;
            if (std::uint8_t* p = Map(segment, static_cast<std::uint16_t>(offset + i), v))
                *p = src[i];
        }
    });
}

void Pc::FillDwords(std::uint16_t segment, std::uint16_t offset, std::uint32_t value,
                    std::size_t count) {
    bool video;
    Map(segment, offset, video);
    // The count is in bytes and is rounded down to whole dwords: 10 fills 8.
    const std::size_t units = count / 4;
    auto byte_of = [value](std::size_t i) {
        // Lowest byte first: 11223344h is laid down as 44h, 33h, 22h, 11h and so on. The pattern
        // starts with the fill, not at an aligned offset.
        return static_cast<std::uint8_t>(value >> (8 * (i % 4)));
    };
    if (!video) {
        for (std::size_t i = 0; i < units * 4; ++i) WriteByte(segment, offset + i, byte_of(i));
        return;
    }
    VideoTransfer(units, config_.profile->video_dword, [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at * 4; i < (at + n) * 4; ++i) {
            bool v;
            if (std::uint8_t* p = Map(segment, static_cast<std::uint16_t>(offset + i), v))
                *p = byte_of(i);
        }
    });
}

void Pc::ReadDwords(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> dst) {
    bool video;
    Map(segment, offset, video);
    if (!video) return ReadBlock(segment, offset, dst);
    VideoTransfer(dst.size() / 4, config_.profile->video_dword, [&](std::size_t at, std::size_t n) {
        for (std::size_t i = at * 4; i < (at + n) * 4; ++i) {
            bool v;
            const std::uint8_t* p = Map(segment, static_cast<std::uint16_t>(offset + i), v);
            dst[i] = p ? *p : 0xFF;
        }
    });
}

std::uint8_t* Pc::HeapAlloc(std::size_t bytes) {
    scheduler_.Count();
    // The heap hands out memory in 8-byte paragraphs of its own, as the runtime's allocator does.
    const std::size_t rounded = (bytes + 7) & ~std::size_t{7};
    if (rounded > heap_.size() - heap_used_) return nullptr;
    std::uint8_t* p = heap_.data() + heap_used_;
    heap_used_ += rounded;
    return p;
}

// ---- vectors and DOS -------------------------------------------------------------------------

InterruptVector Pc::MakeVector(std::function<void()> handler) {
    // The address only tells one vector from another, with steps of 10h between them; the work is
    // done by calling the handler.
    const std::uint32_t address = next_vector_address_;
    next_vector_address_ += 0x10;
    return InterruptVector{address, std::move(handler)};
}

void Pc::DosSetVector(std::uint8_t number, const InterruptVector& vector) {
    // Stored before the charge, so an interrupt served during that charge already reaches the new
    // handler.
    vectors_[number] = vector;
    Charge(config_.profile->service_call);
}

InterruptVector Pc::DosGetVector(std::uint8_t number) {
    // Copied before the charge, in which a handler could still change the entry.
    InterruptVector v = vectors_[number];
    Charge(config_.profile->service_call);
    return v;
}

void Pc::DosWrite(std::string_view text) {
    for (char c : text) {
        Teletype(c);
        if (host_) host_->DosOutput(c);
    }
    // The string costs one service call, however long it is.
    Charge(config_.profile->service_call);
}

// BIOS teletype output (int 10h AH=0Eh): writes at the cursor, advances, scrolls at the bottom.
void Pc::Teletype(char c) {
    std::uint8_t col = bda_[kBdaCursorPosition];
    std::uint8_t row = bda_[kBdaCursorPosition + 1];
    auto text = vga_.text_memory();
    vga_.CatchUp(scheduler_.now());
    vga_.Touch();
    if (c == '\r') {
        col = 0;
    } else if (c == '\n') {
        ++row;
    } else if (c == '\b') {
        if (col > 0) --col;
    } else {
        // Only the character byte is written, so the cell keeps its colours. Outside text mode
        // nothing is drawn, but the cursor still moves.
        if (vga_.mode() == kModeText)
            text[(row * kTextColumns + col) * 2] = static_cast<std::uint8_t>(c);
        if (++col >= kTextColumns) {
            col = 0;
            ++row;
        }
    }
    if (row >= kTextRows) {
        vga_.CatchUp(scheduler_.now());
        if (vga_.mode() == kModeText) {
            // Rows move up by one within the same memory. A forward copy handles this overlap,
            // since the destination begins before the source. The freed bottom row is filled with
            // blanks in the normal attribute.
            std::copy(text.begin() + kTextColumns * 2, text.begin() + kTextRows * kTextColumns * 2,
                      text.begin());
            for (int i = 0; i < kTextColumns; ++i) {
                text[((kTextRows - 1) * kTextColumns + i) * 2] = ' ';
                text[((kTextRows - 1) * kTextColumns + i) * 2 + 1] = kAttrNormal;
            }
        }
        row = kTextRows - 1;
    }
    SetCursorPosition(row, col);
}

// ---- BIOS services ---------------------------------------------------------------------------

void Pc::Int(std::uint8_t number, Regs& r) {
    switch (number) {
        case kIntVideo:
            VideoService(r);
            break;
        case kIntEquipment:
            r.ax = kEquipmentBase | (config_.has_fpu ? kEquipmentFpu : 0);
            break;
        case kIntSystem:
            if (r.ah() == kSystemWait) {
                Charge(config_.profile->service_call);
                // CX holds the high word of the wait in microseconds: 000Fh and 4240h make
                // 1,000,000, one second. The service itself is charged first, so the wait runs
                // from the end of that charge, and the early return avoids a second one.
                const Time wait =
                    static_cast<Time>(static_cast<std::uint32_t>(r.cx) << 16 | r.dx) * kMicrosecond;
                WaitUntil(scheduler_.now() + wait);
                r.carry = false;
                return;
            }
            // Other functions of this interrupt report failure through the carry flag.
            r.carry = true;
            break;
        case kIntKeyboard:
            // KeyboardService does its own charging, hence the return instead of a break.
            KeyboardService(r);
            return;
        default:
            break;
    }
    Charge(config_.profile->service_call);
}

void Pc::VideoService(Regs& r) {
    switch (r.ah()) {
        case kVideoSetMode:
            // SetMode compares the number exactly, so the flag bit has to be removed first.
            SetMode(r.al() & ~kVideoModeKeepMemory);
            break;
        case kVideoSetCursorShape:
            SetCursorShape(r.ch(), r.cl());
            break;
        case kVideoSetCursorPosition:
            SetCursorPosition(r.dh(), r.dl());
            break;
        case kVideoGetCursor:
            r.set_dl(bda_[kBdaCursorPosition]);
            r.set_dh(bda_[kBdaCursorPosition + 1]);
            r.set_cl(bda_[kBdaCursorShape]);
            r.set_ch(bda_[kBdaCursorShape + 1]);
            break;
        case kVideoTeletype:
            Teletype(static_cast<char>(r.al()));
            break;
        case kVideoGetMode:
            r.set_al(bda_[kBdaVideoMode]);
            r.set_ah(bda_[kBdaScreenColumns]);
            r.set_bh(0);
            break;
        case kVideoVbe:
            // No buffer is available by this route, so the service gets an empty span; the Int
            // overload with es_di passes the caller's.
            if (vesa_) vesa_->Service(r, {});
            break;  // no VESA BIOS: AX comes back unchanged
        default:
            break;
    }
}

void Pc::SetMode(std::uint8_t mode) {
    // Other mode numbers change nothing, neither the display nor the BIOS data.
    if (mode != kModeText && mode != kModeGraphics) return;
    vga_.CatchUp(scheduler_.now());
    vga_.SetMode(mode);
    bda_[kBdaVideoMode] = mode;
    bda_[kBdaScreenColumns] = mode == kModeGraphics ? kGraphicsModeColumns : kTextColumns;
    bda_[kBdaCursorShape] = kCgaCursorEnd;
    bda_[kBdaCursorShape + 1] = kCgaCursorStart;
    SetCursorPosition(0, 0);
}

// The VGA BIOS emulates the CGA's 8-line cursor: a shape that ends on line 7 or above is moved to
// the bottom of the 16-line cell, so lines 6-7 become 13-14. Bit 5 of the start switches it off.
void Pc::SetCursorShape(std::uint8_t start, std::uint8_t end) {
    // The BIOS data area keeps the shape as the program gave it, since that is what
    // kVideoGetCursor reports; only the CRTC gets the moved lines.
    bda_[kBdaCursorShape] = end;
    bda_[kBdaCursorShape + 1] = start;
    vga_.CatchUp(scheduler_.now());
    std::uint8_t s = start, e = end;
    if (!(start & kCrtcCursorDisable) && end <= 7 && start <= end) {
        e = static_cast<std::uint8_t>(14 - (7 - end));
        s = static_cast<std::uint8_t>(e - (end - start));
    }
    vga_.WriteCrtcIndex(kCrtcCursorStart);
    vga_.WriteCrtcData(s);
    vga_.WriteCrtcIndex(kCrtcCursorEnd);
    vga_.WriteCrtcData(e);
}

void Pc::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
    bda_[kBdaCursorPosition] = column;
    bda_[kBdaCursorPosition + 1] = row;
    vga_.CatchUp(scheduler_.now());
    // Counted in cells, not bytes: row 2, column 5 of an 80-column screen is cell 165, sent as
    // high byte 00h and low byte A5h.
    const std::uint16_t cell = static_cast<std::uint16_t>(row * kTextColumns + column);
    vga_.WriteCrtcIndex(kCrtcCursorHigh);
    vga_.WriteCrtcData(cell >> 8);
    vga_.WriteCrtcIndex(kCrtcCursorLow);
    vga_.WriteCrtcData(cell & 0xFF);
}

void Pc::KeyboardService(Regs& r) {
    const std::uint8_t function = r.ah();
    if (function == kKeyboardRead || function == kKeyboardReadExtended) {
        // Waits with interrupts enabled, as the BIOS does (STI, then IRET restores the flags).
        const bool saved_if = interrupt_flag_;
        // With interrupts off the keyboard handler would not run, and the loop below would wait
        // for a key that never reaches the buffer.
        interrupt_flag_ = true;
        Charge(config_.profile->service_call);
        while (BdaWord(kBdaKeyboardHead) == BdaWord(kBdaKeyboardTail)) {
            NoteKeyboardIdle();
            Idle();
        }
        interrupt_flag_ = saved_if;
        std::uint16_t head = BdaWord(kBdaKeyboardHead);
        r.ax = BdaWord(head);
        head += 2;
        if (head >= kBdaKeyboardBufferEnd) head = kBdaKeyboardBuffer;
        SetBdaWord(kBdaKeyboardHead, head);
        return;
    }
    if (function == kKeyboardPeek || function == kKeyboardPeekExtended) {
        const std::uint16_t head = BdaWord(kBdaKeyboardHead);
        // A peek leaves the head where it is, so the same key is still there for the next read.
        r.zero = head == BdaWord(kBdaKeyboardTail);
        if (!r.zero) {
            r.ax = BdaWord(head);
            // A value the operation count does not reach in practice, so the next empty poll is
            // not taken for a spin.
            last_idle_poll_ = ~0ull;
        } else {
            // A poll that directly follows another empty poll is a spin: nothing else has
            // happened in between, so the polls up to the next event all find the buffer empty.
            const Time cost = config_.profile->service_call;
            const Time now = scheduler_.now(), next = scheduler_.next_event();
            const bool spin = last_idle_poll_ == scheduler_.operations();
            if (spin) NoteKeyboardIdle();
            if (config_.skip_idle && spin && cost > 0 && next > now) {
                // With 100 left until the event and a cost of 30, 99 / 30 = 3 polls are skipped,
                // up to 90. The charge below accounts for this poll, reaches 120 and so has the
                // event served.
                const std::int64_t quiet = (next - now - 1) / cost;
                scheduler_.Skip(static_cast<std::uint64_t>(quiet), cost);
            }
        }
        Charge(config_.profile->service_call);
        // Noted after the charge, so that this poll's own operation is included. Anything counted
        // before the next poll makes the numbers differ and ends the spin.
        if (r.zero) last_idle_poll_ = scheduler_.operations();
        return;
    }
    if (function == kKeyboardShiftFlags) r.set_al(bda_[kBdaKeyboardFlags]);
    Charge(config_.profile->service_call);
}

// ---- VESA BIOS -------------------------------------------------------------------------------

void Pc::Int(std::uint8_t number, Regs& r, std::span<std::uint8_t> es_di) {
    // Only VBE calls need the buffer. The rest goes to the plain overload, which does the charging
    // itself.
    if (number != kIntVideo || r.ah() != kVideoVbe || !vesa_) return Int(number, r);
    vesa_->Service(r, es_di);
    Charge(config_.profile->service_call);
}

void Pc::FarCall(std::uint32_t address, Regs& r) {
    // Calls to other addresses leave the registers alone and still cost a service call.
    if (vesa_ && address == kVbeWindowFunctionAddress) vesa_->WindowCall(r);
    Charge(config_.profile->service_call);
}

}  // namespace retrace::machine
