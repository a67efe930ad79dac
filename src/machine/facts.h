// The PC's numbers, each defined once: real-mode segments, the BIOS data area, I/O ports,
// interrupt and function numbers, keyboard codes, video modes and the text screen's geometry.
// The machine implements them; the program and the hosts name them from here.
#pragma once

#include <array>
#include <cstdint>

namespace retrace::machine {

// ---- real-mode segments the machine maps ----
inline constexpr std::uint16_t kSegBiosData = 0x0040;
inline constexpr std::uint16_t kSegGraphics = 0xA000;  // mode 13h frame buffer, VESA window
inline constexpr std::uint16_t kSegText = 0xB800;      // colour text memory, 32 KB

// ---- BIOS data area (segment 0040h) ----
inline constexpr std::uint16_t kBdaKeyboardFlags = 0x17;   // shift state, as int 16h AH=02h
inline constexpr std::uint16_t kBdaKeyboardHead = 0x1A;    // offset of the next key to read
inline constexpr std::uint16_t kBdaKeyboardTail = 0x1C;    // offset where the next key goes
inline constexpr std::uint16_t kBdaKeyboardBuffer = 0x1E;  // 16 words, 15 usable
inline constexpr std::uint16_t kBdaKeyboardBufferEnd = 0x3E;
inline constexpr std::uint16_t kBdaVideoMode = 0x49;
inline constexpr std::uint16_t kBdaScreenColumns = 0x4A;
inline constexpr std::uint16_t kBdaCursorPosition = 0x50;  // page 0: column, row
inline constexpr std::uint16_t kBdaCursorShape = 0x60;     // end line, start line
inline constexpr std::uint16_t kBdaTickCount = 0x6C;       // 32-bit
inline constexpr std::uint16_t kBdaMidnight = 0x70;        // set when the count rolls over
inline constexpr std::uint16_t kBdaBreakFlag = 0x71;       // bit 7: Ctrl+Break pressed
inline constexpr std::uint8_t kBreakFlagPressed = 0x80;
inline constexpr std::size_t kBiosDataSize = 256;

// ---- I/O ports ----
inline constexpr std::uint16_t kPortOplAddress = 0x388;  // write: register number; read: status
inline constexpr std::uint16_t kPortOplData = 0x389;
inline constexpr std::uint16_t kPortDacReadIndex = 0x3C7;
inline constexpr std::uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kPortDacData = 0x3C9;  // red, green, blue in turn, 6 bits each
inline constexpr std::uint16_t kPortCrtcIndex = 0x3D4;
inline constexpr std::uint16_t kPortCrtcData = 0x3D5;
inline constexpr std::uint16_t kPortInputStatus = 0x3DA;  // input status register 1

// ---- interrupt vectors ----
inline constexpr std::uint8_t kIntTimer = 0x08;        // IRQ 0: the PIT's channel 0
inline constexpr std::uint8_t kIntKeyboardIrq = 0x09;  // IRQ 1: the keyboard controller
inline constexpr std::uint8_t kIntVideo = 0x10;        // BIOS video services
inline constexpr std::uint8_t kIntEquipment = 0x11;    // BIOS equipment word
inline constexpr std::uint8_t kIntSystem = 0x15;       // BIOS system services
inline constexpr std::uint8_t kIntKeyboard = 0x16;     // BIOS keyboard services
inline constexpr std::uint8_t kIntBreak = 0x1B;        // called by int 09h on Ctrl+Break
inline constexpr std::uint8_t kIntUserTick = 0x1C;     // called by int 08h on every tick
inline constexpr std::uint8_t kIntDos = 0x21;          // DOS services
inline constexpr int kVectorCount = 256;

// ---- int 10h functions (AH) ----
inline constexpr std::uint8_t kVideoSetMode = 0x00;            // AL = mode, bit 7 keeps memory
inline constexpr std::uint8_t kVideoSetCursorShape = 0x01;     // CH = start, CL = end line
inline constexpr std::uint8_t kVideoSetCursorPosition = 0x02;  // BH = page, DH = row, DL = col
inline constexpr std::uint8_t kVideoGetCursor = 0x03;          // BH = page -> DX, CX as above
inline constexpr std::uint8_t kVideoTeletype = 0x0E;           // AL = character
inline constexpr std::uint8_t kVideoGetMode = 0x0F;            // -> AL mode, AH columns, BH page
inline constexpr std::uint8_t kVideoVbe = 0x4F;                // VESA BIOS, AL = function
inline constexpr std::uint8_t kVideoModeKeepMemory = 0x80;     // bit 7 of AL in a mode set

// ---- VESA BIOS functions (int 10h, AH = 4Fh, AL = function) ----
inline constexpr std::uint8_t kVbeControllerInfo = 0x00;
inline constexpr std::uint8_t kVbeModeInfo = 0x01;
inline constexpr std::uint8_t kVbeSetMode = 0x02;
inline constexpr std::uint8_t kVbeCurrentMode = 0x03;
inline constexpr std::uint8_t kVbeWindowControl = 0x05;
inline constexpr std::uint8_t kVbeDisplayStart = 0x07;
inline constexpr std::uint16_t kVbeSuccess = 0x004F;  // AL = 4Fh supported, AH = 0 success
inline constexpr std::uint16_t kVbeFailed = 0x014F;   // AH = 1: the call failed

// ---- VESA BIOS information blocks ----
inline constexpr std::uint16_t kVbeVersion = 0x0200;
inline constexpr std::size_t kVbeInfoSize = 512;
inline constexpr std::size_t kVbe1InfoSize = 256;
inline constexpr std::size_t kVbeModeInfoSize = 256;
inline constexpr std::uint32_t kVbeWindowGranularity = 4 * 1024;
inline constexpr std::uint32_t kVbeWindowSize = 64 * 1024;
inline constexpr std::uint16_t kVbeWindowSegment = 0xA000;
inline constexpr std::uint16_t kVbeModeKeepMemory = 0x8000;
inline constexpr std::uint16_t kVbeModeLinear = 0x4000;
inline constexpr std::uint16_t kVbeModeNumberMask = 0x01FF;
inline constexpr std::uint16_t kVbeModeListEnd = 0xFFFF;

// The direct window call's entry, as the mode information gives it (segment:offset).
inline constexpr std::uint32_t kVbeWindowFunctionAddress = 0xC0004F05;

// Offsets in the controller information block.
inline constexpr std::size_t kVbeInfoSignature = 0;      // "VESA"
inline constexpr std::size_t kVbeInfoVersion = 4;        // BCD, 0200h
inline constexpr std::size_t kVbeInfoOemString = 6;      // far pointer
inline constexpr std::size_t kVbeInfoCapabilities = 10;  // 32 bits: 0 = 6-bit DAC, VGA-compatible
inline constexpr std::size_t kVbeInfoModeList = 14;      // far pointer to 16-bit modes, FFFFh ends
inline constexpr std::size_t kVbeInfoTotalMemory = 18;   // in 64 KB blocks
inline constexpr std::size_t kVbeInfoOemRevision = 20;
inline constexpr std::size_t kVbeInfoVendorName = 22;       // far pointer
inline constexpr std::size_t kVbeInfoProductName = 26;      // far pointer
inline constexpr std::size_t kVbeInfoProductRevision = 30;  // far pointer
inline constexpr std::size_t kVbeInfoReserved = 34;         // VBE 2.0: the mode list is placed here
inline constexpr std::size_t kVbeInfoOemData = 256;         // VBE 2.0: the strings are placed here

// Offsets in the mode information block.
inline constexpr std::size_t kModeInfoAttributes = 0;
inline constexpr std::size_t kModeInfoWindowAAttributes = 2;
inline constexpr std::size_t kModeInfoWindowBAttributes = 3;
inline constexpr std::size_t kModeInfoGranularity = 4;  // KB
inline constexpr std::size_t kModeInfoWindowSize = 6;   // KB
inline constexpr std::size_t kModeInfoWindowASegment = 8;
inline constexpr std::size_t kModeInfoWindowBSegment = 10;
inline constexpr std::size_t kModeInfoWindowFunction = 12;  // far pointer
inline constexpr std::size_t kModeInfoBytesPerLine = 16;
inline constexpr std::size_t kModeInfoWidth = 18;
inline constexpr std::size_t kModeInfoHeight = 20;
inline constexpr std::size_t kModeInfoCharWidth = 22;
inline constexpr std::size_t kModeInfoCharHeight = 23;
inline constexpr std::size_t kModeInfoPlanes = 24;
inline constexpr std::size_t kModeInfoBitsPerPixel = 25;
inline constexpr std::size_t kModeInfoBanks = 26;
inline constexpr std::size_t kModeInfoMemoryModel = 27;
inline constexpr std::size_t kModeInfoBankSize = 28;
inline constexpr std::size_t kModeInfoImagePages = 29;
inline constexpr std::size_t kModeInfoReserved = 30;

// Mode attribute bits.
inline constexpr std::uint16_t kModeAttrSupported = 0x0001;
inline constexpr std::uint16_t kModeAttrExtendedInfo = 0x0002;
inline constexpr std::uint16_t kModeAttrColour = 0x0008;
inline constexpr std::uint16_t kModeAttrGraphics = 0x0010;
// What the adapter's modes have: windowed, no linear frame buffer, VGA-compatible registers.
inline constexpr std::uint16_t kModeAttributes =
    kModeAttrSupported | kModeAttrExtendedInfo | kModeAttrColour | kModeAttrGraphics;
// Window attribute bits.
inline constexpr std::uint8_t kWindowAttrPresent = 0x01;
inline constexpr std::uint8_t kWindowAttrReadable = 0x02;
inline constexpr std::uint8_t kWindowAttrWritable = 0x04;
inline constexpr std::uint8_t kWindowAttributes =
    kWindowAttrPresent | kWindowAttrReadable | kWindowAttrWritable;
inline constexpr std::uint8_t kMemoryModelPackedPixel = 4;

// ---- int 11h: the equipment word ----
inline constexpr std::uint16_t kEquipmentFpu = 0x0002;          // bit 1: numeric coprocessor
inline constexpr std::uint16_t kEquipmentColour80x25 = 0x0020;  // bits 4-5 = 10b
inline constexpr std::uint16_t kEquipmentFloppy = 0x0001;       // bit 0: a floppy drive

// ---- int 15h functions (AH) ----
inline constexpr std::uint8_t kSystemWait = 0x86;  // CX:DX = microseconds

// ---- int 16h functions (AH) ----
inline constexpr std::uint8_t kKeyboardRead = 0x00;          // waits -> AH scan, AL character
inline constexpr std::uint8_t kKeyboardPeek = 0x01;          // ZF = 1: no key; else AX as above
inline constexpr std::uint8_t kKeyboardShiftFlags = 0x02;    // -> AL
inline constexpr std::uint8_t kKeyboardReadExtended = 0x10;  // as 00h, 101-key codes
inline constexpr std::uint8_t kKeyboardPeekExtended = 0x11;  // as 01h, 101-key codes

// ---- int 21h functions (AH) ----
inline constexpr std::uint8_t kDosSetVector = 0x25;  // AL = vector, DS:DX = handler
inline constexpr std::uint8_t kDosGetVector = 0x35;  // AL = vector -> ES:BX
inline constexpr std::uint8_t kDosWrite = 0x40;      // BX = handle, CX = bytes, DS:DX = data

// ---- video modes ----
inline constexpr std::uint8_t kModeText = 0x03;  // 80x25 colour text, 9x16 cells
inline constexpr std::uint8_t kModeMonochrome = 0x07;
inline constexpr std::uint8_t kLastCgaTextMode = 0x03;  // modes 00h-03h are CGA text modes
inline constexpr std::uint8_t kModeGraphics = 0x13;     // 320x200, 256 colours, linear

// ---- the text screen ----
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextCellHeight = 16;                           // scan lines per row
inline constexpr std::uint16_t kTextBytesPerRow = kTextColumns * 2;  // character, attribute
inline constexpr std::uint16_t kTextPageBytes = kTextRows * kTextBytesPerRow;  // 4000
inline constexpr int kGraphicsModeColumns = 40;  // what the BIOS reports in mode 13h
// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
inline constexpr std::uint8_t kAttrNormal = 0x07;  // light grey on black
inline constexpr std::uint8_t kAttrForeground = 0x0F;
inline constexpr std::uint8_t kAttrBackground = 0x70;
inline constexpr std::uint8_t kAttrBlink = 0x80;
inline constexpr int kAttrBackgroundShift = 4;
inline constexpr std::uint8_t kBackgroundColours = 0x07;  // colours 0-7 only behind the text
// Cursor shape: the start line's bit 5 switches the cursor off.
inline constexpr std::uint8_t kCursorOff = 0x20;
// What the BIOS sets with a text mode: lines 6 to 7 of the 8-line CGA cell.
inline constexpr std::uint8_t kCgaCursorStart = 6;
inline constexpr std::uint8_t kCgaCursorEnd = 7;
// That shape switched off: what the program sets to hide the cursor.
inline constexpr std::uint8_t kCursorHiddenStart = kCursorOff | kCgaCursorStart;  // 26h
inline constexpr std::uint8_t kCursorHiddenEnd = kCgaCursorEnd;

// ---- keyboard: scan codes (set 1, as int 16h returns them in AH) ----
inline constexpr std::uint8_t kScanEsc = 0x01;
inline constexpr std::uint8_t kScanDigit1 = 0x02;  // 1-9 are 02h-0Ah
inline constexpr std::uint8_t kScanDigit0 = 0x0B;
inline constexpr std::uint8_t kScanBackspace = 0x0E;
inline constexpr std::uint8_t kScanTab = 0x0F;
inline constexpr std::uint8_t kScanEnter = 0x1C;
inline constexpr std::uint8_t kScanSpace = 0x39;
inline constexpr std::uint8_t kScanF1 = 0x3B;  // F1-F10 are 3Bh-44h
inline constexpr std::uint8_t kScanF10 = 0x44;
constexpr std::uint8_t FunctionKeyScan(int n) {
    return static_cast<std::uint8_t>(kScanF1 + n - 1);
}
constexpr std::uint8_t DigitScan(int digit) {
    return digit == 0 ? kScanDigit0 : static_cast<std::uint8_t>(kScanDigit1 + digit - 1);
}
inline constexpr std::uint8_t kScanHome = 0x47;
inline constexpr std::uint8_t kScanUp = 0x48;
inline constexpr std::uint8_t kScanPageUp = 0x49;
inline constexpr std::uint8_t kScanLeft = 0x4B;
inline constexpr std::uint8_t kScanRight = 0x4D;
inline constexpr std::uint8_t kScanEnd = 0x4F;
inline constexpr std::uint8_t kScanDown = 0x50;
inline constexpr std::uint8_t kScanPageDown = 0x51;
// The letter keys a to z (US layout).
inline constexpr std::array<std::uint8_t, 26> kScanLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// ---- keyboard: characters (AL) ----
inline constexpr std::uint8_t kCharExtended = 0x00;  // a key with no character: see the scan code
inline constexpr std::uint8_t kCharBell = 0x07;
inline constexpr std::uint8_t kCharBackspace = 0x08;
inline constexpr std::uint8_t kCharTab = 0x09;
inline constexpr std::uint8_t kCharLineFeed = 0x0A;
inline constexpr std::uint8_t kCharEnter = 0x0D;
inline constexpr std::uint8_t kCharEsc = 0x1B;
inline constexpr std::uint8_t kCharSpace = 0x20;

}  // namespace retrace::machine
