// Our minisign formats against Debian's minisign, both ways: its keys and signatures work in Corvan, and
// corvan-sign's keys and signatures work in minisign.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_signer.h"
#include "update_client/base64.h"
#include "update_client/minisign.h"
#include "update_client/package_verification.h"
#include "update_client/release_manifest.h"

namespace corvan::update_client {
namespace {

using corvan::testing::TempDir;
using testing::base64;
using testing::bytes_of;
using testing::run_on_terminal;
using testing::run_program;

const std::string kMinisign = MINISIGN_PROGRAM;
const std::string kCorvanSign = CORVAN_SIGN_PROGRAM;
const std::string kVersionedComment = "timestamp:1700000000\tfile:corvan-1.2.0.exe\tversion:1.2.0";

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::string package = "MZ";
    for (std::uint32_t i = 0; i < 300000; ++i) package.push_back(static_cast<char>((i * 7919u) >> 3));
    dir.write("corvan-1.2.0.exe", package);
  }

  std::string file(std::string_view name) const { return dir / name; }

  // Corvan's check of the package against a key file and a signature file, as the update client does it.
  std::string corvan_verdict(std::string_view public_key_file, std::string_view signature_file,
                             std::string_view announced = "1.2.0", bool require_signed_version = false,
                             std::string_view package_name = "corvan-1.2.0.exe") const {
    const std::string package = dir.read(package_name);
    const auto verified = verify_package(bytes_of(package), base64(dir.read(public_key_file)),
                                         base64(dir.read(signature_file)), announced, require_signed_version);
    return verified ? "accepted" : verified.error().message;
  }

  void expect_success(const testing::ProgramResult& result) const {
    EXPECT_EQ(result.exit_code, 0) << result.output;
  }

  void expect_minisign_accepts(std::string_view public_key, std::string_view signature) const {
    const auto checked = run_program(
        {kMinisign, "-V", "-p", file(public_key), "-m", file("corvan-1.2.0.exe"), "-x", file(signature)});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_NE(checked.output.find("version:1.2.0"), std::string::npos) << checked.output;
  }

  void minisign_keygen(std::string_view name) const {
    expect_success(run_program({kMinisign, "-G", "-W", "-p", file(std::string(name) + ".pub"), "-s",
                                file(std::string(name) + ".key")}));
  }
  void corvan_keygen(std::string_view name) const {
    expect_success(run_program({kCorvanSign, "keygen", "-p", file(std::string(name) + ".pub"), "-s",
                                file(std::string(name) + ".key")}));
  }

  TempDir dir;
};

TEST_F(Interop, MinisignPrehashedSignatureVerifiesInCorvan) {
  minisign_keygen("m");
  expect_success(run_program({kMinisign, "-S", "-s", file("m.key"), "-m", file("corvan-1.2.0.exe"), "-x",
                              file("sig"), "-t", kVersionedComment}));
  const auto signature = parse_signature_file(dir.read("sig"));
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->algorithm, SignatureAlgorithm::prehashed);  // minisign's default
  EXPECT_EQ(corvan_verdict("m.pub", "sig", "1.2.0", true), "accepted");
  EXPECT_EQ(
      corvan_verdict("m.pub", "sig", "1.3.0"),
      "The update was signed for version 1.2.0 but the update endpoint announced version 1.3.0. The endpoint "
      "response may have been tampered with to force installing a different release.");
}

TEST_F(Interop, MinisignLegacySignatureVerifiesInCorvan) {
  minisign_keygen("m");
  expect_success(run_program({kMinisign, "-S", "-l", "-s", file("m.key"), "-m", file("corvan-1.2.0.exe"),
                              "-x", file("sig"), "-t", kVersionedComment}));
  const auto signature = parse_signature_file(dir.read("sig"));
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->algorithm, SignatureAlgorithm::pure);
  EXPECT_EQ(corvan_verdict("m.pub", "sig"), "accepted");
}

TEST_F(Interop, MinisignSignaturesOfOtherBytesAreRefused) {
  minisign_keygen("m");
  minisign_keygen("other");
  std::string tampered = dir.read("corvan-1.2.0.exe");
  tampered[150000] = static_cast<char>(tampered[150000] ^ 0x40);
  dir.write("tampered.exe", tampered);
  for (const char* legacy : {"", "-l"}) {
    SCOPED_TRACE(legacy);
    std::vector<std::string> args = {
        kMinisign, "-S",        "-s", file("m.key"),    "-m", file("corvan-1.2.0.exe"),
        "-x",      file("sig"), "-t", kVersionedComment};
    if (*legacy) args.push_back(legacy);
    expect_success(run_program(args));
    EXPECT_EQ(corvan_verdict("m.pub", "sig", "1.2.0", false, "tampered.exe"), kVerificationFailed);
    EXPECT_EQ(corvan_verdict("other.pub", "sig"), kDifferentKey);
  }
}

