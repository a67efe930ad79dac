// AdPlug's players load through a file provider; this one serves a module from memory. The HSC
// player looks at the name's extension only, so any name ending in ".hsc" will do.
#pragma once

#include <adplug/fprovide.h>
#include <binstr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace retrace::score {

class MemoryProvider : public CFileProvider {
  public:
    explicit MemoryProvider(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    binistream* open(std::string) const override {
        auto* s = new binisstream(bytes_.data(), bytes_.size());
        s->setFlag(binio::BigEndian, false);
        return s;
    }
    void close(binistream* f) const override { delete f; }

  private:
    mutable std::vector<std::uint8_t> bytes_;
};

}  // namespace retrace::score
