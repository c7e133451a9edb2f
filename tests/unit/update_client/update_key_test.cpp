#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "test_signer.h"
#include "update_client/minisign.h"

namespace corvan::update_client {
namespace {

TEST(UpdateKey, BuildSettingIsAMinisignPublicKey) {
  const std::string setting = CORVAN_UPDATE_PUBKEY_B64;
  const auto key = decode_public_key(setting);
  ASSERT_TRUE(key) << key.error().message;
  // 152 characters: the Base64 of the 113-byte two-line file.
  EXPECT_EQ(setting.size(), 152u);
}

TEST(UpdateKey, BuildSettingEncodesTheKeyFile) {
  std::ifstream in(CORVAN_UPDATE_PUBKEY_FILE, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (std::string(CORVAN_UPDATE_PUBKEY_B64) != testing::base64(file)) {
    GTEST_SKIP() << "CORVAN_UPDATE_PUBKEY overrides the key file in this build";
  }
  const auto lines = split_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 55u);  // the comment naming the 16-digit key id, as minisign writes it
  EXPECT_EQ(lines[1].size(), 56u);  // "Ed", key id and key
  const auto key = parse_public_key_file(file);
  ASSERT_TRUE(key);
  EXPECT_EQ(lines[0], "untrusted comment: minisign public key " + format_key_id(key->key_id));
}

}  // namespace
}  // namespace corvan::update_client
