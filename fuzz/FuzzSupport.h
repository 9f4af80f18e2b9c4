#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Shared by the harnesses: a scratch file per process, loud failures and a
// chunk walker of the harnesses' own, so that what a property checks does not
// come from the code under test.
namespace fuzz {

// A broken property aborts, so libFuzzer keeps the input as a crash artifact.
// Bytes outside printable ASCII (but line feeds) are shown as \xNN.
[[noreturn]] inline void fail(const char* harness, const std::string& what)
{
    std::string shown;
    for (unsigned char c : what) {
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    std::fprintf(stderr, "\n%s property broken: %s\n", harness, shown.c_str());
    std::fflush(stderr);
    std::abort();
}

// A scratch folder for this process, removed at exit. /dev/shm keeps the file
// traffic of millions of runs off the disk when it is there.
class ScratchDir {
public:
    ScratchDir()
    {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec))
            base = std::filesystem::temp_directory_path(ec);
        std::string tmpl = (base / "quillox-fuzz-XXXXXX").string();
        if (char* made = ::mkdtemp(tmpl.data()))
            root = made;
        if (root.empty())
            fail("setup", "no scratch folder");
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string file(const char* name) const { return root + "/" + name; }

private:
    std::string root;
};

inline void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        fail("setup", "cannot create " + path);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            fail("setup", "cannot write " + path);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

inline std::string readFile(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        fail("setup", "cannot read back " + path);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0)
            fail("setup", "cannot read back " + path);
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// One chunk as a plain walk from byte 12 finds it: 32-bit sizes, a pad byte
// after odd ones. `size` is the declared size; the data may run past the end.
struct Chunk {
    char id[5] = {};
    uint64_t pos = 0;   // of the data
    uint32_t size = 0;
};

inline uint32_t le32(const unsigned char* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline std::vector<Chunk> walkChunks(const std::string& file)
{
    std::vector<Chunk> chunks;
    uint64_t at = 12;
    while (at + 8 <= file.size() && at + 8 < (uint64_t{1} << 32)) {
        Chunk c;
        std::memcpy(c.id, file.data() + at, 4);
        c.size = le32(reinterpret_cast<const unsigned char*>(file.data() + at + 4));
        c.pos = at + 8;
        chunks.push_back(c);
        at = c.pos + c.size + (c.size & 1u);
    }
    return chunks;
}

// The first chunk with that id, as the walk finds it; null when there is none.
inline const Chunk* firstChunk(const std::vector<Chunk>& chunks, const char* id)
{
    for (const Chunk& c : chunks) {
        if (std::memcmp(c.id, id, 4) == 0)
            return &c;
    }
    return nullptr;
}

} // namespace fuzz
