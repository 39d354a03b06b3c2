#pragma once
// The input line of the send bar: a line edit with a leading icon (brackets for hex input, a
// chevron for text) in the primary colour while sending is possible, and at its right end the
// number of bytes the line will become ("2 Б"), when known.
#include <QLineEdit>
#include <optional>

namespace quorl {

class SendInput : public QLineEdit {
  Q_OBJECT

 public:
  explicit SendInput(QWidget* parent = nullptr);

  void setIconName(const QString& icon);
  QString iconName() const { return _icon; }
  // None: no count is shown.
  void setByteCount(std::optional<qsizetype> count);
  // "2 Б", or "" while no count is shown.
  QString countText() const { return _count; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _margins();

  QString _icon;
  QString _count;
};

}  // namespace quorl
