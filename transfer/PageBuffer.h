#pragma once
// A buffer for the kernel to copy file data into or out of, starting at a page boundary. On
// some CPUs (AMD EPYC measured) the kernel's copy into user memory runs four to five times
// slower when the destination sits a few bytes past a page boundary, which is where malloc,
// and so a std::vector of this size, puts a large block.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace haulquill {

class PageBuffer {
  public:
    explicit PageBuffer(std::size_t size)
        : data_(static_cast<unsigned char*>(std::aligned_alloc(pageSize, Rounded(size)))),
          size_(size) {
        if (!data_)
            throw std::bad_alloc();
    }

    unsigned char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

  private:
    static constexpr std::size_t pageSize = 4096;
    static std::size_t Rounded(std::size_t size) {
        return (size + pageSize - 1) / pageSize * pageSize;
    }
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };

    std::unique_ptr<unsigned char, Free> data_;
    std::size_t size_;
};

} // namespace haulquill
