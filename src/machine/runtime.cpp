#include "machine/runtime.h"

#include <cstdio>
#include <string>

#include "machine/services.h"

namespace retrace::machine {
namespace {

constexpr std::uint8_t kFirstOperatorRegister = kOplRegCharacter;
constexpr std::uint8_t kLastRegister = kOplLastRegister;

}  // namespace

void Runtime::Start() {
    for (int v = 0; v < 256; ++v) saved_[v] = pc_.vector(static_cast<std::uint8_t>(v));
    started_ = true;
}

void Runtime::CheckCoprocessor() {
    if (!(EquipmentWord(pc_) & kEquipmentFpu)) {
        pc_.DosWrite("Numeric co-processor required\r\n");
        Halt(kExitNoCoprocessor);
    }
}

void Runtime::Halt(int code) {
    throw ProgramExit{code};
}

void Runtime::RunError(int code, std::uint32_t address) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X\r\n", code,
                  static_cast<unsigned>(address >> 16), static_cast<unsigned>(address & 0xFFFF));
    pc_.DosWrite(text);
    Halt(code);
}

std::uint8_t* Runtime::GetMem(std::size_t bytes, std::uint32_t caller) {
    std::uint8_t* p = pc_.HeapAlloc(bytes);
    if (!p) RunError(kExitHeapOverflow, caller);
    return p;
}

int Runtime::Run(const std::function<void()>& program) {
    int code = 0;
    try {
        try {
            Start();
            CheckCoprocessor();
            program();
        } catch (const HostClosed&) {
            code = kExitBreak;
        } catch (const TimeLimitReached&) {
            code = kExitTimeLimit;
        } catch (const HostStop& stop) {
            code = stop.code;
        }
    } catch (const ProgramExit& e) {
        code = e.code;
    } catch (...) {
        // A failure of the host's (an output it cannot write) ends the run as well: the machine
        // is left as every end leaves it before the failure goes on to the host.
        pc_.EndOfProgram();
        Cleanup();
        throw;
    }
    pc_.EndOfProgram();
    Cleanup();
    return code;
}

// Every vector back as it was, every channel keyed off and the operator registers cleared.
void Runtime::Cleanup() {
    if (!started_) return;
    for (int v = 0; v < 256; ++v) {
        if (pc_.vector(static_cast<std::uint8_t>(v)).address != saved_[v].address) {
            pc_.DosSetVector(static_cast<std::uint8_t>(v), saved_[v]);
        }
    }
    for (int ch = 0; ch < kOplChannels; ++ch) {
        pc_.Out(kPortOplAddress, static_cast<std::uint8_t>(kOplRegKeyOnBlock + ch));
        pc_.Out(kPortOplData, 0);
    }
    for (int reg = kFirstOperatorRegister; reg <= kLastRegister; ++reg) {
        pc_.Out(kPortOplAddress, static_cast<std::uint8_t>(reg));
        pc_.Out(kPortOplData, 0);
    }
}

}  // namespace retrace::machine
