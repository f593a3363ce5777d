// What the compiler expects of a C runtime, for a program that has none.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

// Copies upwards, so a destination that overlaps the source from above would read bytes already
// overwritten; memmove handles that case.
void* memcpy(void* destination, const void* source, std::size_t length) {
  auto* to = static_cast<std::uint8_t*>(destination);
  const auto* from = static_cast<const std::uint8_t*>(source);
  while (length-- > 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t length) {
  auto* to = static_cast<std::uint8_t*>(destination);
  const auto* from = static_cast<const std::uint8_t*>(source);
  // The direction ensures that each source byte is read before it is overwritten: upwards when the
  // destination lies lower, otherwise from the last byte down.
  if (to < from) {
    while (length-- > 0) *to++ = *from++;
  } else {
    while (length-- > 0) to[length] = from[length];
  }
  return destination;
}

void* memset(void* destination, int value, std::size_t length) {
  auto* to = static_cast<std::uint8_t*>(destination);
  while (length-- > 0) *to++ = static_cast<std::uint8_t>(value);
  return destination;
}

int memcmp(const void* a, const void* b, std::size_t length) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  for (; length > 0; --length, ++x, ++y) {
    // Bytes compare as unsigned, so 0x80 ranks above 0x7F.
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* memory, int value, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(memory);
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] == static_cast<std::uint8_t>(value)) return const_cast<std::uint8_t*>(bytes + i);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

int strcmp(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at the end of a, so a prefix ranks below the longer
  // string.
  return static_cast<std::uint8_t>(*a) - static_cast<std::uint8_t>(*b);
}

// Formatting as far as the program uses it: %s and %d.
int vsnprintf(char* out, std::size_t capacity, const char* format, va_list arguments) {
  std::size_t length = 0;
  auto put = [&](char c) {
    // One byte stays reserved for the terminator, while length goes on counting what did not fit.
    // A capacity of 0 stores nothing.
    if (length + 1 < capacity) out[length] = c;
    ++length;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    ++p;
    if (*p == 's') {
      for (const char* s = va_arg(arguments, const char*); *s != '\0'; ++s) put(*s);
    } else if (*p == 'd') {
      const int value = va_arg(arguments, int);
      // Negating as unsigned keeps the lowest int from overflowing: -2147483648 gives 2147483648.
      unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
      char digits[12];
      int count = 0;
      do {
        // Digits come out lowest first, 305 as 5, 0, 3, and are put in reverse below.
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude > 0);
      if (value < 0) put('-');
      while (count > 0) put(digits[--count]);
    } else if (*p == '\0') {
      // A lone % ends the format; going on would step p past the terminator.
      break;
    } else {
      // Any other character stands for itself, so %% prints one %. Widths are not parsed: %5d
      // prints 5d and takes no argument.
      put(*p);
    }
  }
  // With capacity 4, "hello" leaves "hel" and the zero in the last byte, yet 5 is returned, so a
  // result not below capacity means the text was cut.
  if (capacity > 0) out[length < capacity ? length : capacity - 1] = '\0';
  return static_cast<int>(length);
}

int snprintf(char* out, std::size_t capacity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(out, capacity, format, arguments);
  va_end(arguments);
  return length;
}

// A pure virtual function called during construction: nothing sensible to do.
void __cxa_pure_virtual() {
  for (;;) {
  }
}

// Static objects are never destroyed: the program ends through DOS.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
// Compiled code passes this symbol's address when it registers a static destructor; __cxa_atexit
// above ignores it, so the value does not matter.
void* __dso_handle = nullptr;

}  // extern "C"

// Deleting destructors of classes with virtual destructors name these, though
// nothing is ever allocated.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
