/*
 * Drives check_update against a FakeTransport that answers each requested URL with a scripted
 * response and records every request. The CheckUpdate fixture sets up two endpoints and a running
 * program at version 1.0.0 with an nsis bundle. Each test adjusts these, scripts responses, calls
 * check() and compares the outcome and the URLs asked, in order. The expected platform keys and
 * filled URLs assume the target windows and the arch x86_64. The tests fix which answers end the
 * check and which move on to the next endpoint, what an offered update carries into installation,
 * the version rule, the platform-key fallback, failures before any request, and placeholder
 * filling.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_transport.h"
#include "update_client/release_manifest.h"
#include "update_client/update_client.h"

namespace corvan::update_client {
namespace {

using testing::FakeResponse;
using testing::FakeTransport;

// Endpoints are tried in the order listed, so kFirst is always asked before kSecond.
constexpr std::string_view kFirst = "https://updates.example/first.json";
constexpr std::string_view kSecond = "https://updates.example/second.json";

// Answers with status 200 and the whole body as one chunk. The fifth FakeResponse field, when set,
// fails the request itself; a sixth, used in the table below, fails partway through the body.
FakeResponse json_answer(std::string body) {
  return FakeResponse{200, "OK", {}, {std::move(body)}, std::nullopt};
}

// Answers with the status alone and no body, for the status cases that must not be read as
// manifests.
FakeResponse status_answer(int status) {
  return FakeResponse{status, "", {}, {}, std::nullopt};
}

// Builds a manifest with version, notes, pub_date and a platforms object holding a single entry
// under key. The default key matches the fixture's bundle type. For example,
// static_manifest("1.2.0", "windows-x86_64") yields platforms {"windows-x86_64":{url, signature}}.
std::string static_manifest(std::string_view version, std::string_view key = "windows-x86_64-nsis") {
  return R"({"version":")" + std::string(version) +
         R"(","notes":"- One\n- Two","pub_date":"2024-05-01T12:30:00Z",)" + R"("platforms":{")" +
         std::string(key) + R"(":{"url":"https://dl.example/corvan.exe","signature":"c2ln"}}})";
}

class CheckUpdate : public ::testing::Test {
 protected:
  // The executable path must be absolute; PreparationFailures shows that a relative one fails the
  // check with kNoExtractPath.
  CheckUpdate() {
    settings.endpoints = {std::string(kFirst), std::string(kSecond)};
    settings.pubkey = "cHVia2V5";
    program.current_version = *parse_semantic_version("1.0.0");
    program.app_name = "Corvan";
    program.bundle_type = "nsis";
    program.start_arguments = {"--flag"};
    program.executable_path = [] { return Result<std::filesystem::path>("/opt/corvan/corvan"); };
  }

  // Each call sends new requests through the same transport, whose request list keeps growing
  // unless the test replaces the transport.
  Result<std::optional<AvailableUpdate>> check() { return check_update(settings, program, transport); }

  // Returns the message as text so that EXPECT_EQ prints it on a mismatch. A success becomes "no
  // failure", which no expected message equals.
  std::string failure() {
    const auto result = check();
    return result ? "no failure" : result.error().message;
  }

  // Returns the URLs in the order they were requested.
  std::vector<std::string> asked() const {
    std::vector<std::string> urls;
    for (const auto& request : transport.requests) urls.push_back(request.url);
    return urls;
  }

  UpdateSettings settings;
  RunningProgram program;
  FakeTransport transport;
};

TEST_F(CheckUpdate, OffersNewerVersionWithEverythingTheInstallerNeeds) {
  settings.install_mode = "quiet";
  settings.installer_args = {"/D=x"};
  settings.require_signed_version = true;
  bool cleaned_up = false;
  program.pre_exit_cleanup = [&] { cleaned_up = true; };
  bool resumed = false;
  program.resume_after_failed_launch = [&] { resumed = true; };
  transport.responses.emplace(kFirst, json_answer(static_manifest("v1.2.0")));

  const auto result = check();
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(*result);
  const AvailableUpdate& update = **result;
  // The leading "v" of the manifest version is dropped in the offered update.
  EXPECT_EQ(update.version, "1.2.0");
  EXPECT_EQ(update.notes, "- One\n- Two");
  ASSERT_TRUE(update.pub_date);
  EXPECT_EQ(update.pub_date->unix_seconds, 1714566600);
  EXPECT_EQ(update.download_url, "https://dl.example/corvan.exe");
  EXPECT_EQ(update.signature, "c2ln");
  EXPECT_EQ(update.current_version, "1.0.0");
  EXPECT_EQ(update.app_name, "Corvan");
  EXPECT_EQ(update.install.pubkey, "cHVia2V5");
  EXPECT_TRUE(update.install.require_signed_version);
  EXPECT_EQ(update.install.install_mode, "quiet");
  EXPECT_EQ(update.install.installer_args, std::vector<std::string>{"/D=x"});
  EXPECT_EQ(update.install.start_arguments, std::vector<std::string>{"--flag"});
  // Expected to be true even though this test never sets it.
  EXPECT_TRUE(update.install.relaunch);
  ASSERT_TRUE(update.install.pre_exit_cleanup);
  update.install.pre_exit_cleanup();
  EXPECT_TRUE(cleaned_up);
  // The check only passes the callbacks on: resume has not run until the test itself calls it.
  EXPECT_FALSE(resumed);
  ASSERT_TRUE(update.install.resume_after_failed_launch);
  update.install.resume_after_failed_launch();
  EXPECT_TRUE(resumed);
  EXPECT_EQ(asked(), std::vector<std::string>{std::string(kFirst)});
}

TEST_F(CheckUpdate, SendsAcceptAndUserAgent) {
  transport.responses.emplace(kFirst, json_answer(static_manifest("1.0.0")));
  ASSERT_TRUE(check());
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0].header("Accept"), "application/json");
  EXPECT_EQ(transport.requests[0].header("User-Agent"), kUserAgent);
}

TEST_F(CheckUpdate, ConfiguredAcceptHeaderIsKept) {
  settings.headers = {{"accept", "application/vnd.corvan+json"}, {"X-Channel", "beta"}};
  transport.responses.emplace(kFirst, json_answer(static_manifest("1.2.0")));
  const auto result = check();
  ASSERT_TRUE(result && *result);
  const auto& headers = transport.requests[0].headers;
  // The configured lower-case "accept" counts as the Accept header, so exactly one header with
  // either spelling is sent and no default Accept is added.
  EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                          [](const HttpHeader& h) { return h.name == "Accept" || h.name == "accept"; }),
            1);
  EXPECT_EQ(transport.requests[0].header("X-Channel"), "beta");
  // The configured headers travel with the update to its download.
  EXPECT_EQ((*result)->request_headers.size(), 2u);
}

TEST_F(CheckUpdate, EndpointLoop) {
  const std::string invalid_manifest = R"({"version":"1.2.0"})";  // JSON, but no url or signature
  const struct {
    const char* name;
    std::optional<FakeResponse> first;
    std::optional<FakeResponse> second;
    std::string expected;  // "update 1.2.0", "no update" or the error
    // URLs expected in request order; a row whose check stops at the first answer lists only
    // kFirst.
    std::vector<std::string_view> asked;
  } cases[] = {
      {"204 ends the check",
       status_answer(204),
       json_answer(static_manifest("1.2.0")),
       "no update",
       {kFirst}},
      {"404 only", status_answer(404), status_answer(404), std::string(kNoValidRelease), {kFirst, kSecond}},
      {"404 then a manifest",
       status_answer(404),
       json_answer(static_manifest("1.2.0")),
       "update 1.2.0",
       {kFirst, kSecond}},
      {"500 then 204", status_answer(500), status_answer(204), "no update", {kFirst, kSecond}},
      {"301 left unanswered",
       status_answer(301),
       std::nullopt,
       "error sending request for url (https://updates.example/second.json): refused",
       {kFirst, kSecond}},
      {"transport failure then 404",
       FakeResponse{0, "", {}, {}, "connection refused"},
       status_answer(404),
       "connection refused",
       {kFirst, kSecond}},
      {"transport failure then a manifest",
       FakeResponse{0, "", {}, {}, "connection refused"},
       json_answer(static_manifest("1.2.0")),
       "update 1.2.0",
       {kFirst, kSecond}},
      {"invalid manifest then a manifest",
       json_answer(invalid_manifest),
       json_answer(static_manifest("1.2.0")),
       "update 1.2.0",
       {kFirst, kSecond}},
      {"invalid manifest then 404",
       json_answer(invalid_manifest),
       status_answer(404),
       "the `url` field was not set on the updater response",
       {kFirst, kSecond}},
      {"invalid manifest then transport failure",
       json_answer(invalid_manifest),
       FakeResponse{0, "", {}, {}, "TLS handshake failed"},
       "TLS handshake failed",
       {kFirst, kSecond}},
      {"duplicate members then a manifest",
       json_answer(R"({"version":"1.2.0","version":"1.3.0"})"),
       json_answer(static_manifest("1.2.0")),
       "update 1.2.0",
       {kFirst, kSecond}},
      {"not JSON ends the check", json_answer("<html>"), json_answer(static_manifest("1.2.0")), "", {kFirst}},
      {"body cut off ends the check",
       FakeResponse{200, "OK", {}, {"{\"version\":"}, std::nullopt, std::string("connection reset")},
       json_answer(static_manifest("1.2.0")),
       "connection reset",
       {kFirst}},
      {"404 cut off is skipped",
       FakeResponse{404, "", {}, {}, std::nullopt, std::string("connection reset")},
       json_answer(static_manifest("1.2.0")),
       "update 1.2.0",
       {kFirst, kSecond}},
      {"202 with a manifest",
       FakeResponse{202, "Accepted", {}, {static_manifest("1.2.0")}, std::nullopt},
       std::nullopt,
       "update 1.2.0",
       {kFirst}},
      {"manifest in many chunks",
       FakeResponse{200,
                    "OK",
                    {},
                    {"{\"version\":", "\"1.2.0\",\"url\":\"https://d", ".example/x\",\"signature\":\"s\"}"},
                    std::nullopt},
       std::nullopt,
       "update 1.2.0",
       {kFirst}},
      {"oversized manifest ends the check",
       FakeResponse{200, "OK", {}, {std::string(kMaxManifestBytes, ' '), "{}"}, std::nullopt},
       json_answer(static_manifest("1.2.0")),
       "the update manifest from https://updates.example/first.json is larger than 1048576 bytes",
       {kFirst}},
  };
  // Rules shown by the table: 204 ends the check with no update. 404, 500, an unanswered redirect,
  // a transport failure and a manifest missing fields or holding duplicate members all move on to
  // the next endpoint. Text that is not JSON, a body cut off while being read and a body over
  // kMaxManifestBytes end the check at once. When no endpoint succeeds, the last error stands, but
  // a later 404 does not replace an earlier error; with 404 alone the result is kNoValidRelease.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh transport for each row, so responses and recorded requests from earlier rows do not
    // carry over.
    transport = FakeTransport();
    if (c.first) transport.responses.emplace(kFirst, *c.first);
    if (c.second) transport.responses.emplace(kSecond, *c.second);
    const auto result = check();
    std::string outcome;
    if (!result) {
      outcome = result.error().message;
    } else {
      outcome = *result ? "update " + (*result)->version : "no update";
    }
    // An empty expected string marks the "not JSON" row, whose message comes from the JSON reader
    // and is not fixed here.
    if (c.expected.empty()) {
      EXPECT_FALSE(result);  // the JSON reader's own description
    } else {
      EXPECT_EQ(outcome, c.expected);
    }
    EXPECT_EQ(asked(), std::vector<std::string>(c.asked.begin(), c.asked.end()));
  }
}

// body_chunks_taken counts the chunks the client pulls, so 0 shows that neither the 404 nor the
// 204 body was read.
TEST_F(CheckUpdate, BodiesOfUnwantedAnswersAreNotRead) {
  transport.responses.emplace(kFirst, FakeResponse{404, "", {}, {"not found page"}, std::nullopt});
  transport.responses.emplace(kSecond, FakeResponse{204, "", {}, {"ignored"}, std::nullopt});
  const auto result = check();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(transport.body_chunks_taken, 0u);
}

// The rows fix the version rule. Build metadata makes 1.0.0+1 count as newer than 1.0.0, and a
// pre-release of 1.0.0 counts as older. allow_downgrades offers a lower version but still nothing
// for an equal one. A "name" field may stand in for "version", and a manifest without platforms
// supplies its own url and signature. Keys are tried as windows-x86_64-nsis, then windows-x86_64.
TEST_F(CheckUpdate, VersionDecisionAndPlatformEntry) {
  const struct {
    std::string manifest;
    bool allow_downgrades;
    std::string expected;
  } cases[] = {
      {static_manifest("1.0.0"), false, "no update"},
      {static_manifest("1.0.0+1"), false, "update 1.0.0+1"},
      {static_manifest("1.0.0-rc.1"), false, "no update"},
      {static_manifest("v1.2.0"), false, "update 1.2.0"},
      {static_manifest("0.9.0"), false, "no update"},
      {static_manifest("0.9.0"), true, "update 0.9.0"},
      {static_manifest("1.0.0"), true, "no update"},
      {static_manifest("1.2.0", "windows-x86_64"), false, "update 1.2.0"},
      {R"({"name":"v1.2.0","url":"https://dl.example/d.exe","signature":"s"})", false, "update 1.2.0"},
      // A missing platform entry fails the check even when the version is not newer.
      {static_manifest("1.0.0", "windows-aarch64"), false,
       "None of the fallback platforms `windows-x86_64-nsis, windows-x86_64` were found in the response "
       "`platforms` object"},
      {static_manifest("1.2.0", "windows-x86_64-msi"), false,
       "None of the fallback platforms `windows-x86_64-nsis, windows-x86_64` were found in the response "
       "`platforms` object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    transport = FakeTransport();
    transport.responses.emplace(kFirst, json_answer(c.manifest));
    settings.allow_downgrades = c.allow_downgrades;
    const auto result = check();
    const std::string outcome =
        !result ? result.error().message : (*result ? "update " + (*result)->version : "no update");
    EXPECT_EQ(outcome, c.expected);
  }
}

TEST_F(CheckUpdate, WithoutBundleTypeOnlyThePlainKeyIsTried) {
  // Without a bundle type, the {{bundle_type}} placeholder fills as "unknown" and only the plain
  // key is looked up, so the nsis-specific entry in the answer is not found.
  program.bundle_type.reset();
  settings.endpoints = {"https://updates.example/{{bundle_type}}.json"};
  transport.responses.emplace("https://updates.example/unknown.json",
                              json_answer(static_manifest("1.2.0", "windows-x86_64-nsis")));
  EXPECT_EQ(failure(),
            "None of the fallback platforms `windows-x86_64` were found in the response `platforms` object");
}

// The checks run in order: endpoints, then the executable path, then whether that path is
// absolute. None of these failures sends a request.
TEST_F(CheckUpdate, PreparationFailures) {
  settings.endpoints.clear();
  EXPECT_EQ(failure(), kNoEndpoints);

  settings.endpoints = {std::string(kFirst)};
  program.executable_path = [] { return Result<std::filesystem::path>(fail("No such file or directory")); };
  EXPECT_EQ(failure(), "No such file or directory");

  program.executable_path = [] { return Result<std::filesystem::path>("corvan"); };
  EXPECT_EQ(failure(), kNoExtractPath);
  EXPECT_TRUE(transport.requests.empty());
}

// Placeholders are filled before the address is parsed. The filled port "x86_64" does not parse,
// and this ends the check before any request, even though kSecond would have answered.
TEST_F(CheckUpdate, AddressThatDoesNotParseEndsTheCheck) {
  settings.endpoints = {"https://updates.example:{{arch}}/latest.json", std::string(kSecond)};
  transport.responses.emplace(kSecond, json_answer(static_manifest("1.2.0")));
  EXPECT_TRUE(
      failure().starts_with("invalid updater endpoint `https://updates.example:x86_64/latest.json`: "));
  EXPECT_TRUE(transport.requests.empty());
}

TEST_F(CheckUpdate, PlaceholdersAreFilledInRequests) {
  settings.endpoints = {
      "https://updates.example/{{target}}/{{arch}}/latest.json?v={{current_version}}&b={{bundle_type}}"};
  transport.responses.emplace("https://updates.example/windows/x86_64/latest.json?v=1.0.0&b=nsis",
                              json_answer(static_manifest("1.2.0")));
  const auto result = check();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(*result);
}

// Both the literal {{name}} and its encoding with upper-case %7B and %7D are replaced, every time
// they occur. Lower-case %7b, other casings and single braces are left as they are. In
// {{{{arch}}}} only the inner {{arch}} is replaced, leaving the outer braces.
TEST(EndpointPlaceholders, FillBothSpellings) {
  const struct {
    std::string_view endpoint;
    std::string_view expected;
  } cases[] = {
      {"https://u.example/{{target}}-{{arch}}/{{current_version}}?b={{bundle_type}}",
       "https://u.example/windows-x86_64/1.0.0?b=nsis"},
      {"https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
       "%7B%7Bbundle_type%7D%7D",
       "https://u.example/windows/x86_64/1.0.0/nsis"},
      {"https://u.example/{{target}}/{{target}}/%7B%7Btarget%7D%7D",
       "https://u.example/windows/windows/windows"},
      {"https://u.example/latest.json", "https://u.example/latest.json"},
      {"https://u.example/{{TARGET}}/{target}/%7b%7btarget%7d%7d",
       "https://u.example/{{TARGET}}/{target}/%7b%7btarget%7d%7d"},
      {"https://u.example/{{{{arch}}}}", "https://u.example/{{x86_64}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endpoint));
    // Argument order: current version, target, arch, bundle type.
    EXPECT_EQ(fill_endpoint_placeholders(c.endpoint, "1.0.0", "windows", "x86_64", "nsis"), c.expected);
  }
}

}  // namespace
}  // namespace corvan::update_client
