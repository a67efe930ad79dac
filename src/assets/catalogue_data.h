// The records written by the build's embed step.
#pragma once

#include "assets/catalogue.h"

namespace retrace::assets {

extern const Asset kEmbedded[];
extern const std::size_t kEmbeddedCount;

}  // namespace retrace::assets
