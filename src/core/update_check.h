#pragma once
// Asks the update server whether a newer version exists, and keeps the outcome for the window.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/json.h"

namespace quorl {

// The server's answer.
struct UpdateInfo {
  QString version;
  qint64 build = 0;  // 0 when absent or not a number from 0 to INT_MAX
  QString fullVersion;
  QString released;
  QString page;
  QString download;
  bool updateAvailable = false;

  QString versionText() const;  // 1.5.0, or 1.5.0.7 with a build number
  QString openUrl() const;      // page, else download
  // Throws FormatError when a present field has the wrong JSON type. A "build" out of range
  // (negative, past INT_MAX) reads as absent; a fraction is cut to its integer part.
  static UpdateInfo fromJson(const Json& json);
  bool operator==(const UpdateInfo&) const = default;
};

// A failed update request; what() says why ("HTTP 503", a time-out, a malformed answer).
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where and how long to ask. The defaults are the build's own settings.
struct UpdateRequestOptions {
  QUrl baseUrl = QUrl(QStringLiteral(QUORL_UPDATE_BASE_URL));
  int connectTimeoutMs = 8000;   // until the request has been sent
  int responseTimeoutMs = 12000; // from sending until the response begins
  int totalTimeoutMs = 30000;    // the whole request, from connecting to the last byte of the answer
  qint64 maxAnswerBytes = 64 * 1024;  // a longer answer fails the request; nothing more is read
};

// The version reported to the server: QUORL_UPDATE_TEST_CURRENT when set and not empty, else
// the running build's full version.
QString currentVersionForUpdates();
// The platform names the server expects ("linux", "windows", "macos"; "x64", "arm64").
QString updatePlatformOs();
QString updatePlatformArch();
// The request address for `baseUrl`, with the query parameters in their order.
QUrl updateRequestUrl(const QUrl& baseUrl, const QString& current);
// The facts of an answer's body (UTF-8 already checked): throws UpdateError when it is not a
// JSON object or a field has the wrong type.
UpdateInfo readUpdateAnswer(std::string_view body);
// GET /api/updates/quorl-terminal; throws UpdateError on any failure.
QCoro::Task<UpdateInfo> fetchUpdateInfo(UpdateRequestOptions options = {});

// True for an absolute http or https address: the only kind the program opens.
bool isOpenableWebAddress(const QString& url);
// Opens an absolute http/https address in the system browser through the installed opener
// (the window installs one); anything else is ignored. Returns whether it was handed over.
bool openInBrowser(const QString& url);
using BrowserOpener = std::function<void(const QUrl&)>;
void setBrowserOpener(BrowserOpener opener);

// The program's one update checker.
class UpdateChecker : public QObject {
  Q_OBJECT

 public:
  struct Notice {
    QString text;
    bool success = false;
    bool operator==(const Notice&) const = default;
  };

  static UpdateChecker& instance();
  explicit UpdateChecker(QObject* parent = nullptr);

  // Runs one check; ignored while a check runs. A manual check reports its outcome as a notice.
  QCoro::Task<> check(bool manual = false);
  std::optional<UpdateInfo> takePending();
  std::optional<Notice> takeNotice();

  bool checking() const { return _checking; }
  const std::optional<UpdateInfo>& availableUpdate() const { return _availableUpdate; }
  void setRequestOptions(UpdateRequestOptions options) { _options = std::move(options); }
  // The failure notice of a manual check, naming the update server's domain.
  QString failureText() const;

  static constexpr const char* kNoUpdateText = "Обновлений нет: у вас последняя версия.";

 Q_SIGNALS:
  void changed();

 private:
  UpdateRequestOptions _options;
  bool _checking = false;
  std::optional<UpdateInfo> _availableUpdate;
  std::optional<UpdateInfo> _pendingUpdate;
  std::optional<QString> _lastAnnounced;
  std::optional<Notice> _pendingNotice;
};

}  // namespace quorl
