// The records written by the build's embed step.
#pragma once

#include "assets/catalogue.h"

namespace retrace::assets {

// In the manifest's order: the record of asset id i is the ith.
extern const Asset kEmbedded[kAssetCount];

}  // namespace retrace::assets
