#pragma once
// Touches each site host once right after start, so names resolve and connections are
// reached early; nothing uses the answers.

#include <string>
#include <vector>

namespace lumivaro {

// The warm-up thread's body: a HEAD for "/" of each site host, in order.
void warm_up_connections();

// One HEAD request per address, one after the other on one handle, every outcome dropped.
void warm_up(const std::vector<std::string>& addresses);

}  // namespace lumivaro
