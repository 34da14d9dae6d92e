#pragma once

#include "transfer/TransferArguments.h"

namespace haulquill {

// Posts the file named by fileName with its metadata and CRC-32 as a multipart form, then
// prints the answer and status lines. Returns 0 once the request has run, whatever its
// outcome; -1 when no request handle can be made (nothing printed then).
[[nodiscard]] int PerformUpload(const TransferArguments& record);

} // namespace haulquill
