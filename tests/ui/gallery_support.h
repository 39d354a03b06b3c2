#pragma once
// Helpers of the picture tests: a window fixture that saves PNGs and a check that every text of
// a widget can be drawn by its font.
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "theme/icons.h"
#include "ui/window_fixture.h"

namespace quorl::test {

// Every text of the widget's labels and buttons can be drawn by the font it is drawn with.
inline void expectNoMissingGlyphs(QWidget* root) {
  QList<QPair<QString, QFont>> texts;
  for (QLabel* label : root->findChildren<QLabel*>()) texts.append({label->text(), label->font()});
  for (QPushButton* button : root->findChildren<QPushButton*>()) texts.append({button->text(), button->font()});
  if (auto* menu = qobject_cast<QMenu*>(root))
    for (QAction* action : menu->actions()) texts.append({action->text(), menu->font()});
  for (const auto& [text, font] : texts) {
    if (text.isEmpty() || font.family() == Icons::family()) continue;
    const QFontMetrics metrics(font);
    for (const QChar c : text) {
      if (c.isSpace()) continue;
      EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << text.toStdString() << " misses " << QString(c).toStdString();
    }
  }
}

// Saves a picture as window-<name>.png: to $QUORL_SCREENSHOT_DIR when it is set (`make
// screenshots`), to a folder in the test's temporary `home` otherwise.
inline void saveWindowPicture(const QTemporaryDir& home, const QImage& image, const QString& name) {
  ASSERT_FALSE(image.isNull());
  const QString dir = qEnvironmentVariableIsSet("QUORL_SCREENSHOT_DIR") ? qEnvironmentVariable("QUORL_SCREENSHOT_DIR")
                                                                        : home.filePath(QStringLiteral("shots"));
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(dir + QStringLiteral("/window-") + name + QStringLiteral(".png")));
}

// A window fixture that saves pictures (saveWindowPicture).
class GalleryFixture : public WindowFixture {
 protected:

  // The window with an open popup or dialog painted over it at `at` (window coordinates): the
  // offscreen screen is smaller than the window and would push a popup aside.
  QImage shot(QWidget* above = nullptr, QPoint at = {}) {
    QCoreApplication::processEvents();
    QImage image = window()->grab().toImage();
    if (above) {
      QPainter painter(&image);
      painter.drawPixmap(at, above->grab());
    }
    return image;
  }

  void save(const QImage& image, const QString& name) { saveWindowPicture(_home, image, name); }
};

}  // namespace quorl::test
