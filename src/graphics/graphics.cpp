// State, operation table, bank switching, initialisation and the library's screen selection.
#include "graphics/graphics.h"

#include <algorithm>
#include <bit>

#include "assets/catalogue.h"
#include "machine/services.h"

namespace retrace::graphics {
namespace {

// The VESA BIOS's block layouts and bits (machine/facts.h).
using machine::kMemoryModelPackedPixel;
using machine::kModeAttrGraphics;
using machine::kModeAttrSupported;
using machine::kModeInfoAttributes;
using machine::kModeInfoBitsPerPixel;
using machine::kModeInfoBytesPerLine;
using machine::kModeInfoGranularity;
using machine::kModeInfoHeight;
using machine::kModeInfoMemoryModel;
using machine::kModeInfoWidth;
using machine::kModeInfoWindowAAttributes;
using machine::kModeInfoWindowASegment;
using machine::kModeInfoWindowBAttributes;
using machine::kModeInfoWindowBSegment;
using machine::kModeInfoWindowFunction;
using machine::kVbeInfoModeList;
using machine::kVbeModeListEnd;
using machine::kVbeSuccess;
using machine::kWindowAttrPresent;
using machine::kWindowAttrWritable;

constexpr std::uint8_t kBitsPerPixel = 8;
// Counted in kilobytes, the unit the VESA mode information uses for window granularity, so
// SetGraphMode can divide one by the other directly.
constexpr std::uint16_t kBankKilobytes = 64;

// Reads a little-endian word: the bytes 80h, 02h give 0x0280 = 640. There is no bounds check here,
// so the caller must make sure that at + 1 lies inside the span.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// An asset without data becomes an empty span. LoadFontSet then sees a zeroed header, whose
// signature length is 0 instead of 11, and refuses the set.
std::span<const std::uint8_t> AssetBytes(assets::Id id) {
    const assets::Asset& a = assets::Get(id);
    if (!a.data) return {};
    return {a.data, a.size};
}

}  // namespace

FontSets CatalogueFontSets() {
    return FontSets{AssetBytes(assets::Id::SystemFontSet), AssetBytes(assets::Id::SmallFontSet)};
}

// The header stores sizes less one: 320 x 200 gives the bytes 3Fh 01h C7h 00h (319 and 199) and a
// block of 4 + 64000 bytes.
std::vector<std::uint8_t> MakeImageBlock(std::uint16_t columns, std::uint16_t rows,
                                         std::span<const std::uint8_t> pixels) {
    // The cast widens the product before it is formed, as two 16-bit sizes can multiply past the
    // range of int. The vector starts zeroed, so if too few pixels are given the rest of the image
    // stays colour 0; surplus pixels are dropped by the min below.
    std::vector<std::uint8_t> block(kImageHeaderSize + static_cast<std::size_t>(columns) * rows);
    const std::uint16_t c = columns - 1, r = rows - 1;
    block[0] = c & 0xFF;
    block[1] = c >> 8;
    block[2] = r & 0xFF;
    block[3] = r >> 8;
    std::copy_n(pixels.begin(), std::min(pixels.size(), block.size() - kImageHeaderSize),
                block.begin() + kImageHeaderSize);
    return block;
}

// Holds the three machine objects by reference, so they must outlive this one. Nothing is loaded
// here: the operation entries stay empty until GraphicsInit reaches InstallDefaultOps.
Graphics::Graphics(machine::Pc& pc, machine::Console& console, machine::Runtime& runtime,
                   FontSets fonts)
    : pc_(pc), console_(console), runtime_(runtime), fonts_(fonts) {}

// ---- initialisation -----------------------------------------------------------------------------

void Graphics::GraphicsInit() {
    // Both loads run before either result is tested, so a bad system set does not keep the small
    // one from being loaded.
    const bool system_ok = LoadFontSet(fonts_.system, kSystemFontSlot);
    const bool small_ok = LoadFontSet(fonts_.small, kSmallFontSlot);
    if (!system_ok || !small_ok) {
        console_.WriteLn(kFontErrorTitle);
        console_.WriteLn(kFontErrorText);
        // Leaving here keeps the palette buffer null and the operation table empty;
        // palette_buffer() then gives an empty span and the Call... helpers do nothing.
        return;
    }
    palette_buffer_ = runtime_.GetMem(kPaletteBufferSize, kPaletteAllocSite);
    // "VBE2" in the buffer before the call asks the BIOS for the VBE 2.0 form of the block. A VESA
    // BIOS overwrites it with "VESA", so the signature test after the query also detects a call
    // that was not answered.
    std::copy(kVesaRequestSignature.begin(), kVesaRequestSignature.end(), adapter_info_.begin());
    QueryVesaInfo();
    if (!std::equal(kVesaReplySignature.begin(), kVesaReplySignature.end(),
                    adapter_info_.begin())) {
        // Starts at row 1 because row 0 is mode 13h, which is plain VGA and needs no VESA BIOS.
        for (std::size_t row = 1; row < kModeTableRows; ++row) mode_table_[row].mode_number = 0;
    }
    InstallDefaultOps();
}

void Graphics::QueryVesaInfo() {
    // The segment and offset give the buffer an address in the emulated program; ModeListed later
    // measures the BIOS's mode list pointer against that same address.
    VbeControllerInfo(pc_, kGraphicsDataSegment, kAdapterInfoOffset, adapter_info_);
}

void Graphics::InstallDefaultOps() {
    using I = std::int16_t;
    // The entries capture this, so they are valid only while this object lives at the same
    // address.
    ops_.bar = [this](I x1, I y1, I x2, I y2) { Bar(x1, y1, x2, y2); };
    ops_.line = [this](I x1, I y1, I x2, I y2) { Line(x1, y1, x2, y2); };
    ops_.copy_rect = [this](I x1, I y1, I x2, I y2, I dx, I dy) {
        CopyRect(x1, y1, x2, y2, dx, dy);
    };
    ops_.put_image = [this](I x, I y, std::span<const std::uint8_t> image) {
        PutImage(x, y, image);
    };
    ops_.put_pixel = [this](I x, I y, std::uint8_t c) { PutPixel(x, y, c); };
    ops_.clear_page = [this] { ClearPage(); };
    ops_.set_vesa_display_start = [this](std::uint16_t row) { SetVesaDisplayStart(row); };
    ops_.set_fill_style = [this](std::uint16_t s, std::uint8_t c) { SetFillStyle(s, c); };
    ops_.pixel_address = [this](I x, I y) { return PixelAddress(x, y); };
    ops_.set_bank = [this](std::uint16_t b) { SetBank(b); };
    ops_.get_bank = [this] { return GetBank(); };
    ops_.force_bank = [this](std::uint16_t b) { ForceBank(b); };
    // With no screen selected there is no window to step; UseScreen replaces this entry and the
    // next one for the screen it is given.
    ops_.next_bank = [this] { KeepBank(); };
    ops_.prev_bank = [this] { KeepBank(); };
    ops_.set_write_mode = [this](std::uint8_t m) { SetWriteMode(m); };
    raw_line_ = [this](I x1, I y1, I x2, I y2) { RawLine(x1, y1, x2, y2); };
}

// ---- banks --------------------------------------------------------------------------------------

void Graphics::MoveWindow(std::uint16_t bank) {
    if (!window_function_) return;
    // Converts a 64 KB bank into granularity units: with 16 KB granularity the shift is 2, and
    // bank 3 becomes position 12.
    const auto position = static_cast<std::uint16_t>(bank << granularity_shift_);
    window_function_(kWindowSetPosition, 0, position);
    // second_window_ serves both as the flag and as the window number passed on. Moving both
    // windows together keeps reads and writes on the same bank when the adapter uses one window
    // for each.
    if (second_window_) window_function_(kWindowSetPosition, second_window_, position);
}

void Graphics::SetBank(std::uint16_t bank) {
    // Skips the window call when the bank is already selected. UseScreen sets current_bank_ to
    // kNoBank so that the first real selection is not skipped.
    if (!banked_mode_ || bank == current_bank_) return;
    current_bank_ = bank;
    MoveWindow(bank);
}

// Unlike SetBank, makes the call even if the bank equals current_bank_, which puts the window
// right when something else has moved it.
void Graphics::ForceBank(std::uint16_t bank) {
    if (!banked_mode_) return;
    current_bank_ = bank;
    MoveWindow(bank);
}

// Outside a banked mode there is no window to read: the bank last selected is the answer.
std::uint16_t Graphics::GetBank() {
    if (banked_mode_ && window_function_) {
        const std::uint16_t position = window_function_(kWindowReadPosition, 0, 0);
        // The reverse of the shift in MoveWindow: position 12 with a shift of 2 is bank 3. A
        // position inside a bank is rounded down, and the cached bank is brought into line with
        // the window.
        current_bank_ = static_cast<std::uint16_t>(position >> granularity_shift_);
    }
    return current_bank_;
}

std::uint16_t Graphics::CallPixelAddress(std::int16_t x, std::int16_t y) {
    // Calling an empty std::function would throw, hence the test here and in the three helpers
    // below.
    return ops_.pixel_address ? ops_.pixel_address(x, y) : 0;
}

void Graphics::CallForceBank(std::uint16_t bank) {
    if (ops_.force_bank) ops_.force_bank(bank);
}

void Graphics::CallNextBank() {
    if (ops_.next_bank) ops_.next_bank();
}

void Graphics::CallPrevBank() {
    if (ops_.prev_bank) ops_.prev_bank();
}

// ---- screen selection ---------------------------------------------------------------------------

void Graphics::UseScreen(const Screen& s) {
    screen_width_ = s.width;
    screen_height_ = s.height;
    mode_max_x_ = static_cast<std::int16_t>(s.width - 1);
    mode_max_y_ = static_cast<std::int16_t>(s.height - 1);
    bytes_per_line_ = s.bytes_per_line;
    window_segment_ = s.window_segment;
    banked_mode_ = s.banked_mode;
    window_function_ = s.window_function;
    granularity_shift_ = s.granularity_shift;
    second_window_ = s.second_window;
    current_bank_ = kNoBank;
    origin_x_ = origin_y_ = 0;
    // The viewport limits are unsigned, so a width of 0 is held at 0 here; -1 would turn into
    // 65535.
    max_x_ = static_cast<std::uint16_t>(std::max(0, s.width - 1));
    max_y_ = static_cast<std::uint16_t>(std::max(0, s.height - 1));
    clip_on_ = 1;
    // Walks through the window rely on the window showing the next (previous) bank once an
    // offset wraps; only a banked screen has one to move.
    if (banked_mode_) {
        // These assignments overwrite whatever the two slots held, so a custom step entry has to
        // be installed after UseScreen. They go through SetBank, which keeps current_bank_ in step
        // with the window.
        ops_.next_bank = [this] { SetBank(static_cast<std::uint16_t>(current_bank_ + 1)); };
        ops_.prev_bank = [this] { SetBank(static_cast<std::uint16_t>(current_bank_ - 1)); };
    } else {
        ops_.next_bank = [this] { KeepBank(); };
        ops_.prev_bank = [this] { KeepBank(); };
    }
}

bool Graphics::SetViewport(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                           std::uint8_t clip) {
    // With no screen selected the width and height are 0, so any viewport is refused.
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || x2 >= screen_width_ || y2 >= screen_height_) {
        return false;
    }
    origin_x_ = x1;
    origin_y_ = y1;
    // The limits are relative to the origin: x from 10 to 109 gives origin 10 and a max_x_ of 99.
    max_x_ = static_cast<std::uint16_t>(x2 - x1);
    max_y_ = static_cast<std::uint16_t>(y2 - y1);
    clip_on_ = clip;
    return true;
}

