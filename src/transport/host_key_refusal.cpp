/*
 * Writes the refusal as text and parses the same text back, so the wording in both methods must
 * change together.
 */
#include "transport/host_key_refusal.h"

#include <QRegularExpression>

namespace quorl {

QString HostKeyRefusal::reason() const {
  return QStringLiteral("ключ хоста не совпадает с доверенным (%1 %2); шлюз предъявил %3 %4")
      .arg(trustedType, trustedFingerprint, offeredType, offeredFingerprint);
}

std::optional<HostKeyRefusal> HostKeyRefusal::fromStatus(const QString& message) {
  // Each \S+ stops at whitespace, so types and fingerprints must contain none, and text appended
  // to the reason needs a space before it.
  static const QRegularExpression pattern(
      QStringLiteral("ключ хоста не совпадает с доверенным \\((\\S+) (\\S+)\\); шлюз предъявил (\\S+) (\\S+)"));
  const QRegularExpressionMatch match = pattern.match(message);
  if (!match.hasMatch()) return std::nullopt;
  return HostKeyRefusal{match.captured(1), match.captured(2), match.captured(3), match.captured(4)};
}

}  // namespace quorl
