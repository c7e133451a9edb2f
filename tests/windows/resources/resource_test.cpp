// Reads the resources of a built Windows program through the Win32 resource and version APIs, and
// compares them with the files they were made from: the icon group, the version record and the
// embedded manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/program_icon.h"
#include "support/png_decode.h"

namespace {

// Reads the whole file as bytes; a path that cannot be opened yields an empty vector, which the
// size assertions in the tests then report.
std::vector<unsigned char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program file to read: CORVAN_RESOURCE_FILE in the environment (a Windows path).
std::wstring program_file() {
  // An unset variable gives an empty path, which both fixtures' SetUp catch before any resource is
  // read.
  const wchar_t* path = _wgetenv(L"CORVAN_RESOURCE_FILE");
  return path != nullptr ? path : L"";
}

std::string narrow(std::wstring_view text) {
  // Copies each wide character into one char, dropping high bits; it is used only for failure
  // messages.
  return {text.begin(), text.end()};  // the build paths are ASCII
}

// The program file, loaded for its resources only (no code runs).
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = program_file();
    ASSERT_FALSE(path.empty()) << "CORVAN_RESOURCE_FILE is not set";
    // With these flags the file is mapped as an image for resource lookup only: no entry point
    // runs and no imports are resolved, so even a program whose dependencies are missing here can
    // be read.
    module_ =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // An ASSERT in SetUp ends the test before the body runs, so bodies may use module_ without
    // checking it.
    ASSERT_NE(module_, nullptr) << "cannot load " << narrow(path) << ": error " << GetLastError();
  }
  void TearDown() override {
    // module_ stays null when SetUp failed, so this guard keeps FreeLibrary away from a handle
    // that was never loaded.
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The bytes of one resource in one language, empty when it is missing.
  std::vector<unsigned char> resource(LPCWSTR type, LPCWSTR name, WORD language) const {
    // Matches the language exactly; a resource stored under another language is reported as
    // missing, which is why the manifest test also tries the neutral language.
    HRSRC found = FindResourceExW(module_, type, name, language);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    if (bytes == nullptr) return {};
    // Copies the bytes out of the mapped image, so the result stays valid after FreeLibrary in
    // TearDown.
    return {bytes, bytes + SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
};

constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Little-endian 16-bit read with no bounds check: callers assert the size first. Bytes 0x06 0x00
// give 6.
std::uint16_t u16(const std::vector<unsigned char>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint32_t u32(const std::vector<unsigned char>& bytes, std::size_t at) {
  // Two little-endian halves, low first: bytes 10 00 00 00 give 16.
  return u16(bytes, at) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

TEST_F(ProgramResources, IconGroup32512HoldsTheSixPngImagesOfTheIconFile) {
  const auto group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512), kEnglishUs);
  // The group header is 6 bytes: a reserved word, the type word (1 for icons) and the image count.
  ASSERT_GE(group.size(), 6u) << "no icon group 32512 in English (US)";
  ASSERT_EQ(u16(group, 2), 1) << "not an icon group";
  const std::uint16_t count = u16(group, 4);
  ASSERT_EQ(count, 6);
  // Each group entry is 14 bytes, so six images need 6 + 14 × 6 = 90 bytes, with nothing trailing.
  ASSERT_EQ(group.size(), 6u + 14u * count);

  // The icon file's directory: 16-byte entries with the image's offset; the group has 14-byte entries
  // with the image's resource identifier instead.
  const auto icon_file = read_file(CORVAN_ICON_FILE);
  ASSERT_GE(icon_file.size(), 6u + 16u * count);
  ASSERT_EQ(u16(icon_file, 4), count);
  const int expected_sizes[] = {16, 24, 32, 48, 64, 256};
  for (std::uint16_t index = 0; index < count; ++index) {
    SCOPED_TRACE("image " + std::to_string(index));
    const std::size_t entry = 6 + 14 * index;
    // A width or height byte of 0 stands for 256, since 256 does not fit in one byte.
    const int width = group[entry] == 0 ? 256 : group[entry];
    const int height = group[entry + 1] == 0 ? 256 : group[entry + 1];
    EXPECT_EQ(width, expected_sizes[index]);
    EXPECT_EQ(height, expected_sizes[index]);
    // In a group entry the bit count sits at offset 6, the image's byte size at 8 and its RT_ICON
    // identifier at 12.
    EXPECT_EQ(u16(group, entry + 6), 32) << "bits per pixel";
    const auto image = resource(RT_ICON, MAKEINTRESOURCEW(u16(group, entry + 12)), kEnglishUs);
    ASSERT_EQ(image.size(), u32(group, entry + 8));
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8), 0) << "not stored as PNG";
    const std::size_t file_entry = 6 + 16 * index;
    // In the icon file's 16-byte entries the byte size sits at offset 8 and the file offset of the
    // image at 12.
    const std::size_t offset = u32(icon_file, file_entry + 12);
    const std::size_t size = u32(icon_file, file_entry + 8);
    // Keeps the slice below inside the file, so a damaged directory fails here rather than reading
    // past the end.
    ASSERT_LE(offset + size, icon_file.size());
    EXPECT_TRUE(image ==
                std::vector<unsigned char>(icon_file.begin() + offset, icon_file.begin() + offset + size))
        << "differs from the icon file's image";
  }
}

