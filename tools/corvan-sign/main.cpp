// corvan-sign: the release signer. Makes update key pairs, signs release packages and writes the static
// release manifest, in minisign's formats so that Debian's minisign can check and use all of it.
//
//   corvan-sign keygen -p <public key file> -s <secret key file> [-f] [--encrypt]
//   corvan-sign sign -s <secret key file> -m <file> [-m <file>]... -v <version> [-c <extra trusted comment>]
//                    [-x <sig file>] [--expect-pubkey-b64 <Base64 of a public-key file>]
//   corvan-sign verify -p <public key file> -m <file> [-x <sig file>] [-v <version>]
//   corvan-sign manifest --version <v> --url <package url> --sig <file.minisig> [--notes <text>]
//                        [--pub-date <RFC 3339>] [--msi-url <MSI url> --msi-sig <file.minisig>] -o
//                        <latest.json>
//   corvan-sign check -p <public key file> -m <latest.json> --package <file> [--msi-package <file>]
//                     [--version <v>]
//   corvan-sign newer --version <v> --than <published latest.json>
//
// The secret key is written with mode 0600 and is never printed: unencrypted (minisign's -W layout), or
// with --encrypt under a password as minisign -G writes it. keygen --encrypt and sign take the password
// of an encrypted key from the terminal, or with --password-fd <descriptor> or --password-env <variable>
// for unattended use.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvan-sign/file_io.h"
#include "corvan-sign/file_signing.h"
#include "corvan-sign/password.h"
#include "corvan-sign/release_manifest_writer.h"
#include "corvan-sign/secret_key.h"
#include "support/semantic_version.h"
#include "support/try.h"
#include "update_client/base64.h"
#include "update_client/minisign.h"
#include "update_client/package_verification.h"
#include "update_client/release_manifest.h"
#include "update_client/version_binding.h"

namespace corvan::sign {
namespace {

constexpr std::size_t kMaxKeyOrSignatureFileBytes = 64 * 1024;
// A secret key is for its owner alone; public keys, signatures and manifests are for everyone.
constexpr auto kSecretFilePermissions =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
constexpr auto kPublicFilePermissions =
    kSecretFilePermissions | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
constexpr std::size_t kMaxVerifiedInMemoryBytes = std::size_t{4} * 1024 * 1024 * 1024;

constexpr std::string_view kUsage =
    "usage:\n"
    "  corvan-sign keygen -p <public key file> -s <secret key file> [-f] [--encrypt]\n"
    "  corvan-sign sign -s <secret key file> -m <file> [-m <file>]... -v <version> [-c <extra trusted "
    "comment>]\n"
    "                   [-x <sig file>] [--expect-pubkey-b64 <Base64 of a public-key file>]\n"
    "  (keygen --encrypt and sign with an encrypted key: password from the terminal, or\n"
    "   --password-fd <descriptor> or --password-env <variable>)\n"
    "  corvan-sign verify -p <public key file> -m <file> [-x <sig file>] [-v <version>]\n"
    "  corvan-sign manifest --version <v> --url <package url> --sig <file.minisig> [--notes <text>]\n"
    "                       [--pub-date <RFC 3339>] [--msi-url <MSI url> --msi-sig <file.minisig>] -o "
    "<latest.json>\n"
    "  corvan-sign check -p <public key file> -m <latest.json> --package <file> [--msi-package <file>]\n"
    "                    [--version <v>]\n"
    "  corvan-sign newer --version <v> --than <published latest.json>\n";

// Options of one command: each takes a value, except the flags named; only the repeatable ones may
// be given more than once.
struct Options {
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  std::set<std::string, std::less<>> flags;

