#pragma once
// The recording in the status bar: while the session records, a red record dot, "ЗАПИСЬ" and the
// file's size as it grows (its tooltip names the file); after a recording stopped by itself,
// "Запись остановлена: <причина>" in the error colour, cut with an ellipsis when it does not fit,
// until the next recording starts. Hidden otherwise. Follows the session's recorder.
#include <QPointer>
#include <QWidget>

class QLabel;

namespace quorl {

class ElidedLabel;
class GlowDot;
class SessionRecorder;

class RecordingIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit RecordingIndicator(SessionRecorder* recorder, QWidget* parent = nullptr);

  GlowDot* dot() const { return _dot; }
  QLabel* label() const { return _label; }
  QLabel* size() const { return _size; }
  ElidedLabel* failure() const { return _failure; }

 private:
  void _follow();

  QPointer<SessionRecorder> _recorder;
  GlowDot* _dot = nullptr;
  QLabel* _label = nullptr;
  QLabel* _size = nullptr;
  ElidedLabel* _failure = nullptr;
};

}  // namespace quorl
