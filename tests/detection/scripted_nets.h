#pragma once

// A stand-in for the detection graph: hands out scripted network outputs in
// order and keeps every batch it was fed.

#include <deque>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <vector>

#include "detection/cascade_nets.h"

namespace quorvane::detection::testing {

// rows x columns of floats from a row-major list.
inline cv::Mat rows_of(int rows, int columns, std::vector<float> values) {
  if (values.size() != static_cast<std::size_t>(rows) * columns)
    throw std::invalid_argument("rows_of: wrong value count");
  return cv::Mat(rows, columns, CV_32F, values.data()).clone();
}

// B rows of (1 - s, s).
inline cv::Mat scores(std::vector<float> s) {
  std::vector<float> values;
  for (float v : s) {
    values.push_back(1 - v);
    values.push_back(v);
  }
  return rows_of(static_cast<int>(s.size()), 2, values);
}

// One cell of a candidate map: map indices (i, j) and the face score.
struct Cell {
  int i, j;
  float score;
};

// One pyramid level of M x N cells, zero offsets, `cells` scored.
inline CandidateMaps level(int m, int n, std::vector<Cell> cells) {
  const int conf_sizes[4] = {1, m, n, 2};
  const int coor_sizes[4] = {1, m, n, 4};
  CandidateMaps maps{cv::Mat(4, conf_sizes, CV_32F, cv::Scalar(0)),
                     cv::Mat(4, coor_sizes, CV_32F, cv::Scalar(0))};
  for (const Cell& c : cells) {
    const int at[4] = {0, c.i, c.j, 1};
    maps.conf.at<float>(at) = c.score;
  }
  return maps;
}

class ScriptedNets : public CascadeNets {
 public:
  std::deque<std::vector<CandidateMaps>> candidate_results;
  std::deque<RefineResult> refine_results;
  std::deque<OutputResult> output_results;
  std::deque<cv::Mat> mouth_results;

  std::vector<cv::Mat> candidate_feeds, refine_feeds, output_feeds, mouth_feeds;

  std::vector<CandidateMaps> candidate_maps(const cv::Mat& image) override {
    candidate_feeds.push_back(image.clone());
    return next(candidate_results);
  }
  RefineResult refine(const cv::Mat& batch) override {
    refine_feeds.push_back(batch.clone());
    return next(refine_results);
  }
  OutputResult output(const cv::Mat& batch) override {
    output_feeds.push_back(batch.clone());
    return next(output_results);
  }
  cv::Mat mouth(const cv::Mat& batch) override {
    mouth_feeds.push_back(batch.clone());
    return next(mouth_results);
  }

 private:
  template <class T>
  static T next(std::deque<T>& script) {
    if (script.empty()) throw std::runtime_error("scripted network run not expected");
    T value = std::move(script.front());
    script.pop_front();
    return value;
  }
};

}  // namespace quorvane::detection::testing
