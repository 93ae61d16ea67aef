/*
 * Checks that GlyphText paints text exactly as QPainter::drawText does, pixel for pixel, and that
 * its Advance equals QFontMetricsF::horizontalAdvance. The drawing cases cover numbers, Chinese
 * text, a trailing space, a clipped and an empty string, each at device pixel ratios 1 and 2.
 * Picture renders one case either way onto a fresh black image so the two images can be compared
 * for equality.
 */
#include "chart/glyph_text.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "chart/chart_style.h"

namespace cl::chart {
namespace {

// What the glyph path draws must be what drawText draws, pixel for pixel,
// or a grid would shift its texts when it switched paths.
QImage Picture(const QRectF& rect, int align, const QString& text, const QFont& font, bool glyphs,
               int scale) {
    // The backing image is scale times larger; with the device pixel ratio set, painting still
    // uses logical 160 x 40 coordinates.
    QImage image(160 * scale, 40 * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);  // a high-density screen's backing store
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(QColor(Qt::yellow));
    if (glyphs) {
        // Draw gets the same rect and alignment, while drawText gets TextSingleLine added, so both
        // paths are compared as single-line text.
        GlyphText(font).Draw(p, rect, align, text);
    } else {
        p.setFont(font);
        p.drawText(rect, align | Qt::TextSingleLine, text);
    }
    return image;
}

TEST(GlyphTextTest, DrawsWhatDrawTextDraws) {
    struct Case {
        const char* text;
        int pixelSize;
        bool bold;
        QRectF rect;
        int align;
    };
    const Case cases[] = {
        {"3521", 14, true, {4, 2, 80, 26}, Qt::AlignRight | Qt::AlignVCenter},
        {"-12.5", 14, true, {4, 2, 80, 26}, Qt::AlignRight | Qt::AlignVCenter},
        {"0.35%", 16, true, {4.5, 0.5, 84, 26}, Qt::AlignRight | Qt::AlignVCenter},
        {"rb2410", 14, false, {4, 2, 92, 26}, Qt::AlignLeft | Qt::AlignVCenter},
        {"14:23:05", 12, false, {2.5, 19, 60, 17}, Qt::AlignRight | Qt::AlignVCenter},
        {"12.50万", 14, true, {0, 0, 108, 26}, Qt::AlignRight | Qt::AlignVCenter},
        {"螺纹钢2410", 14, true, {0, 0, 150, 26}, Qt::AlignLeft | Qt::AlignVCenter},
        {"双开 ", 12, false, {3, 3, 40, 17}, Qt::AlignRight | Qt::AlignVCenter},
        {"M", 10, true, {10, 10, 20, 14}, Qt::AlignCenter},
        {"时间", 12, true, {2.5, 0.5, 50, 18}, Qt::AlignRight | Qt::AlignVCenter},
        // Too wide for its cell: clipped as drawText clips it.
        {"123456789012", 14, true, {4, 2, 40, 26}, Qt::AlignRight | Qt::AlignVCenter},
        {"", 14, true, {4, 2, 40, 26}, Qt::AlignRight | Qt::AlignVCenter},
    };
    // Every case runs at both ratios, so a match at one cannot hide a mismatch at the other.
    for (const int scale : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " at scale " + std::to_string(scale));
            // ChartFont supplies the pixel size and weight that the charts draw with.
            const QFont font = ChartFont(c.pixelSize, c.bold);
            const QString text = QString::fromUtf8(c.text);
            EXPECT_EQ(Picture(c.rect, c.align, text, font, true, scale),
                      Picture(c.rect, c.align, text, font, false, scale));
        }
    }
}

TEST(GlyphTextTest, AdvanceIsTheLaidOutWidth) {
    const QFont font = ChartFont(14, true);
    const GlyphText glyphs(font);
    const QFontMetricsF fm(font);
    for (const char* s : {"3521.5", "-0.35%", "09:30:00"}) {
        SCOPED_TRACE(s);
        EXPECT_DOUBLE_EQ(glyphs.Advance(QString::fromLatin1(s)),
                         fm.horizontalAdvance(QString::fromLatin1(s)));
    }
    // An empty string advances by nothing.
    EXPECT_EQ(glyphs.Advance(QString()), 0);
}

}  // namespace
}  // namespace cl::chart
