// The login window's farewell: a picture of the window's content that first
// moves away from the viewer and back while it tips over backwards, then the
// window closes. Plain painting with a perspective transform; no 3D scene.
//
// Threads: UI thread.
#pragma once

#include <functional>

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace cl::ui {

class TExitAnimation final : public QWidget {
    Q_OBJECT
  public:
    explicit TExitAnimation(QWidget* parent = nullptr);

    // Shows `shot` and plays: depth 0 -> 500 in 0.5 s, back to 0 in 0.3 s
    // after that, and the tilt 0 -> 90 degrees in 1.0 s with an overshooting
    // curve; finished runs when the tilt ends. Nothing while one plays.
    void Play(const QPixmap& shot, std::function<void()> finished);
    bool Playing() const { return playing_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap shot_;
    double depth_ = 0;  // away from the viewer, in pixels
    double tilt_ = 0;   // degrees about the horizontal axis
    bool playing_ = false;
};

}  // namespace cl::ui
