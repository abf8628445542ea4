#pragma once
// Contrast of what a widget really paints, as the accessibility guidelines count it (relative luminance,
// 4.5:1 for text, 3:1 for outlines). Header only: the support library links no Gui.
#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <map>

namespace sbtest {

inline double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour of `area`: the background a text or an outline is painted on.
inline QRgb dominantColor(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            best = rgb;
            most = n;
        }
    return best;
}

// The contrast between the background of a painted text area and its text: the background is the most
// frequent colour, the text the one that stands out most from it (anti-aliased edges lie in between).
// Returns 0 when nothing but background was painted.
inline double paintedContrast(const QImage& image, const QRect& area) {
    const QRect r = area & image.rect();
    if (r.isEmpty())
        return 0;
    const QColor background(dominantColor(image, r));
    double best = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, contrast(QColor(image.pixel(x, y)), background));
    return best <= 1.0 ? 0 : best;
}

} // namespace sbtest