bool Graphics::ModeListed(std::uint16_t mode) const {
    if (!std::equal(kVesaReplySignature.begin(), kVesaReplySignature.end(),
                    adapter_info_.begin())) {
        return false;
    }
    // The list pointer is a far pointer, offset word first and segment word after it.
    const std::uint16_t offset = Word(adapter_info_, kVbeInfoModeList);
    const std::uint16_t segment = Word(adapter_info_, kVbeInfoModeList + 2);
    // The list is read where a VBE 2.0 BIOS puts it, inside AdapterInfo.
    if (segment != kGraphicsDataSegment || offset < kAdapterInfoOffset) return false;
    // Turns the offset into an index into adapter_info_: 0x0122 starts at byte 0x22. The loop
    // bound ends the search at the end of the block if no end mark is met, and an offset beyond
    // the block reads nothing.
    for (std::size_t at = offset - kAdapterInfoOffset; at + 1 < kAdapterInfoSize; at += 2) {
        const std::uint16_t listed = Word(adapter_info_, at);
        if (listed == kVbeModeListEnd) return false;
        if (listed == mode) return true;
    }
    return false;
}

bool Graphics::SetGraphMode(std::size_t row) {
    if (row >= kModeTableRows || mode_table_[row].mode_number == 0) return false;
    const ModeEntry& entry = mode_table_[row];
    // The table holds the last coordinates, so 639 x 479 becomes 640 x 480.
    const auto width = static_cast<std::int16_t>(entry.max_x + 1);
    const auto height = static_cast<std::int16_t>(entry.max_y + 1);
    if (entry.mode_number == kMode13h) {
        SetVideoMode(pc_, kMode13h);
        // The whole 320 x 200 frame fits in one 64 KB window, so the mode number for banking is 0
        // and no window function is given; a line takes as many bytes as it has pixels.
        UseScreen(Screen{
            width, height, static_cast<std::uint16_t>(width), machine::kSegGraphics, 0, {}, 0, 0});
        return true;
    }
    if (!ModeListed(entry.mode_number)) return false;
    // Cleared first so that fields left from an earlier query cannot pass the checks below.
    mode_info_.fill(0);
    if (VbeModeInfo(pc_, entry.mode_number, kGraphicsDataSegment, kModeInfoOffset, mode_info_) !=
        kVbeSuccess) {
        return false;
    }
    const std::span<const std::uint8_t> m = mode_info_;
    const std::uint16_t attributes = Word(m, kModeInfoAttributes);
    const std::uint16_t granularity = Word(m, kModeInfoGranularity);
    // Granularity must be a power of two that divides 64 KB, because bank positions are computed
    // by shifting. The size must match the table row exactly, since the geometry comes from there.
    const bool usable = (attributes & kModeAttrSupported) && (attributes & kModeAttrGraphics) &&
                        (m[kModeInfoWindowAAttributes] & kWindowAttrPresent) &&
                        m[kModeInfoBitsPerPixel] == kBitsPerPixel &&
                        m[kModeInfoMemoryModel] == kMemoryModelPackedPixel &&
                        Word(m, kModeInfoWidth) == width && Word(m, kModeInfoHeight) == height &&
                        granularity > 0 && granularity <= kBankKilobytes &&
                        kBankKilobytes % granularity == 0 && std::has_single_bit(granularity);
    if (!usable) return false;
    // The mode is switched only after the checks have passed, and the library's geometry changes
    // only after the switch succeeds, so a refusal leaves the earlier screen's geometry in use.
    if (VbeSetMode(pc_, entry.mode_number) != kVbeSuccess) return false;

    // Joins the far pointer to the window routine into one value, segment in the high half and
    // offset in the low half.
    const std::uint32_t function = static_cast<std::uint32_t>(Word(m, kModeInfoWindowFunction + 2))
                                       << 16 |
                                   Word(m, kModeInfoWindowFunction);
    Screen s;
    s.width = width;
    s.height = height;
    s.bytes_per_line = Word(m, kModeInfoBytesPerLine);
    // An adapter whose first window cannot be written draws through its second, at the same
    // segment; the library moves both.
    const bool a_writable = m[kModeInfoWindowAAttributes] & kWindowAttrWritable;
    s.window_segment =
        a_writable ? Word(m, kModeInfoWindowASegment) : Word(m, kModeInfoWindowBSegment);
    s.banked_mode = entry.mode_number;
    // The shift is the base-2 logarithm of granularity units per bank: 64 KB gives 0, 16 KB gives
    // 2 and 1 KB gives 6.
    s.granularity_shift = static_cast<std::uint8_t>(
        std::countr_zero(static_cast<unsigned>(kBankKilobytes / granularity)));
    s.second_window = (m[kModeInfoWindowBAttributes] & kWindowAttrPresent) ? 1 : 0;
    machine::Pc& pc = pc_;
    // Through the direct window call when the adapter gives one, else through int 10h.
    s.window_function = [&pc, function](std::uint8_t sub, std::uint8_t window,
                                        std::uint16_t position) {
        // The function pointer value is held by copy, as mode_info_ is overwritten by the next
        // mode query.
        return VbeWindowControl(pc, sub, window, position, function);
    };
    UseScreen(s);
    return true;
}

// ---- state views --------------------------------------------------------------------------------

std::span<std::uint8_t> Graphics::palette_buffer() const {
    if (!palette_buffer_) return {};
    return {palette_buffer_, kPaletteBufferSize};
}

std::span<const std::uint8_t> Graphics::stroke_table() const {
    if (!stroke_table_) return {};
    // The entry size varies with the set last loaded: at the minimum of 16 points an entry is 65
    // bytes and the table 16640.
    return {stroke_table_, kStrokeTableCodes * stroke_entry_size_};
}

}  // namespace retrace::graphics
