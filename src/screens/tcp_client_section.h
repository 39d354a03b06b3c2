#pragma once
// The TCP client card of the connection panel: host, port, TCP_NODELAY, reconnecting and the
// pause before each attempt (shown only while reconnecting is on). No field is ever disabled.
#include "screens/connection_section.h"

namespace quorl {

class SlideReveal;
class SuggestField;
class ToggleRow;

class TcpClientSection : public ConnectionSection {
  Q_OBJECT

 public:
  TcpClientSection(SessionController& session, AppState& app, QWidget* parent = nullptr);

  void refresh() override;

  // The pause in seconds with exactly one decimal: 3000 → "3.0".
  static QString pauseText(int delayMs);
  // The pause typed in seconds, a decimal comma allowed, as milliseconds; none unless above 0.
  static std::optional<int> readPause(const QString& text);

  SuggestField* hostField() const { return _host; }
  SuggestField* portField() const { return _port; }
  ToggleRow* noDelayRow() const { return _noDelay; }
  ToggleRow* reconnectRow() const { return _reconnect; }
  SlideReveal* pauseBlock() const { return _pauseBlock; }
  SuggestField* pauseField() const { return _pause; }

 private:
  SuggestField* _host;
  SuggestField* _port;
  ToggleRow* _noDelay;
  ToggleRow* _reconnect;
  SuggestField* _pause;
  SlideReveal* _pauseBlock;
};

}  // namespace quorl
