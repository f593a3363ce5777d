// The frame writer's cursor moves: the shortest the terminal's sequences offer.
#include "platform/linux/terminal_bytes.h"
#include "platform/linux/terminal_output.h"

namespace platform {

void FrameWriter::MoveTo(const Frame& frame, int row, int column, TerminalBytes& out) {
  if (row == row_ && column == column_) return;
  const TerminalSequences& sequences = profile_.sequences;
  enum class Move { kAddress, kLineStart, kForward, kThrough, kBackOnes, kBack, kDown, kUp };
  Move best = Move::kAddress;
  int best_cost = CostOrNone(sequences.move_to, row + top_, column + left_);
  const auto consider = [&](Move move, int cost) {
    if (cost > 0 && (best_cost < 0 || cost < best_cost)) {
      best = move;
      best_cost = cost;
    }
  };
  if (row_ >= 0 && row == row_) {
    // A carriage return goes to the terminal's first column, not the screen's.
    if (column == 0 && left_ == 0) consider(Move::kLineStart, CostOrNone(sequences.line_start));
    if (column > column_) {
      consider(Move::kForward, CostOrNone(sequences.forward, column - column_));
      consider(Move::kThrough, WriteThroughCost(frame, row, column));
    } else {
      const int one = CostOrNone(sequences.back_one);
      consider(Move::kBackOnes, one > 0 ? one * (column_ - column) : -1);
      consider(Move::kBack, CostOrNone(sequences.back, column_ - column));
    }
  } else if (row_ >= 0 && column == column_) {
    if (row > row_) consider(Move::kDown, CostOrNone(sequences.down, row - row_));
    if (row < row_) consider(Move::kUp, CostOrNone(sequences.up, row_ - row));
  }
  switch (best) {
    case Move::kAddress: out.Send(sequences.move_to, row + top_, column + left_); break;
    case Move::kLineStart: out.Send(sequences.line_start); break;
    case Move::kForward: out.Send(sequences.forward, column - column_); break;
    case Move::kBackOnes:
      for (int k = column; k < column_; ++k) out.Send(sequences.back_one);
      break;
    case Move::kBack: out.Send(sequences.back, column_ - column); break;
    case Move::kDown: out.Send(sequences.down, row - row_); break;
    case Move::kUp: out.Send(sequences.up, row_ - row); break;
    case Move::kThrough:
      // Writing the cells in between again moves the cursor in fewer bytes.
      for (int k = column_; k < column; ++k) {
        const Cell& cell = frame.cells[row][k];
        const TerminalGlyph& glyph = glyphs_[cell.character];
        out.Bytes(glyph.bytes, glyph.length);
        shown_[row][k] = {cell.character, look_, true};
      }
      break;
  }
  row_ = row;
  column_ = column;
}

// Bytes it takes to reach `column` by writing again the cells from the cursor on,
// or -1 when one of them cannot be written as it stands.
int FrameWriter::WriteThroughCost(const Frame& frame, int row, int column) const {
  int cost = 0;
  for (int k = column_; k < column; ++k) {
    const Cell& cell = frame.cells[row][k];
    // NeedsWrite is false for a cell the frame does not know, so that is tested first.
    if (!cell.known || !Writable(row, k) || NeedsWrite(shown_[row][k], cell) ||
        !DrawsUnchanged(cell)) {
      return -1;
    }
    cost += glyphs_[cell.character].length;
  }
  return cost;
}

}  // namespace platform
