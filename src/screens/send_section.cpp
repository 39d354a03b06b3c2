/*
 * Builds the settings card for sending and keeps it in step with one session. A user's change
 * copies the session's current settings with one field replaced, and _updateSend stores and saves
 * the copy. The way back is refresh(), which reads the session into the controls; nothing here
 * connects to the session's signals, so a change made elsewhere, or the sliding of the text block
 * after a mode click, waits for that call.
 */
#include "screens/send_section.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "providers/app_state.h"
#include "screens/slide_reveal.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/choice.h"
#include "widgets/labeled.h"
#include "widgets/section_card.h"
#include "widgets/toggle_row.h"

namespace quorl {

namespace {
template <class E>
QString label(E value) {
  const std::string_view text = enumLabel(value);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
}  // namespace

SendSection::SendSection(SessionController& session, AppState& app, QWidget* parent)
    : QWidget(parent), _session(&session), _app(app) {
  const SendSettings settings = session.sendSettings();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* card = new SectionCard(QStringLiteral("Отправка"), Icons::kSend);

  // Two segments, the current mode lit.
  auto* segments = new QWidget;
  segments->setObjectName(QStringLiteral("sendModeSwitch"));
  segments->setAccessibleName(QStringLiteral("Режим отправки"));
  auto* row = new QHBoxLayout(segments);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The group is exclusive by default, so checking one segment unchecks the other; refresh()
  // relies on this.
  auto* group = new QButtonGroup(this);
  _text = new QPushButton(label(SendMode::text));
  _hex = new QPushButton(label(SendMode::hex));
  _text->setObjectName(QStringLiteral("sendModeText"));
  _hex->setObjectName(QStringLiteral("sendModeHex"));
  for (QPushButton* button : {_text, _hex}) {
    button->setCheckable(true);
    button->setAccessibleName(button->text());
    button->setCursor(Qt::PointingHandCursor);
    group->addButton(button);
    row->addWidget(button, 1);
  }
  // `clicked` comes from the user, not from setChecked, so refresh() can light a segment without
  // writing the settings back.
  connect(_text, &QPushButton::clicked, this, [this] {
    if (_session) _updateSend(_session->sendSettings().copyWith({.mode = SendMode::text}));
  });
  connect(_hex, &QPushButton::clicked, this, [this] {
    if (_session) _updateSend(_session->sendSettings().copyWith({.mode = SendMode::hex}));
  });
  card->addWidget(segments);

  QVector<Choice::Item> endings;
  // Each ending travels as its integer value and is cast back to LineEnding in the callback, so
  // the items must be built from the enum itself.
  for (LineEnding ending : enumValues<LineEnding>()) endings.append({int(ending), label(ending)});
  _ending = new Choice(endings, int(settings.lineEnding), [this](const QVariant& v) {
    if (_session) _updateSend(_session->sendSettings().copyWith({.lineEnding = LineEnding(v.toInt())}));
  });
  _escapes = new ToggleRow(QStringLiteral("Раскрывать #0D, ## и \\r \\n \\xHH"), settings.expandEscapes, [this](bool on) {
    if (_session) _updateSend(_session->sendSettings().copyWith({.expandEscapes = on}));
  });
  auto* textOnly = new QWidget;
  auto* textColumn = new QVBoxLayout(textOnly);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(10);
  textColumn->addWidget(new Labeled(QStringLiteral("Добавлять в конец"), _ending));
  textColumn->addWidget(_escapes);
  // Holds the controls that matter for text only. Passing the stored mode here gives the block its
  // right state from the start.
  _textBlock = new SlideReveal(textOnly, settings.mode == SendMode::text);
  card->addWidget(_textBlock);

  _keep = new ToggleRow(
      QStringLiteral("Оставлять введённое"), settings.keepInput,
      [this](bool on) {
        if (_session) _updateSend(_session->sendSettings().copyWith({.keepInput = on}));
      },
      QStringLiteral("После отправки текст остаётся в поле и выделяется: Enter повторяет посылку, а ввод её заменяет."));
  card->addWidget(_keep);
  column->addWidget(card);

  _paint();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &SendSection::_paint);
  // Needed even though the controls got their values above: neither mode segment has been checked
  // so far.
  refresh();
}

// The session must hold the new settings before persist() runs, as persist() is not given them.
void SendSection::_updateSend(const SendSettings& settings) {
  if (!_session) return;
  _session->setSendSettings(settings);
  _app.persist();
}

// Shows the session's settings in the controls. Once the session is gone, they keep their last
// values.
void SendSection::refresh() {
  if (!_session) return;
  const SendSettings& settings = _session->sendSettings();
  (settings.mode == SendMode::text ? _text : _hex)->setChecked(true);
  _textBlock->setOpen(settings.mode == SendMode::text);
  _ending->setValue(int(settings.lineEnding));
  _escapes->setValue(settings.expandEscapes);
  _keep->setValue(settings.keepInput);
}

// Runs once from the constructor and again on each step of a theme change, since style sheets hold
// fixed colour names and do not follow the theme themselves.
void SendSection::_paint() {
  const ColorScheme& s = ThemeFade::shared().theme().scheme();
  // The hover rule leaves out the checked segment, which keeps its lit colour under the pointer.
  const QString sheet = QStringLiteral(
                            "QPushButton { background: transparent; color: %1; border: 1px solid %2; padding: 6px 0; "
                            "border-radius: 0; font-weight: 600; }"
                            "QPushButton:checked { background: %3; color: %4; border-color: %3; }"
                            "QPushButton:hover:!checked { background: %5; }")
                            .arg(s.onSurfaceVariant.name(), s.outlineVariant.name(), s.primaryContainer.name(),
                                 s.onPrimaryContainer.name(), s.surfaceContainerHigh.name());
  // The corner rules come after the shared sheet so that they override its zero radius. Each
  // button rounds its outer side, and the right one drops its left border, so a single line
  // separates the two.
  _text->setStyleSheet(sheet + QStringLiteral("QPushButton { border-top-left-radius: 10px; border-bottom-left-radius: 10px; }"));
  _hex->setStyleSheet(sheet +
                      QStringLiteral("QPushButton { border-top-right-radius: 10px; border-bottom-right-radius: 10px; "
                                     "border-left: none; }"));
}

}  // namespace quorl
