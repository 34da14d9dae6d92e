#include "transfer/WriteCallbacks.h"

#include "transfer/PendingOutputFile.h"

#include <new>

namespace haulquill {

std::size_t WriteMemoryCallback(char* contents, std::size_t size, std::size_t count,
                                void* userData) {
    const std::size_t length = size * count;
    auto* buffer = static_cast<ResponseBuffer*>(userData);
    try {
        buffer->memory.append(contents, length);
    } catch (const std::bad_alloc&) {
        // The chunk is lost but the transfer goes on; the answer is what was collected.
    }
    return length;
}

std::size_t WriteCallback(char* contents, std::size_t size, std::size_t count, void* userData) {
    auto* output = static_cast<PendingOutputFile*>(userData);
    return output->write(contents, size * count) ? count : 0;
}

} // namespace haulquill
