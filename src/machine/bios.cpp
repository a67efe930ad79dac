/*
 * Answers the PC's BIOS interrupts in host code. Service picks the handler by interrupt number and
 * function in AH, changes the caller's registers in place and charges the processor the profile's
 * cost of a call. The BIOS data area holds the video mode and cursor that later calls read back,
 * and SetMode, SetCursorShape and SetCursorPosition keep it and the VGA in step. The VGA is
 * brought up to the scheduler's time before its state is changed.
 */
#include "machine/bios.h"

#include <algorithm>

namespace retrace::machine {
namespace {

// The equipment word without the coprocessor: one floppy drive, an 80x25 colour display.
constexpr std::uint16_t kEquipmentBase = kEquipmentFloppy | kEquipmentColour80x25;
// The CGA cursor's cell has lines 0-7; the VGA's text cell 16, its cursor's lowest line is 14.
constexpr std::uint8_t kCgaCellLastLine = 7;
constexpr std::uint8_t kVgaCursorLastLine = 14;

}  // namespace

Bios::Bios(const MachineConfig& config, Cpu& cpu, Scheduler& scheduler, BiosDataArea& bios_data,
           Vga& vga, Keyboard& keyboard)
    : profile_(*config.profile),
      has_fpu_(config.has_fpu),
      skip_idle_(config.skip_idle),
      cpu_(cpu),
      scheduler_(scheduler),
      bios_data_(bios_data),
      vga_(vga),
      keyboard_(keyboard) {
    // Without this option vesa_ stays null, which the callers test. The callback leads VESA's mode
    // changes through SetMode, so the data area follows them; it captures this, so the object must
    // stay where it is.
    if (config.vesa) {
        vesa_ = std::make_unique<VesaBios>(vga_, [this](std::uint8_t m) { SetMode(m); });
    }
    // Fills the data area and homes the cursor before the first call can read them.
    SetMode(kModeText);
}

Bios::~Bios() = default;

void Bios::Service(std::uint8_t number, Regs& r) {
    switch (number) {
        case kIntVideo:
            VideoService(r);
            break;
        case kIntEquipment:
            r.ax = kEquipmentBase | (has_fpu_ ? kEquipmentFpu : 0);
            break;
        case kIntSystem:
            if (r.ah() == kSystemWait) {
                cpu_.Charge(profile_.service_call);
                // CX:DX is a count of microseconds: 000F:4240 hex is 1,000,000, one second. CX is
                // widened to unsigned first so that its top bit does not shift into a sign.
                const Time wait =
                    static_cast<Time>(static_cast<std::uint32_t>(r.cx) << 16 | r.dx) * kMicrosecond;
                cpu_.WaitUntil(scheduler_.now() + wait);
                r.carry = false;
                // This path and the keyboard's have charged the call already; reaching the end of
                // the function would charge it twice.
                return;
            }
            r.carry = true;
            break;
        case kIntKeyboard:
            KeyboardService(r);
            return;
        default:
            break;
    }
    cpu_.Charge(profile_.service_call);
}

void Bios::Service(std::uint8_t number, Regs& r, std::span<std::uint8_t> es_di) {
    // Only VBE calls with a VESA BIOS need the caller's buffer. The rest go to the other overload,
    // which does its own charging.
    if (number != kIntVideo || r.ah() != kVideoVbe || !vesa_) return Service(number, r);
    vesa_->Service(r, es_di);
    cpu_.Charge(profile_.service_call);
}

void Bios::FarCall(std::uint32_t address, Regs& r) {
    if (vesa_ && address == kVbeWindowFunctionAddress) vesa_->WindowCall(r);
    cpu_.Charge(profile_.service_call);
}

// ---- int 10h ---------------------------------------------------------------------------------

void Bios::VideoService(Regs& r) {
    switch (r.ah()) {
        case kVideoSetMode:
            // The flag is masked off because SetMode compares bare mode numbers.
            SetMode(r.al() & ~kVideoModeKeepMemory);
            break;
        case kVideoSetCursorShape:
            SetCursorShape(r.ch(), r.cl());
            break;
        case kVideoSetCursorPosition:
            SetCursorPosition(r.dh(), r.dl());
            break;
        case kVideoGetCursor:
            r.set_dl(bios_data_.byte(kBdaCursorPosition));
            r.set_dh(bios_data_.byte(kBdaCursorPosition + 1));
            // The shape comes back as the program set it, not as SetCursorShape moved it for the
            // VGA.
            r.set_cl(bios_data_.byte(kBdaCursorShape));
            r.set_ch(bios_data_.byte(kBdaCursorShape + 1));
            break;
        case kVideoTeletype:
            Teletype(static_cast<char>(r.al()));
            break;
        case kVideoGetMode:
            r.set_al(bios_data_.byte(kBdaVideoMode));
            r.set_ah(bios_data_.byte(kBdaScreenColumns));
            r.set_bh(0);
            break;
        case kVideoVbe:
            if (vesa_) vesa_->Service(r, {});
            break;  // no VESA BIOS: AX comes back unchanged
        default:
            break;
    }
}

void Bios::SetMode(std::uint8_t mode) {
    // An unsupported mode is ignored before anything changes, so the data area keeps describing
    // the mode in use.
    if (mode != kModeText && mode != kModeGraphics) return;
    vga_.CatchUp(scheduler_.now());
    vga_.SetMode(mode);
    bios_data_.set_byte(kBdaVideoMode, mode);
    bios_data_.set_byte(kBdaScreenColumns,
                        mode == kModeGraphics ? kGraphicsModeColumns : kTextColumns);
    bios_data_.set_byte(kBdaCursorShape, kCgaCursorEnd);
    bios_data_.set_byte(kBdaCursorShape + 1, kCgaCursorStart);
    SetCursorPosition(0, 0);
}

// The VGA BIOS emulates the CGA's 8-line cursor: a shape that ends on line 7 or above is moved to
// the bottom of the 16-line cell, so lines 6-7 become 13-14. Bit 5 of the start switches it off.
void Bios::SetCursorShape(std::uint8_t start, std::uint8_t end) {
    bios_data_.set_byte(kBdaCursorShape, end);
    bios_data_.set_byte(kBdaCursorShape + 1, start);
    vga_.CatchUp(scheduler_.now());
    std::uint8_t s = start, e = end;
    if (!(start & kCrtcCursorDisable) && end <= kCgaCellLastLine && start <= end) {
        e = static_cast<std::uint8_t>(kVgaCursorLastLine - (kCgaCellLastLine - end));
        s = static_cast<std::uint8_t>(e - (end - start));
    }
    vga_.WriteCrtcIndex(kCrtcCursorStart);
    vga_.WriteCrtcData(s);
    vga_.WriteCrtcIndex(kCrtcCursorEnd);
    vga_.WriteCrtcData(e);
}

void Bios::SetCursorPosition(std::uint8_t row, std::uint8_t column) {
    bios_data_.set_byte(kBdaCursorPosition, column);
    bios_data_.set_byte(kBdaCursorPosition + 1, row);
    vga_.CatchUp(scheduler_.now());
    // The VGA wants one cell number in two halves: row 24, column 79 is 24 * 80 + 79 = 1999, sent
    // as 7 and 207.
    const std::uint16_t cell = static_cast<std::uint16_t>(row * kTextColumns + column);
    vga_.WriteCrtcIndex(kCrtcCursorHigh);
    vga_.WriteCrtcData(cell >> 8);
    vga_.WriteCrtcIndex(kCrtcCursorLow);
    vga_.WriteCrtcData(cell & 0xFF);
}

// Teletype output writes at the cursor, advances, and scrolls at the bottom.
void Bios::Teletype(char c) {
    std::uint8_t col = bios_data_.byte(kBdaCursorPosition);
    std::uint8_t row = bios_data_.byte(kBdaCursorPosition + 1);
    auto text = vga_.text_memory();
    vga_.CatchUp(scheduler_.now());
    vga_.Touch();
    if (c == '\r') {
        col = 0;
    } else if (c == '\n') {
        ++row;
    } else if (c == '\b') {
        // Backspace moves the cursor without erasing and stops at the left edge.
        if (col > 0) --col;
    } else {
        // Each cell is a character byte and an attribute byte. Only the first is written, so the
        // colour already there stays; in graphics mode just the cursor moves.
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
            // Rows 1-24 move up by one. Copying forwards is right for this overlap, because the
            // destination lies before the source.
            std::copy(text.begin() + kTextBytesPerRow, text.begin() + kTextPageBytes, text.begin());
            for (int i = 0; i < kTextColumns; ++i) {
                text[((kTextRows - 1) * kTextColumns + i) * 2] = ' ';
                text[((kTextRows - 1) * kTextColumns + i) * 2 + 1] = kAttrNormal;
            }
        }
        row = kTextRows - 1;
    }
    SetCursorPosition(row, col);
}

