// The reference for the window's start-up benchmark: an empty Qt Widgets window of the same size
// and title, placed and shown the same way, reporting its first frame with the same code.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/first_frame_report.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("QUORL-Terminal"));
  QRect area(0, 0, 1440, 900);
  if (QScreen* screen = QGuiApplication::primaryScreen()) area.moveCenter(screen->availableGeometry().center());
  window.setGeometry(area);
  quorl::reportFirstFrameIfAsked(&window);
  window.show();
  window.raise();
  window.activateWindow();
  return application.exec();
}
