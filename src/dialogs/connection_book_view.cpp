/*
 * Keeps a column of tiles in step with the book and turns gestures on them into changes of the
 * book. Changes run in one direction: a drag, an edit, a deletion or a recording goes to the app's
 * book or sessions, and the book's changed signal brings _follow back to rebuild what is shown.
 * The tiles are therefore not altered by the flows themselves. Editing and deleting are coroutines
 * that wait for a window, so they look the entry up by id first and check that the view still
 * exists afterwards.
 */
#include "dialogs/connection_book_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "dialogs/book_entry_dialog.h"
#include "dialogs/book_tile.h"
#include "dialogs/delete_confirm_dialog.h"
#include "dialogs/glow_title.h"
#include "providers/app_state.h"
#include "providers/book_notifier.h"
#include "providers/sessions_notifier.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/floating_notice.h"
#include "widgets/reorder_list.h"

namespace quorl {

namespace {
constexpr int kButtonIconPx = 18;
constexpr int kTileSpacingPx = 0;  // plus the tiles' own room for their glow: 8 apart
const QString kBookIcon = QStringLiteral("menu_book");

// Draws on a pixmap of twice the size with a device pixel ratio of 2: 36 real pixels addressed as
// 18 logical ones, so the glyph stays sharp on dense screens.
QIcon glyphIcon(const QString& name, const QColor& color) {
  QPixmap pixmap(kButtonIconPx * 2, kButtonIconPx * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, kButtonIconPx, kButtonIconPx), name, color, kButtonIconPx);
  return QIcon(pixmap);
}

// The dimmed book of the empty content.
class DimBook : public QWidget {
 public:
  DimBook() {
    setFixedSize(52, 52);
    // QWidget::update has several overloads; qOverload<>() picks the one without arguments.
    connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor ink = ThemeFade::shared().theme().scheme().primary;
    ink.setAlphaF(0.45f);
    QPainter painter(this);
    Icons::paint(painter, QRectF(rect()), kBookIcon, ink, 46);
  }
};
}  // namespace

// `app` is kept as a reference and must outlive the view. The session and the host are held in
// QPointers, which turn null if either is destroyed while the book is open.
ConnectionBookView::ConnectionBookView(AppState& app, SessionController* current, QWidget* host, QWidget* parent)
    : QWidget(parent), _app(app), _current(current), _host(host) {
  setObjectName(QStringLiteral("bookView"));
  setFixedWidth(kWidthPx);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  _title = new GlowTitle(kBookIcon, QStringLiteral("Записная книжка"));
  column->addWidget(_title);

  _empty = new QWidget;
  _empty->setObjectName(QStringLiteral("bookEmpty"));
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->setContentsMargins(24, 18, 24, 18);
  emptyColumn->setSpacing(8);
  emptyColumn->addWidget(new DimBook, 0, Qt::AlignHCenter);
  auto* emptyTitle = new QLabel(QStringLiteral("Книжка пуста"));
  emptyTitle->setObjectName(QStringLiteral("bookEmptyTitle"));
  QFont emptyFont = emptyTitle->font();
  emptyFont.setPixelSize(15);
  emptyFont.setWeight(QFont::DemiBold);
  emptyTitle->setFont(emptyFont);
  emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  auto* explain = new QLabel(QStringLiteral(
      "Настройте подключение во вкладке и нажмите «Записать текущее» — вернётся оно целиком, вместе с быстрыми "
      "командами и режимом вывода."));
  explain->setObjectName(QStringLiteral("bookEmptyText"));
  explain->setWordWrap(true);
  explain->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(explain);
  column->addWidget(_empty);

  _list = new ReorderList;
  _list->setObjectName(QStringLiteral("bookList"));
  _list->setSpacing(kTileSpacingPx);
  _scroll = new QScrollArea;
  _scroll->setObjectName(QStringLiteral("bookScroll"));
  // The tiles take the focus (and scroll into view with it), not the list around them.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setAccessibleName(QStringLiteral("Записи книжки"));
  _scroll->setWidget(_list);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  // QScrollArea::setWidget switches this property on for its widget, so it has to be switched off
  // after that call for the background to show through.
  _list->setAutoFillBackground(false);
  _list->setScrollArea(_scroll);
  column->addWidget(_scroll);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  if (current) {
    _record = new QPushButton(QStringLiteral("Записать текущее"));
    _record->setObjectName(QStringLiteral("bookRecord"));
    _record->setProperty("outlined", true);
    // In a QDialog push buttons are auto-default and Enter could press one of them; this turns
    // that off, as for the close button below.
    _record->setAutoDefault(false);
    _record->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(_record, 1);
    connect(_record, &QPushButton::clicked, this, &ConnectionBookView::recordCurrent);
  } else {
    // The stretch takes the place of the record button, so the close button stays at the right.
    buttons->addStretch(1);
  }
  _close = new QPushButton(QStringLiteral("Закрыть"));
  _close->setObjectName(QStringLiteral("bookClose"));
  _close->setAutoDefault(false);
  buttons->addWidget(_close);
  column->addLayout(buttons);

  connect(_close, &QPushButton::clicked, this, &ConnectionBookView::closeRequested);
  // The drag is only reported to the book. If the list already stands in the new order when the
  // book announces the change, _follow finds nothing to rearrange.
  connect(_list, &ReorderList::moved, this, [this](int from, int to) { _app.book().reorder(from, to); });
  connect(&app.book(), &BookNotifier::changed, this, &ConnectionBookView::_follow);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &ConnectionBookView::_paint);
  // The signals only report later changes, so the first colours and tiles are set here, after all
  // the widgets that the two methods touch exist.
  _paint();
  _follow();
}

