/*
 * Builds the server card and keeps it in step with the session. Edits go to the record through
 * _change; refresh brings back the switch state, locks the address and port while the connection
 * is open, and hands the session's peers to _showPeers. _peers remembers the list the rows were
 * built from, so rows are rebuilt only when the peers differ or the theme changes.
 */
#include "screens/tcp_server_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "screens/slide_reveal.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/glow_dot.h"
#include "widgets/labeled.h"
#include "widgets/section_card.h"
#include "widgets/suggest_field.h"
#include "widgets/toggle_row.h"

namespace quorl {

TcpServerSection::TcpServerSection(SessionController& session, AppState& app, QWidget* parent)
    : ConnectionSection(session, app, parent) {
  const TcpServerConfig record = _record<TcpServerConfig>() ? *_record<TcpServerConfig>() : TcpServerConfig{};
  auto* card = new SectionCard(QStringLiteral("TCP-сервер"), Icons::kServer);

  _bind = _field(
      QString::fromStdString(record.bindAddress), {QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1")}, false,
      [this](const QString& text) {
        _change<TcpServerConfig>({.bindAddress = text.trimmed().toStdString()});
        return true;
      },
      [this] {
        return _record<TcpServerConfig>() ? QString::fromStdString(_record<TcpServerConfig>()->bindAddress) : QString();
      });
  card->addWidget(new Labeled(QStringLiteral("Интерфейс"), _bind, QStringLiteral("0.0.0.0 — слушать на всех адресах машины")));

  _port = _field(
      QString::number(record.port), {"4001", "5000", "8080", "9100"}, true,
      [this](const QString& text) {
        const auto port = readInt(text, 1, 65535);
        if (port) _change<TcpServerConfig>({.port = *port});
        return port.has_value();
      },
      [this] { return _record<TcpServerConfig>() ? QString::number(_record<TcpServerConfig>()->port) : QString(); });
  card->addWidget(new Labeled(QStringLiteral("Порт"), _port));

  _broadcast = new ToggleRow(
      QStringLiteral("Слать всем клиентам"), record.broadcast,
      [this](bool on) { _change<TcpServerConfig>({.broadcast = on}); },
      QStringLiteral("Иначе данные уходят только последнему подключившемуся"));
  card->addWidget(_broadcast);

  auto* peers = new QWidget;
  peers->setObjectName(QStringLiteral("peerList"));
  auto* peerColumn = new QVBoxLayout(peers);
  peerColumn->setContentsMargins(4, 2, 4, 2);
  peerColumn->setSpacing(6);
  _count = new QLabel;
  _count->setObjectName(QStringLiteral("peerCount"));
  peerColumn->addWidget(_count);
  _peerRows = new QVBoxLayout;
  _peerRows->setSpacing(4);
  peerColumn->addLayout(_peerRows);
  // Starts shut; the refresh at the end of the constructor opens it if clients are already
  // connected.
  _peersBlock = new SlideReveal(peers, false);
  card->addWidget(_peersBlock);
  _column->addWidget(card);
  // The lamps take the new theme's colour.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    if (!_session) return;
    // Forgetting the list makes the comparison in _showPeers fail, so the same peers get new rows
    // in the new colour.
    _peers.clear();
    _showPeers(_session->peers());
  });
  refresh();
}

void TcpServerSection::_showPeers(const QStringList& peers) {
  // Without peers the block keeps its last look while it slides out.
  if (peers.isEmpty() || peers == _peers) return;
  _peers = peers;
  // takeAt hands over the layout item but not its widget, so both are deleted here. Deleting the
  // row widget also takes its layout, lamp and label with it.
  while (QLayoutItem* item = _peerRows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _count->setText(QStringLiteral("Подключено: %1").arg(peers.size()));
  // Each lamp is given its colour once, when it is built, which is why a theme change has to
  // rebuild the rows.
  const QColor ok = ThemeFade::shared().theme().palette().ok;
  for (const QString& peer : peers) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new GlowDot(ok, true, 8));
    auto* text = new QLabel(peer);
    text->setFont(AppTheme::monospaceFont(12));
    text->setAccessibleName(peer);
    line->addWidget(text, 1);
    _peerRows->addWidget(row);
  }
}

// _peers still holds the last clients after they have gone, so the open state of the block decides
// whether they count as shown.
QStringList TcpServerSection::shownPeers() const { return _peersBlock->isOpen() ? _peers : QStringList(); }

void TcpServerSection::refresh() {
  const TcpServerConfig* record = _record<TcpServerConfig>();
  if (!record) return;
  const bool open = _open();
  _bind->setEnabled(!open);
  _port->setEnabled(!open);
  _broadcast->setValue(record->broadcast);
  const QStringList peers = _session->peers();
  // The rows are filled in before the block opens, so it slides in with its content. With an empty
  // list this call changes nothing and the next one shuts the block.
  _showPeers(peers);
  _peersBlock->setOpen(!peers.isEmpty());
}

}  // namespace quorl
