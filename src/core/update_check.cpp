/*
 * Asks a web service whether a newer build exists and keeps the answer for the user interface to
 * pick up. A check builds the request address, fetches the answer under three time limits and a
 * size limit, and turns the JSON into an UpdateInfo; failures on the way are thrown and end in
 * check(). The checker then stores what is to be shown and emits changed(), after which the
 * listener collects it with takePending() and takeNotice(), each of which empties its slot.
 * Opening a page goes through a replaceable opener that is handed only http and https addresses.
 */
#include "core/update_check.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTimer>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/build_info.h"
#include "core/json_reader.h"

namespace quorl {

namespace {

// An absent key and a null both give an empty string; a value of another type throws, so a
// malformed answer is refused as a whole.
QString textField(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return {};
  if (!it->is_string()) throw FormatError(std::string("\"") + key + "\" must be a string");
  return QString::fromStdString(it->get<std::string>());
}

// A build number from 0 to INT_MAX; a fraction is cut to its integer part. Anything else (a
// negative number, one too large, not finite) is none: it never reaches a cast that overflows.
std::optional<qint64> buildNumber(const Json& value) {
  // Must come before the signed test, which is also true for unsigned values. The parser stores
  // non-negative whole numbers as unsigned, so 27 is handled here and -3 below.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n <= std::uint64_t(INT_MAX) ? std::optional<qint64>(qint64(n)) : std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n >= 0 && n <= INT_MAX ? std::optional<qint64>(n) : std::nullopt;
  }
  // The bound is INT_MAX + 1, exclusive, so that 2147483647.5 still passes and is cut to
  // 2147483647, while 2147483648.0 gives none.
  const double n = value.get<double>();
  if (!(n >= 0.0 && n < double(INT_MAX) + 1.0)) return std::nullopt;  // NaN fails too
  return qint64(n);
}

// Returned by reference so that setBrowserOpener replaces the very object openInBrowser calls.
// Being local to the function, it is built on first use, whatever the order of other static
// objects.
BrowserOpener& opener() {
  static BrowserOpener instance;
  return instance;
}

}  // namespace

// With version "1.4", build 27 gives "1.4.27" and build 0 gives "1.4".
QString UpdateInfo::versionText() const {
  return build < 1 ? version : version + "." + QString::number(build);
}

QString UpdateInfo::openUrl() const { return page.isEmpty() ? download : page; }

UpdateInfo UpdateInfo::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("the answer is not a JSON object");
  UpdateInfo info;
  info.version = textField(json, "version");
  if (auto it = json.find("build"); it != json.end() && !it->is_null()) {
    if (!it->is_number()) throw FormatError("\"build\" must be a number");
    // A number out of range does not refuse the answer: it becomes 0, which versionText() leaves
    // out. Only a value that is no number at all throws.
    info.build = buildNumber(*it).value_or(0);
  }
  info.fullVersion = textField(json, "fullVersion");
  info.released = textField(json, "released");
  info.page = textField(json, "page");
  info.download = textField(json, "download");
  if (auto it = json.find("updateAvailable"); it != json.end() && !it->is_null()) {
    if (!it->is_boolean()) throw FormatError("\"updateAvailable\" must be a boolean");
    info.updateAvailable = it->get<bool>();
  }
  return info;
}

// The environment variable replaces the real version both in the query and in the user-agent
// header; set but empty, it counts as unset.
QString currentVersionForUpdates() {
  const QString forced = qEnvironmentVariable("QUORL_UPDATE_TEST_CURRENT");
  return forced.isEmpty() ? BuildInfo::current().full() : forced;
}

QString updatePlatformOs() {
#if defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux");
#endif
}

QString updatePlatformArch() {
  const QString cpu = QSysInfo::currentCpuArchitecture();
  if (cpu == QLatin1String("x86_64")) return QStringLiteral("x64");
  return cpu;  // "arm64" and the rest as Qt names them
}

