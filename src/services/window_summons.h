#pragma once
// How a second start brings the running window forward instead of opening another: the window
// listens on a local socket in the user's runtime folder (only the user may use it), named after
// its data directory; a second start on the same data finds the instance lock taken, asks there,
// and ends once the window has answered.
#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

namespace quorl {

class WindowSummons : public QObject {
  Q_OBJECT

 public:
  static constexpr int kAnswerTimeoutMs = 2000;

  explicit WindowSummons(QObject* parent = nullptr);
  ~WindowSummons() override;

  // The socket for `dataDir`: "quorl-terminal-<hash>.sock" in the runtime folder; "" when there
  // is no runtime folder.
  static QString socketPath(const QString& dataDir);

  // The window: answers second starts on `dataDir` from now on. The caller holds the instance
  // lock, so a socket file left behind by a window that died is taken over. False when it
  // cannot listen.
  bool listen(const QString& dataDir);
  QString listeningPath() const;

  // A second start: asks the window on `dataDir` to come forward and waits (blocking, bounded)
  // for its answer. `activationToken` is the desktop's token for this start, if any (it lets
  // the window take the focus). True when the window answered.
  static bool summon(const QString& dataDir, const QByteArray& activationToken = {},
                     int timeoutMs = kAnswerTimeoutMs);

 Q_SIGNALS:
  // A second start asked for the window; `activationToken` as it was given.
  void summoned(const QByteArray& activationToken);

 private:
  void _answer();

  QLocalServer* _server = nullptr;
};

}  // namespace quorl
