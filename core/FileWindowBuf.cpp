#include "FileWindowBuf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>

FileWindowBuf::~FileWindowBuf()
{
    close();
}

namespace {

// Opens path without blocking and keeps the descriptor only for a regular
// file, whose status it leaves in st: opening a FIFO waits for a writer, and a
// device named like a recording has no chunks to read or write. -1 otherwise.
// O_NONBLOCK stays set: it changes nothing for a regular file.
int openRegular(const std::string& path, int flags, struct stat& st)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until what was written to fd is on the medium. On macOS fsync only
// hands the data to the drive, whose cache may still lose it; F_FULLFSYNC
// asks the drive to write it out. File systems that cannot do that (some
// network and external volumes) refuse it, and fsync is then the most they
// offer. Elsewhere fdatasync, which skips the times that nothing reads back.
bool flushToMedium(int fd)
{
    int result = 0;
#if defined(__APPLE__)
    do {
        result = ::fcntl(fd, F_FULLFSYNC);
    } while (result == -1 && errno == EINTR);
    if (result == -1 && (errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL)) {
        do {
            result = ::fsync(fd);
        } while (result == -1 && errno == EINTR);
    }
#else
    do {
        result = ::fdatasync(fd);
    } while (result == -1 && errno == EINTR);
#endif
    return result == 0;
}

// The modification time, which macOS keeps under another name.
const struct timespec& modificationTime(const struct stat& st)
{
#if defined(__APPLE__)
    return st.st_mtimespec;
#else
    return st.st_mtim;
#endif
}

} // namespace

bool FileWindowBuf::open(const std::string& path, Access access)
{
    close();
    struct stat st {};
    fd = openRegular(path, access == Access::ReadWrite ? O_RDWR : O_RDONLY, st);
    if (fd < 0)
        return false;
    adopt(fd, st);
    dropWindows();
    detachedPos = 0;
    setg(nullptr, nullptr, nullptr);
    return true;
}

// Takes newFd, whose status is st, as the buffer's descriptor with its size
// and identity. True when the identity is the one the buffer had.
bool FileWindowBuf::adopt(int newFd, const struct stat& st)
{
    fd = newFd;
    const Identity before = identity;
    regular = S_ISREG(st.st_mode);
    fileSize = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), fileSize,
                static_cast<int64_t>(modificationTime(st).tv_sec), static_cast<int64_t>(modificationTime(st).tv_nsec)};
    return identity == before;
}

FileWindowBuf::Reopened FileWindowBuf::reopenForWriting(const std::string& path)
{
    if (fd < 0)
        return Reopened::Failed;
    struct stat st {};
    const int writable = openRegular(path, O_RDWR, st);
    if (writable < 0)
        return Reopened::Failed;
    // A read-only buffer has gathered nothing to write.
    ::close(fd);
    if (adopt(writable, st))
        return Reopened::SameFile;
    dropWindows();
    detachedPos = 0;
    setg(nullptr, nullptr, nullptr);
    return Reopened::Changed;
}

bool FileWindowBuf::close()
{
    if (fd < 0)
        return true;
    const bool written = writeGathered();
    ::close(fd);  // the bytes are in the file already; a failing close changes nothing
    fd = -1;
    identity = {};
    regular = false;
    fileSize = 0;
    setg(nullptr, nullptr, nullptr);
    return written;
}

bool FileWindowBuf::syncData()
{
    if (fd < 0 || !writeGathered())
        return false;
    return flushToMedium(fd);
}

uint64_t FileWindowBuf::regularFileSize() const
{
    return regular ? fileSize : 0;
}

uint64_t FileWindowBuf::position() const
{
    return eback() ? activeStart + static_cast<uint64_t>(gptr() - eback()) : detachedPos;
}

void FileWindowBuf::dropWindows()
{
    prefixLength = 0;
    windowStart = 0;
    windowLength = 0;
}

