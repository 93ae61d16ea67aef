/*
 * Paints each grid cell from its model roles in a fixed order: the background (the selection
 * highlight before the model's BackgroundRole), then either a glyph that replaces everything else,
 * or the display text followed by an optional badge at the top-right corner. PaintGlyph is static,
 * so other code can draw the same close or cancel picture; paint calls it only when the glyph role
 * holds something other than kGlyphNone.
 */
#include "ui/cell_delegate.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "chart/chart_style.h"

namespace cl::ui {

void TCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // Every path ends in restore, the glyph path included, so the font and pen set here never
    // carry over to the next cell painted.
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QVariant bg = index.data(Qt::BackgroundRole);
    // A selected row shows the highlight even when the model gives a background; with neither,
    // nothing is filled here.
    if (selected)
        painter->fillRect(r, option.palette.color(QPalette::Highlight));
    else if (bg.isValid())
        painter->fillRect(r, bg.value<QBrush>());

    const QVariant glyph = index.data(kGlyphRole);
    if (glyph.isValid() && glyph.toInt() != kGlyphNone) {
        // A glyph cell draws no text and no badge, whatever its other roles say.
        PaintGlyph(painter, r, glyph.toInt());
        painter->restore();
        return;
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        const QVariant font = index.data(Qt::FontRole);
        painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
        const QVariant fg = index.data(Qt::ForegroundRole);
        painter->setPen(fg.isValid() ? fg.value<QColor>() : option.palette.color(QPalette::Text));
        const QVariant align = index.data(Qt::TextAlignmentRole);
        // Only the horizontal bits of the model's alignment are kept; vertical centring is always
        // added below, and left is the default.
        const int h = align.isValid() ? (align.toInt() & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
        // The text is inset 4 pixels on each side and kept to a single line, so a long text is
        // clipped, not wrapped.
        painter->drawText(r.adjusted(4, 0, -4, 0), h | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }

    const QString badge = index.data(kBadgeRole).toString();
    if (!badge.isEmpty()) {
        const QFont f = chart::ChartFont(10, true);
        const QFontMetrics fm(f);
        const int w = fm.horizontalAdvance(badge) + 1;
        const int h = fm.height() + 1;
        // The box is one pixel wider and taller than the text and sits one pixel inside the
        // top-right corner: for a text 9 wide, it spans from right minus 10 to right minus 1.
        const QRect b(r.right() - 1 - w, r.top() + 1, w, h);
        painter->fillRect(b, QColor::fromRgba(0xFF8B0000));
        painter->setFont(f);
        painter->setPen(Qt::black);
        painter->drawText(b, Qt::AlignCenter, badge);
    }
    painter->restore();
}

void TCellDelegate::PaintGlyph(QPainter* painter, const QRect& rect, int glyph) {
    // The side is the smallest of 32 and the cell's size less 4 pixels of margin: a 100 by 28 cell
    // gives 24; below 8 nothing is drawn.
    const int side = std::min({32, rect.width() - 4, rect.height() - 4});
    if (side < 8) return;
    const QRect g(rect.center().x() - side / 2 + 1, rect.center().y() - side / 2 + 1, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool close = glyph == kGlyphClose;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(close ? 0xFFC34546 : 0xFFE0892B));
    painter->drawRoundedRect(g, side / 5.0, side / 5.0);
    painter->setPen(Qt::white);
    // The letter is two thirds of the side, at least 8: a side of 24 gives size 16.
    painter->setFont(chart::ChartFont(std::max(8, side * 2 / 3), true));
    // 平 "close", 撤 "cancel": what the click on the glyph does.
    painter->drawText(g, Qt::AlignCenter, close ? QStringLiteral("平") : QStringLiteral("撤"));
    painter->restore();
}

}  // namespace cl::ui
