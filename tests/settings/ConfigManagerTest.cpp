/*
 * Drives the settings store through its public setters, getters, load and save, and checks both
 * the values read back and the exact bytes on disk. A scratch HOME is set up during static
 * initialisation, so the store's default path lies in a temporary folder. Fixture tests share the
 * process's one store: its values outlive a test while its folder is wiped before the next, and
 * whether it is dirty is seen by watching if a save with an empty path writes a file. Tests that
 * need an untouched store, or the work done at exit, run in death test children. A replacement
 * fsync records the state of the disk at each flush while a log is installed.
 */
#include "ConfigManager.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stands in for the C library's fsync (forwarding to it) to see what the
// store flushes and when, and to make a flush fail.
struct FsyncLog {
    // One flush, recorded on entry, before the real call runs or the failure is returned.
    struct Call {
        std::string path;
        std::string target;       // what the settings file held then
        // Tells the two sides of the rename apart: true while the new content still waits under
        // its temporary name, false once it has been moved into place.
        bool temporaryExists = false;
    };
    // Must be set before the log is installed, because the hook reads this path on every call.
    std::string watched;          // the settings file
    std::vector<Call> calls;
    // When set, calls are still recorded but return EIO without reaching the real fsync.
    bool fail = false;
};
// Null means plain forwarding. Tests point it at a local log just for the length of one save and
// reset it right after, so it does not dangle once that local is gone.
FsyncLog* fsyncLog = nullptr;

} // namespace