// The window icon: this test program carries corvan.exe's icon group, so its own icon is the one the
// program loads for its window, at the system's large-icon size, with the pixels of the icon file's
// image of that size.
TEST(ProgramIcon, IsTheIconGroupAtTheSystemsLargeIconSize) {
  const auto icon = corvan::system::program_icon();
  ASSERT_TRUE(icon.has_value()) << "the program's icon group 32512 did not load";
  // Expected sides come from the system's large-icon metrics as mapped by large_icon_side, so the
  // test follows whatever icon size the system in use reports.
  const std::uint32_t width = corvan::system::large_icon_side(GetSystemMetrics(SM_CXICON));
  const std::uint32_t height = corvan::system::large_icon_side(GetSystemMetrics(SM_CYICON));
  EXPECT_EQ(icon->width, width);
  EXPECT_EQ(icon->height, height);
  const auto icon_file = read_file(CORVAN_ICON_FILE);
  ASSERT_GE(icon_file.size(), 6u);
  for (std::uint16_t index = 0; index < u16(icon_file, 4); ++index) {
    const std::size_t entry = 6 + 16 * index;
    const std::uint32_t side = icon_file[entry] == 0 ? 256 : icon_file[entry];
    // Only a square size matching the loaded icon is compared; every entry is skipped when the two
    // metrics differ.
    if (side != width || width != height) continue;
    const std::size_t offset = u32(icon_file, entry + 12);
    const std::size_t size = u32(icon_file, entry + 8);
    ASSERT_LE(offset + size, icon_file.size());
    const auto drawn = corvan::decode_png_rgba(std::span(icon_file.data() + offset, size), 256);
    ASSERT_TRUE(drawn) << drawn.error().message;
    EXPECT_TRUE(*icon == *drawn) << "the loaded icon's pixels differ from the icon file's " << side
                                 << " px image";
    // The first matching image decides the test; ADD_FAILURE below runs only when no entry
    // matched.
    return;
  }
  ADD_FAILURE() << "the icon file has no " << width << " px image to compare with";
}

class VersionRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = program_file();
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version record: error " << GetLastError();
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
  }

  // A value of the version record, by its query path.
  std::pair<void*, UINT> value(const wchar_t* query) {
    void* found = nullptr;
    UINT length = 0;
    // A query path that does not exist gives {nullptr, 0} instead of failing the test here.
    if (!VerQueryValueW(data_.data(), query, &found, &length)) return {nullptr, 0};
    return {found, length};
  }

  std::vector<unsigned char> data_;
};

TEST_F(VersionRecord, FixedVersionsAre1000) {
  // The root query "\\" returns the fixed VS_FIXEDFILEINFO block, whose first field must be the
  // signature 0xFEEF04BD.
  const auto [found, length] = value(L"\\");
  ASSERT_NE(found, nullptr);
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(found);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // MAKELONG(0, 1) puts 1 in the high word and 0 in the low, so MS = 1.0 and LS = 0.0 together
  // read as version 1.0.0.0.
  EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed.dwFileVersionLS, 0u);
  EXPECT_EQ(fixed.dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed.dwProductVersionLS, 0u);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionRecord, OneLanguageNeutralUnicodeStringTable) {
  const auto [found, length] = value(L"\\VarFileInfo\\Translation");
  ASSERT_NE(found, nullptr);
  // The translation value is a list of (language, code page) word pairs, so 4 bytes means exactly
  // one pair.
  ASSERT_EQ(length, 4u) << "exactly one translation";
  const auto* words = static_cast<const WORD*>(found);
  EXPECT_EQ(words[0], 0x0000) << "language neutral";
  // 1200 is 0x04B0, which together with language 0000 forms the block name "000004b0" used in the
  // queries below.
  EXPECT_EQ(words[1], 1200) << "Unicode code page";

  struct Expected {
    const wchar_t* name;
    std::wstring_view text;
  };
  const Expected strings[] = {{L"CompanyName", L"Corvan"},
                              {L"FileDescription", L"Corvan"},
                              {L"FileVersion", L"1.0.0"},
                              {L"ProductName", L"Corvan"},
                              {L"ProductVersion", L"1.0.0"}};
  for (const Expected& expected : strings) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + expected.name;
    const auto [text, characters] = value(query.c_str());
    ASSERT_NE(text, nullptr) << "missing "
                             << std::string(expected.name, expected.name + wcslen(expected.name));
    // The length counts the terminating zero.
    EXPECT_TRUE(std::wstring_view(static_cast<const wchar_t*>(text)) == expected.text)
        << std::string(expected.name, expected.name + wcslen(expected.name));
  }
  const auto [copyright, copyright_length] = value(L"\\StringFileInfo\\000004b0\\LegalCopyright");
  ASSERT_NE(copyright, nullptr);
  EXPECT_GT(copyright_length, 1u);
}

TEST_F(ProgramResources, ManifestType24Id1IsTheManifestFileAndOnlyNamesCommonControls6) {
  const auto manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1), kEnglishUs);
  const auto neutral = resource(RT_MANIFEST, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  // The English (US) copy is preferred; the neutral one is used only when no English copy exists.
  const auto& found = manifest.empty() ? neutral : manifest;
  ASSERT_FALSE(found.empty()) << "no manifest resource (type 24, identifier 1)";
  // The embedded manifest must equal the source file byte for byte, so the text searches below
  // also describe that file.
  EXPECT_TRUE(found == read_file(CORVAN_MANIFEST_FILE));
  const std::string text(found.begin(), found.end());
  EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
  EXPECT_NE(text.find(R"(processorArchitecture="*")"), std::string::npos);
  EXPECT_NE(text.find(R"(language="*")"), std::string::npos);
  // The manifest must request no execution level and set no DPI awareness, leaving both to the
  // program's own defaults.
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "dpiAwareness"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

}  // namespace
