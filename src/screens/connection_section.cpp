/*
 * Gives the kind-specific sections their common ground: strict number parsing, glyph icons, field
 * and row construction, and one path for edits. An edited record goes to the session first and the
 * application state is saved after it, so the save comes after the session has been handed the new
 * record.
 */
#include "screens/connection_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "providers/app_state.h"
#include "theme/icons.h"
#include "widgets/suggest_field.h"

namespace quorl {

ConnectionSection::ConnectionSection(SessionController& session, AppState& app, QWidget* parent)
    : QWidget(parent), _session(&session), _app(app), _column(new QVBoxLayout(this)) {
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(12);
}

// The ten-character cap keeps the value well inside 64 bits, and the range is tested before
// narrowing to int. With 1 to 65535, "0080" gives 80, while "70000", "-5", "+5" and an empty text
// give none.
std::optional<int> ConnectionSection::readInt(const QString& text, int min, int max) {
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok || value < min || value > max) return std::nullopt;
  return int(value);
}

// Draws at twice the logical size for sharp high-density screens: 16 gives a 32 by 32 pixmap,
// still painted in 0 to 16 coordinates because its device pixel ratio is 2.
QIcon ConnectionSection::glyphIcon(const QString& name, const QColor& color, int pixels) {
  QPixmap pixmap(pixels * 2, pixels * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, pixels, pixels), name, color, pixels);
  return QIcon(pixmap);
}

void ConnectionSection::_update(ConnectionConfig config) {
  if (!_session) return;
  _session->updateConnection(std::move(config));
  _persist();
}

void ConnectionSection::_persist() { _app.persist(); }

bool ConnectionSection::_open() const { return _session && canClose(_session->linkStatus().state); }

SuggestField* ConnectionSection::_field(const QString& text, const QStringList& typical, bool digitsOnly,
                                        std::function<bool(const QString&)> commit,
                                        std::function<QString()> stored) {
  auto* field = new SuggestField(text, typical, std::move(commit), digitsOnly);
  field->setStoredText(std::move(stored));
  return field;
}

// The stretch factors divide what the gap leaves: at 3 and 1, a row 410 wide gives 300 and 100.
QWidget* ConnectionSection::_row(QWidget* left, QWidget* right, int leftStretch, int rightStretch) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(left, leftStretch);
  layout->addWidget(right, rightStretch);
  // Equal shares whatever each control would like to be.
  left->setSizePolicy(QSizePolicy::Ignored, left->sizePolicy().verticalPolicy());
  right->setSizePolicy(QSizePolicy::Ignored, right->sizePolicy().verticalPolicy());
  return row;
}

}  // namespace quorl
