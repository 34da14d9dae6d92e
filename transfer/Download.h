#pragma once

#include "transfer/TransferArguments.h"

namespace haulquill {

// Posts a request for a file as a multipart form and writes the reply body to outputPath
// (position 12 of a 13-position call), then prints the answer and status lines: "answer:1"
// when the reply is in place, "answer:0" when the transfer or the output file failed.
// Returns 0 once the request has run; -1 when no request handle can be made.
[[nodiscard]] int PerformDownload(TransferArguments& record);

} // namespace haulquill