  std::optional<std::string> get(std::string_view name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second.front();
  }
  std::vector<std::string> all(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::vector<std::string>{} : found->second;
  }
};

Result<Options> parse_options(int argc, char** argv, const std::set<std::string_view>& with_value,
                              const std::set<std::string_view>& flags,
                              const std::set<std::string_view>& required,
                              const std::set<std::string_view>& repeatable = {}) {
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (flags.contains(name)) {
      options.flags.emplace(name);
    } else if (with_value.contains(name)) {
      if (i + 1 >= argc) return fail("option " + std::string(name) + " needs a value");
      auto& values = options.values[std::string(name)];
      if (!values.empty() && !repeatable.contains(name))
        return fail("option " + std::string(name) + " given twice");
      values.emplace_back(argv[++i]);
    } else {
      return fail("unknown option " + std::string(name));
    }
  }
  for (std::string_view name : required) {
    if (!options.values.contains(name)) return fail("missing option " + std::string(name));
  }
  if (options.values.contains("--password-fd") && options.values.contains("--password-env"))
    return fail("give the password with --password-fd or --password-env, not both");
  return options;
}

// Where the password of an encrypted key comes from: the option named, else the terminal.
PasswordSource password_source(const Options& options, std::string prompt) {
  if (const auto fd = options.get("--password-fd")) {
    return [fd = *fd]() -> Result<Password> {
      int number = -1;
      const auto [end, error] = std::from_chars(fd.data(), fd.data() + fd.size(), number);
      if (error != std::errc{} || end != fd.data() + fd.size())
        return fail("--password-fd needs a descriptor number, not " + fd);
      return read_password_from_fd(number);
    };
  }
  if (const auto name = options.get("--password-env"))
    return [name = *name] { return read_password_from_environment(name); };
  return [prompt = std::move(prompt)] { return ask_password_on_terminal(prompt); };
}

// A new password, typed twice when it comes from the terminal.
Result<Password> new_password(const Options& options) {
  if (options.get("--password-fd") || options.get("--password-env")) return password_source(options, "")();
  auto first = ask_password_on_terminal("Password for the new secret key: ");
  if (!first) return first;
  auto second = ask_password_on_terminal("The same password again: ");
  if (!second) return second;
  if (first->text() != second->text()) return fail("the two passwords differ");
  if (first->text().empty()) return fail("an empty password protects nothing; leave out --encrypt instead");
  return first;
}

Result<void> keygen(const Options& options) {
  const Existing existing = options.flags.contains("-f") ? Existing::replace : Existing::refuse;
  const bool encrypt = options.flags.contains("--encrypt");
  auto key = TRY(SecretKey::generate());
  std::string secret_file = key.file_text();
  if (encrypt) {
    auto password = TRY(new_password(options));
    auto encrypted = TRY(key.encrypted_file_text(password.text(), kKeyOpsLimitMax, kKeyMemLimitMax));
    secret_file = std::move(encrypted);
  }
  // The secret first: a public key without its secret half would be useless.
  auto written_secret = write_new_file(*options.get("-s"), secret_file, kSecretFilePermissions, existing);
  std::fill(secret_file.begin(), secret_file.end(), '\0');
  if (!written_secret) return written_secret;
  const std::string public_file = update_client::format_public_key_file(key.public_key());
  if (auto written = write_new_file(*options.get("-p"), public_file, kPublicFilePermissions, existing);
      !written)
    return written;
  std::printf("key id %s\npublic key written to %s\nsecret key written to %s (%s, mode 0600)\n",
              update_client::format_key_id(key.key_id()).c_str(), options.get("-p")->c_str(),
              options.get("-s")->c_str(), encrypt ? "encrypted with the password" : "unencrypted");
  return {};
}

// Signs one file with the key; the signature goes to `signature_path`.
Result<void> sign_file(const SecretKey& key, const std::filesystem::path& file,
                       const std::string& signature_path, const Options& options) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  auto comment =
      trusted_comment_for(file.filename().string(), *options.get("-v"), options.get("-c").value_or(""),
                          std::chrono::duration_cast<std::chrono::seconds>(now).count());
  if (!comment) return std::unexpected(comment.error());
  auto digest = TRY(digest_of_file(file));

  const auto signature = sign_digest(key, digest, std::move(*comment));
  // Check the result before publishing it, as the update client will.
  if (auto verified = update_client::verify_prehashed_signature(key.public_key(), signature, digest);
      !verified) {
    return fail("the new signature does not verify: " + verified.error().message);
  }
  const std::string text =
      update_client::format_signature_file(signature, "signature from corvan-sign secret key");
  if (auto written = write_new_file(signature_path, text, kPublicFilePermissions, Existing::replace);
      !written)
    return written;
  std::printf("signature written to %s\n", signature_path.c_str());
  return {};
}

// The public key as the build compiles it in (Base64 of a public-key file) must be the signing key's:
// a release signed with any other key could never be verified by the program it ships.
Result<void> check_expected_public_key(const SecretKey& key, const std::string& expected_b64) {
  auto expected_text = update_client::decode_base64(expected_b64, kMaxKeyOrSignatureFileBytes);
  if (!expected_text) return fail("--expect-pubkey-b64 is not Base64 text");
  auto expected = update_client::parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(expected_text->data()), expected_text->size()));
  if (!expected) return fail("--expect-pubkey-b64 is not a public-key file: " + expected.error().message);
  const auto own = key.public_key();
  if (expected->key_id != own.key_id || expected->key != own.key) {
    return fail("the secret key (key id " + update_client::format_key_id(own.key_id) +
                ") does not belong to the expected public key (key id " +
                update_client::format_key_id(expected->key_id) + "); nothing was signed");
  }
  return {};
}