// A definition with C linkage in the executable is found before the one in the shared C library,
// so the store's calls land here without any change to the store.
extern "C" int fsync(int fd)
{
    if (fsyncLog) {
        char link[PATH_MAX] = {};
        // A descriptor carries no name, but Linux shows the open file as a link under
        // /proc/self/fd. readlink adds no terminating zero, so the path is built from the returned
        // length; a failed lookup gives an empty path.
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        FsyncLog::Call call;
        call.path = n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
        // Read by name and not through fd, to capture what another reader of the settings file
        // would see at this moment: the old content before the rename, the new content after it. A
        // missing file gives an empty string.
        std::ifstream in(fsyncLog->watched, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        call.target = text.str();
        call.temporaryExists = fs::exists(fsyncLog->watched + ".tmp");
        fsyncLog->calls.push_back(call);
        if (fsyncLog->fail) {
            // The caller sees what a failing disk would give: -1 with errno set.
            errno = EIO;
            return -1;
        }
    }
    using Fn = int (*)(int);
    // RTLD_NEXT looks past this executable for the next definition; calling fsync by name here
    // would recurse. The lookup is done once, and if it finds nothing the call reports success
    // without flushing.
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    return real ? real(fd) : 0;
}

namespace {

// HOME must point at a scratch folder before anything reaches the store, so
// it is set during static initialisation, ahead of every test. Forked death
// test children inherit the folder but leave its removal to the process that
// made it.
class TestHome {
public:
    TestHome()
        : ownerPid(::getpid())
    {
        // mkdtemp overwrites the six X characters in place, hence the writable string; the pointer
        // it returns points into that buffer, so the name is copied to root before tmpl goes out
        // of scope.
        std::string tmpl = (fs::temp_directory_path() / "quillox-home-XXXXXX").string();
        if (char* made = ::mkdtemp(tmpl.data())) {
            root = made;
            ::setenv("HOME", made, 1);
        } else {
            // Never fall back to the real home folder.
            std::fputs("cannot create a temporary HOME\n", stderr);
            std::abort();
        }
    }
    ~TestHome()
    {
        // The overload taking an error code does not throw on a file system error, which would end
        // the process if it escaped a destructor.
        std::error_code ec;
        if (::getpid() == ownerPid)
            fs::remove_all(root, ec);
    }
    // A copy would remove the same folder a second time, or while the first object still needs it.
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    std::string root;

private:
    pid_t ownerPid;
};

// At namespace scope, so it is built before main runs. A child that starts the binary again runs
// this initialisation again and gets a folder of its own; a child that is merely forked keeps
// using the parent's.
const TestHome testHome;

// Binary mode keeps CR and LF bytes as they are. A missing file reads as an empty string, so tests
// that must tell missing from empty also ask fs::exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file but not its parent folders, so callers create those first. The
// stream is closed on return, so the content can be read at once.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Built from the scratch root and not asked of the store, so a store that used another folder
// would fail the file checks.
std::string configDir()
{
    return testHome.root + "/.config/Velmora";
}

std::string defaultPath()
{
    return configDir() + "/config.ini";
}

// The complete file of a store that holds nothing but its built-in values: header, blank line,
// then six entries in key order. Empty values are still written, as a key followed by a bare
// equals sign. Tests compare it byte for byte.
const char* const kFreshFile = "# Velmora Configuration\n"
                               "\n"
                               "audio.buffersize=256\n"
                               "audio.driver=\n"
                               "audio.samplerate=48000\n"
                               "media.bitdepth=24\n"
                               "media.format=0\n"
                               "recording.directory=\n";

// Runs body in a freshly started copy of this test binary, where the store
// has not been created yet. body returns a description of what went wrong,
// empty on success.
void expectInFreshProcess(const std::function<std::string()>& body)
{
    // The threadsafe style starts the binary again and runs the current test up to the EXPECT_EXIT
    // below. Code ahead of that point must therefore not touch the store, or body would no longer
    // find it uncreated.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code alone decides, as the empty pattern accepts any output. The text goes to
    // stderr because the death test captures that stream and prints it when the check fails.
    EXPECT_EXIT(
        {
            const std::string problems = body();
            std::fputs(problems.c_str(), stderr);
            std::exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Each test shares the one store of its process (ctest gives each test a
// process of its own, a plain run of the binary does not), so tests use keys
// of their own and start without a settings file on disk.
class ConfigManagerTest : public testing::Test {
protected:
    // Resets the disk but not the store: values and the dirty state left by an earlier test in the
    // same process are still there. The whole .config entry goes, since some tests put a plain
    // file in its place.
    void SetUp() override
    {
        std::error_code ec;
        fs::remove_all(testHome.root + "/.config", ec);
        ASSERT_FALSE(fs::exists(testHome.root + "/.config"));
    }

    // Makes the store clean without leaving a file behind.
    void makeClean()
    {
        // A set marks the store dirty even if the value is unchanged, so the save that follows
        // really writes and thereby clears the mark.
        config.setString("test.clean", "1");
        ASSERT_TRUE(config.saveConfig(""));
        fs::remove(defaultPath());
    }

    // Observes dirty without an accessor: only a dirty store writes the
    // default file on a save with an empty path.
    bool isDirty()
    {
        // Removed first, so that a file found after the save can come from this save alone. The
        // probe uses up what it measures: the save leaves the store clean, and a second call would
        // return false.
        fs::remove(defaultPath());
        const bool saved = config.saveConfig("");
        EXPECT_TRUE(saved);
        const bool wrote = fs::exists(defaultPath());
        fs::remove(defaultPath());
        return wrote;
    }

    // Bound when the fixture is built for a test, well after static initialisation has redirected
    // HOME.
    ConfigManager& config = ConfigManager::getInstance();
    TempDir dir;
};

} // namespace

// The steps build on each other: the failed load and the clean save must come before the first
// set, which makes the store dirty for good until it is saved. Problems are collected instead of
// stopping at the first, so one child run reports them all.
TEST(ConfigManagerFreshProcess, FirstSaveCreatesFoldersAndWritesBuiltInsInByteOrder)
{
    expectInFreshProcess([] {
        std::string problems;
        ConfigManager& config = ConfigManager::getInstance();
        const std::string home = std::getenv("HOME");
        const std::string path = home + "/.config/Velmora/config.ini";
        if (config.getConfigPath() != path)
            problems += "configPath: " + config.getConfigPath() + "\n";
        if (config.getConfigDirectory() != home + "/.config/Velmora")
            problems += "config directory: " + config.getConfigDirectory() + "\n";
        // No file exists yet, so the load must fail, and the next check shows that the failure
        // left the built-in values alone.
        if (config.loadConfig(""))
            problems += "loading a missing file succeeded\n";
        if (config.getSampleRate() != 48000 || config.getBufferSize() != 256 || config.getMediaFormat() != 0
            || config.getMediaBitDepth() != 24 || !config.getAsioDriverName().empty()
            || !config.getRecordingDirectory().empty())
            problems += "built-in values differ\n";
        // With nothing to save, the call must report success and create nothing, not even the
        // .config folder.
        if (!config.saveConfig("") || fs::exists(home + "/.config"))
            problems += "a clean store wrote on save\n";
        // Sets the value the driver already has. That is enough to make the store dirty, and it
        // keeps the content equal to kFreshFile.
        config.setAsioDriverName("");
        if (!config.saveConfig(""))
            problems += "first save failed\n";
        if (readFile(path) != kFreshFile)
            problems += "file content:\n" + readFile(path);
        if (fs::exists(path + ".tmp"))
            problems += "temporary file left behind\n";
        return problems;
    });
}

TEST(ConfigManagerFreshProcess, WithoutHomeNothingIsWritten)
{
    expectInFreshProcess([] {
        std::string problems;
        // Copied into a string because the pointer from getenv need not stay valid after unsetenv.
        // HOME is removed before the first getInstance, so the store never sees it; the parent
        // process keeps its own environment.
        const std::string home = std::getenv("HOME");
        ::unsetenv("HOME");
        ConfigManager& config = ConfigManager::getInstance();
        if (!config.getConfigPath().empty() || !config.getConfigDirectory().empty())
            problems += "a path without HOME\n";
        if (config.loadConfig(""))
            problems += "loading without HOME succeeded\n";
        // A clean store has nothing to write and so needs no path; after the set below the same
        // call has to fail, because there is a change and nowhere to put it.
        if (!config.saveConfig(""))
            problems += "clean save without HOME failed\n";
        config.setString("some.key", "1");
        if (config.saveConfig(""))
            problems += "dirty save without HOME succeeded\n";
        // Looks in the former home and also at the root, where an empty HOME joined to the
        // relative folder would end up.
        if (fs::exists(home + "/.config") || fs::exists("/.config/Velmora"))
            problems += "a folder was created\n";
        return problems;
    });
}

TEST_F(ConfigManagerTest, SavingTwiceWithoutChangeWritesOnce)
{
    config.setString("twice.key", "1");
    ASSERT_TRUE(config.saveConfig(""));
    ASSERT_TRUE(fs::exists(defaultPath()));
    // With the first file gone, a second write would show up as a new file.
    fs::remove(defaultPath());

    EXPECT_TRUE(config.saveConfig(""));
    EXPECT_FALSE(fs::exists(defaultPath()));

    // An explicit path always writes.
    const std::string other = dir.file("other.ini");
    EXPECT_TRUE(config.saveConfig(other));
    // The line feeds on both sides make this match a whole line, not part of a longer key or
    // value. The leading one also works for the first entry, since the header ends with a blank
    // line.
    EXPECT_NE(readFile(other).find("\ntwice.key=1\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, FileHasHeaderAndEntriesInByteOrder)
{
    // Set out of order on purpose. The upper-case B (0x42) must sort before a (0x61), order.a
    // before its extension order.a.b, and the key starting with byte 0xC3 last; compared as signed
    // chars, that byte would be negative and come first.
    config.setString("order.b", "2");
    config.setString("order.a.b", "3");
    config.setString("order.a", "1");
    config.setString("order.\xC3\xA9", "utf8");
    config.setString("order.B", "upper");
    const std::string path = dir.file("sorted.ini");
    ASSERT_TRUE(config.saveConfig(path));

    const std::string text = readFile(path);
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    ASSERT_EQ(text.rfind("# Velmora Configuration\n\n", 0), 0u);
    ASSERT_EQ(text.back(), '\n');

    // 25 is the length of the header: 23 characters of text and two line feeds. What remains
    // starts at the first entry.
    std::istringstream lines(text.substr(25));
    std::string line;
    std::vector<std::string> keys;
    while (std::getline(lines, line)) {
        // The first equals sign ends the key; later ones belong to the value.
        const std::size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        keys.push_back(line.substr(0, eq));
    }
    // std::string compares bytes as unsigned, as the file must be ordered.
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LT(keys[i - 1], keys[i]);
    EXPECT_NE(text.find("order.B=upper\norder.a=1\norder.a.b=3\norder.b=2\norder.\xC3\xA9=utf8\n"),
              std::string::npos)
        << text;
}

TEST_F(ConfigManagerTest, SaveReplacesTheFileInOneStep)
{
    fs::create_directories(configDir());
    writeFile(defaultPath(), "old.key=old\n");
    // A second name of the old file keeps its content only when the save
    // puts a new file in place instead of rewriting the old one.
    const std::string keptLink = configDir() + "/kept.ini";
    fs::create_hard_link(defaultPath(), keptLink);

    config.setString("atomic.key", "new");
    ASSERT_TRUE(config.saveConfig(""));

    EXPECT_EQ(readFile(keptLink), "old.key=old\n");
    EXPECT_NE(readFile(defaultPath()).find("\natomic.key=new\n"), std::string::npos);
    // Compares the identity of the files, not their content: the two names must now lead to
    // different files.
    EXPECT_FALSE(fs::equivalent(keptLink, defaultPath()));
    EXPECT_FALSE(fs::exists(defaultPath() + ".tmp"));
}

TEST_F(ConfigManagerTest, SaveFlushesTheFileThenItsFolder)
{
    fs::create_directories(configDir());
    writeFile(defaultPath(), "old.key=old\n");
    config.setString("durable.key", "new");
    FsyncLog log;
    log.watched = defaultPath();
    fsyncLog = &log;
    const bool saved = config.saveConfig("");
    // Reset before any assertion can leave the test, so the global never outlives the log it
    // points to.
    fsyncLog = nullptr;
    ASSERT_TRUE(saved);
    // An assertion that stops the test, since the checks below index both entries.
    ASSERT_EQ(log.calls.size(), 2u);
    // The temporary file is flushed while the old file is still in place...
    EXPECT_EQ(log.calls[0].path, defaultPath() + ".tmp");
    EXPECT_EQ(log.calls[0].target, "old.key=old\n");
    // ...and the folder once the rename has put the new one there.
    EXPECT_EQ(fs::path(log.calls[1].path), fs::path(configDir()));
    EXPECT_FALSE(log.calls[1].temporaryExists);
    EXPECT_NE(log.calls[1].target.find("\ndurable.key=new\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, FailedFlushKeepsTheOldFileAndStaysDirty)
{
    fs::create_directories(configDir());
    writeFile(defaultPath(), "old.key=old\n");
    config.setString("durable.key", "lost");
    FsyncLog log;
    log.watched = defaultPath();
    // The first flush is that of the temporary file, so the save has to give up before the rename;
    // that is why the old content must survive.
    log.fail = true;
    fsyncLog = &log;
    const bool saved = config.saveConfig("");
    fsyncLog = nullptr;
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(defaultPath()), "old.key=old\n");
    EXPECT_FALSE(fs::exists(defaultPath() + ".tmp"));
    // Still dirty: the next save writes the change.
    EXPECT_TRUE(config.saveConfig(""));
    EXPECT_NE(readFile(defaultPath()).find("\ndurable.key=lost\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, FailedSaveKeepsOldFileAndStaysDirty)
{
    // One obstacle to saving. block puts it in place, unblock removes just enough for the next
    // save to succeed.
    struct Case {
        const char* name;
        std::function<void()> block;
        std::function<void()> unblock;
        // True where a valid settings file exists before the failed save and must come through
        // unchanged.
        bool oldFileExpected;
    };
    const std::string home = testHome.root;
    const Case cases[] = {
        {"a regular file where the .config folder belongs",
         [&] { writeFile(home + "/.config", "not a folder"); }, [&] { fs::remove(home + "/.config"); }, false},
        {"a regular file where the Velmora folder belongs",
         [&] {
             fs::create_directories(home + "/.config");
             writeFile(configDir(), "not a folder");
         },
         [&] { fs::remove(configDir()); }, false},
        {"a folder where the temporary file belongs",
         [&] {
             // The folder occupies the temporary name, so the store cannot open its file for
             // writing there, and the settings file beside it is never touched.
             fs::create_directories(configDir());
             writeFile(defaultPath(), "old.key=old\n");
             fs::create_directory(defaultPath() + ".tmp");
         },
         [&] { fs::remove(defaultPath() + ".tmp"); }, true},
        {"a folder that rename cannot replace",
         [&] {
             // Makes config.ini itself a folder. The temporary file can be written, but a file
             // cannot be renamed over a folder, so this case fails late and checks that the
             // temporary file is cleaned up.
             fs::create_directories(defaultPath());
             writeFile(defaultPath() + "/inside", "x");
         },
         [&] { fs::remove_all(defaultPath()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(home + "/.config", ec);
        c.block();
        // The case name doubles as the value, so each pass stores a different text and the search
        // at the end cannot be satisfied by an earlier pass.
        config.setString("failed.key", c.name);

        EXPECT_FALSE(config.saveConfig(""));
        if (c.oldFileExpected) {
            EXPECT_EQ(readFile(defaultPath()), "old.key=old\n");
            // Here the temporary name belongs to the obstacle, and a failed save must not remove
            // what it did not create.
            EXPECT_TRUE(fs::is_directory(defaultPath() + ".tmp"));
        } else {
            // Also answers false, without throwing, when a parent of the path is a plain file, as
            // in the first two cases.
            EXPECT_FALSE(fs::is_regular_file(defaultPath() + ".tmp"));
        }

        // Still dirty: once the obstacle is gone, a save with an empty path
        // writes the change.
        c.unblock();
        EXPECT_TRUE(config.saveConfig(""));
        EXPECT_NE(readFile(defaultPath()).find(std::string("\nfailed.key=") + c.name + "\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(defaultPath() + ".tmp"));
    }
}

TEST_F(ConfigManagerTest, FailedSaveToExplicitPathLeavesNoTemporaryFile)
{
    const std::string blocker = dir.file("blocker");
    writeFile(blocker, "file");
    // The path runs through a plain file, so the folder sub cannot be created and the save must
    // fail without harming that file.
    const std::string target = blocker + "/sub/config.ini";
    EXPECT_FALSE(config.saveConfig(target));
    EXPECT_FALSE(fs::exists(target + ".tmp"));
    EXPECT_EQ(readFile(blocker), "file");
}

TEST_F(ConfigManagerTest, LoadingFollowsTheLineRules)
{
    const std::string path = dir.file("rules.ini");
    writeFile(path,
              "# Velmora Configuration\n"
              "\n"
              " parse.spaced  =  value kept  \n"
              "parse.tabbed\t=\tv\t\n"
              "#parse.hash=1\n"
              " #parse.hash=2\n"
              ";parse.semi=1\n"
              " ;parse.semi=2\n"
              "=parse.emptyKey\n"
              "parse.emptyValue=\n"
              "parse.two=a=b\n"
              "parse.dup=first\n"
              "parse.dup=second\n"
              "parse.no equals sign\n"
              "parse.last=no line feed");
    ASSERT_TRUE(config.loadConfig(path));

    struct Case {
        const char* key;
        const char* value; // nullptr: must not be stored
    };
    // Spaces and tabs are dropped on the two sides of the equals sign but kept at the ends of the
    // line, so the key keeps its leading space and the value its trailing ones. A hash or
    // semicolon makes a comment in the first column only; after a space it is part of a key. An
    // empty key is stored, the later of two equal keys wins, and a line without an equals sign is
    // skipped.
    const Case cases[] = {
        {" parse.spaced", "value kept  "},
        {"parse.spaced", nullptr},
        {"parse.tabbed", "v\t"},
        {"#parse.hash", nullptr},
        {" #parse.hash", "2"},
        {";parse.semi", nullptr},
        {" ;parse.semi", "2"},
        {"", "parse.emptyKey"},
        {"parse.emptyValue", ""},
        {"parse.two", "a=b"},
        {"parse.dup", "second"},
        {"parse.no equals sign", nullptr},
        {"# Velmora Configuration", nullptr},
        {"parse.last", "no line feed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key \"") + c.key + "\"");
        // The marker default tells an absent key from one stored with an empty value, which would
        // read as an empty string.
        EXPECT_EQ(config.getString(c.key, "<missing>"), c.value ? c.value : "<missing>");
    }
}

TEST_F(ConfigManagerTest, LoadingMergesAndCleans)
{
    // Read and not assumed to be 24, since another test in the same process may have changed it.
    const std::string builtIn = config.getString("media.bitdepth", "<missing>");
    ASSERT_NE(builtIn, "<missing>");
    config.setString("merge.kept", "x");
    config.setString("merge.replaced", "old");
    const std::string path = dir.file("merge.ini");
    writeFile(path, "merge.replaced=new\nmerge.loaded=y\n");
    ASSERT_TRUE(config.loadConfig(path));

    EXPECT_EQ(config.getString("merge.kept", ""), "x");
    EXPECT_EQ(config.getString("merge.replaced", ""), "new");
    EXPECT_EQ(config.getString("merge.loaded", ""), "y");
    EXPECT_EQ(config.getString("media.bitdepth", "<missing>"), builtIn);
    // The sets above had made the store dirty. A successful load clears that, even though
    // merge.kept is in no file.
    EXPECT_FALSE(isDirty());
}

TEST_F(ConfigManagerTest, TestResetGivesTheStoreOfStartUp)
{
    config.setString("reset.dropped", "x");
    config.setString("media.bitdepth", "16");
    config.resetForTests();
    EXPECT_EQ(config.getString("reset.dropped", "<missing>"), "<missing>");
    EXPECT_EQ(config.getMediaBitDepth(), 24);
    EXPECT_FALSE(isDirty());
    const std::string path = dir.file("reset.ini");
    // An explicit path writes even from a clean store. Comparing the whole file also catches keys
    // left over from other tests, which the getters above would not show.
    ASSERT_TRUE(config.saveConfig(path));
    EXPECT_EQ(readFile(path), kFreshFile);
}

TEST_F(ConfigManagerTest, LoadingMissingFileChangesNothing)
{
    config.setString("missing.kept", "x");
    EXPECT_FALSE(config.loadConfig(dir.file("absent.ini")));
    EXPECT_EQ(config.getString("missing.kept", ""), "x");
    // Unlike a successful load, a failed one must not mark the store clean, or the pending change
    // would never be saved.
    EXPECT_TRUE(isDirty());
}

TEST_F(ConfigManagerTest, LoadingEmptyPathReadsDefaultFile)
{
    fs::create_directories(configDir());
    writeFile(defaultPath(), "default.loaded=yes\n");
    EXPECT_TRUE(config.loadConfig(""));
    EXPECT_EQ(config.getString("default.loaded", ""), "yes");
}

TEST_F(ConfigManagerTest, CrLfFileKeepsCarriageReturnsInValues)
{
    const std::string path = dir.file("crlf.ini");
    writeFile(path, "# Velmora Configuration\r\n\r\ncrlf.int=300\r\ncrlf.bool=true\r\ncrlf.text=hello\r\n");
    ASSERT_TRUE(config.loadConfig(path));

    // Each value here ends in CR. Number parsing stops at it, so 300 is still read, while the bool
    // needs an exact match and gives false, not the default true, for a stored text it does not
    // know.
    EXPECT_EQ(config.getInt("crlf.int", -1), 300);
    EXPECT_FALSE(config.getBool("crlf.bool", true));
    EXPECT_EQ(config.getString("crlf.text", ""), "hello\r");
    EXPECT_EQ(config.getString("# Velmora Configuration\r", "<missing>"), "<missing>");

    const std::string saved = dir.file("saved.ini");
    ASSERT_TRUE(config.saveConfig(saved));
    // The CR kept in the value and the LF added by the save together restore the original CR LF
    // line end.
    EXPECT_NE(readFile(saved).find("\ncrlf.text=hello\r\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, TypedGettersParseStoredText)
{
    struct Case {
        const char* text;
        // No row holds the text -1, so -1 in this column or the next means the text was refused
        // and the default returned.
        int32_t asInt;      // default -1
        float asFloat;      // default -1
        bool asBool;
    };
    // Numbers are read from the longest valid start after optional blanks and a sign, and the rest
    // is ignored. Range is checked per type: 2147483648 is refused as an int but fine as a float,
    // while 1e50 gives int 1 and is refused as a float. 1e-50 is too small for a float and
    // refused, yet the subnormal 1e-40 is accepted. For .5e1x the int finds no digit and the float
    // reads 5. Bools match exactly, without trimming or case folding.
    const Case cases[] = {
        {"42", 42, 42.0f, false},
        {"  -17", -17, -17.0f, false},
        {"+5", 5, 5.0f, false},
        {"300 px", 300, 300.0f, false},
        {"300\r", 300, 300.0f, false},
        {"12abc", 12, 12.0f, false},
        {"1.5", 1, 1.5f, false},
        {"\t2.25 dB", 2, 2.25f, false},
        {"-0.5", 0, -0.5f, false},
        {"0x1F", 0, 0.0f, false},
        {"2147483647", INT32_MAX, 2147483647.0f, false},
        {"-2147483648", INT32_MIN, -2147483648.0f, false},
        {"2147483648", -1, 2147483648.0f, false},
        {"-2147483649", -1, -2147483649.0f, false},
        {"99999999999999999999", -1, 1e20f, false},
        {"1e50", 1, -1.0f, false},
        {"1e-50", 1, -1.0f, false},
        {"1e-40", 1, 1e-40f, false},
        {" \t+.5e1x", -1, 5.0f, false},
        {"abc", -1, -1.0f, false},
        {"", -1, -1.0f, false},
        {"+-3", -1, -1.0f, false},
        {"true", -1, -1.0f, true},
        {"1", 1, 1.0f, true},
        {"yes", -1, -1.0f, true},
        {"TRUE", -1, -1.0f, false},
        {"Yes", -1, -1.0f, false},
        {"yes\r", -1, -1.0f, false},
        {" true", -1, -1.0f, false},
        {"false", -1, -1.0f, false},
        {"0", 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
        config.setString("typed.value", c.text);
        EXPECT_EQ(config.getInt("typed.value", -1), c.asInt);
        EXPECT_FLOAT_EQ(config.getFloat("typed.value", -1.0f), c.asFloat);
        EXPECT_EQ(config.getBool("typed.value", false), c.asBool);
        // Asked with both defaults, so a false result is shown to come from the text and not from
        // the fallback.
        EXPECT_EQ(config.getBool("typed.value", true), c.asBool);
        EXPECT_EQ(config.getString("typed.value", "<missing>"), c.text);
    }
}

TEST_F(ConfigManagerTest, MissingKeyGivesDefault)
{
    EXPECT_EQ(config.getString("absent.key", "fallback"), "fallback");
    EXPECT_EQ(config.getInt("absent.key", 7), 7);
    EXPECT_FLOAT_EQ(config.getFloat("absent.key", 2.5f), 2.5f);
    EXPECT_TRUE(config.getBool("absent.key", true));
    EXPECT_FALSE(config.getBool("absent.key", false));
}

TEST_F(ConfigManagerTest, TypedSettersStoreTheirText)
{
    struct Case {
        const char* key;
        std::function<void(ConfigManager&)> set;
        const char* text;
    };
    // Floats are stored with six decimals, so 0.5 becomes 0.500000. The setters that take no key
    // are checked against the fixed key they write; setMediaFormat writes two, which get one row
    // each.
    const Case cases[] = {
        {"set.int", [](ConfigManager& c) { c.setInt("set.int", -42); }, "-42"},
        {"set.intMin", [](ConfigManager& c) { c.setInt("set.intMin", INT32_MIN); }, "-2147483648"},
        {"set.float", [](ConfigManager& c) { c.setFloat("set.float", 0.5f); }, "0.500000"},
        {"set.floatNeg", [](ConfigManager& c) { c.setFloat("set.floatNeg", -1.25f); }, "-1.250000"},
        {"set.floatPi", [](ConfigManager& c) { c.setFloat("set.floatPi", 3.14159f); }, "3.141590"},
        {"set.floatWhole", [](ConfigManager& c) { c.setFloat("set.floatWhole", 48000.0f); }, "48000.000000"},
        {"set.true", [](ConfigManager& c) { c.setBool("set.true", true); }, "true"},
        {"set.false", [](ConfigManager& c) { c.setBool("set.false", false); }, "false"},
        {"audio.driver", [](ConfigManager& c) { c.setAsioDriverName("Built-in"); }, "Built-in"},
        {"audio.samplerate", [](ConfigManager& c) { c.setSampleRate(96000); }, "96000"},
        {"audio.buffersize", [](ConfigManager& c) { c.setBufferSize(512); }, "512"},
        {"media.format", [](ConfigManager& c) { c.setMediaFormat(2, 32); }, "2"},
        {"media.bitdepth", [](ConfigManager& c) { c.setMediaFormat(3, 16); }, "16"},
        {"recording.directory", [](ConfigManager& c) { c.setRecordingDirectory("/Volumes/Rec"); }, "/Volumes/Rec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Cleaned before each row, so the dirty state seen below is the work of this one setter.
        makeClean();
        c.set(config);
        EXPECT_EQ(config.getString(c.key, "<missing>"), c.text);
        EXPECT_TRUE(isDirty());
    }
    EXPECT_EQ(config.getSampleRate(), 96000);
    EXPECT_EQ(config.getBufferSize(), 512);
    // The bit depth row runs last and passes 3 and 16, replacing the 2 and 32 of the row before
    // it.
    EXPECT_EQ(config.getMediaFormat(), 3);
    EXPECT_EQ(config.getMediaBitDepth(), 16);
    EXPECT_EQ(config.getAsioDriverName(), "Built-in");
    EXPECT_EQ(config.getRecordingDirectory(), "/Volumes/Rec");
    EXPECT_FLOAT_EQ(config.getFloat("set.floatNeg", 0.0f), -1.25f);
}

TEST_F(ConfigManagerTest, SetsThatWouldCorruptTheFileAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(ConfigManager&)> set;
        const char* checkedKey;
    };
    // Written out, these would read back as something else. A key refused.a=b would be split at
    // its first equals sign into key refused.a and value b=v, and the value with a line feed would
    // add a second entry, refused.injected.
    const Case cases[] = {
        {"key with =", [](ConfigManager& c) { c.setString("refused.a=b", "v"); }, "refused.a=b"},
        {"key with LF", [](ConfigManager& c) { c.setString("refused.a\nb", "v"); }, "refused.a\nb"},
        {"key with CR", [](ConfigManager& c) { c.setString("refused.a\rb", "v"); }, "refused.a\rb"},
        {"value with LF", [](ConfigManager& c) { c.setString("refused.old", "line1\nrefused.injected=1"); },
         "refused.old"},
        {"folder name with LF", [](ConfigManager& c) { c.setRecordingDirectory("/Volumes/A\nB"); },
         "recording.directory"},
        {"int under key with =", [](ConfigManager& c) { c.setInt("refused.i=1", 5); }, "refused.i=1"},
        {"float under key with LF", [](ConfigManager& c) { c.setFloat("refused.f\n", 1.0f); }, "refused.f\n"},
        {"bool under key with CR", [](ConfigManager& c) { c.setBool("refused.b\r", true); }, "refused.b\r"},
    };
    config.setString("refused.old", "old");
    config.setRecordingDirectory("/Volumes/Old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the marker for keys that were never stored and the old value for the two set
        // above, so one comparison covers both "not added" and "not overwritten".
        const std::string before = config.getString(c.checkedKey, "<missing>");
        makeClean();
        c.set(config);
        EXPECT_EQ(config.getString(c.checkedKey, "<missing>"), before);
        EXPECT_EQ(config.getString("refused.injected", "<missing>"), "<missing>");
        EXPECT_FALSE(isDirty());
    }
    EXPECT_EQ(config.getString("refused.old", ""), "old");
    EXPECT_EQ(config.getRecordingDirectory(), "/Volumes/Old");
}

// CR is treated differently on the two sides: a key containing it is refused, a value containing
// it is stored.
TEST_F(ConfigManagerTest, CarriageReturnInValueIsKept)
{
    // A CR LF file loads values ending in CR, so such values must stay storable.
    makeClean();
    config.setString("cr.value", "a\rb");
    EXPECT_EQ(config.getString("cr.value", ""), "a\rb");
    EXPECT_TRUE(isDirty());
}

TEST_F(ConfigManagerTest, UnsavedChangeIsWrittenAtExit)
{
    // The fast style forks without starting the binary again, so the child begins with the clean
    // store prepared here.
    GTEST_FLAG_SET(death_test_style, "fast");
    makeClean();
    // The forked child shares this process's store and HOME; its exit runs
    // the store's destructor.
    EXPECT_EXIT(
        {
            ConfigManager::getInstance().setString("exit.saved", "yes");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Read in the parent, whose own store never got this key, so the line can come from the
    // child's exit alone. The file is still there because the child leaves the shared folder in
    // place.
    EXPECT_NE(readFile(defaultPath()).find("\nexit.saved=yes\n"), std::string::npos);
}

TEST_F(ConfigManagerTest, CleanStoreWritesNothingAtExit)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    makeClean();
    fs::create_directories(configDir());
    // Differs from what the store holds in memory, so a write at exit would replace it and be
    // noticed.
    writeFile(defaultPath(), "written.elsewhere=1\n");
    EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(defaultPath()), "written.elsewhere=1\n");
}

TEST_F(ConfigManagerTest, ConcurrentCallersKeepEveryValue)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. Each thread
        // writes a key of its own, which makes its final value predictable: 99 after 100 rounds.
        threads.emplace_back([this, t] {
            const std::string key = "thread." + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                config.setInt(key, i);
                (void)config.getInt(key, -1);
                (void)config.saveConfig("");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Saved to an explicit path because the store may already be clean after the threads' own
    // saves, and a save with an empty path would then write nothing.
    ASSERT_TRUE(config.saveConfig(dir.file("threads.ini")));
    const std::string text = readFile(dir.file("threads.ini"));
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(config.getInt("thread." + std::to_string(t), -1), kRounds - 1);
        EXPECT_NE(text.find("\nthread." + std::to_string(t) + "=" + std::to_string(kRounds - 1) + "\n"),
                  std::string::npos);
    }
    // The threads' saves all went to the same default path, so none of them may leave its
    // temporary file there.
    EXPECT_FALSE(fs::exists(defaultPath() + ".tmp"));
}
