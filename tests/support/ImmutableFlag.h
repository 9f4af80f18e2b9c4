#pragma once

#include <string>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

// Sets or clears the immutable flag: as root the one dependable way to make
// a file or folder refuse writes. False where the flag cannot be set.
inline bool setImmutable(const std::string& path, bool on)
{
#ifdef __linux__
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
#else
    (void)path;
    (void)on;
    return false;
#endif
}

// Sets the flag, and clears it again however the test ends.
class ImmutableGuard {
public:
    explicit ImmutableGuard(std::string path) : path(std::move(path)) { ok = setImmutable(this->path, true); }
    ~ImmutableGuard()
    {
        if (ok)
            setImmutable(path, false);
    }
    ImmutableGuard(const ImmutableGuard&) = delete;
    ImmutableGuard& operator=(const ImmutableGuard&) = delete;
    bool ok = false;

private:
    std::string path;
};
