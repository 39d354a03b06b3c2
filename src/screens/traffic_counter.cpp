/*
 * Shows a lamp, a bold label and a byte total in a row, and restyles only the parts whose values
 * differ from the last call. The total stays blank until the first setTraffic.
 */
#include "screens/traffic_counter.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/bytes.h"
#include "dialogs/dialog_parts.h"
#include "theme/app_theme.h"
#include "widgets/glow_dot.h"

namespace quorl {

namespace {
constexpr int kLampPx = 7;
}

TrafficCounter::TrafficCounter(const QString& label, QWidget* parent) : QWidget(parent), _name(label) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  _lamp = new GlowDot(QColor(), false, kLampPx);
  _label = new QLabel(label);
  QFont bold = AppTheme::monospaceFont(12);
  bold.setBold(true);
  _label->setFont(bold);
  _total = new QLabel;
  _total->setFont(AppTheme::monospaceFont(12));
  row->addWidget(_lamp);
  row->addWidget(_label);
  row->addWidget(_total);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void TrafficCounter::setTraffic(std::uint64_t bytes, bool active, const QColor& color) {
  // _bytes starts at UINT64_MAX, so a first call with 0 bytes still counts as a change and fills
  // in the total and the accessible name.
  if (bytes != _bytes) {
    _bytes = bytes;
    _total->setText(QString::fromStdString(Bytes::humanSize(bytes)));
    setAccessibleName(_name + QLatin1Char(' ') + _total->text());
  }
  // The label's colour depends on both values, so a change of either one restyles lamp and label
  // together.
  if (active == _active && color == _color) return;
  _active = active;
  _color = color;
  _lamp->setColor(color);
  _lamp->setLit(active);
  QColor text = color;
  if (!active) text.setAlphaF(float(kDimmed));
  setTextColor(_label, text);
}

}  // namespace quorl
