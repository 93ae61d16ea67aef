// The painter of every cell of the quotes board and the trading grids: the
// model says what a cell shows through its roles (text, colour, alignment,
// font, background, and the two roles below) and this draws it, text
// vertically centred, so a grid's look is decided in its model alone.
//
// Threads: UI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace cl::ui {

// Extra roles a model may answer.
enum TCellRole : int {
    // int, a TGlyph: a picture drawn in the cell's centre instead of text.
    kGlyphRole = Qt::UserRole + 1,
    // QString: a small badge at the cell's top-right corner ("M" for a main
    // contract), filled dark red with black text.
    kBadgeRole,
};

enum TGlyph : int {
    kGlyphNone = 0,
    kGlyphClose = 1,   // close the position of the row
    kGlyphCancel = 2,  // cancel the order of the row
};

class TCellDelegate final : public QStyledItemDelegate {
  public:
    explicit TCellDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Draws a glyph centred in `rect`, at most 32 by 32 pixels.
    static void PaintGlyph(QPainter* painter, const QRect& rect, int glyph);
};

}  // namespace cl::ui
