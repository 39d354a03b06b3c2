#pragma once
// A tunnel refused because the gateway showed another host key than the trusted one. The
// refusal's text names both keys; the window reads them back from the link's status message to
// offer forgetting the trusted one.
#include <QString>

#include <optional>

namespace quorl {

struct HostKeyRefusal {
  QString trustedType;
  QString trustedFingerprint;
  QString offeredType;
  QString offeredFingerprint;

  // "ключ хоста не совпадает с доверенным (TYPE FP); шлюз предъявил TYPE FP"
  QString reason() const;
  // The refusal a status message tells of (the reason, wherever it stands in the text); none
  // for any other message.
  static std::optional<HostKeyRefusal> fromStatus(const QString& message);

  bool operator==(const HostKeyRefusal&) const = default;
};

}  // namespace quorl