TEST_F(Interop, MinisignDefaultCommentCarriesNoVersion) {
  minisign_keygen("m");
  expect_success(
      run_program({kMinisign, "-S", "-s", file("m.key"), "-m", file("corvan-1.2.0.exe"), "-x", file("sig")}));
  EXPECT_EQ(corvan_verdict("m.pub", "sig", "1.2.0", false), "accepted");
  EXPECT_EQ(
      corvan_verdict("m.pub", "sig", "1.2.0", true),
      "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
      "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
}

TEST_F(Interop, CorvanSignatureVerifiesWithMinisign) {
  corvan_keygen("c");
  expect_success(run_program({kCorvanSign, "sign", "-s", file("c.key"), "-m", file("corvan-1.2.0.exe"), "-v",
                              "1.2.0", "-c", "channel:stable"}));
  const auto checked = run_program({kMinisign, "-V", "-p", file("c.pub"), "-m", file("corvan-1.2.0.exe")});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_NE(checked.output.find("file:corvan-1.2.0.exe\tversion:1.2.0\tchannel:stable"), std::string::npos)
      << checked.output;
  EXPECT_EQ(corvan_verdict("c.pub", "corvan-1.2.0.exe.minisig", "1.2.0", true), "accepted");

  std::string tampered = dir.read("corvan-1.2.0.exe");
  tampered.back() = static_cast<char>(tampered.back() ^ 1);
  dir.write("corvan-1.2.0.exe", tampered);
  EXPECT_NE(run_program({kMinisign, "-V", "-p", file("c.pub"), "-m", file("corvan-1.2.0.exe")}).exit_code, 0);
}

TEST_F(Interop, CorvanSecretKeySignsWithMinisign) {
  corvan_keygen("c");
  struct stat info {};
  ASSERT_EQ(::stat(file("c.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  expect_success(run_program({kMinisign, "-S", "-s", file("c.key"), "-m", file("corvan-1.2.0.exe"), "-x",
                              file("sig"), "-t", kVersionedComment}));
  expect_success(
      run_program({kMinisign, "-V", "-p", file("c.pub"), "-m", file("corvan-1.2.0.exe"), "-x", file("sig")}));
  EXPECT_EQ(corvan_verdict("c.pub", "sig"), "accepted");
}

TEST_F(Interop, MinisignSecretKeySignsWithCorvanSign) {
  minisign_keygen("m");
  expect_success(run_program({kCorvanSign, "sign", "-s", file("m.key"), "-m", file("corvan-1.2.0.exe"), "-v",
                              "1.2.0", "-x", file("sig")}));
  expect_success(
      run_program({kMinisign, "-V", "-p", file("m.pub"), "-m", file("corvan-1.2.0.exe"), "-x", file("sig")}));
  EXPECT_EQ(corvan_verdict("m.pub", "sig", "1.2.0", true), "accepted");
  // corvan-sign's own check agrees, and notices a wrong version.
  expect_success(run_program({kCorvanSign, "verify", "-p", file("m.pub"), "-m", file("corvan-1.2.0.exe"),
                              "-x", file("sig"), "-v", "1.2.0"}));
  EXPECT_EQ(run_program({kCorvanSign, "verify", "-p", file("m.pub"), "-m", file("corvan-1.2.0.exe"), "-x",
                         file("sig"), "-v", "1.1.0"})
                .exit_code,
            1);
}

TEST_F(Interop, CorvanSignVerifiesMinisignSignatures) {
  minisign_keygen("m");
  for (const char* legacy : {"", "-l"}) {
    SCOPED_TRACE(legacy);
    std::vector<std::string> args = {
        kMinisign, "-S",        "-s", file("m.key"),    "-m", file("corvan-1.2.0.exe"),
        "-x",      file("sig"), "-t", kVersionedComment};
    if (*legacy) args.push_back(legacy);
    expect_success(run_program(args));
    expect_success(run_program({kCorvanSign, "verify", "-p", file("m.pub"), "-m", file("corvan-1.2.0.exe"),
                                "-x", file("sig"), "-v", "1.2.0"}));
  }
}

TEST_F(Interop, KeyFilesHaveMinisignShape) {
  corvan_keygen("c");
  const std::string public_file = dir.read("c.pub");
  const auto lines = split_lines(public_file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 55u);  // "untrusted comment: minisign public key " + 16 hex digits
  EXPECT_EQ(lines[1].size(), 56u);
  EXPECT_EQ(base64(public_file).size(), 152u);
  // Existing keys are never overwritten without -f.
  const auto again = run_program({kCorvanSign, "keygen", "-p", file("c.pub"), "-s", file("c.key")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(dir.read("c.pub"), public_file);
  // The secret never appears in the output.
  const std::string secret_line(split_lines(dir.read("c.key"))[1]);
  const auto forced = run_program({kCorvanSign, "keygen", "-f", "-p", file("c.pub"), "-s", file("c.key")});
  EXPECT_EQ(forced.exit_code, 0) << forced.output;
  EXPECT_EQ(forced.output.find(std::string(split_lines(dir.read("c.key"))[1]).substr(0, 40)),
            std::string::npos);
  EXPECT_NE(secret_line, split_lines(dir.read("c.key"))[1]);
}

TEST_F(Interop, ManifestFeedsTheUpdateClient) {
  corvan_keygen("c");
  expect_success(
      run_program({kCorvanSign, "sign", "-s", file("c.key"), "-m", file("corvan-1.2.0.exe"), "-v", "1.2.0"}));
  expect_success(run_program({kCorvanSign, "manifest", "--version", "1.2.0", "--url",
                              "https://corvan.example/downloads/windows/corvan-1.2.0.exe", "--sig",
                              file("corvan-1.2.0.exe.minisig"), "--notes", "- First\n- Second", "--pub-date",
                              "2024-05-01T12:30:00Z", "-o", file("latest.json")}));
  const auto manifest = read_release_manifest(dir.read("latest.json"));
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version.to_string(), "1.2.0");
  EXPECT_EQ(manifest->notes, "- First\n- Second");
  for (const auto& keys :
       {platform_keys("windows", "x86_64", "nsis"), platform_keys("windows", "x86_64", std::nullopt)}) {
    const auto entry = pick_platform_entry(*manifest, keys);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(entry->url, "https://corvan.example/downloads/windows/corvan-1.2.0.exe");
    const std::string package = dir.read("corvan-1.2.0.exe");
    const auto verified =
        verify_package(bytes_of(package), base64(dir.read("c.pub")), entry->signature, "1.2.0", true);
    EXPECT_TRUE(verified) << verified.error().message;
  }
  // A signature made for another version is not put into a manifest.
  const auto wrong =
      run_program({kCorvanSign, "manifest", "--version", "1.3.0", "--url", "https://corvan.example/x.exe",
                   "--sig", file("corvan-1.2.0.exe.minisig"), "-o", file("wrong.json")});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.output.find("does not belong to this version"), std::string::npos) << wrong.output;
}

// Password-protected keys as minisign -G makes them (scrypt at minisign's own cost, seconds per key
// derivation: the suite makes one such key, CTest runs each test apart, and each derives as few times as
// its checks need), read by
// corvan-sign with the password from the terminal or an environment variable. Reading from a
// descriptor is checked by the signer's unit tests.
constexpr const char* kPassword = "tr0ub4dor & 3 ünïcode";
constexpr const char* kPasswordVariable = "CORVAN_INTEROP_KEY_PASSWORD";

class EncryptedKeys : public Interop {
 protected:
  // minisign -G, typed on a pseudo-terminal, once for the suite: m.pub and m.key in `keys`.
  static void SetUpTestSuite() {
    keys = new TempDir;
    made = new testing::ProgramResult(
        run_on_terminal({kMinisign, "-G", "-p", *keys / "m.pub", "-s", *keys / "m.key"},
                        {{"Password: ", kPassword}, {"Password (one more time): ", kPassword}}));
  }
  static void TearDownTestSuite() {
    delete made;
    delete keys;
  }

  void SetUp() override {
    Interop::SetUp();
    ASSERT_EQ(made->exit_code, 0) << made->output;
    const auto bytes = decode_base64(split_lines(keys->read("m.key"))[1], 1024);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(std::string(bytes->begin(), bytes->begin() + 6), "EdScB2") << "minisign -G encrypts the key";
    dir.write("m.pub", keys->read("m.pub"));
  }
  void TearDown() override { ::unsetenv(kPasswordVariable); }

  std::vector<std::string> corvan_sign(std::string_view signature) const {
    return {kCorvanSign, "sign",  "-s", *keys / "m.key", "-m", file("corvan-1.2.0.exe"),
            "-v",        "1.2.0", "-x", file(signature)};
  }

  static TempDir* keys;
  static testing::ProgramResult* made;
};

TempDir* EncryptedKeys::keys = nullptr;
testing::ProgramResult* EncryptedKeys::made = nullptr;

TEST_F(EncryptedKeys, MinisignPasswordKeySignsWithCorvanSign) {
  // Asked on the terminal, with echo off: the password never shows.
  const std::string prompt = "Password for " + (*keys / "m.key").string() + ": ";
  const auto on_terminal = run_on_terminal(corvan_sign("tty.minisig"), {{prompt, kPassword}});
  EXPECT_EQ(on_terminal.exit_code, 0) << on_terminal.output;
  EXPECT_EQ(on_terminal.output.find(kPassword), std::string::npos) << on_terminal.output;
  expect_minisign_accepts("m.pub", "tty.minisig");

  // From an environment variable, with the public key the release expects.
  ASSERT_EQ(::setenv(kPasswordVariable, kPassword, 1), 0);
  auto command = corvan_sign("env.minisig");
  command.insert(command.end(),
                 {"--password-env", kPasswordVariable, "--expect-pubkey-b64", base64(dir.read("m.pub"))});
  expect_success(run_program(command));
  expect_minisign_accepts("m.pub", "env.minisig");
  EXPECT_EQ(corvan_verdict("m.pub", "env.minisig", "1.2.0", true), "accepted");
}

TEST_F(EncryptedKeys, RefusalsSayWhy) {
  const struct {
    const char* name;
    std::vector<std::string> extra;
    const char* variable_value;  // nullptr: the variable is unset
    std::string expected;
  } cases[] = {
      {"wrong password",
       {"--password-env", kPasswordVariable},
       "not the password",
       "wrong password for the encrypted secret key"},
      {"variable not set",
       {"--password-env", kPasswordVariable},
       nullptr,
       "the environment variable CORVAN_INTEROP_KEY_PASSWORD that should hold the password is not set"},
      {"descriptor not open", {"--password-fd", "9"}, nullptr, "the password descriptor 9 is not open"},
      {"both options",
       {"--password-fd", "9", "--password-env", kPasswordVariable},
       nullptr,
       "give the password with --password-fd or --password-env, not both"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.variable_value) {
      ASSERT_EQ(::setenv(kPasswordVariable, c.variable_value, 1), 0);
    } else {
      ::unsetenv(kPasswordVariable);
    }
    auto command = corvan_sign("refused.minisig");
    command.insert(command.end(), c.extra.begin(), c.extra.end());
    const auto refused = run_program(command);
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.output.find(c.expected), std::string::npos) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(file("refused.minisig"))) << "nothing is signed";
  }
  // No terminal (a new session without one) and no option: the message names the options.
  ::unsetenv(kPasswordVariable);
  auto command = corvan_sign("refused.minisig");
  command.insert(command.begin(), {"setsid", "-w"});
  const auto no_terminal = run_program(command);
  EXPECT_EQ(no_terminal.exit_code, 1);
  EXPECT_NE(no_terminal.output.find("no terminal to ask for its password on; give the password with "
                                    "--password-fd <descriptor> or --password-env <variable>"),
            std::string::npos)
      << no_terminal.output;
}