Result<void> sign(const Options& options) {
  const std::vector<std::string> files = options.all("-m");
  if (files.size() > 1 && options.get("-x")) return fail("-x names the signature of one file only");
  const std::string key_path = *options.get("-s");
  auto key_text = TRY(read_small_file(key_path, kMaxKeyOrSignatureFileBytes));
  auto key = parse_secret_key_file(key_text, password_source(options, "Password for " + key_path + ": "));
  std::fill(key_text.begin(), key_text.end(), '\0');
  if (!key) return std::unexpected(key.error());
  if (const auto expected = options.get("--expect-pubkey-b64")) {
    if (auto matches = check_expected_public_key(*key, *expected); !matches) return matches;
  }
  for (const std::string& file : files) {
    if (auto signed_file = sign_file(*key, file, options.get("-x").value_or(file + ".minisig"), options);
        !signed_file) {
      return signed_file;
    }
  }
  return {};
}

Result<void> verify(const Options& options) {
  auto key_text = TRY(read_small_file(*options.get("-p"), kMaxKeyOrSignatureFileBytes));
  auto key = TRY(update_client::parse_public_key_file(key_text));
  const std::filesystem::path file = *options.get("-m");
  auto signature_text =
      read_small_file(options.get("-x").value_or(file.string() + ".minisig"), kMaxKeyOrSignatureFileBytes);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto signature = TRY(update_client::parse_signature_file(*signature_text));

  if (signature.algorithm == update_client::SignatureAlgorithm::prehashed) {
    if (signature.key_id != key.key_id) return fail(std::string(update_client::kDifferentKey));
    auto digest = TRY(digest_of_file(file));
    if (auto verified = update_client::verify_prehashed_signature(key, signature, digest); !verified) {
      return verified;
    }
  } else {
    auto content = TRY(read_small_file(file, kMaxVerifiedInMemoryBytes));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    if (auto verified = update_client::verify_signature(key, signature, bytes); !verified) return verified;
  }
  if (const auto version = options.get("-v")) {
    if (auto bound = update_client::check_signed_version(signature.trusted_comment, *version, true); !bound) {
      return bound;
    }
  }
  std::printf("signature verified\ntrusted comment: %s\n", signature.trusted_comment.c_str());
  return {};
}

Result<void> manifest(const Options& options) {
  auto signature_text = TRY(read_small_file(*options.get("--sig"), kMaxKeyOrSignatureFileBytes));
  ReleaseDescription release{*options.get("--version"),
                             {*options.get("--url"), std::move(signature_text)},
                             options.get("--notes"),
                             options.get("--pub-date"),
                             std::nullopt};
  if (options.get("--msi-url").has_value() != options.get("--msi-sig").has_value())
    return fail("--msi-url and --msi-sig go together");
  if (const auto msi_signature_file = options.get("--msi-sig")) {
    auto msi_signature = TRY(read_small_file(*msi_signature_file, kMaxKeyOrSignatureFileBytes));
    release.msi = PackageEntry{*options.get("--msi-url"), std::move(msi_signature)};
  }
  auto json = TRY(static_manifest_json(release));
  if (auto written = write_new_file(*options.get("-o"), json, kPublicFilePermissions, Existing::replace);
      !written)
    return written;
  std::printf("manifest written to %s\n", options.get("-o")->c_str());
  return {};
}

