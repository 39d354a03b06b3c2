#pragma once
// One tab of the session strip: status lamp, kind icon, title and connection summary (for a
// recording: a history icon, the file's name and "запись"), and a close
// button shown while the tab is active or hovered. It only observes its session and announces
// the user's gestures; the strip's owner carries them out.
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "models/enums.h"
#include "session/session_controller.h"
#include "widgets/popup_menu.h"

class QGraphicsOpacityEffect;
class QMenu;

namespace quorl {

class GlowDot;
class GlowIconButton;
class PulseGlow;

class SessionTab : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinWidthPx = 150;
  static constexpr int kMaxWidthPx = 230;
  static constexpr int kHeightPx = 44;
  static constexpr int kChangeMs = 140;
  // What stepRequested() asks for besides a step of one to either side.
  static constexpr int kFirst = -1000;
  static constexpr int kLast = 1000;

  SessionTab(SessionController* session, bool active, QWidget* parent = nullptr);

  SessionController* session() const { return _session; }
  bool isActive() const { return _active; }
  void setActive(bool active);
  bool isHovered() const { return _hovered; }
  GlowIconButton* closeButton() const { return _close; }
  GlowDot* lamp() const { return _lamp; }
  PulseGlow* lampGlow() const { return _glow; }
  // The two lines as drawn now, cut with an ellipsis to the room they have.
  QString shownTitle() const;
  QString shownSummary() const;
  // The connection summary in full ("запись" for a recording).
  QString summary() const { return _summary(); }
  // How many times the tab's own look (frame, icon, two lines) was drawn; a repaint that
  // reuses the drawing, such as a step of the lamp's pulse, does not add one.
  int renderCount() const { return _renders; }
  // The tab menu: "Переименовать", "Дублировать", "Записать в книжку", "Закрыть"; a recording's
  // has no "Дублировать" and "Записать в книжку".
  QMenu* openMenu(const QPoint& globalPos);

  QSize sizeHint() const override;

 Q_SIGNALS:
  void selectRequested();
  void renameRequested();
  void duplicateRequested();
  void bookmarkRequested();
  void closeRequested();
  // From the keyboard: the neighbour to the left (-1) or right (+1), or the first or last tab.
  void stepRequested(int step);
  // Dragged with the left button held: the pointer is at `globalPos`.
  void dragged(const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void _follow();
  void _retarget();
  void _invalidate();
  void _render(QPainter& painter);
  QRect _textRect() const;
  QString _title() const;
  QString _summary() const;
  QString _iconName() const;
  QFont _titleFont() const;

  QPointer<SessionController> _session;
  bool _active = false;
  bool _hovered = false;
  std::optional<QPoint> _pressedAt;  // where the left button went down, while it is held
  bool _dragging = false;
  GlowDot* _lamp = nullptr;
  PulseGlow* _glow = nullptr;
  GlowIconButton* _close = nullptr;
  QGraphicsOpacityEffect* _closeOpacity = nullptr;
  QVariantAnimation _look;       // 0 plain, 1 active; hover between
  QVariantAnimation _closeFade;  // opacity of the close button
  qreal _emphasis = 0;
  // The texts last measured for the size hint (with the title's type) and their width.
  mutable QString _measuredText;
  mutable int _measuredWidth = 0;
  // The tab's look as last drawn, kept until something it shows changes: the lamp pulses on top
  // of it ten times a second and the backdrop repaints it once a second.
  QPixmap _drawn;
  bool _drawnValid = false;
  QString _described;  // the summary and link state a reader was last told
  QString _drawnText;  // what the drawing shows of the session (title, summary, icon)
  int _renders = 0;
  PopupMenu _menu;
};

// The icon of a session kind, as on the tabs and in the add menu.
QString kindIconName(SessionKind kind);

}  // namespace quorl
