#include "win/can_back.h"

namespace lumivaro {

std::atomic<bool> CAN_BACK{false};

}  // namespace lumivaro
