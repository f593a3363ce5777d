// What the encrypted root's prompt adds to the initramfs: the files its hook copies
// from this machine (the program, the libraries it loads that the initramfs would
// not have otherwise, util-linux's setsid, the two terminfo entries, the UTF-8
// locale and the VGA fonts the lock builds its font from), before compression. The
// time from Enter to the volume open is a figure of the QEMU test
// (disk_in_qemu.sh), which has the device-mapper this machine lacks.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "bench/measurements.h"

namespace bench {
namespace {

struct Total {
  long long bytes = 0;
  int files = 0;
};

void Add(const std::string& path, Total& total) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return;
  total.bytes += file.st_size;
  ++total.files;
}

// Each line of the command's output is a path.
void AddListed(const std::string& command, Total& total) {
  FILE* listing = ::popen(command.c_str(), "r");
  if (listing == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty()) Add(path, total);
  }
  ::pclose(listing);
}

}  // namespace

void MeasureDiskPrompt() {
  std::printf("encrypted root's prompt (initramfs hook, files of this machine):\n");
  const std::string program = TGW_BINARY;
  Total total;
  Add(program, total);
  Add("/usr/bin/setsid", total);
  // The libraries of the program that none of the initramfs's own tools load.
  AddListed("ldd '" + program + "' | sed -n 's/.*=> \\(\\/[^ ]*\\) .*/\\1/p' | grep -E 'sodium|asound|tinfo'", total);
  AddListed("ls /lib/terminfo/l/linux /lib/terminfo/x/xterm /usr/lib/locale/C.utf8/* "
            "/usr/share/consolefonts/Uni2-VGA8.psf.gz /usr/share/consolefonts/Uni2-VGA14.psf.gz "
            "/usr/share/consolefonts/Uni2-VGA16.psf.gz /usr/share/consolefonts/Uni2-VGA28x16.psf.gz "
            "/usr/share/consolefonts/Uni2-VGA32x16.psf.gz 2>/dev/null",
            total);
  PrintFigure("bytes the hook adds (" + std::to_string(total.files) + " files, uncompressed)",
              Fixed(static_cast<double>(total.bytes) / 1024.0, 0, "KiB"), "small beside the kernel's modules");
}

}  // namespace bench
