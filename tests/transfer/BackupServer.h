#pragma once
// The stand-in backup server (outside/backup_server.py) run for one test: loopback only, a
// free port, its own storage folder, and what it received read back from its log.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct LoggedPart {
    bool isFile = false;
    std::string name;
    std::string value;                             // text fields
    std::string fileName, contentType, storedPath; // file parts
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

struct LoggedRequest {
    std::string path;
    std::vector<LoggedPart> parts;
    std::uint64_t bodyBytes = 0;
    double firstByte = 0, lastByte = 0; // monotonic seconds
    std::string outcome;
};

class BackupServer {
  public:
    BackupServer();
    ~BackupServer();
    BackupServer(const BackupServer&) = delete;
    BackupServer& operator=(const BackupServer&) = delete;

    // The form address, with a query that tells the server how to behave ("?fail=reset").
    std::string url(const std::string& query = "") const;
    const std::string& storage() const { return storage_; }
    // Every request the server has finished logging, oldest first.
    std::vector<LoggedRequest> requests() const;

  private:
    std::string folder_, storage_, log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port where nothing listens (bound once by the kernel's choice, then released).
int UnusedPort();

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
