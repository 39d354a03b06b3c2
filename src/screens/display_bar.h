#pragma once
// The bar above the output of the active session: view mode, encoding (text view only), line
// splitting, timestamps, sent data, autoscroll and font size, and in the DAV view the button of
// the protocol legend. Each control changes one field of the session's display settings and then
// saves the workspace; the bar shows whatever the session's settings are after any change.
// Then the pause of the output (OutputPause; also the Pause key and Ctrl+Shift+P while the
// window is active), a checkable toggle that is not stored. Last, the record toggle: records the session's traffic to a file, asking for the file the
// first time (RecordingFilePrompt) and appending to it when turned on again.
// When the row of controls does not fit, the selects fold to their icons (their value stays in
// their menu, their name in their tooltip); only then does the row scroll.
// Named "display-" + the session's id.
#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace quorl {

class AppState;
class BarSelect;
class BarSeparator;
class GlowIconButton;
class ModeSegments;
class ProtocolLegend;
class SessionController;
struct DisplaySettings;

class DisplayBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeightPx = 52;
  static constexpr double kMinFontSize = 10;
  static constexpr double kMaxFontSize = 22;

  DisplayBar(SessionController* session, AppState& app, QWidget* parent = nullptr);

  ModeSegments* modeSegments() const { return _modes; }
  GlowIconButton* legendButton() const { return _legendButton; }
  BarSelect* encodingSelect() const { return _encoding; }
  BarSelect* newlineSelect() const { return _newline; }
  GlowIconButton* timestampsButton() const { return _timestamps; }
  GlowIconButton* sentButton() const { return _sent; }
  GlowIconButton* autoscrollButton() const { return _autoscroll; }
  GlowIconButton* smallerButton() const { return _smaller; }
  GlowIconButton* largerButton() const { return _larger; }
  QLabel* fontSizeLabel() const { return _fontSize; }
  GlowIconButton* recordButton() const { return _record; }
  GlowIconButton* pauseButton() const { return _pause; }
  // The selects show their icons only: the row would not fit otherwise.
  bool isCompact() const { return _compact; }
  // The legend while it is open, else null.
  ProtocolLegend* legend() const;
  void toggleLegend();
  // Stops the recording, or starts it: in the file of the last one, else in a file asked for.
  QCoro::Task<> toggleRecording();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _follow();
  void _followRecording();
  void _followPause();
  void _fit();
  void _applyForm(bool compact);
  void _change(const std::function<void(DisplaySettings&)>& edit);

  QPointer<SessionController> _session;
  AppState& _app;
  QScrollArea* _scroll = nullptr;
  ModeSegments* _modes = nullptr;
  GlowIconButton* _legendButton = nullptr;
  BarSeparator* _encodingSeparator = nullptr;
  BarSelect* _encoding = nullptr;
  BarSelect* _newline = nullptr;
  GlowIconButton* _timestamps = nullptr;
  GlowIconButton* _sent = nullptr;
  GlowIconButton* _autoscroll = nullptr;
  GlowIconButton* _smaller = nullptr;
  GlowIconButton* _larger = nullptr;
  QLabel* _fontSize = nullptr;
  GlowIconButton* _record = nullptr;
  GlowIconButton* _pause = nullptr;
  QWidget* _strip = nullptr;
  bool _compact = false;
  bool _prompting = false;
  QPointer<ProtocolLegend> _legend;
};

}  // namespace quorl