// ---- int 16h ---------------------------------------------------------------------------------

void Bios::KeyboardService(Regs& r) {
    const std::uint8_t function = r.ah();
    if (function == kKeyboardRead || function == kKeyboardReadExtended) {
        // Interrupts are let in during the wait, since the loop itself puts no key in the buffer.
        // The caller's flag is put back afterwards.
        const bool saved_if = cpu_.SetInterruptFlag(true);
        cpu_.Charge(profile_.service_call);
        while (keyboard_.buffer_empty()) {
            cpu_.NoteKeyboardIdle();
            cpu_.Idle();
        }
        cpu_.SetInterruptFlag(saved_if);
        r.ax = keyboard_.TakeKey();
        return;
    }
    if (function == kKeyboardPeek || function == kKeyboardPeekExtended) {
        r.zero = keyboard_.buffer_empty();
        if (!r.zero) {
            r.ax = keyboard_.PeekKey();
            // No count of operations is expected to equal this value, so the next empty poll is
            // not taken for a spin.
            last_idle_poll_ = ~0ull;
        } else {
            // A poll that directly follows another empty poll is a spin: nothing else has
            // happened in between, so the polls up to the next event all find the buffer empty.
            const Time cost = profile_.service_call;
            const Time now = scheduler_.now(), next = scheduler_.next_event();
            const bool spin = last_idle_poll_ == scheduler_.operations();
            cpu_.NoteKeyboardPolled();
            if (spin) cpu_.NoteKeyboardIdle();
            if (skip_idle_ && spin && cost > 0 && next > now) {
                // With now 1000, next event 1950 and cost 100, (950 - 1) / 100 = 9 polls are
                // skipped, and the ordinary charge below carries the tenth across the event. The -
                // 1 keeps the skipped polls short of an event that falls on an exact multiple.
                const std::int64_t quiet = (next - now - 1) / cost;
                scheduler_.Skip(static_cast<std::uint64_t>(quiet), cost);
            }
        }
        cpu_.Charge(profile_.service_call);
        // Noted after the charge, so that whatever this poll adds to the count is not mistaken for
        // other activity at the next one.
        if (r.zero) last_idle_poll_ = scheduler_.operations();
        return;
    }
    if (function == kKeyboardShiftFlags) r.set_al(keyboard_.shift_flags());
    cpu_.Charge(profile_.service_call);
}

}  // namespace retrace::machine
