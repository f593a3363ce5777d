#include "platform/linux/control_group_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace platform {

namespace {

// The hierarchies systemd tracks processes in: the unified one, and on the older
// layout, where that one's line names only its root, systemd's own named one.
constexpr std::string_view kTrackingHierarchies[] = {"", "name=systemd"};

// The first `length` bytes of `text` and what follows them (no substr: the layer
// links no code that throws).
std::string_view Before(std::string_view text, std::size_t length) {
  return std::string_view(text.data(), length < text.size() ? length : text.size());
}
std::string_view After(std::string_view text, std::size_t length) {
  return length < text.size() ? std::string_view(text.data() + length, text.size() - length) : std::string_view();
}

// The path on the line "ID:CONTROLLERS:PATH" whose controllers are `controllers`.
bool PathOf(std::string_view text, std::string_view controllers, std::string_view& path) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Before(text, end);
    text = end == std::string_view::npos ? std::string_view() : After(text, end + 1);
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second != std::string_view::npos && Before(After(line, first + 1), second - first - 1) == controllers) {
      path = After(line, second + 1);
      return true;
    }
  }
  return false;
}

bool IsUnitNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr(":-_.\\@", c) != nullptr;
}

bool UnitOfPath(std::string_view path, char* unit, std::size_t size) {
  while (!path.empty()) {
    const std::size_t start = path.find_first_not_of('/');
    if (start == std::string_view::npos) return false;
    path.remove_prefix(start);
    std::string_view part = Before(path, path.find('/'));
    path.remove_prefix(part.size());
    if (part.ends_with(".slice")) continue;
    // systemd marks with a leading '_' a name that would clash with the kernel's own files.
    if (part.starts_with('_')) part.remove_prefix(1);
    if (!part.ends_with(".service") && !part.ends_with(".scope")) return false;
    if (part.size() >= size) return false;
    for (const char c : part) {
      if (!IsUnitNameCharacter(c)) return false;
    }
    std::memcpy(unit, part.data(), part.size());
    unit[part.size()] = '\0';
    return true;
  }
  return false;
}

}  // namespace

bool UnitOfControlGroup(const char* control_groups, char* unit, std::size_t size) {
  std::string_view path;
  for (const std::string_view hierarchy : kTrackingHierarchies) {
    if (PathOf(control_groups, hierarchy, path) && UnitOfPath(path, unit, size)) return true;
  }
  return false;
}

bool OwnUnit(char* unit, std::size_t size) {
  const int file = ::open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  // A system with every controller in a hierarchy of its own lists about a dozen lines.
  char text[4096];
  std::size_t length = 0;
  for (ssize_t got; length < sizeof text - 1 && (got = ::read(file, text + length, sizeof text - 1 - length)) > 0;) {
    length += static_cast<std::size_t>(got);
  }
  ::close(file);
  text[length] = '\0';
  return UnitOfControlGroup(text, unit, size);
}

}  // namespace platform
