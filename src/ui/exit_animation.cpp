/*
 * Plays the exit effect by painting a still pixmap through a changing QTransform. Two chained
 * variant animations drive depth_, and a third runs alongside them and drives tilt_. Each value
 * change stores the number and requests a repaint, and paintEvent rebuilds the transform from the
 * two numbers. The tilt animation runs 1 s, longer than the 0.8 s depth sequence, and it alone
 * ends the run and calls finished.
 */
#include "ui/exit_animation.h"

#include <QEasingCurve>
#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QTransform>
#include <QVariantAnimation>

namespace cl::ui {

TExitAnimation::TExitAnimation(QWidget* parent) : QWidget(parent) {}

void TExitAnimation::Play(const QPixmap& shot, std::function<void()> finished) {
    // playing_ stops a second call from starting overlapping animations. It is cleared only in the
    // tilt's finished handler.
    if (playing_) return;
    playing_ = true;
    shot_ = shot;
    depth_ = 0;
    tilt_ = 0;

    auto* depth = new QSequentialAnimationGroup(this);
    auto* away = new QVariantAnimation(depth);
    away->setStartValue(0.0);
    away->setEndValue(500.0);
    away->setDuration(500);
    auto* back = new QVariantAnimation(depth);
    back->setStartValue(500.0);
    back->setEndValue(0.0);
    back->setDuration(300);
    for (auto* a : {away, back}) {
        connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            depth_ = v.toDouble();
            update();
        });
        depth->addAnimation(a);
    }
    // DeleteWhenStopped frees the group and its two children once the sequence ends, so repeated
    // plays leave no animation objects behind.
    depth->start(QAbstractAnimation::DeleteWhenStopped);

    auto* tilt = new QVariantAnimation(this);
    tilt->setStartValue(0.0);
    tilt->setEndValue(90.0);
    tilt->setDuration(1000);
    tilt->setEasingCurve(QEasingCurve::InBack);
    connect(tilt, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        tilt_ = v.toDouble();
        update();
    });
    // finished is moved into the lambda, so it lives as long as the tilt animation's connection.
    connect(tilt, &QVariantAnimation::finished, this, [this, finished = std::move(finished)] {
        playing_ = false;
        if (finished) finished();
    });
    tilt->start(QAbstractAnimation::DeleteWhenStopped);
}

void TExitAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x14, 0x18, 0x22));
    if (shot_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A camera 1000 px in front of the window: farther means smaller.
    const double scale = 1000.0 / (1000.0 + depth_);
    // Translating to the centre first and back last makes the scale and tilt pivot about the
    // widget's middle rather than its top-left corner.
    QTransform t;
    t.translate(width() / 2.0, height() / 2.0);
    t.scale(scale, scale);
    t.rotate(tilt_, Qt::XAxis);
    t.translate(-width() / 2.0, -height() / 2.0);
    p.setTransform(t);
    p.drawPixmap(rect(), shot_);
}

}  // namespace cl::ui
