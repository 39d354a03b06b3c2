// The update server's answer read from any body: the checker's own steps (UTF-8, JSON, the
// fields) either give the update's facts or refuse the answer with the errors the checker turns
// into a failed check; the address it would open is always an http or https one.
#include <QStringDecoder>

#include "core/update_check.h"
#include "fuzz_input.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(body);
  Q_UNUSED(decoded);
  if (decoder.hasError()) return 0;
  try {
    const UpdateInfo info = readUpdateAnswer(std::string_view(body.constData(), std::size_t(body.size())));
    (void)info.versionText();
    const QString url = info.openUrl();
    if (isOpenableWebAddress(url)) {
      const QString scheme = QUrl(url).scheme().toLower();
      check(scheme == QLatin1String("http") || scheme == QLatin1String("https"),
            "an openable address that is not http or https");
    }
  } catch (const UpdateError&) {
    // not JSON, or a field of the wrong type: the checker reports the answer as malformed
  }
  return 0;
}