QUrl updateRequestUrl(const QUrl& baseUrl, const QString& current) {
  QUrl url = baseUrl;
  QString path = url.path();
  // Avoids a double slash: a base path of "/x/" and one of "/x" both lead to
  // "/x/api/updates/quorl-terminal".
  if (path.endsWith('/')) path.chop(1);
  url.setPath(path + QStringLiteral("/api/updates/quorl-terminal"));
  // Every value percent-encoded, "+" included: a server reads a bare "+" as a space.
  auto pair = [](const char* key, const QString& value) {
    return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
  };
  const QByteArray query = pair("current", current) + '&' + pair("lang", QStringLiteral("ru")) + '&' +
                           pair("os", updatePlatformOs()) + '&' + pair("arch", updatePlatformArch());
  // The query is already encoded and pure ASCII, so Latin-1 loses nothing and strict mode takes
  // the escapes as written: "1.4+5" stays "1.4%2B5".
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

QCoro::Task<UpdateInfo> fetchUpdateInfo(UpdateRequestOptions options) {
  const QString current = currentVersionForUpdates();
  QNetworkRequest request(updateRequestUrl(options.baseUrl, current));
  request.setRawHeader("user-agent", ("QUORL-Terminal/" + current).toUtf8());
  request.setRawHeader("accept", "application/json");

  // One client per request: deleting it closes every connection it opened, and the reply and the
  // timers are its children. The wait below is resumed from inside the reply's finished(), which
  // abort() emits while a timer's timeout() or the reply's own readyRead() is still being
  // delivered; deleting the client right away would free the reply under that abort() and the
  // context of the running handler. So the client goes with deleteLater, and no handler refers
  // into this coroutine's frame: what they record lives in a shared state.
  std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> manager(
      new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); });
  struct Outcome {
    QString timedOut;
    bool tooLarge = false;
  };
  const auto outcome = std::make_shared<Outcome>();
  QNetworkReply* const reply = manager->get(request);
  // Qt stops reading from the connection once this much waits, so a long answer holds no more
  // than the limit and one byte before it is given up.
  reply->setReadBufferSize(options.maxAnswerBytes + 1);
  auto* connectTimer = new QTimer(manager.get());
  auto* responseTimer = new QTimer(manager.get());
  auto* totalTimer = new QTimer(manager.get());
  for (QTimer* timer : {connectTimer, responseTimer, totalTimer}) timer->setSingleShot(true);
  // The reason is recorded before abort(), because abort() emits finished() and so resumes the
  // coroutine, which reads the outcome straight away.
  const auto giveUpOnTime = [outcome, reply](QString what) {
    return [outcome, reply, what] {
      outcome->timedOut = what;
      reply->abort();
    };
  };
  QObject::connect(totalTimer, &QTimer::timeout, reply, giveUpOnTime(QStringLiteral("request time-out")));
  QObject::connect(connectTimer, &QTimer::timeout, reply, giveUpOnTime(QStringLiteral("connection time-out")));
  QObject::connect(responseTimer, &QTimer::timeout, reply, giveUpOnTime(QStringLiteral("response time-out")));
  const qint64 maxBytes = options.maxAnswerBytes;
  // Serves both the announced length and the bytes waiting to be read. With a limit of 1000, 1000
  // bytes pass and 1001 abort; the flag keeps a later signal from aborting again.
  const auto giveUpWhenTooLarge = [outcome, reply, maxBytes](qint64 bytes) {
    if (bytes <= maxBytes || outcome->tooLarge) return;
    outcome->tooLarge = true;
    reply->abort();
  };
  // An announced length over the limit ends the request before the body is read; an answer that
  // announces none is caught by the readyRead handler below.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, giveUpWhenTooLarge] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) giveUpWhenTooLarge(length.toLongLong());
  });
  QObject::connect(reply, &QIODevice::readyRead, reply,
                   [reply, giveUpWhenTooLarge] { giveUpWhenTooLarge(reply->bytesAvailable()); });
  const int responseTimeoutMs = options.responseTimeoutMs;
  // The time limits follow each other: the connection timer runs until the request is sent, then
  // the response timer until the headers arrive. The body is bounded by the total timer alone,
  // which runs from the start.
  QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, [connectTimer, responseTimer, responseTimeoutMs] {
    connectTimer->stop();
    responseTimer->start(responseTimeoutMs);
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, responseTimer, &QTimer::stop);
  connectTimer->start(options.connectTimeoutMs);
  totalTimer->start(options.totalTimeoutMs);

  co_await reply;
  for (QTimer* timer : {connectTimer, responseTimer, totalTimer}) timer->stop();

  // Our own reasons come first: an aborted reply also carries a general cancellation error, which
  // would hide why it was given up.
  if (!outcome->timedOut.isEmpty()) throw UpdateError(outcome->timedOut.toStdString());
  if (outcome->tooLarge) {
    throw UpdateError("the answer is larger than " + std::to_string(options.maxAnswerBytes) + " bytes");
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Without a status code no HTTP answer arrived, as when the host is not found, so the network
  // error is the reason to report.
  if (!status.isValid()) throw UpdateError(reply->errorString().toStdString());
  const QByteArray body = reply->readAll();
  // Decoded only to detect bad bytes; the parser gets the raw body. Stateless makes a sequence cut
  // off at the end count as an error too.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(body);  // converting runs the decoder
  Q_UNUSED(decoded);
  if (decoder.hasError()) throw UpdateError("the answer is not UTF-8");
  if (status.toInt() != 200) throw UpdateError(("HTTP " + QString::number(status.toInt())).toStdString());
  co_return readUpdateAnswer(std::string_view(body.constData(), std::size_t(body.size())));
}

