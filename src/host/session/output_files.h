// Files a run writes: PNG pictures, the WAV of its sound, the JSON-lines trace and the key
// record, through the output writer every tool shares (output/).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "output/output_file.h"
#include "output/wav_writer.h"

namespace retrace::host {

using output::AtomicFile;
using output::OutputError;
using output::WavWriter;

// An RGB picture from 0x00RRGGBB pixels.
void WritePng(const std::string& path, int width, int height,
              std::span<const std::uint32_t> pixels);

// Checks up front that a picture can be written at path: a file of its own (never a pipe or a
// device, which would take a partial one) whose temporary can be made beside it.
void CheckWritable(const std::string& path);

}  // namespace retrace::host
