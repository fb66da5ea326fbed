#pragma once

// Opening the listening socket of a service that serves peers: a port that
// cannot be bound is reported once and tried again later, and the recovery is
// reported too.

#include <string>

#include "net/socket.h"
#include "runtime/queue.h"

namespace quorvane::services {

// Tries `listener` when a try is due; true when it listens. `service` names
// the server in the lines ("The general video streamer").
bool listen_or_report(net::Listener& listener, const std::string& service,
                      runtime::Queue<std::string>& q_info_msg, bool& failure_reported);

}  // namespace quorvane::services
