// The pieces of a pane's title line, drawn one after another from the left
// of a band: each vertically centred in the band and cut where it crosses
// the band's right edge, exactly where QPainter::drawText(rect,
// Qt::AlignLeft | Qt::AlignVCenter) puts it, each starting at the previous
// one's advance.
//
// A title is drawn on every tick, yet from one tick to the next only the
// values under the newest bar change. Each piece is laid out (shaped) once
// and kept while its text, its place in the line and the font stay the
// same; drawing it then costs no shaping at all.
//
// Threads: the UI thread.
#pragma once

#include <memory>
#include <vector>

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QTextLayout;

namespace cl::chart {

class TTitlePieces {
  public:
    TTitlePieces();
    TTitlePieces(const TTitlePieces&) = delete;
    TTitlePieces& operator=(const TTitlePieces&) = delete;
    ~TTitlePieces();

    // Starts a line in `band` with `font` (set on the painter as well). A
    // font other than the last line's drops every kept piece.
    void Begin(QPainter& p, const QFont& font, const QRectF& band);

    // Draws `text` in the painter's pen after the pieces before it; an
    // empty text, or one starting at or past the band's right edge, draws
    // nothing and takes no room.
    void Add(QPainter& p, const QString& text);

    // Where the next piece starts.
    double NextX() const { return FX; }

    // Frees the kept pieces past the last one this line drew.
    void End();

  private:
    struct Piece {
        QString text;
        std::unique_ptr<QTextLayout> layout;
        double width = 0;   // the advance, trailing blanks included
        double height = 0;  // the line's height, as drawText centres it
    };
    void Shape(Piece& piece, const QString& text) const;

    std::vector<Piece> FPieces;
    std::size_t FUsed = 0;
    QFont FFont;
    QRectF FBand;
    double FX = 0;
};

}  // namespace cl::chart
