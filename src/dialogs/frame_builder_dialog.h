#pragma once
// The modal DAV frame builder: the request catalogue by group on the left, the chosen
// operation's parameters on the right, the finished frame below, byte by byte in the colours of
// its fields, and the hand-over of the frame to the send bar (into the input line, or sent at
// once). Every frame handed over successfully carries a fresh ID.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/modal_frame.h"
#include "protocol/dav_builder.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorl {

class SessionController;

// Hands a built frame to its consumer; completes with the error text, or none on success.
using DavHandOver = std::function<QCoro::Task<std::optional<QString>>(DavBuildResult)>;
// Gives a fresh frame ID.
using DavNextId = std::function<std::uint32_t()>;

class FrameBuilderDialog : public ModalFrame {
  Q_OBJECT

 public:
  FrameBuilderDialog(QWidget* parent, DavNextId nextId, DavHandOver onResult);

  const DavOperation& operation() const { return *_op; }
  std::uint32_t frameId() const { return _id; }
  // The frame of the form as it stands, or none while a number is invalid.
  std::optional<std::vector<std::uint8_t>> frame() const;
  bool busy() const { return _busy; }
  const std::optional<QString>& status() const { return _status; }
  bool failed() const { return _failed; }

  // Makes `op` the chosen operation with fresh fields, as a click on its tile does.
  void pick(const DavOperation& op);
  // The text of a number or level field as it stands.
  QString fieldText(int field) const { return QString::fromStdString(_texts.at(std::size_t(field))); }
  // Sets a number or level field's text (the editors' own path, also used to check how a bad
  // value is shown).
  void setFieldText(int field, const QString& text);
  void setChoice(int field, std::int64_t value);

  QAbstractButton* tile(const DavOperation& op) const;
  QPushButton* insertButton() const { return _insert; }
  QPushButton* sendButton() const { return _send; }
  QLabel* previewBytes() const { return _bytes; }
  QLabel* statusLabel() const { return _statusText; }
  QLabel* idLabel() const { return _idLabel; }

 private:
  void _buildParameters();
  QWidget* _fieldEditor(int index);
  QWidget* _levelEditor(int index);
  QWidget* _pickerEditor(int index);
  QWidget* _numberEditor(int index);
  QWidget* _choiceEditor(int index);
  void _resetFields();
  void _changed();
  void _refreshPreview();
  void _refreshActions();
  QCoro::Task<> _keypad(int index);
  QCoro::Task<> _hand(bool send);

  DavNextId _nextId;
  DavHandOver _onResult;
  const DavOperation* _op;
  std::vector<std::string> _texts;
  std::vector<std::int64_t> _choices;
  std::uint32_t _id;
  std::optional<QString> _status;
  bool _failed = false;
  bool _busy = false;

  std::vector<std::pair<const DavOperation*, QAbstractButton*>> _tiles;
  std::vector<std::function<void()>> _refreshers;  // of the current operation's editors
  QScrollArea* _parameters = nullptr;
  QLabel* _summary = nullptr;
  QLabel* _bytes = nullptr;
  QLabel* _count = nullptr;
  QLabel* _invalid = nullptr;
  QLabel* _idLabel = nullptr;
  QLabel* _statusIcon = nullptr;
  QLabel* _statusText = nullptr;
  QPushButton* _insert = nullptr;
  QPushButton* _send = nullptr;
};

// Opens the builder over `parent`'s window and completes when it closes. `nextId` gives the
// frame IDs; `onResult` takes each frame the user hands over.
QCoro::Task<> showDavBuilder(QWidget* parent, DavNextId nextId, DavHandOver onResult);
// The same for a session: frame IDs come from the session's own counter.
QCoro::Task<> showFrameBuilder(QWidget* parent, SessionController& session, DavHandOver onResult);

}  // namespace quorl
