// Runs a fuzz target once over each file of the corpus folders given, for compilers
// without libFuzzer: the seeds are checked in every ordinary test run.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool RunFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info {};
    if (stat(argv[i], &info) != 0) {
      std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
      inputs += RunFile(argv[i]);
      continue;
    }
    DIR* folder = opendir(argv[i]);
    for (dirent* entry; folder != nullptr && (entry = readdir(folder)) != nullptr;) {
      if (entry->d_name[0] == '.') continue;
      inputs += RunFile(std::string(argv[i]) + "/" + entry->d_name);
    }
    if (folder != nullptr) closedir(folder);
  }
  std::printf("%d inputs run, none failed\n", inputs);
  return inputs > 0 ? 0 : 1;
}
