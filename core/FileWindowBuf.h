#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

struct stat;

// Stream buffer over one file, held open through its POSIX descriptor, for
// the metadata reader and the in-place writer. Reads keep the file's first
// bytes in memory, fetched as far as they are needed (up to kPrefix), plus one
// window further on, and serve seeks that land inside either without a system
// call: the chunk walks seek back to byte 12 for every search and from header
// to header, and with a plain file buffer each of those seeks costs a system
// call and a refill, which dominates handling a file's metadata. Fetching the
// start only as far as a read reaches keeps the audio after the metadata out
// of the copy. Writes that follow
// one another are gathered and reach the file with one pwrite at the next
// write elsewhere, read outside the window, sync (flush) or close; they are
// copied into the window too, so later reads see them. Get and put share one
// position, as in a file buffer. Nothing throws out of its virtual members.
class FileWindowBuf : public std::streambuf {
public:
    static constexpr size_t kPrefix = 64 * 1024;  // the start of the file, grown on demand
    static constexpr size_t kStep = 4 * 1024;     // read ahead of what a read needs there
    static constexpr size_t kWindow = 16 * 1024;  // the window beyond kPrefix

    enum class Access { Read, ReadWrite };

    FileWindowBuf() = default;
    ~FileWindowBuf() override;
    FileWindowBuf(const FileWindowBuf&) = delete;
    FileWindowBuf& operator=(const FileWindowBuf&) = delete;

    // path is UTF-8. Never creates or truncates the file, and never blocks on
    // opening it. False when it cannot be opened with that access or is not a
    // regular file (a FIFO, a device, a folder).
    [[nodiscard]] bool open(const std::string& path, Access access);
    // Writes what is gathered, then closes. False when a write failed.
    bool close();
    // Writes what is gathered and waits until the file's data is on the
    // medium (fdatasync; on macOS F_FULLFSYNC, or fsync where the file system
    // refuses that). False when either fails.
    [[nodiscard]] bool syncData();

    enum class Reopened { Failed, SameFile, Changed };
    // Turns a read-only buffer into a read-write one by opening path again
    // for writing and closing the read-only descriptor. When the new open
    // finds the very file that was read, unchanged (device, inode, size and
    // modification time), the window stays, so what was read is not fetched
    // again; otherwise the window is dropped (Changed) and what was read
    // before no longer describes the file. Failed: the read-only buffer stays
    // as it was.
    [[nodiscard]] Reopened reopenForWriting(const std::string& path);

    // The file's size when it is a regular file, else 0 (as
    // std::filesystem::file_size reports anything else as an error).
    [[nodiscard]] uint64_t regularFileSize() const;

protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios::openmode which) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    uint64_t position() const;
    void moveTo(uint64_t at);
    bool writeGathered();

    // Identity of the open file, to tell whether a reopen found the same one.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        int64_t mtimeSeconds = 0;
        int64_t mtimeNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    bool adopt(int newFd, const struct stat& st);

    int fd = -1;
    Identity identity;
    bool regular = false;
    uint64_t fileSize = 0;      // from the open file; grows with writes past the end
    void dropWindows();
    std::unique_ptr<char[]> prefix;  // bytes [0, prefixLength) of the file
    size_t prefixLength = 0;
    std::unique_ptr<char[]> window;  // bytes [windowStart, windowStart + windowLength)
    uint64_t windowStart = 0;
    size_t windowLength = 0;
    uint64_t activeStart = 0;        // file position of eback()
    uint64_t detachedPos = 0;   // the position while the get area is empty
    std::string gathered;       // written bytes not yet in the file
    uint64_t gatheredAt = 0;
};
