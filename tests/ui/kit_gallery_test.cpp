// Every control of the kit laid out together in both themes: nothing overlaps, nothing is cut,
// no text falls back to a missing glyph. The pictures go to $QUORL_SCREENSHOT_DIR when it is
// set (`make screenshots`), to a temporary folder otherwise.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "kit_gallery.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/floating_notice.h"
#include "widgets/stat_chip.h"

namespace quorl {
namespace {

QString describe(const QWidget* w) {
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
  return QStringLiteral("%1 \"%2\" %3,%4 %5×%6")
      .arg(QString::fromLatin1(w->metaObject()->className()), text.isEmpty() ? w->accessibleName() : text)
      .arg(w->x())
      .arg(w->y())
      .arg(w->width())
      .arg(w->height());
}

// Characters of `text` the font has no glyph for.
QString missingGlyphs(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  QString missing;
  for (const uint ch : text.toUcs4()) {
    if (ch > 0x20 && !metrics.inFontUcs4(ch)) missing += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1);
  }
  return missing;
}

// Every fault found in the tree under `root`: laid-out siblings that overlap, children that
// stick out of their parent, controls squeezed below their minimum, texts with missing glyphs.
QStringList layoutFaults(QWidget* root) {
  QStringList faults;
  const auto widgets = root->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    if (!w->isVisibleTo(root)) continue;
    QWidget* parent = w->parentWidget();
    const bool laidOut = parent && parent->layout() && parent->layout()->indexOf(w) >= 0;
    if (laidOut) {
      if (!parent->rect().contains(w->geometry())) faults << "outside its parent: " + describe(w);
      const QSize minimum = w->minimumSizeHint();
      if (w->width() < minimum.width() || w->height() < minimum.height()) {
        faults << QStringLiteral("squeezed below %1×%2: ").arg(minimum.width()).arg(minimum.height()) + describe(w);
      }
      for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other <= w || !other->isVisibleTo(root) || parent->layout()->indexOf(other) < 0) continue;
        if (w->geometry().intersects(other->geometry())) faults << "overlap: " + describe(w) + " / " + describe(other);
      }
    }
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      if (!label->wordWrap() && label->width() < label->sizeHint().width()) faults << "cut: " + describe(w);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = button->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      text = edit->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < combo->count(); ++i) text += combo->itemText(i);
    } else if (auto* chip = qobject_cast<StatChip*>(w)) {
      text = chip->label() + chip->value();
      if (chip->width() < chip->sizeHint().width()) faults << "cut: " + describe(w);
    } else if (auto* notice = qobject_cast<FloatingNotice*>(w)) {
      text = notice->text();
      if (notice->width() < notice->sizeHint().width()) faults << "cut: " + describe(w);
    }
    if (w->font().family() == Icons::family()) continue;  // ligature names, checked with the font
    const QString missing = missingGlyphs(w->font(), text);
    if (!missing.isEmpty()) faults << "no glyph for \"" + missing + "\": " + describe(w);
  }
  return faults;
}

// Controls under `root` that a screen reader could not name: no name of their own and, for a
// drop-down (named by its label on Linux), no label pointing at it.
QStringList unnamedControls(QWidget* root) {
  QStringList unnamed;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w)) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (!face) {
      unnamed << describe(w);
      continue;
    }
    QString name = face->text(QAccessible::Name);
    if (qobject_cast<QComboBox*>(w)) {
      name.clear();
      for (const auto& [label, relation] : face->relations(QAccessible::Label)) name = label->text(QAccessible::Name);
    }
    if (name.trimmed().isEmpty()) unnamed << describe(w);
  }
  return unnamed;
}

TEST(KitGallery, BothThemesLayOutCleanly) {
  QTemporaryDir scratch;
  const QString dir = qEnvironmentVariableIsSet("QUORL_SCREENSHOT_DIR")
                          ? qEnvironmentVariable("QUORL_SCREENSHOT_DIR")
                          : scratch.path();
  ASSERT_TRUE(QDir().mkpath(dir));
  QImage previous;
  for (const AppTheme& theme : {AppTheme::dark(), AppTheme::light()}) {
    ThemeFade::shared().setTheme(theme, false);
    KitGallery gallery;
    gallery.resize(gallery.sizeHint());
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    FloatingNotice::post(&gallery, QStringLiteral("Скопировано 128 символов"), 60000);
    QTest::qWait(FloatingNotice::kFadeMs + 200);

    const QString name = theme.isDark() ? QStringLiteral("kit-dark") : QStringLiteral("kit-light");
    const QStringList faults = layoutFaults(&gallery);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join('\n').toStdString();

    const QStringList unnamed = unnamedControls(&gallery);
    EXPECT_TRUE(unnamed.isEmpty()) << "without an accessible name:\n" << unnamed.join('\n').toStdString();

    const QImage image = gallery.grab().toImage();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 10000);
    // The page takes the theme's background colour.
    EXPECT_LT(std::abs(qGray(image.pixel(3, 3)) - qGray(theme.pageBackground().rgb())), 60) << name.toStdString();
    if (!previous.isNull()) {
      EXPECT_NE(image, previous);
    }
    previous = image;
  }
  ThemeFade::shared().setTheme(AppTheme::dark(), false);
}

}  // namespace
}  // namespace quorl