// Inside what is held of the start or of the window (its end included) the
// get area points there; elsewhere it is emptied and the next read fetches.
void FileWindowBuf::moveTo(uint64_t at)
{
    // The window lies at kPrefix or beyond, so it only shares the position
    // kPrefix with the start; there it wins, as the start can grow no further.
    if (window && at >= windowStart && at - windowStart <= windowLength) {
        char* w = window.get();
        activeStart = windowStart;
        setg(w, w + (at - windowStart), w + windowLength);
    } else if (prefix && at <= prefixLength) {
        char* p = prefix.get();
        activeStart = 0;
        setg(p, p + at, p + prefixLength);
    } else {
        detachedPos = at;
        setg(nullptr, nullptr, nullptr);
    }
}

FileWindowBuf::int_type FileWindowBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const uint64_t at = position();
    // The file must hold what was written before more of it is read.
    if (fd < 0 || !writeGathered() || at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return traits_type::eof();
    const auto readAt = [this](char* into, size_t n, uint64_t from) {
        ssize_t got = 0;
        do {
            got = ::pread(fd, into, n, static_cast<off_t>(from));
        } while (got < 0 && errno == EINTR);
        return got > 0 ? static_cast<size_t>(got) : size_t{0};
    };
    if (at < kPrefix) {
        // The start grows up to what this read needs and a step beyond.
        if (!prefix)
            prefix.reset(new char[kPrefix]);  // left uninitialised: the reads fill it
        const uint64_t want = std::min<uint64_t>(kPrefix, at + kStep) - prefixLength;
        prefixLength += readAt(prefix.get() + prefixLength, static_cast<size_t>(want), prefixLength);
        moveTo(at);
    } else {
        if (!window)
            window.reset(new char[kWindow]);
        windowStart = at;
        windowLength = readAt(window.get(), kWindow, at);
        moveTo(at);
    }
    return gptr() && gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

FileWindowBuf::pos_type FileWindowBuf::seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which)
{
    off_type base = 0;
    if (dir == std::ios::cur)
        base = static_cast<off_type>(position());
    else if (dir == std::ios::end)
        base = static_cast<off_type>(fileSize);
    return seekpos(pos_type(base + off), which);
}

FileWindowBuf::pos_type FileWindowBuf::seekpos(pos_type pos, std::ios::openmode)
{
    const off_type target = off_type(pos);
    if (fd < 0 || target < 0)
        return pos_type(off_type(-1));
    moveTo(static_cast<uint64_t>(target));
    return pos;
}

std::streamsize FileWindowBuf::xsputn(const char* s, std::streamsize n)
{
    if (fd < 0 || n <= 0)
        return 0;
    const uint64_t at = position();
    if (!gathered.empty() && gatheredAt + gathered.size() != at && !writeGathered())
        return 0;
    try {
        if (gathered.empty())
            gatheredAt = at;
        gathered.append(s, static_cast<size_t>(n));
    } catch (...) {
        return 0;
    }
    // Keep what is held of the file what the file will hold.
    const uint64_t end = at + static_cast<uint64_t>(n);
    const auto copyInto = [&](char* held, uint64_t start, size_t length) {
        const uint64_t heldEnd = start + length;
        if (held && at < heldEnd && end > start) {
            const uint64_t from = at > start ? at : start;
            const uint64_t to = end < heldEnd ? end : heldEnd;
            std::memcpy(held + (from - start), s + (from - at), static_cast<size_t>(to - from));
        }
    };
    copyInto(prefix.get(), 0, prefixLength);
    copyInto(window.get(), windowStart, windowLength);
    moveTo(end);
    return n;
}

FileWindowBuf::int_type FileWindowBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

int FileWindowBuf::sync()
{
    return writeGathered() ? 0 : -1;
}

bool FileWindowBuf::writeGathered()
{
    const char* p = gathered.data();
    size_t left = gathered.size();
    uint64_t at = gatheredAt;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, left, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    if (at > fileSize)
        fileSize = at;
    // Bytes that failed are dropped, as a file stream drops its buffer on a
    // failed write, and so is the window that already held them: later reads
    // see the file. The stream reports the failure.
    gathered.clear();
    if (!ok) {
        const uint64_t pos = position();
        dropWindows();
        moveTo(pos);
    }
    return ok;
}
