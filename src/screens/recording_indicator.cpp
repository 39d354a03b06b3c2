/*
 * Shows the state of a session recorder as a row of four child widgets. The constructor creates
 * them once; after that _follow alone decides what is visible, in which colour and with which
 * text, reading everything afresh from the recorder and the current theme. It runs on each change
 * signal of either one.
 */
#include "screens/recording_indicator.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

#include "core/bytes.h"
#include "dialogs/dialog_parts.h"
#include "screens/elided_label.h"
#include "session/session_recorder.h"
#include "theme/app_theme.h"
#include "theme/theme_fade.h"
#include "widgets/glow_dot.h"

namespace quorl {

namespace {
constexpr int kDotPx = 9;
constexpr int kFailureMinPx = 120;  // the failure text gives up width down to this
constexpr int kFailureKeepPx = 360;  // … and keeps this much of its width before anything else
}  // namespace

RecordingIndicator::RecordingIndicator(SessionRecorder* recorder, QWidget* parent)
    : QWidget(parent), _recorder(recorder) {
  setObjectName(QStringLiteral("recordingIndicator"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  // The dot starts without a valid colour; _follow sets it before it is shown.
  _dot = new GlowDot(QColor(), true, kDotPx);
  _label = new QLabel(QStringLiteral("ЗАПИСЬ"));
  QFont bold = AppTheme::monospaceFont(12);
  bold.setBold(true);
  _label->setFont(bold);
  _size = new QLabel;
  _size->setObjectName(QStringLiteral("recordingSize"));
  _size->setFont(AppTheme::monospaceFont(12));
  _failure = new ElidedLabel;
  _failure->setObjectName(QStringLiteral("recordingFailure"));
  _failure->setMinimumWidth(kFailureMinPx);
  row->addWidget(_dot);
  row->addWidget(_label);
  row->addWidget(_size);
  row->addWidget(_failure, 1);

  connect(recorder, &SessionRecorder::changed, this, &RecordingIndicator::_follow);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &RecordingIndicator::_follow);
  // The signals report only later changes, so the state at construction has to be read here.
  _follow();
}

void RecordingIndicator::_follow() {
  // The theme can still signal after the recorder is destroyed; the widget then keeps its last
  // look.
  if (!_recorder) return;
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();
  const bool recording = _recorder->active();
  const std::optional<QString>& failure = _recorder->failure();
  setVisible(recording || failure.has_value());
  _dot->setVisible(recording);
  _label->setVisible(recording);
  _size->setVisible(recording);
  // A running recording takes precedence: a failure is shown only while nothing records.
  _failure->setVisible(!recording && failure.has_value());
  if (recording) {
    _dot->setColor(palette.error);
    // Colour and size text are compared first, so a change signal that alters neither leaves the
    // labels alone.
    if (_label->palette().color(QPalette::WindowText) != palette.error) setTextColor(_label, palette.error);
    const QString size = QString::fromStdString(Bytes::humanSize(_recorder->fileBytes()));
    if (_size->text() != size) _size->setText(size);
    setToolTip(QStringLiteral("Запись в файл: ") + _recorder->path());
    setAccessibleName(QStringLiteral("Запись в файл, ") + size);
  } else if (failure) {
    const QString text = QStringLiteral("Запись остановлена: ") + *failure;
    _failure->setText(text);
    _failure->setColor(palette.error);
    const int whole = _failure->fontMetrics().horizontalAdvance(text) + 2;  // elidedText rounds up
    // A text 198 px wide gives 200 and the label shows it whole; one of 500 px gives 360 and may
    // be cut, while the tooltip still holds all of it.
    _failure->setMinimumWidth(std::clamp(whole, kFailureMinPx, kFailureKeepPx));
    setToolTip(text + QStringLiteral("\n") + _recorder->path());
    setAccessibleName(text);
  }
}

}  // namespace quorl