// The cast holds because _follow is the one place here that fills the list, and it puts in nothing
// but BookTile objects. Keep it so if other items are ever added.
std::vector<BookTile*> ConnectionBookView::tiles() const {
  std::vector<BookTile*> tiles;
  for (QWidget* item : _list->items()) tiles.push_back(static_cast<BookTile*>(item));
  return tiles;
}

BookTile* ConnectionBookView::tile(const std::string& entryId) const {
  for (BookTile* tile : tiles()) {
    if (tile->entry().id == entryId) return tile;
  }
  return nullptr;
}

// Returns a copy, not a pointer into the book, so the callers can keep it while they wait for a
// window and the book changes meanwhile.
std::optional<BookEntry> ConnectionBookView::_find(const std::string& entryId) const {
  for (const BookEntry& entry : _app.book().entries()) {
    if (entry.id == entryId) return entry;
  }
  return std::nullopt;
}

// The handlers read the entry from the tile when the gesture comes, because _follow may have given
// the tile a newer entry by then. The tasks returned by editEntry and deleteEntry are dropped; a
// QCoro task starts at once and runs on without its handle.
BookTile* ConnectionBookView::_makeTile(const BookEntry& entry) {
  auto* tile = new BookTile(entry);
  connect(tile, &BookTile::openRequested, this, [this, tile] { Q_EMIT openRequested(tile->entry()); });
  connect(tile, &BookTile::editRequested, this, [this, tile] { editEntry(tile->entry().id); });
  connect(tile, &BookTile::deleteRequested, this, [this, tile] { deleteEntry(tile->entry().id); });
  return tile;
}

