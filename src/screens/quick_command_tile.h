#pragma once
// One quick command in the side panel: a play icon and the command's name with its mode badge
// ("HEX", "CR+LF", "CR", "LF") over its payload on one line. Hovered, the badge gives way to two
// small actions, edit and delete. A click asks to fire the command, but only while sending is
// possible; a right click asks to edit it at any time. Right after a successful send the tile
// flashes in the `ok` colour. It only shows what it is given and announces gestures.
#include <QAbstractButton>
#include <QVariantAnimation>

#include <optional>

#include "models/view_settings.h"
#include "session/session_automation.h"

namespace quorl {

class GlowIconButton;

class QuickCommandTile : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kHeightPx = 58;
  static constexpr int kChangeMs = 140;
  static constexpr qreal kDimmedOpacity = 0.42;

  explicit QuickCommandTile(const Macro& macro, QWidget* parent = nullptr);

  const Macro& macro() const { return _macro; }
  void setMacro(const Macro& macro);
  bool canSend() const { return _canSend; }
  void setCanSend(bool canSend);
  bool isFired() const { return _fired; }
  void setFired(bool fired);
  bool isHovered() const { return _hovered; }
  // A repeating or sequence command: its current or last run, shown on the second line while
  // it runs (a stop icon instead of play; checked for screen readers).
  void setRun(const std::optional<SessionAutomation::RunState>& run);
  bool isRunning() const { return _run && _run->running; }
  // "идёт · отправлено 12", "шаг 2/3 · проход 1/5 · отправлено 4", or "" when not running.
  static QString runLine(const SessionAutomation::RunState& run);
  GlowIconButton* editButton() const { return _edit; }
  GlowIconButton* deleteButton() const { return _delete; }

  // "HEX" for a hex command; for a text one "CR+LF", "CR", "LF" or "" by its endings.
  static QString badge(const Macro& macro);
  // The payload on one line: every line break as a blank.
  static QString payloadLine(const Macro& macro);

  QSize sizeHint() const override;

 Q_SIGNALS:
  void fireRequested();
  void editRequested();
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void _retarget();
  void _name();
  QColor _tone() const;

  Macro _macro;
  std::optional<SessionAutomation::RunState> _run;
  bool _canSend = false;
  bool _fired = false;
  bool _hovered = false;
  GlowIconButton* _edit;
  GlowIconButton* _delete;
  qreal _hover = 0;  // 0 resting … 1 hovered, animated
  qreal _flash = 0;  // 0 … 1 just fired, animated
  QVariantAnimation _hoverAnimation;
  QVariantAnimation _flashAnimation;
};

}  // namespace quorl
