// Short texts of a grid or a list (prices, volumes, times, names) drawn from
// glyphs looked up once per font.
//
// QPainter::drawText lays out and shapes its text on every call and looks
// the font up again after each setFont: in a board or tick list repainted
// every frame that was most of the paint. A text whose characters all have
// a glyph in the font's first face is drawn here as a glyph run placed as
// drawText would place it; anything else (a character only a fallback face
// has, a text that does not fit its rectangle and would be clipped) goes
// through drawText with the font, so the picture is the same either way.
//
// Threads: UI thread only (it caches glyphs as it meets characters).
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <array>
#include <unordered_map>
#include <vector>

class QPainter;

namespace cl::chart {

class GlyphText {
  public:
    explicit GlyphText(const QFont& font);

    const QFont& Font() const { return font_; }
    // The width of `text` as drawText would lay it out, or -1 when a
    // character has no glyph in the first face.
    qreal Advance(const QString& text) const;
    // Draws `text` in `rect` in the painter's pen, placed as
    // QPainter::drawText(rect, align | Qt::TextSingleLine, text) with this
    // font places it (horizontal: left, right or centre; vertical: top,
    // bottom or centre). Leaves the painter's font as it was.
    void Draw(QPainter& p, const QRectF& rect, int align, const QString& text) const;

  private:
    struct TGlyph {
        quint32 index = 0;  // 0: not in the first face
        qreal advance = 0;
        bool known = false;
    };
    const TGlyph& Lookup(char16_t c) const;
    void DrawThroughLayout(QPainter& p, const QRectF& rect, int align, const QString& text) const;

    QFont font_;
    QRawFont raw_;
    qreal ascent_ = 0;
    qreal descent_ = 0;
    mutable std::array<TGlyph, 128> ascii_{};
    mutable std::unordered_map<char16_t, TGlyph> others_;
    // Reused between draws; the run points into them (no copy per draw).
    mutable std::vector<quint32> indexes_;
    mutable std::vector<QPointF> positions_;
    mutable QGlyphRun run_;
};

}  // namespace cl::chart
