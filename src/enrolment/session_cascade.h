#pragma once

// The detection cascade's networks behind the stage helpers' interface, with
// the tensor names a reference-image caller passes in instead of the
// detection graphs' fixed naming.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "analysis/graph_session.h"
#include "detection/cascade_nets.h"

namespace quorvane::enrolment {

// Tensor names ("node:0"). The candidate network gives one (confidences,
// regressions) pair per level.
struct SessionCascadeTensors {
  std::string pnet_input;
  std::vector<std::array<std::string, 2>> pnet_outputs;
  std::string rnet_input;
  std::array<std::string, 2> rnet_outputs;
  std::string onet_input;
  std::array<std::string, 3> onet_outputs;
};

// Runs the networks in `sess`, which stays the caller's. candidate_maps feeds
// what it is given and returns one entry per output pair. Outputs of another
// shape than the stages read throw analysis::GraphError. The mouth network is
// not among these (the reference embedding runs it itself): mouth() throws
// std::logic_error.
std::unique_ptr<detection::CascadeNets> session_cascade(analysis::GraphSession& sess,
                                                        SessionCascadeTensors tensors);

}  // namespace quorvane::enrolment
