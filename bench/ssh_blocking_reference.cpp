// The ceiling for round trips through an SSH gateway: a minimal client on blocking libssh that
// opens one direct TCP forward and sends UPTIME requests one at a time, each after the whole
// reply of the last. Used by bench/ssh_tunnel.sh next to `quorl speedtest` over the same
// gateway. Checks the gateway's host key against the public key file it is given.
//
// Usage: ssh_blocking_reference SSH_PORT TARGET_PORT USER KEY_FILE HOST_PUBKEY_FILE SECONDS
// Prints the round trips per second on stdout.
#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/speed_test.h"

namespace {

bool readExactly(ssh_channel channel, std::uint8_t* into, std::uint32_t count) {
  std::uint32_t got = 0;
  while (got < count) {
    const int n = ssh_channel_read(channel, into + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::uint32_t>(n);
  }
  return true;
}

int fail(ssh_session session, const char* what) {
  std::fprintf(stderr, "ssh_blocking_reference: %s: %s\n", what, ssh_get_error(session));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: ssh_blocking_reference SSH_PORT TARGET_PORT USER KEY_FILE "
                 "HOST_PUBKEY_FILE SECONDS\n");
    return 2;
  }
  const int sshPort = std::atoi(argv[1]);
  const int targetPort = std::atoi(argv[2]);
  const char* user = argv[3];
  const char* keyFile = argv[4];
  const char* hostKeyFile = argv[5];
  const double seconds = std::atof(argv[6]);

  ssh_session session = ssh_new();
  const int noConfig = 0;
  ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(session, SSH_OPTIONS_PORT, &sshPort);
  ssh_options_set(session, SSH_OPTIONS_USER, user);
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
  if (ssh_connect(session) != SSH_OK) return fail(session, "connect");

  ssh_key offered = nullptr;
  ssh_key expected = nullptr;
  if (ssh_get_server_publickey(session, &offered) != SSH_OK ||
      ssh_pki_import_pubkey_file(hostKeyFile, &expected) != SSH_OK ||
      ssh_key_cmp(offered, expected, SSH_KEY_CMP_PUBLIC) != 0) {
    std::fprintf(stderr, "ssh_blocking_reference: the gateway's host key is not the expected one\n");
    return 1;
  }
  ssh_key_free(offered);
  ssh_key_free(expected);

  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(keyFile, nullptr, nullptr, nullptr, &key) != SSH_OK) {
    return fail(session, "key");
  }
  if (ssh_userauth_publickey(session, nullptr, key) != SSH_AUTH_SUCCESS) {
    return fail(session, "authentication");
  }
  ssh_key_free(key);
  ssh_channel channel = ssh_channel_new(session);
  if (ssh_channel_open_forward(channel, "127.0.0.1", targetPort, "127.0.0.1", 0) != SSH_OK) {
    return fail(session, "forward");
  }

  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::uint32_t id = 0x0101FE00;
  std::uint64_t trips = 0;
  std::uint8_t reply[600];
  while (std::chrono::steady_clock::now() < end) {
    const QByteArray request = quorl::SpeedTest::buildUptimeRequest(id++);
    if (ssh_channel_write(channel, request.constData(), std::uint32_t(request.size())) !=
        request.size()) {
      return fail(session, "write");
    }
    if (!readExactly(channel, reply, 9)) return fail(session, "read");  // up to the length field
    const std::uint32_t length = (std::uint32_t(reply[7]) << 8) | reply[8];
    if (length == 0 || length > 512 || !readExactly(channel, reply + 9, length + 2)) {
      return fail(session, "read");
    }
    ++trips;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f\n", double(trips) / elapsed);
  ssh_channel_close(channel);
  ssh_channel_free(channel);
  ssh_disconnect(session);
  ssh_free(session);
  return 0;
}
