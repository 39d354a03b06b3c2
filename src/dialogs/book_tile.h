#pragma once
// One entry of the connection book: the icon of its link kind, the name, the connection's
// summary, the note in italics (at most two lines) and the number of its quick commands. Two
// small actions, edit and delete, show while the pointer is over the tile. A click asks to open
// the entry. It only shows its entry and announces gestures.
#include <QAbstractButton>
#include <QVariantAnimation>

#include "models/book_entry.h"

namespace quorl {

class GlowIconButton;

class BookTile : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kChangeMs = 140;

  explicit BookTile(const BookEntry& entry, QWidget* parent = nullptr);

  const BookEntry& entry() const { return _entry; }
  void setEntry(const BookEntry& entry);
  bool isHovered() const { return _hovered; }
  // 0…1: how far the hovered look (and the actions) have faded in.
  qreal hoverAmount() const { return _hover; }
  GlowIconButton* editButton() const { return _edit; }
  GlowIconButton* deleteButton() const { return _delete; }
  // The note as drawn at this width: up to two lines, the second cut with an ellipsis.
  QStringList noteLines() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  void openRequested();
  void editRequested();
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void _retarget();
  void _name();
  QStringList _noteLines(int width) const;
  int _textWidth(int width) const;
  int _countWidth() const;

  BookEntry _entry;
  bool _hovered = false;
  qreal _hover = 0;
  GlowIconButton* _edit;
  GlowIconButton* _delete;
  QVariantAnimation _hoverAnimation;
};

}  // namespace quorl
