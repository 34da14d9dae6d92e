#pragma once
// The download's output: written to a temporary file beside the target and renamed over it
// only once the whole reply is in, so a failed transfer neither leaves a truncated file nor
// destroys the one already there.

#include <cstdio>
#include <string>

class PendingOutputFile {
  public:
    // Opens the temporary file; isOpen() tells whether that worked. A target that exists
    // but is no regular file (a device, a pipe) is written to directly instead.
    explicit PendingOutputFile(const std::string& target);
    ~PendingOutputFile(); // removes the temporary file unless committed
    PendingOutputFile(const PendingOutputFile&) = delete;
    PendingOutputFile& operator=(const PendingOutputFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    std::FILE* stream() const { return stream_; }

    // Flushes, closes and puts the file in place; false when any of it fails (the
    // temporary file is removed then).
    bool commit();

  private:
    std::string target_;
    std::string temporary_; // empty when writing to the target directly
    std::FILE* stream_ = nullptr;
};
