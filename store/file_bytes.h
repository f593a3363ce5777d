// An open file as the record search sees it.
#pragma once

#include <cstdint>
#include <span>

#include "platform/own_file.h"
#include "store/record.h"

namespace store {

// Keeps the error of a failed read, for the report.
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(platform::ReadOnlyFile& file) : file_(file) {}
  std::int64_t Length() override { return file_.Length(); }
  bool ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) override {
    return file_.ReadAt(offset, buffer.data(), buffer.size(), error_);
  }
  const platform::FileError& Error() const { return error_; }

 private:
  platform::ReadOnlyFile& file_;
  platform::FileError error_;
};

}  // namespace store
