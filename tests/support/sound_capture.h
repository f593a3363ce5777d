// A sound card that plays nowhere: the sound library's file plugin writes what it
// is given to a file, from which tests read the samples back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr int kCaptureSampleRate = 48'000;

// Writes a sound library configuration with one PCM, "tgwcapture", that captures
// into `capture`.
void WriteCaptureConfig(const std::filesystem::path& config, const std::filesystem::path& capture);

// The variables that point a program at that configuration, as NAME=value.
std::vector<std::string> CaptureEnvironment(const std::filesystem::path& config);
// Points this process (and the programs it starts) at that configuration.
void UseCaptureConfig(const std::filesystem::path& config);

// The captured 16-bit little-endian mono samples.
std::vector<std::int16_t> ReadCapturedSamples(const std::filesystem::path& capture);

}  // namespace testing_support
