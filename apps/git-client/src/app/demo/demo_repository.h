#pragma once
// The built-in demonstration repository: a complete snapshot and diff table of
// an imaginary rendering project, built in memory. Nothing of it exists on disk.

#include "repository/snapshot.h"

#include <cstdint>

namespace git_client {

Loaded demo_repository();

// The moment the sample's commit ages are measured from ("2 hr ago" for its
// newest commit), so that it looks the same on every day.
inline constexpr std::int64_t kDemoNow = 1719757200;

} // namespace git_client
