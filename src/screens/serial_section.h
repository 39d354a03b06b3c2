#pragma once
// The COM-port card of the connection panel: the port field (a list that also takes a typed
// name) with the USB line under it and a refresh button, the line settings, the DTR and RTS
// switches, reconnecting, and the BREAK button. The port
// list is kept fresh (every 3 s, off the event loop) for as long as this card exists.
#include <QVector>
#include <memory>

#include "screens/connection_section.h"
#include "screens/serial_port_field.h"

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

  SerialPortField* portChoice() const { return _port; }
  QLabel* usbLine() const { return _usb; }
  GlowIconButton* refreshButton() const { return _refresh; }
  SuggestField* baudField() const { return _baud; }
  Choice* dataBitsChoice() const { return _dataBits; }
  Choice* stopBitsChoice() const { return _stopBits; }
  Choice* parityChoice() const { return _parity; }
  Choice* flowChoice() const { return _flow; }
  ToggleRow* dtrRow() const { return _dtr; }
  ToggleRow* rtsRow() const { return _rts; }
  ToggleRow* reconnectRow() const { return _reconnect; }
  QPushButton* breakButton() const { return _break; }

 private:
  void _refreshPorts();

  std::shared_ptr<void> _portWatch;
  GlowIconButton* _refresh;
  SerialPortField* _port;
  QLabel* _usb;
  SuggestField* _baud;
  Choice* _dataBits;
  Choice* _stopBits;
  Choice* _parity;
  Choice* _flow;
  ToggleRow* _dtr;
  ToggleRow* _rts;
  ToggleRow* _reconnect;
  QPushButton* _break;
};

}  // namespace quorl
