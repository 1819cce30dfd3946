#pragma once
// The payload linked into the setup program at build time.
#include "setup/payload/payload.hpp"

namespace zk {

Payload carried_payload();

}  // namespace zk
