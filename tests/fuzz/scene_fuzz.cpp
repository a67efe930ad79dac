// The picture tool's scene reader on any text: a SceneError naming the file and line, or a
// scene of a known picture whose every text fits its slot, in the counts the slot allows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "pictures.h"
#include "scene.h"

using retrace::fuzz::AsText;
using retrace::fuzz::Check;
namespace px = retrace::pcx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = AsText(data, size);
    px::Scene scene;
    try {
        scene = px::ParseScene("fuzz.pic", text, px::PictureSlots);
    } catch (const px::SceneError& e) {
        Check(std::string(e.what()).rfind("fuzz.pic:", 0) == 0, "an error names the file");
        return 0;
    }
    const auto* slots = px::PictureSlots(scene.picture);
    Check(slots != nullptr, "a scene is of a known picture");
    for (const px::TextSlot& slot : *slots) {
        const auto texts = scene.Texts(slot.key);
        const auto count = static_cast<int>(texts.size());
        Check(count >= slot.min_count && count <= slot.max_count, "each slot's count is allowed");
        for (const std::string& t : texts) {
            Check(!t.empty(), "no empty text");
            Check(slot.font->FirstMissing(t) == std::string::npos, "every glyph exists");
            Check(static_cast<float>(slot.font->LineWidth(t)) * slot.cell_width <= slot.max_width,
                  "every text fits");
        }
    }
    for (const px::SceneLine& line : scene.lines) {
        bool known = false;
        for (const px::TextSlot& slot : *slots) known = known || slot.key == line.key;
        Check(known, "every line is of a slot");
    }
    return 0;
}
