#pragma once
// The corpus photograph enlarged to 6000 x 4000 (cubic) by OpenCV, opaque,
// as blue, green, red, alpha bytes: what the Image menu and layer
// benchmarks work on. A plain colour stands in when the corpus is missing.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace velbench {

inline const std::vector<uint8_t>& FlowerPhoto6000x4000() {
  static const std::vector<uint8_t> bgra = [] {
    constexpr int W = 6000, H = 4000;
    cv::Mat small = cv::imread(std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/flower2.jpg");
    if (small.empty()) small = cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 120, 200));
    cv::Mat big, four;
    cv::resize(small, big, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(big, four, cv::COLOR_BGR2BGRA);
    return std::vector<uint8_t>(four.data, four.data + size_t(W) * H * 4);
  }();
  return bgra;
}

}  // namespace velbench
