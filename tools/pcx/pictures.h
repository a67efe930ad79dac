// The magazine's two pictures as generators: each turns its scene file into a true-colour
// picture with zones, which the quantiser turns into palette entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quantise.h"
#include "scene.h"

namespace retrace::pcx {

struct PictureKind {
    std::string name;
    std::vector<TextSlot> slots;
    std::vector<Zone> zones;
    Artwork (*render)(const Scene& scene) = nullptr;
};

// The title screen: a ray-traced sunset over a mirror floor under a chrome logo, with a copper
// bar along the top whose colours the melt stretches down the screen.
const PictureKind& IntroPicture();
// The goodbye screen: a message in entries 1-64 over a night scene in entries 65-255, so that
// when only the first 64 entries come back as greys the message is what shows.
const PictureKind& ExitPicture();

const PictureKind* FindPicture(std::string_view name);
const std::vector<TextSlot>* PictureSlots(std::string_view name);

// Renders and quantises a parsed scene.
IndexedImage RenderPicture(const Scene& scene);

}  // namespace retrace::pcx
