#pragma once
// The COM-port card of the connection panel: the port list with the USB line under it and a
// refresh button, the line settings, the DTR and RTS switches and the BREAK button. The port
// list is kept fresh (every 3 s, off the event loop) for as long as this card exists.
#include <QVector>
#include <memory>

#include "screens/connection_section.h"
#include "widgets/choice.h"

class QLabel;
class QPushButton;

namespace quorl {

class GlowIconButton;
class SuggestField;
class ToggleRow;

class SerialSection : public ConnectionSection {
  Q_OBJECT

 public:
  SerialSection(SessionController& session, AppState& app, QWidget* parent = nullptr);

  void refresh() override;

  Choice* portChoice() const { return _port; }
  QLabel* usbLine() const { return _usb; }
  GlowIconButton* refreshButton() const { return _refresh; }
  SuggestField* baudField() const { return _baud; }
  Choice* dataBitsChoice() const { return _dataBits; }
  Choice* stopBitsChoice() const { return _stopBits; }
  Choice* parityChoice() const { return _parity; }
  Choice* flowChoice() const { return _flow; }
  ToggleRow* dtrRow() const { return _dtr; }
  ToggleRow* rtsRow() const { return _rts; }
  QPushButton* breakButton() const { return _break; }

 private:
  void _refreshPorts();

  std::shared_ptr<void> _portWatch;
  GlowIconButton* _refresh;
  Choice* _port;
  QLabel* _usb;
  SuggestField* _baud;
  Choice* _dataBits;
  Choice* _stopBits;
  Choice* _parity;
  Choice* _flow;
  ToggleRow* _dtr;
  ToggleRow* _rts;
  QPushButton* _break;
  QVector<Choice::Item> _portItems;
};

}  // namespace quorl
