#pragma once
// The content of the connection book window: the title with the number of entries, the entries
// as tiles in book order (reordered by dragging a held tile), or an explanation while the book
// is empty, and the buttons "Записать текущее" (only with a current session) and "Закрыть". It
// follows the book while it is open, so its own changes show at once.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "models/book_entry.h"

class QPushButton;
class QScrollArea;

namespace quorl {

class AppState;
class BookTile;
class GlowTitle;
class ReorderList;
class SessionController;

class ConnectionBookView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthPx = 560;
  static constexpr int kMaxListPx = 420;  // taller lists scroll

  // `current`: the active session, or null (then there is no button to record one). Notices go
  // to the window of `host`.
  ConnectionBookView(AppState& app, SessionController* current, QWidget* host, QWidget* parent = nullptr);

  std::vector<BookTile*> tiles() const;
  BookTile* tile(const std::string& entryId) const;
  ReorderList* list() const { return _list; }
  GlowTitle* title() const { return _title; }
  QWidget* emptyView() const { return _empty; }
  // Null without a current session.
  QPushButton* recordButton() const { return _record; }
  QPushButton* closeButton() const { return _close; }

  // The flows behind the controls.
  void recordCurrent();
  QCoro::Task<> editEntry(std::string entryId);
  QCoro::Task<> deleteEntry(std::string entryId);

 Q_SIGNALS:
  void openRequested(const BookEntry& entry);
  void closeRequested();

 private:
  void _follow();
  void _paint();
  BookTile* _makeTile(const BookEntry& entry);
  std::optional<BookEntry> _find(const std::string& entryId) const;

  AppState& _app;
  QPointer<SessionController> _current;
  QPointer<QWidget> _host;
  GlowTitle* _title;
  QWidget* _empty;
  QScrollArea* _scroll;
  ReorderList* _list;
  QPushButton* _record = nullptr;
  QPushButton* _close;
};

}  // namespace quorl
