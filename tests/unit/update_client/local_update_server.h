// A local HTTPS update server for tests: a test CA and a server certificate for "localhost" made with
// openssl, and the Python standard-library server of update_test_server.py answering from a route table
// (manifests of every form, a package of a few MiB, stalls, a redirect). Started once per test process.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "test_signer.h"
#include "update_client/release_manifest.h"

namespace corvan::update_client::testing {

using corvan::testing::TempDir;
using nlohmann::json;

// Trusted comment that signature_of signs by default: tab-separated timestamp, file and version
// fields.
inline constexpr std::string_view kComment = "timestamp:1700000000\tfile:corvan-1.2.0.exe\tversion:1.2.0";

// Everything the suite shares: made once per test process.
struct ServerWorld {
  // Holds the certificates, keys, package files and routes.json that the server is given with
  // --root.
  TempDir dir;
  TestKey key;
  TestKey other_key;
  // The server process; stays null when setup stops before it is started.
  std::unique_ptr<ChildProcess> server;
  std::string base;  // https://localhost:<port>
  // The package bytes: "MZ" and then filler up to exactly 3 MiB + 17 bytes (3145745); good.exe
  // holds all of them and small.exe holds the first 1000.
  std::string package;
  // Empty on success. start_world reports every failure here and still returns the world, so
  // callers must check this text rather than a null pointer.
  std::string setup_error;

  // Signs with key, never with other_key, and returns the whole signature file in Base64, the form
  // a manifest's signature field carries.
  std::string signature_of(const std::string& data, std::string comment = std::string(kComment)) const {
    return key.sign(data, std::move(comment)).file_base64();
  }
};

// Puts the program name first and runs it. On a non-zero exit it stores the tool's output in error
// and returns false; on success error is left as it was.
inline bool run_openssl(std::vector<std::string> args, std::string& error) {
  args.insert(args.begin(), "openssl");
  const auto result = run_program(args);
  if (result.exit_code != 0) error = "openssl failed: " + result.output;
  return result.exit_code == 0;
}

// A CA, a server certificate for "localhost" only (so 127.0.0.1 is the wrong host name) and a second CA
// that signed nothing here.
inline bool make_certificates(const TempDir& dir, std::string& error) {
  // Extensions for the server certificate, passed with -extfile when ca signs it; the only
  // subjectAltName is the DNS name.
  dir.write("server.ext",
            "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=DNS:localhost\n");
  // Each pass makes a self-signed CA certificate with an unencrypted prime256v1 key, valid for 30
  // days; the first failing call ends setup with its output in error.
  for (const char* ca : {"ca", "other-ca"}) {
    if (!run_openssl(
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             dir / (std::string(ca) + ".key"), "-out", dir / (std::string(ca) + ".pem"), "-days", "30",
             "-subj", std::string("/CN=Corvan test ") + ca, "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
            error)) {
      return false;
    }
  }
  // Makes the server key and a signing request, then has ca sign it; -CAcreateserial creates the
  // serial file that signing needs. The && chain stops at the first failure, whose message
  // run_openssl has already stored.
  return run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                      dir / "server.key", "-out", dir / "server.csr", "-subj", "/CN=localhost"},
                     error) &&
         run_openssl(
             {"x509", "-req", "-in", dir / "server.csr", "-CA", dir / "ca.pem", "-CAkey", dir / "ca.key",
              "-CAcreateserial", "-out", dir / "server.pem", "-days", "30", "-extfile", dir / "server.ext"},
             error);
}

