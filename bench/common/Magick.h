#pragma once
// ImageMagick as every benchmark with a Magick++ peer starts it: on one
// thread, with its pixel-cache limits raised for this process.
//
// Debian's policy (/etc/ImageMagick-6/policy.xml) allows the pixel cache
// 256 MiB of memory and 512 MiB of maps: a 24-megapixel picture at 16 bits a
// channel (192 MB) and its copies then live in memory-mapped files, and the
// peer runs 3 to 11 times slower than the same library given the memory. A
// limit in a policy file is also a ceiling that SetMagickResourceLimit
// cannot raise, so the bench names its own policy file
// (bench/common/magick/policy.xml), which ImageMagick then reads before the
// system's, through MAGICK_CONFIGURE_PATH before the library starts. The
// limits are read back afterwards: a program whose limits did not rise
// stops, since its Magick++ figures would be those of the memory maps.
// <cassert> first: Magick++'s headers would otherwise declare assert inside
// their own namespace.
#include <cassert>

#include <Magick++.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace velbench {

// The least each limit must be once raised: room for several copies of a
// 24-megapixel picture at 16 bits a channel in memory.
constexpr uint64_t kMagickMemoryAtLeast = uint64_t(4) << 30, kMagickMapAtLeast = uint64_t(8) << 30;

// Whether the pixel cache may hold that much in memory and in maps.
inline bool MagickLimitsRaised() {
  return MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource) >= kMagickMemoryAtLeast &&
         MagickCore::GetMagickResourceLimit(MagickCore::MapResource) >= kMagickMapAtLeast;
}

// Starts Magick++ (call before anything else uses it) and returns the words
// for the program's setup line; ends the program when the limits stay low.
inline std::string StartMagick(const char* Argv0) {
  std::string path = std::string(VELMORA_SOURCE_DIR) + "/bench/common/magick";
  if (const char* given = std::getenv("MAGICK_CONFIGURE_PATH")) path += std::string(":") + given;
  setenv("MAGICK_CONFIGURE_PATH", path.c_str(), 1);
  Magick::InitializeMagick(Argv0);
  Magick::ResourceLimits::thread(1);
  const auto mib = [](MagickCore::ResourceType r) {
    return std::to_string(MagickCore::GetMagickResourceLimit(r) >> 20) + " MiB";
  };
  const std::string limits =
      mib(MagickCore::MemoryResource) + " of memory and " + mib(MagickCore::MapResource) + " of maps";
  if (!MagickLimitsRaised()) {
    std::printf("ImageMagick's pixel cache is allowed only %s: its limits were not raised (at least %llu MiB and "
                "%llu MiB are needed, or its pictures go to memory maps)\n",
                limits.c_str(), (unsigned long long)(kMagickMemoryAtLeast >> 20),
                (unsigned long long)(kMagickMapAtLeast >> 20));
    std::exit(1);
  }
  return "ImageMagick on one thread, its pixel cache allowed " + limits + " (the bench's policy over the system's)";
}

}  // namespace velbench
