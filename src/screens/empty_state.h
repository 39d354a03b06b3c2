#pragma once
// What the body of the window shows while no session exists: a pulsing power icon, "Подключений
// нет", how to add one, and, when the connection book holds entries, a button opening it.
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorl {

class BookNotifier;

class EmptyState : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kEntranceMs = 420;

  explicit EmptyState(BookNotifier& book, QWidget* parent = nullptr);

  QPushButton* bookButton() const { return _bookButton; }

 Q_SIGNALS:
  void bookRequested();

 private:
  void _follow();

  BookNotifier& _book;
  QPushButton* _bookButton = nullptr;
};

}  // namespace quorl
