#pragma once
// The title row of a dialog: an icon in the primary colour with a soft glow, the title in bold
// and, at the right, an optional short monospace text (a count).
#include <QString>
#include <QWidget>

class QLabel;

namespace quorl {

class GlowTitle : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGlyphPx = 24;
  static constexpr qreal kGlow = 0.8;

  GlowTitle(const QString& icon, const QString& title, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  // Shown at the right; hidden while empty.
  void setTrailing(const QString& text);
  QLabel* titleLabel() const { return _title; }
  QLabel* trailingLabel() const { return _trailing; }

 private:
  void _paint();

  QLabel* _title;
  QLabel* _trailing;
};

}  // namespace quorl
