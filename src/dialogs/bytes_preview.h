#pragma once
// A framed box that shows which bytes will go on the line: a header with the byte count at its
// right, then the bytes as spaced hex pairs with their ASCII column under them, both selectable;
// or, when there are no bytes, a dimmed message (the reason the input does not encode, or a
// prompt). The border turns to the palette's `ok` while there are bytes; it blends over 260 ms.
#include <QVariantAnimation>
#include <QWidget>

#include "core/bytes.h"

class QLabel;
class QScrollArea;

namespace quorl {

class BytesPreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kChangeMs = 260;
  static constexpr int kMaxBodyPx = 132;  // taller byte lists scroll

  explicit BytesPreview(QWidget* parent = nullptr);

  void setHeader(const QString& header);
  void showBytes(const ByteArray& bytes);
  // No bytes: `message` in a dimmed colour.
  void showMessage(const QString& message);

  QString header() const;
  // "4 байт", or "" while a message is shown.
  QString countText() const;
  // The bytes as one line of spaced pairs and as their ASCII column; "" while a message is shown.
  QString hexText() const { return _hex; }
  QString asciiText() const { return _ascii; }
  QString message() const;
  bool hasBytes() const { return !_hex.isEmpty(); }
  // 0…1: how far the border is into the `ok` colour now.
  qreal okness() const { return _okness; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _paint();
  void _wrap();
  void _retarget(bool ok);

  QLabel* _header;
  QLabel* _count;
  QScrollArea* _scroll;
  QLabel* _hexLines;
  QLabel* _asciiLines;
  QLabel* _message;
  QString _hex;
  QString _ascii;
  qreal _okness = 0;
  QVariantAnimation _animation;
};

}  // namespace quorl
