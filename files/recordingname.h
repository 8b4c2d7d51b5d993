#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vostrel {

// The UTC time a recording started, as the file name written by an SDR
// program or a ground-station network tells it; nothing when the name holds
// no time, or only a local one. Milliseconds since 1970-01-01 00:00 UTC.
// Only the last part of a path counts. The forms:
//   20161103_123456Z      (SDR#, HDSDR and others: Z marks UTC)
//   20161103T123456Z      (ISO 8601 basic form)
//   gqrx_20161103_123456  (GQRX names its recordings in UTC)
//   2016-11-03T12-34-56   (SatNOGS; also with colons, a fraction, a Z)
std::optional<std::int64_t> recordingStartFromName(std::string_view path);

} // namespace vostrel
