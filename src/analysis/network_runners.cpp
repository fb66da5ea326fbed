/*
 * Turns a batch of face crops into one normalised 4-D array of doubles, feeds it to a graph
 * session under a named input, and returns the first array fetched from the named output. F_net
 * returns that array as it comes. E_F_net_with_decryption first checks that the array has one row
 * of 128 values per crop, then widens it to doubles and multiplies each row by the given 128-wide
 * matrix. The five-argument overload only adds the IS_BYPASS_EF_NET setting before calling the
 * six-argument one.
 */
#include "analysis/network_runners.h"

#include <stdexcept>

namespace quorvane::analysis {

namespace {

// Width of each embedding row and the side of the square matrix each row is multiplied by; the
// bypass result and the output check both use it.
constexpr int kEmbeddingWidth = 128;

cv::Mat run_network(const cv::Mat& normed_batch, GraphSession& sess, const std::string& input,
                    const std::string& output) {
  // One array is fed and one output is fetched, so only the first fetched array is kept.
  return sess.run({{input, normed_batch}}, {output}).at(0);
}

}  // namespace

cv::Mat normalise_batch(const ImageBatch& images) {
  // An empty batch gives an empty Mat, since there is no first crop to take the size from.
  if (images.empty()) return cv::Mat();
  const int rows = images.front().rows, columns = images.front().cols;
  const int sizes[] = {static_cast<int>(images.size()), rows, columns, 3};
  // Allocated fresh, so its data is continuous and one running pointer can fill it crop after
  // crop, row after row, with each pixel's three channels in crop order.
  cv::Mat batch(4, sizes, CV_64F);
  auto* out = batch.ptr<double>();
  for (const cv::Mat& image : images) {
    if (image.dims != 2 || image.channels() != 3 || image.rows != rows || image.cols != columns)
      throw std::invalid_argument("the crops of a batch must all be " + std::to_string(rows) +
                                  " x " + std::to_string(columns) + " with three channels");
    cv::Mat wide;
    // Widened first, so 8-bit crops and double crops are read the same way.
    image.convertTo(wide, CV_64F);
    for (int r = 0; r < rows; ++r) {
      const auto* in = wide.ptr<double>(r);
      // This is (x - 127.5) / 128, so 0 becomes -0.99609375 and 255 becomes 0.99609375.
      for (int i = 0; i < columns * 3; ++i) *out++ = (in[i] - 127.5) * 0.0078125;
    }
  }
  return batch;
}

cv::Mat F_net(const ImageBatch& unnormed_input_batch_image_112x112_RBG, GraphSession& sess,
              const std::string& brain_input_normed_112x112_RBG_BXYC_images_fNet,
              const std::string& normed_embeddings) {
  const cv::Mat normed = normalise_batch(unnormed_input_batch_image_112x112_RBG);
  return run_network(normed, sess, brain_input_normed_112x112_RBG_BXYC_images_fNet,
                     normed_embeddings);
}

cv::Mat E_F_net_with_decryption(const ImageBatch& unnormed_input_batch_image_RBG,
                                GraphSession& sess,
                                const std::string& brain_input_normed_RBG_BYXC_images_fNet,
                                const std::string& normed_embeddings,
                                const DecodeKey& efnet_decryption_matrix) {
  return E_F_net_with_decryption(unnormed_input_batch_image_RBG, sess,
                                 brain_input_normed_RBG_BYXC_images_fNet, normed_embeddings,
                                 efnet_decryption_matrix, IS_BYPASS_EF_NET);
}

cv::Mat E_F_net_with_decryption(const ImageBatch& unnormed_input_batch_image_RBG,
                                GraphSession& sess,
                                const std::string& brain_input_normed_RBG_BYXC_images_fNet,
                                const std::string& normed_embeddings,
                                const DecodeKey& efnet_decryption_matrix, bool is_bypass_ef_net) {
  // This runs before the bypass check, so malformed crops throw even when nothing would be run.
  const cv::Mat normed = normalise_batch(unnormed_input_batch_image_RBG);
  const int no_of_samples = static_cast<int>(unnormed_input_batch_image_RBG.size());
  // The bypass result has one row per crop and never touches the session.
  if (is_bypass_ef_net) return cv::Mat(no_of_samples, kEmbeddingWidth, CV_64F, cv::Scalar(0.01));
  // An empty batch has nothing to run; its product is an empty 0 x 128 array.
  if (no_of_samples == 0) return cv::Mat(0, kEmbeddingWidth, CV_64F);

  const cv::Mat fetched =
      run_network(normed, sess, brain_input_normed_RBG_BYXC_images_fNet, normed_embeddings);
  if (fetched.dims != 2 || fetched.channels() != 1 || fetched.cols != kEmbeddingWidth)
    throw std::invalid_argument("embedding output " + normed_embeddings +
                                " must be rows of 128 values to be unscrambled");
  // Crops of a size the network was not made for can come back as a different
  // number of rows; embeddings would then no longer line up with the faces.
  if (fetched.rows != no_of_samples)
    throw std::invalid_argument("embedding output " + normed_embeddings + " has " +
                                std::to_string(fetched.rows) + " rows for " +
                                std::to_string(no_of_samples) + " crops");
  cv::Mat batch_embeddings;
  // Accepts an output of any depth, floats for example, and works on it as doubles.
  fetched.convertTo(batch_embeddings, CV_64F);

  // Row vector times matrix: element (i, j) sums over k of e[i][k] * M[k][j].
  cv::Mat result(batch_embeddings.rows, kEmbeddingWidth, CV_64F, cv::Scalar(0.0));
  // M is read as M[k][j], with k and j both below 128; with the identity matrix, each result row
  // equals its embedding row.
  for (int i = 0; i < batch_embeddings.rows; ++i) {
    const auto* e = batch_embeddings.ptr<double>(i);
    auto* r = result.ptr<double>(i);
    for (int k = 0; k < kEmbeddingWidth; ++k)
      for (int j = 0; j < kEmbeddingWidth; ++j) r[j] += e[k] * efnet_decryption_matrix[k][j];
  }
  return result;
}

}  // namespace quorvane::analysis
