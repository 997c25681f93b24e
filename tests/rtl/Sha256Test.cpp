/*
 * Checks the hexadecimal digests of Sha256Hex against known values, first for short texts passed
 * through a small helper and then for generated byte patterns whose lengths exercise the padding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace sha256test_cpp {

std::string OfText(const std::string& s) { return Sha256Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

}  // namespace sha256test_cpp

TEST(Sha256, PublishedVectors) {
  using sha256test_cpp::OfText;
  EXPECT_EQ(OfText(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(OfText("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This text is 56 bytes long, so its padding and length run into a second block.
  EXPECT_EQ(OfText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Lengths around the block and padding boundaries (55/56 bytes decide
// whether the length fits the last block), checked against Python's hashlib.
TEST(Sha256, LengthsAroundTheBlockBoundaries) {
  const struct {
    size_t n;
    const char* hex;
  } cases[] = {
      {55, "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
      {56, "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
      {63, "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
      {64, "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
      {119, "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
      {120, "8e3b15d9fea7472655aa069620b7f8c2e55ee1499f763200a7515fe826e99d20"},
  };
  // 119 and 120 repeat the 55 and 56 cases after one full 64-byte block.
  for (const auto& c : cases) {
    std::vector<uint8_t> b(c.n);
    // The digests belong to exactly this pattern: 1, 8, 15 and so on, modulo 256, so index 37
    // gives 260 - 256 = 4.
    for (size_t i = 0; i < c.n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(Sha256Hex(b.data(), b.size()), c.hex) << c.n << " bytes";
  }
}
