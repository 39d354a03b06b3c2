#pragma once
// What the connection sections of the connection panel share: the session and the application
// state they edit, the commit of a changed record (`_update`: the session takes the record, then
// the workspace is saved), the number checks of the free-text fields and the field factory.
// A section shows the session's current values on `refresh`; the free-text fields keep the text
// the user is editing and are only ever given a stored value back when a commit is rejected.
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "models/session_config.h"
#include "session/session_controller.h"

class QVBoxLayout;

namespace quorl {

class AppState;
class SuggestField;

class ConnectionSection : public QWidget {
  Q_OBJECT

 public:
  ConnectionSection(SessionController& session, AppState& app, QWidget* parent = nullptr);

  // Shows the session's current record and link state.
  virtual void refresh() = 0;

  // An integer from `min` to `max` written with digits only; none for anything else.
  static std::optional<int> readInt(const QString& text, int min, int max);
  // The icon-font glyph as a button icon.
  static QIcon glyphIcon(const QString& name, const QColor& color, int pixels = 16);

 protected:
  // The session's record when it is of kind T, else null.
  template <class T>
  const T* _record() const {
    return _session ? _session->connection().as<T>() : nullptr;
  }
  // The record as it is now with `changes` applied, handed to the session and saved.
  template <class T>
  void _change(const typename T::Changes& changes) {
    if (const T* record = _record<T>()) _update(ConnectionConfig(record->copyWith(changes)));
  }
  void _update(ConnectionConfig config);
  void _persist();
  // True while the link may be closed: connecting, connected, listening or reconnecting.
  bool _open() const;

  // A free-text field that commits through `commit` (false restores `stored()`).
  SuggestField* _field(const QString& text, const QStringList& typical, bool digitsOnly,
                       std::function<bool(const QString&)> commit, std::function<QString()> stored);
  // Two captioned controls on one row, three quarters and one quarter wide (or halves), 10 apart.
  static QWidget* _row(QWidget* left, QWidget* right, int leftStretch, int rightStretch);

  QPointer<SessionController> _session;
  AppState& _app;
  QVBoxLayout* _column;
};

}  // namespace quorl
