// The title line's kept pieces: drawn, they give the very pixels that
// drawText(rect, AlignLeft | AlignVCenter) and an advance per piece give,
// on the first paint and on later paints that reuse or replace pieces.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "chart/chart_style.h"
#include "chart/title_pieces.h"

namespace cl::chart {
namespace {

struct Piece {
    QString text;
    QRgb color;
};
using Line = std::vector<Piece>;

QImage Blank() {
    QImage img(360, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    return img;
}

void Prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// Each piece laid out twice: into the rectangle from its start to the band's
// end, then measured for the next start.
QImage Reference(const Line& line, const QFont& font, const QRectF& band) {
    QImage img = Blank();
    QPainter p(&img);
    Prepare(p);
    p.setFont(font);
    const QFontMetricsF fm(font);
    double x = band.left();
    for (const Piece& piece : line) {
        if (x >= band.right() || piece.text.isEmpty()) continue;
        p.setPen(QColor::fromRgba(piece.color));
        p.drawText(QRectF(x, band.top(), band.right() - x, band.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, piece.text);
        x += fm.horizontalAdvance(piece.text);
    }
    return img;
}

QImage Drawn(TTitlePieces& pieces, const Line& line, const QFont& font, const QRectF& band) {
    QImage img = Blank();
    QPainter p(&img);
    Prepare(p);
    pieces.Begin(p, font, band);
    for (const Piece& piece : line) {
        p.setPen(QColor::fromRgba(piece.color));
        pieces.Add(p, piece.text);
    }
    pieces.End();
    return img;
}

// The first differing pixel, for the failure message.
QString FirstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1,%2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

constexpr QRgb kGrey = 0xFFC0C0C0;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kYellow = 0xFFFFFF00;
constexpr QRgb kMagenta = 0xFFFF00FF;

TEST(TitlePieces, DrawTheSamePixelsAsDrawTextOnEveryPaint) {
    // The pane's band: its drawing area starts half a pixel into a pixel.
    const QRectF band(4.5, 3.5, 350, 14);
    const QRectF narrow(4.5, 3.5, 120, 14);
    const QFont title = ChartFont(11);
    const QFont larger = ChartFont(14);
    const Line main{{QStringLiteral(" ▲ "), kGrey},
                    {QStringLiteral("rb2405 1分钟"), kGrey},
                    {QStringLiteral(" MA5  :3512 "), kYellow},
                    {QStringLiteral(" MA10  :3511.5 "), kMagenta}};
    Line ticked = main;
    ticked[2].text = QStringLiteral(" MA5  :3513 ");
    Line failing = main;
    failing[0].text = QStringLiteral(" ▼ ");
    failing.insert(failing.begin() + 2, {QStringLiteral(" 公式错误:除数为零 "), kRed});
    const Line blanks{
        {QString(), kGrey}, {QStringLiteral("   "), kGrey}, {QStringLiteral("K"), kRed}};

    // One TTitlePieces over the whole table: each paint reuses what the
    // paint before it kept.
    struct Paint {
        const char* what;
        const Line* line;
        const QFont* font;
        QRectF band;
    };
    const Paint paints[] = {
        {"first paint, every piece laid out", &main, &title, band},
        {"the same title again, every piece kept", &main, &title, band},
        {"a tick changes one value in the middle", &ticked, &title, band},
        {"an error piece shifts the values along", &failing, &title, band},
        {"back to fewer pieces", &main, &title, band},
        {"the last pieces cut at the band's end, the rest skipped", &main, &title, narrow},
        {"the band moved by a fraction of a pixel", &main, &title, band.translated(0.25, 0.5)},
        {"a larger font drops the kept pieces", &main, &larger, band},
        {"empty and blank pieces", &blanks, &title, band},
    };
    TTitlePieces pieces;
    for (const Paint& paint : paints) {
        SCOPED_TRACE(paint.what);
        const QImage want = Reference(*paint.line, *paint.font, paint.band);
        const QImage got = Drawn(pieces, *paint.line, *paint.font, paint.band);
        EXPECT_TRUE(got == want) << FirstDifference(got, want).toStdString();
        EXPECT_NE(want, Blank());
    }
}

TEST(TitlePieces, NextPieceStartsAtTheAdvanceOfThoseBefore) {
    const QFont font = ChartFont(11);
    const QFontMetricsF fm(font);
    const QRectF band(2, 1, 300, 14);
    const QString first = QStringLiteral(" ▲ "), second = QStringLiteral("cu2406 日线  ");
    QImage img = Blank();
    QPainter p(&img);
    TTitlePieces pieces;
    pieces.Begin(p, font, band);
    EXPECT_EQ(pieces.NextX(), band.left());
    pieces.Add(p, first);
    pieces.Add(p, QString());
    pieces.Add(p, second);
    EXPECT_DOUBLE_EQ(pieces.NextX(),
                     band.left() + fm.horizontalAdvance(first) + fm.horizontalAdvance(second));
    pieces.End();
}

}  // namespace
}  // namespace cl::chart
