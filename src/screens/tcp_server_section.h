#pragma once
// The TCP server card of the connection panel: the interface and port it listens on (fixed
// while it listens), sending to all clients, and under the card the list of connected clients,
// which slides in with the first client and out with the last.
#include <QStringList>

#include "screens/connection_section.h"

class QLabel;
class QVBoxLayout;

namespace quorl {

class SlideReveal;
class SuggestField;
class ToggleRow;

class TcpServerSection : public ConnectionSection {
  Q_OBJECT

 public:
  TcpServerSection(SessionController& session, AppState& app, QWidget* parent = nullptr);

  void refresh() override;

  SuggestField* bindField() const { return _bind; }
  SuggestField* portField() const { return _port; }
  ToggleRow* broadcastRow() const { return _broadcast; }
  SlideReveal* peersBlock() const { return _peersBlock; }
  QLabel* peerCount() const { return _count; }
  // The peer texts listed, none while the block is shut.
  QStringList shownPeers() const;

 private:
  void _showPeers(const QStringList& peers);

  SuggestField* _bind;
  SuggestField* _port;
  ToggleRow* _broadcast;
  SlideReveal* _peersBlock;
  QLabel* _count;
  QVBoxLayout* _peerRows;
  QStringList _peers;
};

}  // namespace quorl
