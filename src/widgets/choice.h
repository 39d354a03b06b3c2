#pragma once
// A drop-down field of fixed items, each a value and its label. Choosing an item calls the
// action and announces the value; without an action the field is disabled.
#include <QComboBox>
#include <QVariant>
#include <QVector>
#include <functional>

namespace quorl {

class Choice : public QComboBox {
  Q_OBJECT

 public:
  struct Item {
    QVariant value;
    QString label;
  };

  Choice(const QVector<Item>& items, const QVariant& value, std::function<void(const QVariant&)> action = {},
         QWidget* parent = nullptr);

  // Replaces the items and shows `value` (the first item when it is not among them), quietly.
  void setItems(const QVector<Item>& items, const QVariant& value);
  // Shows `value` without announcing it as a choice.
  void setValue(const QVariant& value);
  QVariant value() const { return currentData(); }
  void setAction(std::function<void(const QVariant&)> action);

 protected:
  void paintEvent(QPaintEvent* event) override;

 Q_SIGNALS:
  // The user chose an item.
  void chosen(const QVariant& value);

 private:
  std::function<void(const QVariant&)> _action;

  static constexpr int kArrowWidthPx = 22;
};

}  // namespace quorl
