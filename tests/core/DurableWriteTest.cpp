// A save is reported only once it is on the medium, and a write that stops
// part way leaves the file as it was. This file stands in for the C library's
// fdatasync (forwarding to it) to see when the writer asks for the flush and
// to make it fail.
#include "BwfMetadataReader.h"
#include "BwfMetadataWriter.h"

#include "TempDir.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <string>
#include <vector>

namespace {

struct SyncLog {
    std::vector<std::string> paths;   // the file each flush was asked for
    std::vector<std::string> bytes;   // what it held at that moment
    bool fail = false;
};
SyncLog* syncLog = nullptr;

std::string pathOf(int fd)
{
    char link[PATH_MAX] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

} // namespace

extern "C" int fdatasync(int fd)
{
    if (syncLog) {
        syncLog->paths.push_back(pathOf(fd));
        syncLog->bytes.push_back(WavBuilder::readFile(syncLog->paths.back()));
        if (syncLog->fail) {
            errno = EIO;
            return -1;
        }
    }
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fdatasync"));
    return real ? real(fd) : 0;
}

namespace {

const std::string kIxml = "<BWFXML>\n  <SCENE>12</SCENE>\n  <TAKE>3</TAKE>\n  <NOTE>ok</NOTE>\n</BWFXML>\n";

std::string takeFile(bool ixmlFirst = false)
{
    BextFields b;
    b.description = "aSCENE=12\naTAKE=3\n";
    b.timeReference = 480000;
    WavBuilder w;
    w.fmt(48000, 24, 2);
    if (ixmlFirst)
        w.ixml(kIxml, 4096, '\0').bext(b);
    else
        w.bext(b).ixml(kIxml, 4096, '\0');
    return w.frames(4000).bytes();
}

// Logs the flushes during one call.
class LoggedSync {
public:
    explicit LoggedSync(bool fail) { log.fail = fail; syncLog = &log; }
    ~LoggedSync() { syncLog = nullptr; }
    SyncLog log;
};

TEST(DurableWrite, SuccessIsReportedOnlyAfterTheDataIsFlushed)
{
    TempDir dir;
    const std::string path = dir.file("take.wav");
    ASSERT_TRUE(WavBuilder::writeFile(path, takeFile()));
    BwfMetadata edited;
    edited.scene = "12A";
    edited.timeReference = 960000;
    bool result = false;
    std::vector<std::string> paths;
    std::vector<std::string> held;
    {
        LoggedSync sync(false);
        result = BwfMetadataWriter::writeMetadata(path, edited);
        paths = sync.log.paths;
        held = sync.log.bytes;
    }
    EXPECT_TRUE(result);
    ASSERT_FALSE(paths.empty()) << "no fdatasync before reporting success";
    EXPECT_EQ(paths.back(), path);
    // The last flush came after every write.
    EXPECT_EQ(held.back(), WavBuilder::readFile(path));
    EXPECT_EQ(BwfMetadataReader::readMetadata(path).scene, "12A");

    // Nothing to write: no flush either.
    LoggedSync none(false);
    EXPECT_TRUE(BwfMetadataWriter::writeMetadata(path, edited));
    EXPECT_TRUE(none.log.paths.empty());
}

TEST(DurableWrite, FailedFlushFailsTheSaveAndPutsTheBytesBack)
{
    TempDir dir;
    const std::string path = dir.file("take.wav");
    const std::string before = takeFile();
    ASSERT_TRUE(WavBuilder::writeFile(path, before));
    BwfMetadata edited;
    edited.scene = "12A";
    edited.notes = "longer notes than before";
    edited.timeReference = 960000;
    bool result = true;
    {
        LoggedSync sync(true);
        result = BwfMetadataWriter::writeMetadata(path, edited);
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(WavBuilder::readFile(path), before);
}

// Limits the size a file may be written up to, as a full card does: writes
// past the limit fail (SIGXFSZ ignored, so the call returns EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool active = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

TEST(DurableWrite, ShortWriteLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        std::string before;
        std::string limitAt;  // writing stops this far into the file...
        size_t past;          // ...plus this many bytes
    };
    const Case cases[] = {
        {"stops inside the iXML text", takeFile(), "<TAKE>", 2},
        {"stops right at the iXML", takeFile(), "<BWFXML>", 0},
        {"stops inside the Description, before the iXML", takeFile(), "aTAKE", 0},
        {"iXML written, then the Description stops", takeFile(true), "aTAKE", 0},
        {"iXML and Description written, then the start stops", takeFile(true), "aTAKE=3\n", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& before = c.before;
        const size_t at = before.find(c.limitAt);
        ASSERT_NE(at, std::string::npos);
        TempDir dir;
        const std::string path = dir.file("take.wav");
        ASSERT_TRUE(WavBuilder::writeFile(path, before));
        BwfMetadata edited;
        edited.scene = "12A";                       // shifts every byte after it
        edited.notes = "a longer note than the old one";
        edited.timeReference = 960000;
        bool result = true;
        {
            FileSizeLimit limit(at + c.past);
            ASSERT_TRUE(limit.active);
            result = BwfMetadataWriter::writeMetadata(path, edited);
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(WavBuilder::readFile(path), before);
    }
}

} // namespace
