#pragma once
// A short message floating over the bottom of a window for a few seconds. A new one replaces
// the one already there. A screen reader hears it as an alert.
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace quorl {

class FloatingNotice : public QWidget {
  Q_OBJECT

 public:
  // Shows `text` over the window of `host` for `durationMs`, removing any notice already there.
  static FloatingNotice* post(QWidget* host, const QString& text, int durationMs = kDefaultMs);

  QString text() const { return _text; }
  // The text as it is drawn: the whole text, unless the window is too narrow for it.
  QString shownText() const;
  // Fades out now, before its time is up.
  void dismiss();
  qreal opacity() const { return _opacity; }
  // The colour of its border and glow, and a tint of its face; invalid (the default) takes the
  // theme's accent. An error notice takes the palette's error colour.
  void setTone(const QColor& tone);
  QColor tone() const { return _tone; }

  QSize sizeHint() const override;

  static constexpr int kDefaultMs = 2500;
  static constexpr int kFadeMs = 180;
  static constexpr int kBottomGapPx = 28;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FloatingNotice(QWidget* window, const QString& text, int durationMs);
  void _place();

  QString _text;
  QColor _tone;
  qreal _opacity = 0;
  QTimer _life;
  QVariantAnimation _fade;
};

}  // namespace quorl
