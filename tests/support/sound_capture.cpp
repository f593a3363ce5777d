/*
 * Points a program's sound at a file through a generated ALSA configuration, then turns the file's
 * bytes back into samples. The path written by the first step must be the one later named in the
 * environment.
 */
#include "tests/support/sound_capture.h"

#include <stdlib.h>

#include <fstream>
#include <string>

#include "tests/support/program_file.h"

namespace testing_support {

void WriteCaptureConfig(const std::filesystem::path& config, const std::filesystem::path& capture) {
  std::ofstream(config) << "pcm.tgwcapture {\n  type file\n  slave.pcm { type null }\n  file \""
                        << capture.string() << "\"\n  format \"raw\"\n}\n";
}

std::vector<std::string> CaptureEnvironment(const std::filesystem::path& config) {
  return {"ALSA_CONFIG_PATH=" + config.string(), "TGWGUARD_PCM=tgwcapture"};
}

void UseCaptureConfig(const std::filesystem::path& config) {
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  setenv("TGWGUARD_PCM", "tgwcapture", 1);
}

std::vector<std::int16_t> ReadCapturedSamples(const std::filesystem::path& capture) {
  const std::string bytes = ReadWholeFile(capture.string());
  // The division drops an odd last byte: 5 bytes give 2 samples.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Bytes 34h, 12h become 1234h; the unsigned casts stop a low byte of 80h or more from
    // sign-extending over the high one.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

}  // namespace testing_support
