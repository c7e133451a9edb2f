// corvan-sign: the release signer. Makes update key pairs, signs release packages and writes the static
// release manifest, in minisign's formats so that Debian's minisign can check and use all of it.
//
//   corvan-sign keygen -p <public key file> -s <secret key file> [-f]
//   corvan-sign sign -s <secret key file> -m <file> -v <version> [-c <extra trusted comment>] [-x <sig file>]
//   corvan-sign verify -p <public key file> -m <file> [-x <sig file>] [-v <version>]
//   corvan-sign manifest --version <v> --url <package url> --sig <file.minisig> [--notes <text>]
//                        [--pub-date <RFC 3339>] -o <latest.json>
//   corvan-sign check -p <public key file> -m <latest.json> --package <file> [--version <v>]
//
// The secret key is written unencrypted (minisign's -W layout) with mode 0600 and is never printed.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"
#include "file_signing.h"
#include "release_manifest_writer.h"
#include "secret_key.h"
#include "update_client/base64.h"
#include "update_client/minisign.h"
#include "update_client/package_verification.h"
#include "update_client/release_manifest.h"
#include "update_client/version_binding.h"

namespace corvan::sign {
namespace {

constexpr std::size_t kMaxKeyOrSignatureFileBytes = 64 * 1024;
constexpr std::size_t kMaxVerifiedInMemoryBytes = std::size_t{4} * 1024 * 1024 * 1024;

constexpr std::string_view kUsage =
    "usage:\n"
    "  corvan-sign keygen -p <public key file> -s <secret key file> [-f]\n"
    "  corvan-sign sign -s <secret key file> -m <file> -v <version> [-c <extra trusted comment>] [-x <sig "
    "file>]\n"
    "  corvan-sign verify -p <public key file> -m <file> [-x <sig file>] [-v <version>]\n"
    "  corvan-sign manifest --version <v> --url <package url> --sig <file.minisig> [--notes <text>]\n"
    "                       [--pub-date <RFC 3339>] -o <latest.json>\n"
    "  corvan-sign check -p <public key file> -m <latest.json> --package <file> [--version <v>]\n";

// Options of one command: each takes a value, except the flags named.
struct Options {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;

