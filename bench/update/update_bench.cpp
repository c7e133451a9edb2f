// Measures the update client for bench/update/run.sh. One mode per run, one JSON line on stdout:
//
//   update_bench fetch <endpoint URL> <pubkey file> <CA file>
//       check_update then download_update (transfer and verification), as the update task does it:
//       {"transfer_seconds":..,"verify_seconds":..,"bytes":..,"peak_rss_bytes":..}
//   update_bench verify <package> <signature file> <pubkey file> <version> <repetitions>
//       verification of a package already in memory:  {"verify_seconds":[..],"bytes":..}
//   update_bench transfer <package URL> <CA file>
//       the libcurl transport alone, bytes dropped as they arrive (what `curl -o /dev/null` does):
//       {"transfer_seconds":..,"bytes":..}
//
// transfer_seconds runs from the download request to the last chunk; verify_seconds from there to the
// verified result.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "update_client/base64.h"
#include "update_client/curl_transport.h"
#include "update_client/package_verification.h"
#include "update_client/update_client.h"

namespace {

using namespace corvan::update_client;
using Clock = std::chrono::steady_clock;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64_of_file(const char* path) {
  const std::string text = read_file(path);
  return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

long peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;  // kilobytes on Linux
}

int fetch(const char* endpoint, const char* pubkey_file, const char* ca_file) {
  UpdateSettings settings;
  settings.endpoints = {endpoint};
  settings.pubkey = base64_of_file(pubkey_file);
  RunningProgram program;
  program.current_version = *corvan::parse_semantic_version("1.0.0");
  program.app_name = "Corvan";
  program.bundle_type = "nsis";
  CurlTransportOptions options;
  options.extra_ca_file = ca_file;
  CurlTransport transport(options);

  const auto update = check_update(settings, program, transport);
  if (!update || !*update) {
    std::fprintf(stderr, "check failed: %s\n", update ? "no update offered" : update.error().message.c_str());
    return 1;
  }
  const auto started = Clock::now();
  auto last_chunk = started;
  const auto package = download_update(
      **update, [&](std::size_t, std::optional<std::uint64_t>) { last_chunk = Clock::now(); }, transport);
  const auto finished = Clock::now();
  if (!package) {
    std::fprintf(stderr, "download failed: %s\n", package.error().message.c_str());
    return 1;
  }
  std::printf("{\"transfer_seconds\":%.6f,\"verify_seconds\":%.6f,\"bytes\":%zu,\"peak_rss_bytes\":%ld}\n",
              seconds_between(started, last_chunk), seconds_between(last_chunk, finished), package->size(),
              peak_rss_bytes());
  return 0;
}

int transfer(const char* url, const char* ca_file) {
  CurlTransportOptions options;
  options.extra_ca_file = ca_file;
  CurlTransport transport(options);
  std::size_t received = 0;
  const auto started = Clock::now();
  const auto done = transport.get(
      url, {}, [](const HttpResponseHead& head) { return head.status == 200; },
      [&](std::span<const std::uint8_t> chunk) {
        received += chunk.size();
        return true;
      });
  const auto finished = Clock::now();
  if (!done) {
    std::fprintf(stderr, "transfer failed: %s\n", done.error().message.c_str());
    return 1;
  }
  std::printf("{\"transfer_seconds\":%.6f,\"bytes\":%zu}\n", seconds_between(started, finished), received);
  return 0;
}

int verify(const char* package_file, const char* signature_file, const char* pubkey_file, const char* version,
           int repetitions) {
  const std::string package = read_file(package_file);
  const std::string pubkey = base64_of_file(pubkey_file);
  const std::string signature = base64_of_file(signature_file);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
  std::string times;
  for (int i = 0; i < repetitions; ++i) {
    const auto started = Clock::now();
    const auto verified = verify_package(bytes, pubkey, signature, version, true);
    const auto finished = Clock::now();
    if (!verified) {
      std::fprintf(stderr, "verification failed: %s\n", verified.error().message.c_str());
      return 1;
    }
    if (!times.empty()) times += ',';
    times += std::to_string(seconds_between(started, finished));
  }
  std::printf("{\"verify_seconds\":[%s],\"bytes\":%zu}\n", times.c_str(), package.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fetch" && argc == 5) return fetch(argv[2], argv[3], argv[4]);
  if (mode == "transfer" && argc == 4) return transfer(argv[2], argv[3]);
  if (mode == "verify" && argc == 7) return verify(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]));
  std::fputs(
      "usage: update_bench fetch <endpoint> <pubkey file> <CA file>\n"
      "       update_bench verify <package> <signature file> <pubkey file> <version> <repetitions>\n",
      stderr);
  return 2;
}
