#pragma once
// The download's output: written to a file of its own in the target's folder and put in the
// target's place only once the whole reply is in and on disk, so a failed transfer or a crash
// neither leaves a truncated file nor destroys the one already there. Where the file system
// allows it that file has no name until then (O_TMPFILE), so nothing is left behind whatever
// ends the run; elsewhere it is a hidden ".haulquill-XXXXXX" beside the target.

#include "platform/files/UniqueFd.h"
#include "transfer/OutputFolder.h"
#include "transfer/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace haulquill {

class PendingOutputFile {
  public:
    // Opens the file to write; isOpen() tells whether that worked. A target that exists
    // but is no regular file (a device, a pipe) is written to directly instead, and so is a
    // target the process may write but whose folder it may not add a file to: the old
    // contents are then kept only until the reply's first bytes are written. A pipe nobody reads
    // is not waited for: isOpen() is false.
    explicit PendingOutputFile(const std::string& target);
    ~PendingOutputFile(); // a file not committed goes, the target stays as it was
    PendingOutputFile(const PendingOutputFile&) = delete;
    PendingOutputFile& operator=(const PendingOutputFile&) = delete;

    bool isOpen() const { return fd_.valid(); }

    // Appends the bytes; false when they could not all be written (the file is then failed
    // for good and commit() will say so). They are gathered and written in large blocks from
    // a buffer at a page boundary, at file offsets that are multiples of its size: libcurl
    // hands them over 16 KiB at a time from wherever they landed, and the kernel's copy from
    // a buffer a few bytes off the file's page offset is several times slower on some CPUs.
    [[nodiscard]] bool write(const char* data, std::size_t size);

    // Puts the file in place, on disk: false when anything failed on the way (the new file
    // is removed then, and the file already at the target stays). Where the folder refuses
    // the replacement (another user's file in a sticky folder), the new contents are copied
    // into the file instead.
    [[nodiscard]] bool commit();

  private:
    [[nodiscard]] bool flush(); // writes what the buffer holds
    void startWriteback();
    [[nodiscard]] bool putInPlace();
    [[nodiscard]] bool copyInPlace();
    void removeNamed();

    std::optional<OutputFolder> folder_;
    platform::files::UniqueFd fd_; // the file written: the new one's or the target's own
    bool unnamed_ = false;         // the new file has no name yet (O_TMPFILE)
    std::string named_;            // the new file's name in the folder, while it has one
    bool regular_ = false;         // a regular file: truncated, synced and written back
    bool truncatePending_ = false; // in place: the old contents go with the first write
    bool failed_ = false;
    PageBuffer buffer_{256u << 10};
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;       // bytes written to the file, not counting the buffer's
    std::uint64_t writebackFrom_ = 0; // bytes before this are already being written back
};

} // namespace haulquill
