/*
 * Builds the chart fonts from fixed family fallback lists and turns numbers into display text.
 * Both font makers go through MakeFont, which clamps the pixel size to at least 1 and asks for
 * full hinting. FitFont then shrinks a given font one pixel at a time until a sample fits.
 * FormatFloat00 builds on FormatDecimals by trimming its four-decimal text.
 */
#include "chart/chart_style.h"

#include <QFontMetricsF>
#include <QStringList>

namespace cl::chart {
namespace {

QFont MakeFont(const QStringList& families, int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(families);
    // Qt ignores pixel sizes below 1, so a request of 0 or less becomes 1.
    f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    f.setBold(bold);
    // Crisp glyphs on the dark chart background.
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

}  // namespace

QFont ChartFont(int pixelSize, bool bold) {
    // The list is built once, on the first call; its order is the fallback order.
    static const QStringList kFamilies{"Arial", "WenQuanYi Micro Hei", "DejaVu Sans"};
    return MakeFont(kFamilies, pixelSize, bold);
}

QFont ChartMonoFont(int pixelSize, bool bold) {
    static const QStringList kFamilies{"Courier New", "DejaVu Sans Mono", "WenQuanYi Micro Hei"};
    QFont f = MakeFont(kFamilies, pixelSize, bold);
    f.setStyleHint(QFont::Monospace);
    return f;
}

QFont FitFont(QFont f, const QString& sample, double width) {
    // Stops at 8 pixels even if the sample still overflows; a font at or below 8 pixels, or one
    // sized in points (pixelSize -1), comes back unchanged.
    while (f.pixelSize() > 8 && QFontMetricsF(f).horizontalAdvance(sample) > width)
        f.setPixelSize(f.pixelSize() - 1);
    return f;
}

QString FormatDecimals(double v, int decimals) {
    // Decimals are clamped to 0..10.
    if (decimals < 0) decimals = 0;
    if (decimals > 10) decimals = 10;
    // -0.00 reads as a loss where there is none.
    QString s = QString::number(v, 'f', decimals);
    // The sign is dropped only when nothing but zeros and the point follow: -0.004 at 2 decimals
    // gives "-0.00", which becomes "0.00", while "-0.01" keeps its sign.
    if (s.startsWith('-')) {
        bool allZero = true;
        for (QChar ch : s.mid(1))
            if (ch != '0' && ch != '.') allZero = false;
        if (allZero) s.remove(0, 1);
    }
    return s;
}

QString FormatFloat00(double v) {
    QString s = FormatDecimals(v, 4);
    // Keep at least two decimals: "1.5000" -> "1.50", "2.1250" -> "2.125".
    const int dot = s.indexOf('.');
    int keep = s.size();
    while (keep > dot + 3 && s[keep - 1] == '0') --keep;
    s.truncate(keep);
    return s;
}

}  // namespace cl::chart