// Follows the book: tiles are kept by entry id, so hover survives a change elsewhere in the list.
void ConnectionBookView::_follow() {
  const std::vector<BookEntry>& entries = _app.book().entries();
  std::vector<BookTile*> shown = tiles();
  // The sizes are compared first, so that shown[i] exists for every index the loop visits. When
  // all entries match in order, the list is left untouched.
  bool same = shown.size() == entries.size();
  for (std::size_t i = 0; same && i < entries.size(); ++i) same = shown[i]->entry() == entries[i];
  if (!same) {
    std::vector<QWidget*> order;
    for (const BookEntry& entry : entries) {
      // A tile is taken at most once, as its slot is cleared after use. If the book goes from A,
      // B, C to C, A, D, the tiles of C and A are reused in that order, D gets a new one and B's
      // tile is left out of the new order.
      auto reuse = std::find_if(shown.begin(), shown.end(),
                                [&](BookTile* tile) { return tile && tile->entry().id == entry.id; });
      BookTile* tile = nullptr;
      if (reuse != shown.end()) {
        tile = *reuse;
        *reuse = nullptr;
        tile->setEntry(entry);
      } else {
        tile = _makeTile(entry);
      }
      order.push_back(tile);
    }
    _list->setItems(order);
  }
  const std::size_t count = entries.size();
  _title->setTrailing(count ? QString::number(count) : QString());
  _empty->setVisible(count == 0);
  _scroll->setVisible(count > 0);
  // Measured after setItems, since the height depends on the tiles. A list that wants 270 px gets
  // 270; one that wants 540 gets kMaxListPx and scrolls.
  _scroll->setFixedHeight(std::min(_list->sizeHint().height(), kMaxListPx));
}

void ConnectionBookView::_paint() {
  // Both the style sheet and the icon have the colour fixed in them, so they are made anew on each
  // theme change. The hover background is the same colour with an alpha of 30 out of 255, about 12
  // %.
  const QColor primary = ThemeFade::shared().theme().scheme().primary;
  // "Закрыть" is a text button: the primary colour on no background.
  _close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; }"
                                       "QPushButton:hover { background: rgba(%2,%3,%4,30); }")
                            .arg(primary.name())
                            .arg(primary.red())
                            .arg(primary.green())
                            .arg(primary.blue()));
  if (_record) _record->setIcon(glyphIcon(QStringLiteral("bookmark_add"), ThemeFade::shared().theme().scheme().primary));
}

void ConnectionBookView::recordCurrent() {
  // Null when the view was opened without a session, and also when the session has been destroyed
  // since.
  if (!_current) return;
  const BookEntry entry = _app.sessions().bookmark(*_current);
  // The new entry is the last one.
  _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->maximum());
  // The tile is found only if _follow has already run for the new entry; otherwise the scroll to
  // the end above has to do.
  if (BookTile* added = tile(entry.id)) _scroll->ensureWidgetVisible(added);
  FloatingNotice::post(_host ? _host.data() : this,
                       QStringLiteral("«") + QString::fromStdString(entry.name) + QStringLiteral("» записано в книжку"));
}

// The id is taken by value: the caller passes a reference into a tile's entry, and the tile may
// change or go while the coroutine is suspended.
QCoro::Task<> ConnectionBookView::editEntry(std::string entryId) {
  QPointer<ConnectionBookView> self(this);
  const std::optional<BookEntry> entry = _find(entryId);
  if (!entry) co_return;
  const std::optional<BookEntry> edited = co_await showBookEntryEditor(this, *entry);
  // The view can be destroyed while the editor is open, so `self` is tested before any member is
  // used. An empty result leaves the book as it was.
  if (!self || !edited) co_return;
  _app.book().replace(*edited);
}

// Follows the same pattern as editEntry: an unknown id ends the flow before a window opens, and
// after the wait the view is checked before the book is touched. The tile itself goes when _follow
// hears of the removal.
QCoro::Task<> ConnectionBookView::deleteEntry(std::string entryId) {
  QPointer<ConnectionBookView> self(this);
  const std::optional<BookEntry> entry = _find(entryId);
  if (!entry) co_return;
  const bool confirmed = co_await confirmDeletion(
      this, QStringLiteral("Удалить запись?"),
      QStringLiteral("«") + QString::fromStdString(entry->name) +
          QStringLiteral("» исчезнет из книжки. Открытые вкладки это не затронет."),
      QStringLiteral("Нет"));
  if (!self || !confirmed) co_return;
  _app.book().remove(entryId);
}

}  // namespace quorl
