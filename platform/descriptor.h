// File descriptors: one owner for a descriptor, and reads and writes that ride out short
// transfers and interruptions. Shared by the platform's units and the host tool; not one of
// the services the programs call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Owns a file descriptor and closes it at the end of the scope; -1 owns nothing.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who then closes it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (its close error is lost) and takes `fd`.
    void Reset(int fd = -1);
    // Closes now and gives 0 or the errno of close (a late write error shows up here).
    int Close();

  private:
    int fd_;
};

// Writes all `length` bytes to `fd`. 0 or an errno value.
int WriteAll(int fd, const void* bytes, std::size_t length);

// One read of at most `length` bytes, resumed when interrupted: the count (0 at the end) or
// -1 with errno set.
ssize_t ReadSome(int fd, void* bytes, std::size_t length);

// Appends everything from `fd`'s offset to its end to *content. 0 or an errno value.
int ReadAll(int fd, std::string* content);
