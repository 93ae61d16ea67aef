#include "chart/title_pieces.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

namespace cl::chart {

TTitlePieces::TTitlePieces() = default;
TTitlePieces::~TTitlePieces() = default;

void TTitlePieces::Begin(QPainter& p, const QFont& font, const QRectF& band) {
    p.setFont(font);
    // The painter's font is bound to its device; that is the font drawText
    // lays text out with.
    if (!(p.font() == FFont)) {
        FFont = p.font();
        FPieces.clear();
    }
    FBand = band;
    FX = band.left();
    FUsed = 0;
}

void TTitlePieces::Shape(Piece& piece, const QString& text) const {
    piece.text = text;
    piece.layout = std::make_unique<QTextLayout>(text, FFont);
    // One unwrapped line whose width counts its trailing blanks: the title's
    // pieces end in blanks that separate them from the next.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    piece.layout->setTextOption(option);
    piece.layout->setCacheEnabled(true);
    piece.layout->beginLayout();
    QTextLine line = piece.layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    piece.layout->endLayout();
    piece.width = line.naturalTextWidth();
    piece.height = line.height();
}

void TTitlePieces::Add(QPainter& p, const QString& text) {
    if (FX >= FBand.right() || text.isEmpty()) return;
    if (FUsed == FPieces.size()) FPieces.emplace_back();
    Piece& piece = FPieces[FUsed++];
    if (!piece.layout || piece.text != text) Shape(piece, text);

    // The rectangle drawText would be given: from here to the band's end.
    const QRectF room(FX, FBand.top(), FBand.right() - FX, FBand.height());
    const double y = room.top() + (room.height() - piece.height) / 2;
    const QPointF at(room.left(), y);
    // Cut only what leaves the room, as drawText does; a clip costs a save
    // and a restore of the painter.
    const bool cut = !room.contains(QRectF(at, QSizeF(piece.width, piece.height)));
    if (cut) {
        p.save();
        p.setClipRect(room, Qt::IntersectClip);
    }
    piece.layout->lineAt(0).draw(&p, at);
    if (cut) p.restore();
    FX += piece.width;
}

void TTitlePieces::End() {
    FPieces.resize(FUsed);
}

}  // namespace cl::chart
