#pragma once
// Shows what the update checker found, once each: the window of a newly found version and the
// outcome of a check the user asked for. One window at a time; whatever arrives while one is
// open is shown after it closes.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quorl {

class UpdateChecker;

class UpdateAnnouncer : public QObject {
  Q_OBJECT

 public:
  // Windows open over `host`'s window. Installs the desktop browser opener.
  UpdateAnnouncer(UpdateChecker& checker, QWidget* host);

  bool showing() const { return _showing; }

 private:
  QCoro::Task<> _announce();

  QPointer<UpdateChecker> _checker;
  QPointer<QWidget> _host;
  bool _showing = false;
};

}  // namespace quorl
