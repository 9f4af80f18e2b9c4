/*
 * Puts the CSV, ALE and PDF writers through the same failures: a missing folder, a folder in place
 * of the target, a folder that refuses changes and a full disk. A writer must return false, leave
 * an earlier report byte for byte as it was and leave no stray file behind. The last two failures
 * need rights or file system features that a machine may lack, and those tests skip themselves
 * then.
 */
#include <QDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ReportTestSupport.h"
#include "ReportWriters.h"
#include "TempDir.h"

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

struct Writer {
    const char* kind;
    std::function<bool(const QString&)> write;
};

// Each callable holds its own copy of the takes, because callers pass a temporary that may be gone
// before the loop runs them.
std::vector<Writer> writers(const std::vector<TakeInfo>& takes)
{
    return {
        {"CSV", [takes](const QString& p) { return reportwriter::writeCsv(p, takes); }},
        {"ALE", [takes](const QString& p) { return reportwriter::writeAle(p, takes); }},
        {"PDF", [takes](const QString& p) { return reportwriter::writePdf(p, takes, {}, QStringLiteral("R1")); }},
    };
}

QStringList entries(const std::filesystem::path& folder)
{
    // Hidden entries count too, since a leftover temporary file may have a dot name. Sorting by
    // name lets the result be compared with a fixed list.
    return QDir(q(folder.string())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

const QByteArray kOldReport = "the report of yesterday\n";

bool writeOld(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary);
    out << kOldReport.toStdString();
    return static_cast<bool>(out);
}

} // namespace

TEST(ReportFailureTest, ReplacingAReportLeavesNoTemporaryFile)
{
    TempDir dir;
    for (const Writer& w : writers(reporttest::roll(3))) {
        const std::filesystem::path target = dir.path() / (std::string("report.") + w.kind);
        ASSERT_TRUE(writeOld(target));
        ASSERT_TRUE(w.write(q(target.string()))) << w.kind;
        EXPECT_NE(reporttest::readAll(q(target.string())), kOldReport) << w.kind;
        EXPECT_EQ(entries(dir.path()).size(), 1) << w.kind << ": " << entries(dir.path()).join(' ').toStdString();
        // The next writer must start with an empty folder, or the count of one would no longer
        // hold.
        std::filesystem::remove(target);
    }
}

TEST(ReportFailureTest, MissingFolderOrAFolderInTheWayFails)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "taken.out");
    for (const Writer& w : writers(reporttest::roll(3))) {
        EXPECT_FALSE(w.write(q(dir.file("missing/report.out")))) << w.kind;
        EXPECT_FALSE(w.write(q(dir.file("taken.out")))) << w.kind;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.out")) << w.kind;
        // Also shows that the missing folder was not created on the way.
        EXPECT_EQ(entries(dir.path()), QStringList{"taken.out"}) << w.kind;
    }
}

TEST(ReportFailureTest, ReadOnlyFolderFailsAndKeepsTheOldReport)
{
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "roll";
    std::filesystem::create_directory(folder);
    const std::filesystem::path target = folder / "report.out";
    // Written before the guard, as no file can be created in the folder once the flag is set.
    ASSERT_TRUE(writeOld(target));
    reporttest::ImmutableGuard guard(folder.string());
    if (!guard.ok)
        GTEST_SKIP() << "the file system does not take the immutable flag";
    for (const Writer& w : writers(reporttest::roll(3))) {
        EXPECT_FALSE(w.write(q(target.string()))) << w.kind;
        // The flag on a folder blocks new, renamed and removed entries but not writing into an
        // existing file, so this also rules out overwriting in place.
        EXPECT_EQ(reporttest::readAll(q(target.string())), kOldReport) << w.kind;
        EXPECT_EQ(entries(folder), QStringList{"report.out"}) << w.kind;
    }
}

TEST(ReportFailureTest, FullDiskFailsAndKeepsTheOldReport)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    TempDir dir;
    const std::filesystem::path mountPoint = dir.path() / "small";
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Declared after the temporary folder and so destroyed before it: the mount is gone when the
    // folder's turn comes. MNT_DETACH works even while something still uses the mount.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.string()};

    const std::filesystem::path target = mountPoint / "report.out";
    ASSERT_TRUE(writeOld(target));
    {
        // Fill what is left, so that no report fits.
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Up to 256 KiB for a 64 KiB disk; the loop ends at the first failed write. The enclosing
        // block closes the file before the writers run.
        for (int i = 0; i < 64 && filler; ++i)
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    for (const Writer& w : writers(reporttest::roll(300))) {
        EXPECT_FALSE(w.write(q(target.string()))) << w.kind;
        EXPECT_EQ(reporttest::readAll(q(target.string())), kOldReport) << w.kind;
        EXPECT_EQ(entries(mountPoint), (QStringList{"filler", "report.out"})) << w.kind;
    }
}