TEST_F(Interop, SigningRefusesAKeyOtherThanTheExpectedOne) {
  corvan_keygen("c");
  corvan_keygen("other");
  const auto refused = run_program({kCorvanSign, "sign", "-s", file("c.key"), "-m", file("corvan-1.2.0.exe"),
                                    "-v", "1.2.0", "--expect-pubkey-b64", base64(dir.read("other.pub"))});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("does not belong to the expected public key"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(std::filesystem::exists(file("corvan-1.2.0.exe.minisig"))) << "nothing is signed";
}

TEST_F(Interop, CorvanSignEncryptedKeySignsWithMinisign) {
  ASSERT_EQ(::setenv(kPasswordVariable, kPassword, 1), 0);
  expect_success(run_program({kCorvanSign, "keygen", "--encrypt", "--password-env", kPasswordVariable, "-p",
                              file("c.pub"), "-s", file("c.key")}));
  const auto signed_file =
      run_on_terminal({kMinisign, "-S", "-s", file("c.key"), "-m", file("corvan-1.2.0.exe"), "-x",
                       file("sig"), "-t", kVersionedComment},
                      {{"Password: ", kPassword}});
  EXPECT_EQ(signed_file.exit_code, 0) << signed_file.output;
  expect_minisign_accepts("c.pub", "sig");
  ::unsetenv(kPasswordVariable);
}

}  // namespace
}  // namespace corvan::update_client