// Builds the static manifest form with a single entry under platforms; key defaults to the NSIS
// key, and callers pass another key to move the entry.
inline std::string static_manifest(const std::string& version, const std::string& url,
                                   const std::string& signature,
                                   const std::string& key = "windows-x86_64-nsis") {
  return json{{"version", version},
              {"notes", "- First\n- Second"},
              {"pub_date", "2024-05-01T12:30:00Z"},
              {"platforms", {{key, {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// Maps each request path to what the server sends: a status, a body or a body_file under the root,
// headers, and a mode that the server script interprets. URLs point back at base, so the port must
// already be known.
inline json routes_for(const ServerWorld& w) {
  const std::string good_url = w.base + "/pkg/good.exe";
  const std::string good_signature = w.signature_of(w.package);
  json routes;
  routes["/204.json"] = {{"status", 204}};
  routes["/404.json"] = {{"status", 404}, {"body", "missing"}};
  routes["/bad.json"] = {{"body", "{not json"}};
  routes["/invalid.json"] = {{"body", R"({"version":"1.2.0"})"}};
  routes["/valid.json"] = {{"body", static_manifest("1.2.0", good_url, good_signature)},
                           {"headers", {{"Content-Type", "application/json"}}}};
  // Written as raw text because a json object cannot hold the same member twice.
  routes["/duplicate.json"] = {
      {"body", R"({"version":"1.2.0","version":"1.2.0","url":")" + good_url + R"(","signature":"c2ln"})"}};
  // The month field is 13, so the date cannot be valid.
  routes["/bad-date.json"] = {{"body", R"({"version":"1.2.0","pub_date":"2024-13-01T00:00:00Z","url":")" +
                                           good_url + R"(","signature":"c2ln"})"}};
  routes["/no-platform.json"] = {
      {"body", static_manifest("1.2.0", good_url, good_signature, "linux-x86_64")}};
  routes["/dynamic.json"] = {
      {"body", json{{"version", "1.2.0"}, {"url", good_url}, {"signature", good_signature}}.dump()}};
  routes["/leading-v.json"] = {{"body", static_manifest("v1.2.0", good_url, good_signature)}};
  routes["/name.json"] = {
      {"body", json{{"name", "1.2.0"}, {"url", good_url}, {"signature", good_signature}}.dump()}};
  routes["/build-metadata.json"] = {{"body", static_manifest("1.0.0+1", good_url, good_signature)}};
  routes["/pre-release.json"] = {{"body", static_manifest("1.0.0-rc.1", good_url, good_signature)}};
  // Offers 1.0.0 under the key without the installer suffix.
  routes["/current.json"] = {{"body", static_manifest("1.0.0", good_url, good_signature, "windows-x86_64")}};
  routes["/stall-head.json"] = {{"mode", "stall_head"}};
  routes["/large.json"] = {{"body_file", "large.json"}};
  routes["/pkg/good.exe"] = {{"body_file", "good.exe"},
                             {"headers", {{"Content-Type", "application/octet-stream"}}}};
  routes["/pkg/no-length.exe"] = {{"body_file", "good.exe"}, {"mode", "no_length"}};
  routes["/pkg/small.exe"] = {{"body_file", "small.exe"}};
  routes["/pkg/stall.exe"] = {{"body_file", "good.exe"}, {"mode", "stall_body"}};
  routes["/pkg/endless.exe"] = {{"mode", "endless"}};
  routes["/pkg/drip.exe"] = {{"mode", "drip"}};
  routes["/pkg/redirect.exe"] = {{"status", 302}, {"headers", {{"Location", good_url}}}};
  return routes;
}

inline std::unique_ptr<ServerWorld> start_world() {
  auto w = std::make_unique<ServerWorld>();
  // An empty path means the temporary directory could not be made, so nothing else can be written.
  if (w->dir.path().empty()) {
    w->setup_error = "no temporary directory";
    return w;
  }
  if (!make_certificates(w->dir, w->setup_error)) return w;
  // A package of a few MiB arrives in many chunks.
  w->package = "MZ";
  // Filler derived from the index, so the bytes vary along the file; the loop ends as soon as the
  // size reaches 3 MiB + 17.
  for (std::size_t i = 0; w->package.size() < 3 * 1024 * 1024 + 17; ++i) {
    w->package.push_back(static_cast<char>((i * 2654435761u) >> 13));
  }
  w->dir.write("good.exe", w->package);
  w->dir.write("small.exe", w->package.substr(0, 1000));
  // Two bytes more than kMaxManifestBytes: spaces followed by an empty object.
  w->dir.write("large.json", std::string(kMaxManifestBytes, ' ') + "{}");
  // The server starts with an empty route table, because the real table needs the port that only
  // the server can report.
  w->dir.write("routes.json", "{}");
  w->server = std::make_unique<ChildProcess>(std::vector<std::string>{
      "python3", std::string(CORVAN_UPDATE_TEST_SERVER), "--root", w->dir.path().string(), "--cert",
      w->dir / "server.pem", "--key", w->dir / "server.key"});
  // Waits up to 60 seconds for the first output line, which must be "PORT " followed by the port;
  // substr(5) drops that five-character prefix.
  const auto line = w->server->read_line(std::chrono::seconds(60));
  if (!line || !line->starts_with("PORT ")) {
    w->setup_error = "the test server did not start: " + line.value_or("(no output)");
    return w;
  }
  w->base = "https://localhost:" + line->substr(5);
  // Now that base holds the port, the full route table replaces the empty one.
  w->dir.write("routes.json", routes_for(*w).dump());
  return w;
}

}  // namespace corvan::update_client::testing
