// The trusted-keys file read from any content: reading never fails, and what it keeps is usable
// (a host, a port above 0, a fingerprint, one entry per gateway).
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz_input.h"
#include "services/known_hosts.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QLatin1String(KnownHosts::kFileName));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write the input file");
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  const KnownHosts hosts(path);
  const auto& entries = hosts.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& key = entries[i];
    check(!key.host.isEmpty() && key.port > 0 && !key.fingerprint.isEmpty(), "an unusable entry");
    const auto found = hosts.find(key.host, key.port);
    check(found && *found == key, "an entry not found by its gateway, or a gateway kept twice");
  }
  return 0;
}
