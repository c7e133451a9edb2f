#include "update_client/package_verification.h"

#include "support/try.h"
#include "update_client/minisign.h"
#include "update_client/version_binding.h"

namespace corvan::update_client {

Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view pubkey,
                            std::string_view signature, std::string_view announced_version,
                            bool require_signed_version) {
  auto key = TRY(decode_public_key(pubkey));
  auto decoded = TRY(decode_signature(signature));
  if (auto verified = verify_signature(key, decoded, package); !verified) return verified;
  return check_signed_version(decoded.trusted_comment, announced_version, require_signed_version);
}

}  // namespace corvan::update_client
