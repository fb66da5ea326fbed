/*
 * Opens a service's listener when a retry is due and, through the caller's failure_reported flag,
 * reports each failure and recovery only once per outage.
 */
#include "services/listening.h"

#include <cerrno>
#include <cstring>

namespace quorvane::services {

bool listen_or_report(net::Listener& listener, const std::string& service,
                      runtime::Queue<std::string>& q_info_msg, bool& failure_reported) {
  if (listener.is_open()) return true;
  if (!listener.retry_due()) return false;
  const int port = listener.port();
  // A port outside 0 to 65535 counts as EINVAL without any bind attempt, so every due retry fails
  // again.
  const int error = port < 0 || port > 65535 ? EINVAL : listener.try_open();
  if (error != 0) {
    if (!failure_reported)
      q_info_msg.put("Error: " + service + " cannot listen on port " + std::to_string(port) + ": " +
                     std::strerror(error) + ". Trying again.");
    failure_reported = true;
    return false;
  }
  if (failure_reported) q_info_msg.put(service + " listens on port " + std::to_string(port) + ".");
  failure_reported = false;
  return true;
}

}  // namespace quorvane::services
