// Builders of bars and pixel probes shared by the chart tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QImage>
#include <QWidget>

#include "chart/chart_records.h"

namespace cl::chart::test {

inline TDrawRect Bar(double o, double h, double l, double c, double vol = 100,
                     const char* time = "09:00:00", const char* date = "20240102") {
    TDrawRect b{};
    b.Open = o;
    b.High = h;
    b.Low = l;
    b.Close = c;
    b.Vol = vol;
    std::snprintf(b.Time, sizeof b.Time, "%s", time);
    std::snprintf(b.Date, sizeof b.Date, "%s", date);
    return b;
}

// n bars drifting upwards around `base`, each a minute apart.
inline std::vector<TDrawRect> Bars(int n, double base = 3000) {
    std::vector<TDrawRect> v;
    for (int i = 0; i < n; ++i) {
        const double o = base + i + std::sin(i * 0.7) * 5;
        const double c = o + ((i % 3) - 1) * 3;
        char time[9];
        std::snprintf(time, sizeof time, "%02d:%02d:00", 9 + (i / 60) % 15, i % 60);
        v.push_back(Bar(o, std::max(o, c) + 2, std::min(o, c) - 2, c, 50 + (i * 37) % 200, time));
    }
    return v;
}

inline std::vector<TDrawLine> Lines(const std::vector<double>& values) {
    std::vector<TDrawLine> v;
    for (double x : values) v.push_back(TDrawLine{x});
    return v;
}

inline QImage Render(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Number of pixels of `img` inside `area` whose colour is exactly `argb`.
inline int CountColor(const QImage& img, QRgb argb, QRect area = {}) {
    if (area.isNull()) area = img.rect();
    area &= img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixel(x, y) == argb) ++n;
    return n;
}

// Number of pixels inside `area` for which pred(pixel) holds: glyphs are
// antialiased, so text is found by its dominant channel, not an exact colour.
template <class Pred>
int CountIf(const QImage& img, QRect area, Pred pred) {
    area &= img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(img.pixel(x, y))) ++n;
    return n;
}

inline bool Reddish(QRgb c) {
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
}
inline bool Greenish(QRgb c) {
    return qGreen(c) > 150 && qRed(c) < 90 && qBlue(c) < 90;
}

// Number of pixels inside `area` that differ from `argb`.
inline int CountOther(const QImage& img, QRgb argb, QRect area = {}) {
    if (area.isNull()) area = img.rect();
    area &= img.rect();
    return area.width() * area.height() - CountColor(img, argb, area);
}

}  // namespace cl::chart::test