  std::optional<std::string> get(std::string_view name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

Result<Options> parse_options(int argc, char** argv, const std::set<std::string_view>& with_value,
                              const std::set<std::string_view>& flags,
                              const std::set<std::string_view>& required) {
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (flags.contains(name)) {
      options.flags.emplace(name);
    } else if (with_value.contains(name)) {
      if (i + 1 >= argc) return fail("option " + std::string(name) + " needs a value");
      if (!options.values.emplace(name, argv[++i]).second)
        return fail("option " + std::string(name) + " given twice");
    } else {
      return fail("unknown option " + std::string(name));
    }
  }
  for (std::string_view name : required) {
    if (!options.values.contains(name)) return fail("missing option " + std::string(name));
  }
  return options;
}

Result<void> keygen(const Options& options) {
  const Existing existing = options.flags.contains("-f") ? Existing::replace : Existing::refuse;
  auto key = SecretKey::generate();
  if (!key) return std::unexpected(key.error());
  // The secret first: a public key without its secret half would be useless.
  if (auto written = write_new_file(*options.get("-s"), key->file_text(), S_IRUSR | S_IWUSR, existing);
      !written) {
    return written;
  }
  const std::string public_file = update_client::format_public_key_file(key->public_key());
  if (auto written = write_new_file(*options.get("-p"), public_file, 0644, existing); !written)
    return written;
  std::printf("key id %s\npublic key written to %s\nsecret key written to %s (unencrypted, mode 0600)\n",
              update_client::format_key_id(key->key_id()).c_str(), options.get("-p")->c_str(),
              options.get("-s")->c_str());
  return {};
}

Result<void> sign(const Options& options) {
  auto key_text = read_small_file(*options.get("-s"), kMaxKeyOrSignatureFileBytes);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = parse_secret_key_file(*key_text);
  std::fill(key_text->begin(), key_text->end(), '\0');
  if (!key) return std::unexpected(key.error());

  const std::filesystem::path file = *options.get("-m");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  auto comment =
      trusted_comment_for(file.filename().string(), *options.get("-v"), options.get("-c").value_or(""),
                          std::chrono::duration_cast<std::chrono::seconds>(now).count());
  if (!comment) return std::unexpected(comment.error());
  auto digest = digest_of_file(file);
  if (!digest) return std::unexpected(digest.error());

  const auto signature = sign_digest(*key, *digest, std::move(*comment));
  // Check the result before publishing it, as the update client will.
  if (auto verified = update_client::verify_prehashed_signature(key->public_key(), signature, *digest);
      !verified) {
    return fail("the new signature does not verify: " + verified.error().message);
  }
  const std::string signature_path = options.get("-x").value_or(file.string() + ".minisig");
  const std::string text =
      update_client::format_signature_file(signature, "signature from corvan-sign secret key");
  if (auto written = write_new_file(signature_path, text, 0644, Existing::replace); !written) return written;
  std::printf("signature written to %s\n", signature_path.c_str());
  return {};
}

Result<void> verify(const Options& options) {
  auto key_text = read_small_file(*options.get("-p"), kMaxKeyOrSignatureFileBytes);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = update_client::parse_public_key_file(*key_text);
  if (!key) return std::unexpected(key.error());
  const std::filesystem::path file = *options.get("-m");
  auto signature_text =
      read_small_file(options.get("-x").value_or(file.string() + ".minisig"), kMaxKeyOrSignatureFileBytes);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto signature = update_client::parse_signature_file(*signature_text);
  if (!signature) return std::unexpected(signature.error());

  if (signature->algorithm == update_client::SignatureAlgorithm::prehashed) {
    if (signature->key_id != key->key_id) return fail(std::string(update_client::kDifferentKey));
    auto digest = digest_of_file(file);
    if (!digest) return std::unexpected(digest.error());
    if (auto verified = update_client::verify_prehashed_signature(*key, *signature, *digest); !verified) {
      return verified;
    }
  } else {
    auto content = read_small_file(file, kMaxVerifiedInMemoryBytes);
    if (!content) return std::unexpected(content.error());
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
    if (auto verified = update_client::verify_signature(*key, *signature, bytes); !verified) return verified;
  }
  if (const auto version = options.get("-v")) {
    if (auto bound = update_client::check_signed_version(signature->trusted_comment, *version, true);
        !bound) {
      return bound;
    }
  }
  std::printf("signature verified\ntrusted comment: %s\n", signature->trusted_comment.c_str());
  return {};
}

Result<void> manifest(const Options& options) {
  auto signature_text = read_small_file(*options.get("--sig"), kMaxKeyOrSignatureFileBytes);
  if (!signature_text) return std::unexpected(signature_text.error());
  ReleaseDescription release{*options.get("--version"), *options.get("--url"), std::move(*signature_text),
                             options.get("--notes"), options.get("--pub-date")};
  auto json = static_manifest_json(release);
  if (!json) return std::unexpected(json.error());
  if (auto written = write_new_file(*options.get("-o"), *json, 0644, Existing::replace); !written)
    return written;
  std::printf("manifest written to %s\n", options.get("-o")->c_str());
  return {};
}

// A release as the update client will see it: the manifest read by the client's own reader, each
// Windows platform entry naming the package file, and the package verified against the public key with
// the client's rules (the signature must name the manifest's version).
Result<void> check(const Options& options) {
  auto manifest_text = read_small_file(*options.get("-m"), update_client::kMaxManifestBytes);
  if (!manifest_text) return std::unexpected(manifest_text.error());
  auto manifest = update_client::read_release_manifest(*manifest_text);
  if (!manifest) return fail("the manifest cannot be read: " + manifest.error().message);
  if (!manifest->platforms) return fail("the manifest is not in the static form (no \"platforms\")");
  const std::string version = manifest->version.to_string();
  if (const auto expected = options.get("--version"); expected && *expected != version)
    return fail("the manifest names version " + version + ", not " + *expected);

  auto key_text = read_small_file(*options.get("-p"), kMaxKeyOrSignatureFileBytes);
  if (!key_text) return std::unexpected(key_text.error());
  if (auto key = update_client::parse_public_key_file(*key_text); !key) return std::unexpected(key.error());
  const std::string pubkey = update_client::encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(key_text->data()), key_text->size()));

  const std::filesystem::path package_path = *options.get("--package");
  auto package = read_small_file(package_path, kMaxVerifiedInMemoryBytes);
  if (!package) return std::unexpected(package.error());
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package->data()), package->size());

  const std::string file_name = package_path.filename().string();
  for (const std::string& key : update_client::platform_keys("windows", "x86_64", "nsis")) {
    const std::string keys[] = {key};
    auto entry = update_client::pick_platform_entry(*manifest, keys);
    if (!entry) return std::unexpected(entry.error());
    if (!entry->url.ends_with("/" + file_name))
      return fail(key + ": the URL " + entry->url + " does not name " + file_name);
    if (auto verified = update_client::verify_package(bytes, pubkey, entry->signature, version, true);
        !verified)
      return fail(key + ": " + verified.error().message);
    std::printf("%s: %s, signature verified for version %s\n", key.c_str(), entry->url.c_str(),
                version.c_str());
  }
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
    options = parse_options(argc, argv, {"-p", "-s"}, {"-f"}, {"-p", "-s"});
    action = keygen;
  } else if (command == "sign") {
    options = parse_options(argc, argv, {"-s", "-m", "-v", "-c", "-x"}, {}, {"-s", "-m", "-v"});
    action = sign;
  } else if (command == "verify") {
    options = parse_options(argc, argv, {"-p", "-m", "-x", "-v"}, {}, {"-p", "-m"});
    action = verify;
  } else if (command == "manifest") {
    options = parse_options(argc, argv, {"--version", "--url", "--sig", "--notes", "--pub-date", "-o"}, {},
                            {"--version", "--url", "--sig", "-o"});
    action = manifest;
  } else if (command == "check") {
    options =
        parse_options(argc, argv, {"-p", "-m", "--package", "--version"}, {}, {"-p", "-m", "--package"});
    action = check;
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