// A release as the update client will see it: the manifest read by the client's own reader, each
// Windows platform entry naming the package file, and the package verified against the public key with
// the client's rules (the signature must name the manifest's version).
Result<void> check(const Options& options) {
  auto manifest_text = TRY(read_small_file(*options.get("-m"), update_client::kMaxManifestBytes));
  auto manifest = update_client::read_release_manifest(manifest_text);
  if (!manifest) return fail("the manifest cannot be read: " + manifest.error().message);
  if (!manifest->platforms) return fail("the manifest is not in the static form (no \"platforms\")");
  const std::string version = manifest->version.to_string();
  if (const auto expected = options.get("--version"); expected && *expected != version)
    return fail("the manifest names version " + version + ", not " + *expected);

  auto key_text = TRY(read_small_file(*options.get("-p"), kMaxKeyOrSignatureFileBytes));
  TRY(update_client::parse_public_key_file(key_text));
  const std::string pubkey = update_client::encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(key_text.data()), key_text.size()));

  // Each package checked under the keys a copy of its bundle type tries, in the client's order: the NSIS
  // installer for "nsis" copies and copies that record none, the MSI package for "msi" copies.
  struct Package {
    std::string option;
    std::optional<std::string> bundle_type;
  };
  const Package packages[] = {{"--package", "nsis"}, {"--package", std::nullopt}, {"--msi-package", "msi"}};
  for (const Package& kind : packages) {
    const auto path_text = options.get(kind.option);
    if (!path_text) continue;
    const std::filesystem::path package_path = *path_text;
    auto package = TRY(read_small_file(package_path, kMaxVerifiedInMemoryBytes));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    const std::string file_name = package_path.filename().string();
    const auto keys = update_client::platform_keys("windows", "x86_64", kind.bundle_type);
    auto entry = update_client::pick_platform_entry(*manifest, keys);
    if (!entry) return std::unexpected(entry.error());
    const std::string copy =
        kind.bundle_type ? "a copy of bundle type " + *kind.bundle_type : "an unpackaged copy";
    if (!entry->url.ends_with("/" + file_name))
      return fail(copy + " would take " + entry->url + ", not " + file_name);
    if (auto verified = update_client::verify_package(bytes, pubkey, entry->signature, version, true);
        !verified)
      return fail(copy + ": " + verified.error().message);
    std::printf("%s takes %s, signature verified for version %s\n", copy.c_str(), entry->url.c_str(),
                version.c_str());
  }
  return {};
}

// A new release must be newer than the published one, by the order the update client decides "newer"
// by: an installed copy of the published version would never take anything else. The published
// manifest is read with the client's own reader.
Result<void> newer(const Options& options) {
  auto version = parse_semantic_version(*options.get("--version"));
  if (!version) return fail("the version " + *options.get("--version") + " is not a semantic version");
  auto manifest_text = TRY(read_small_file(*options.get("--than"), update_client::kMaxManifestBytes));
  auto published = update_client::read_release_manifest(manifest_text);
  if (!published) return fail("the published manifest cannot be read: " + published.error().message);
  if (!(*version > published->version)) {
    return fail("version " + version->to_string() + " is not newer than the published version " +
                published->version.to_string() + "; installed copies would never take it");
  }
  std::printf("version %s is newer than the published %s\n", version->to_string().c_str(),
              published->version.to_string().c_str());
  return {};
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  Result<Options> options = fail("unknown command " + std::string(command));
  Result<void> (*action)(const Options&) = nullptr;
  if (command == "keygen") {
    options = parse_options(argc, argv, {"-p", "-s", "--password-fd", "--password-env"}, {"-f", "--encrypt"},
                            {"-p", "-s"});
    action = keygen;
  } else if (command == "sign") {
    options = parse_options(
        argc, argv, {"-s", "-m", "-v", "-c", "-x", "--expect-pubkey-b64", "--password-fd", "--password-env"},
        {}, {"-s", "-m", "-v"}, {"-m"});
    action = sign;
  } else if (command == "verify") {
    options = parse_options(argc, argv, {"-p", "-m", "-x", "-v"}, {}, {"-p", "-m"});
    action = verify;
  } else if (command == "manifest") {
    options = parse_options(
        argc, argv, {"--version", "--url", "--sig", "--notes", "--pub-date", "--msi-url", "--msi-sig", "-o"},
        {}, {"--version", "--url", "--sig", "-o"});
    action = manifest;
  } else if (command == "check") {
    options = parse_options(argc, argv, {"-p", "-m", "--package", "--msi-package", "--version"}, {},
                            {"-p", "-m", "--package"});
    action = check;
  } else if (command == "newer") {
    options = parse_options(argc, argv, {"--version", "--than"}, {}, {"--version", "--than"});
    action = newer;
  }
  if (!options) {
    std::fprintf(stderr, "corvan-sign: %s\n%s", options.error().message.c_str(), kUsage.data());
    return 2;
  }
  if (auto done = action(*options); !done) {
    std::fprintf(stderr, "corvan-sign: %s\n", done.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace corvan::sign

int main(int argc, char** argv) {
  return corvan::sign::run(argc, argv);
}
