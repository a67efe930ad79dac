/*
 * Connects a scene to its generator by name: the picture's kind supplies both the render function
 * and the zones its artwork is quantised into, and a name matching neither kind ends in a
 * SceneError.
 */
#include "pictures.h"

namespace retrace::pcx {

const PictureKind* FindPicture(std::string_view name) {
    for (const PictureKind* kind : {&IntroPicture(), &ExitPicture()}) {
        if (kind->name == name) return kind;
    }
    return nullptr;
}

const std::vector<TextSlot>* PictureSlots(std::string_view name) {
    const PictureKind* kind = FindPicture(name);
    return kind ? &kind->slots : nullptr;
}

IndexedImage RenderPicture(const Scene& scene) {
    const PictureKind* kind = FindPicture(scene.picture);
    if (!kind) throw SceneError(scene.source + ": unknown picture \"" + scene.picture + "\"");
    return Quantise(kind->render(scene), kind->zones);
}

}  // namespace retrace::pcx
