// The program's icon: the issue's own floppy disk, drawn on the logo page beside the contents,
// as the VGA shows it, the black around it clear; one picture for the window and for every size
// a desktop asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render.h"

namespace retrace::textpage {

// A rectangle of cells of a page, 0-based.
struct CellArea {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
};

// The floppy disk labelled "RETRACE #1" on the logo page.
inline constexpr CellArea kLogoFloppy{51, 10, 18, 9};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top first, 4 bytes per pixel, alpha not premultiplied
};

// The pixels of `area` in a picture of the page, colour 0 clear, centred on a square.
RgbaImage IconArt(const Image& page, CellArea area);

// The square made `side` pixels wide: every pixel the average of the area of the source it
// covers, weighted by its opacity, so a clear pixel gives no colour to its neighbours.
RgbaImage ScaleSquare(const RgbaImage& square, int side);

// A C++ definition of `symbol` (declared in `header`) as the picture's bytes.
std::string PixelSource(const RgbaImage& image, const std::string& header,
                        const std::string& symbol);

}  // namespace retrace::textpage
