/*
 * Draws short texts as glyph runs built from a per-character cache of glyph indexes and advances
 * taken from the font's raw form, and falls back to QPainter::drawText when a character lacks a
 * glyph or the text would not fit. Draw gets the width from Advance, places the run by the
 * alignment bits, and fills the reused index and position buffers that the run points into. Lookup
 * fills the ASCII array or the map lazily, the first time each character is met.
 */
#include "chart/glyph_text.h"

#include <QList>
#include <QPainter>

namespace cl::chart {

// For an invalid raw font, ascent_ and descent_ stay 0 and Lookup leaves every glyph at index 0,
// so Draw always takes the drawText path.
GlyphText::GlyphText(const QFont& font) : font_(font), raw_(QRawFont::fromFont(font)) {
    if (raw_.isValid()) {
        ascent_ = raw_.ascent();
        descent_ = raw_.descent();
    }
    run_.setRawFont(raw_);
}

const GlyphText::TGlyph& GlyphText::Lookup(char16_t c) const {
    TGlyph* g = nullptr;
    if (c < ascii_.size()) {
        g = &ascii_[c];
    } else {
        g = &others_[c];
    }
    if (g->known) return *g;
    // known is set before any early return, so a character without a glyph is looked up only once
    // and keeps index 0 from then on.
    g->known = true;
    // Surrogates and controls stay unknown: drawText handles them.
    if (!raw_.isValid() || QChar::isSurrogate(c) || c < 0x20) return *g;
    const QList<quint32> found = raw_.glyphIndexesForString(QString(QChar(c)));
    if (found.size() != 1 || found[0] == 0) return *g;
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(found);
    if (advances.size() != 1) return *g;
    g->index = found[0];
    g->advance = advances[0].x();
    return *g;
}

qreal GlyphText::Advance(const QString& text) const {
    qreal width = 0;
    for (const QChar ch : text) {
        const TGlyph& g = Lookup(ch.unicode());
        if (g.index == 0) return -1;
        width += g.advance;
    }
    return width;
}

void GlyphText::DrawThroughLayout(QPainter& p, const QRectF& rect, int align,
                                  const QString& text) const {
    p.save();
    p.setFont(font_);
    p.drawText(rect, align | Qt::TextSingleLine, text);
    p.restore();
}

void GlyphText::Draw(QPainter& p, const QRectF& rect, int align, const QString& text) const {
    if (text.isEmpty()) return;
    const qreal width = Advance(text);
    const qreal height = ascent_ + descent_;
    // drawText clips a text that does not fit; it also knows the faces
    // behind the first one.
    if (width < 0 || width > rect.width() || height > rect.height()) {
        DrawThroughLayout(p, rect, align, text);
        return;
    }
    qreal x = rect.left();
    if (align & Qt::AlignRight)
        x = rect.right() - width;
    else if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    qreal top = rect.top();
    if (align & Qt::AlignBottom)
        top = rect.bottom() - height;
    else if (align & Qt::AlignVCenter)
        top = rect.top() + (rect.height() - height) / 2;
    // Example: a top of 10 and an ascent of 12 put the baseline at 22, the y that every glyph
    // position in the run shares.
    const qreal baseline = top + ascent_;

    const size_t n = size_t(text.size());
    indexes_.resize(n);
    positions_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const TGlyph& g = Lookup(text[qsizetype(i)].unicode());
        indexes_[i] = g.index;
        positions_[i] = QPointF(x, baseline);
        x += g.advance;
    }
    run_.setRawData(indexes_.data(), positions_.data(), int(n));
    p.drawGlyphRun(QPointF(0, 0), run_);
}

}  // namespace cl::chart
