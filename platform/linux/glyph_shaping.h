// Shaping a console font for a cell: the cell size that makes a console 80x25,
// which of several fonts scales best to it, and a code page 437 font of that
// cell built from them by scaling their glyphs. Nothing here touches the system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/psf_font.h"

namespace platform {

// A screen's size in pixels; zero when not known.
struct PixelSize {
  int width = 0;
  int height = 0;
};

// The cell that turns a console of `columns` x `rows` cells of `current` on a
// screen of `screen` pixels into one that holds 80x25 as nearly as the kernel's
// limits allow: the largest cell of which 80x25 fit. A screen of unknown size is
// taken to be just as large as its cells. Zero when the console is no larger than
// 80x25, or when it already has that cell.
CellSize CellFor80x25(int columns, int rows, CellSize current, PixelSize screen = {});

// Which of `sources` to scale to `target`: the same size first, then one that
// scales by whole numbers (the larger the better), then the largest that fits
// inside the target, then the smallest. -1 when there are none.
int ChooseSource(CellSize target, const CellSize* sources, int count);

// Code page 437 in the kernel's layout: glyph N draws byte N, taken by its Unicode
// table from the first of `sources` that has it and scaled to `cell`. `out` holds
// kCp437Glyphs glyphs of kKernelGlyphRows rows; `mappings` gets, for each drawn
// byte, its character. Returns how many mappings were written (bytes no source
// can draw stay blank).
std::size_t BuildCp437Font(const PsfFont* sources, int source_count, CellSize cell, std::uint8_t* out,
                           FontMapping* mappings);

}  // namespace platform
