// A stand-in installer for the launcher test on Windows: writes each argument it received on a line of
// its own, then a last line "done", into "arguments.txt" beside itself (the file appears complete, by a
// rename, or not at all).
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const std::filesystem::path folder = std::filesystem::absolute(argv[0]).parent_path();
  const std::filesystem::path part = folder / "arguments.txt.part";
  {
    std::ofstream out(part, std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    out << "done\n";
  }
  std::filesystem::rename(part, folder / "arguments.txt");
  return 0;
}
