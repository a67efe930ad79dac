/*
 * Carries strokes from the host to BIOS memory in stages: Schedule sorts events by due time,
 * Arrive moves the front one to the controller's queue, and Interrupt stores one stroke per call
 * in the ring buffer. Arrive takes the front without a check, so it must run only when an input is
 * queued. Head and tail live in the BIOS data area, not in members, so a program's direct writes
 * there take effect too.
 */
#include "machine/keyboard.h"

#include <algorithm>

namespace retrace::machine {

Keyboard::Keyboard(Scheduler& scheduler, BiosDataArea& bios_data, VectorTable& vectors)
    : scheduler_(scheduler), bios_data_(bios_data), vectors_(vectors) {
    vectors_.Set(kIntKeyboardIrq, InterruptVector{kBiosKeyboardEntry, [this] { Interrupt(); }});
    bios_data_.set_word(kBdaKeyboardHead, kBdaKeyboardBuffer);
    bios_data_.set_word(kBdaKeyboardTail, kBdaKeyboardBuffer);
}

void Keyboard::Schedule(const InputEvent& event) {
    InputEvent e = event;
    e.at = std::max(e.at, scheduler_.now());
    // upper_bound puts an event after those already due at the same time, so a press and its
    // release keep their order.
    auto it = std::upper_bound(input_.begin(), input_.end(), e.at,
                               [](Time t, const InputEvent& x) { return t < x.at; });
    input_.insert(it, e);
    scheduler_.Schedule(EventKind::KeyInput, input_.front().at);
}

bool Keyboard::Arrive() {
    const InputEvent e = input_.front();
    input_.pop_front();
    // Re-armed before the switch, so that the early return for Close also leaves the next input
    // scheduled.
    scheduler_.Schedule(EventKind::KeyInput, input_.empty() ? kNever : input_.front().at);
    switch (e.kind) {
        case InputEvent::Kind::Press:
            controller_.push_back(Stroke{e.key});
            break;
        case InputEvent::Kind::KeyDown:
            controller_.push_back(Stroke{e.key});
            held_ = true;
            held_key_ = e.key;
            scheduler_.Schedule(EventKind::TypematicRepeat, scheduler_.now() + kTypematicDelay);
            break;
        case InputEvent::Kind::KeyUp:
            // Only the scan code is compared; releasing a key other than the last one held leaves
            // the repeat running.
            if (held_ && held_key_.scan == e.key.scan) {
                held_ = false;
                scheduler_.Cancel(EventKind::TypematicRepeat);
            }
            break;
        case InputEvent::Kind::CtrlBreak:
            controller_.push_back(Stroke{KeyStroke{}, true});
            break;
        case InputEvent::Kind::Close:
            return true;
    }
    return false;
}

void Keyboard::Repeat() {
    controller_.push_back(Stroke{held_key_});
    // Counted from this repeat's due time rather than from now, so late service does not slow the
    // rate.
    scheduler_.Schedule(EventKind::TypematicRepeat,
                        scheduler_.when(EventKind::TypematicRepeat) + kTypematicPeriod);
}

void Keyboard::Interrupt() {
    if (controller_.empty()) return;
    const Stroke stroke = controller_.front();
    controller_.pop_front();
    if (stroke.is_break) {
        bios_data_.set_byte(kBdaBreakFlag, bios_data_.byte(kBdaBreakFlag) | kBreakFlagPressed);
        StoreKey(kBreakKeyWord);
        // Called last, so that a handler finds the flag and the key word already stored.
        vectors_.Call(kIntBreak);
        return;
    }
    StoreKey(stroke.key.word());
}

// One word stays free so that head = tail means empty.
bool Keyboard::StoreKey(std::uint16_t word) {
    const std::uint16_t tail = bios_data_.word(kBdaKeyboardTail);
    std::uint16_t next = tail + 2;
    // With the tail at 003Ch, next becomes 003Eh and wraps to 001Eh; if the head is there, 15
    // strokes wait and this one is dropped.
    if (next >= kBdaKeyboardBufferEnd) next = kBdaKeyboardBuffer;
    if (next == bios_data_.word(kBdaKeyboardHead)) return false;
    bios_data_.set_word(tail, word);
    bios_data_.set_word(kBdaKeyboardTail, next);
    return true;
}

bool Keyboard::buffer_empty() const {
    return bios_data_.word(kBdaKeyboardHead) == bios_data_.word(kBdaKeyboardTail);
}

std::uint16_t Keyboard::PeekKey() const {
    return bios_data_.word(bios_data_.word(kBdaKeyboardHead));
}

// Check buffer_empty() first: taking from an empty buffer moves the head past the tail, and
// buffered() then gives 15.
std::uint16_t Keyboard::TakeKey() {
    std::uint16_t head = bios_data_.word(kBdaKeyboardHead);
    const std::uint16_t word = bios_data_.word(head);
    head += 2;
    if (head >= kBdaKeyboardBufferEnd) head = kBdaKeyboardBuffer;
    bios_data_.set_word(kBdaKeyboardHead, head);
    return word;
}

int Keyboard::buffered() const {
    constexpr int kBufferBytes = kBdaKeyboardBufferEnd - kBdaKeyboardBuffer;
    const int head = bios_data_.word(kBdaKeyboardHead), tail = bios_data_.word(kBdaKeyboardTail);
    return ((tail - head + kBufferBytes) % kBufferBytes) / 2;
}

}  // namespace retrace::machine