// Turns both a parse failure and a field of the wrong type into UpdateError, so the caller has one
// kind of failure for a bad body.
UpdateInfo readUpdateAnswer(std::string_view body) {
  std::string error;
  const std::optional<Json> json = JsonReader::parse(body, &error);
  if (!json) throw UpdateError("the answer is not JSON: " + error);
  try {
    return UpdateInfo::fromJson(*json);
  } catch (const FormatError& e) {
    throw UpdateError(e.what());
  }
}

bool isOpenableWebAddress(const QString& url) {
  if (url.isEmpty()) return false;
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool openInBrowser(const QString& url) {
  if (!isOpenableWebAddress(url) || !opener()) return false;
  // Parsed in the same strict mode as the check, so the address opened is the one that was
  // checked. True means the opener was called, not that a page appeared.
  opener()(QUrl(url, QUrl::StrictMode));
  return true;
}

void setBrowserOpener(BrowserOpener newOpener) { opener() = std::move(newOpener); }

UpdateChecker& UpdateChecker::instance() {
  static UpdateChecker* checker = new UpdateChecker();  // lives for the run
  return *checker;
}

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent) {}

QString UpdateChecker::failureText() const {
  return QStringLiteral("Не удалось связаться с сайтом ") + _options.baseUrl.host() +
         QStringLiteral(".\nПроверьте подключение к интернету и попробуйте ещё раз.");
}

QCoro::Task<> UpdateChecker::check(bool manual) {
  // One check at a time: a call during a running check returns at once, and its `manual` has no
  // effect.
  if (_checking) co_return;
  _checking = true;
  Q_EMIT changed();
  QPointer<UpdateChecker> self(this);
  std::optional<UpdateInfo> answer;
  try {
    // The options are passed by value, so the fetch does not depend on this object while it waits.
    answer = co_await fetchUpdateInfo(_options);
  } catch (const std::exception&) {
    answer.reset();
  }
  // The checker may have been destroyed during the wait; no member may be touched before this
  // test.
  if (!self) co_return;
  if (answer) {
    if (answer->updateAvailable) {
      _availableUpdate = *answer;
      // An automatic check announces a given full version once. If "1.4.27" was already announced,
      // the next automatic check only refreshes _availableUpdate, while a manual one raises it
      // again.
      if (manual || answer->fullVersion != _lastAnnounced) {
        _lastAnnounced = answer->fullVersion;
        _pendingUpdate = *answer;
      }
    } else {
      // Only an answer clears the known update; a failed check leaves it in place.
      _availableUpdate.reset();
      if (manual) _pendingNotice = Notice{QString::fromUtf8(kNoUpdateText), true};
    }
  } else if (manual) {
    _pendingNotice = Notice{failureText(), false};
  }
  // Cleared after the results are stored and before the signal, so a listener sees a finished
  // check and may start another from its handler.
  _checking = false;
  Q_EMIT changed();
}

// Hands the update out once; a second call gives none until a check stores another.
std::optional<UpdateInfo> UpdateChecker::takePending() { return std::exchange(_pendingUpdate, std::nullopt); }

std::optional<UpdateChecker::Notice> UpdateChecker::takeNotice() {
  return std::exchange(_pendingNotice, std::nullopt);
}

}  // namespace quorl
