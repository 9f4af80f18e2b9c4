#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TakeInfo.h"

// Helpers of the report tests: takes built in memory, the report read back
// by outside tools, and folders that refuse writes.
namespace reporttest {

inline TakeInfo take(const std::string& fileName, const std::string& scene, const std::string& takeText)
{
    TakeInfo t;
    t.fileName = fileName;
    t.scene = scene;
    t.take = takeText;
    t.timecodeIn = "01:00:00:00";
    t.timecodeOut = "01:00:10:12";
    t.duration = 10.5;
    t.frameRate = 25;
    t.sampleRate = 48000;
    t.bitDepth = 24;
    t.trackNames = {"Boom", "Lav"};
    t.isPoly = true;
    t.fileDate = QDateTime(QDate(2024, 5, 3), QTime(10, 0));
    return t;
}

// Many distinct takes, as a long roll gives them.
inline std::vector<TakeInfo> roll(int count)
{
    std::vector<TakeInfo> takes;
    for (int i = 0; i < count; ++i) {
        TakeInfo t = take("T" + std::to_string(1000 + i) + ".WAV", "S" + std::to_string(i / 10), std::to_string(i % 10 + 1));
        t.notes = "note " + std::to_string(i);
        takes.push_back(t);
    }
    return takes;
}

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
};

inline ToolResult run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text of a PDF as poppler extracts it; empty when it is not a PDF.
inline QString pdfText(const QString& path)
{
    const ToolResult r = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    return r.exitCode == 0 ? QString::fromUtf8(r.out) : QString();
}

inline int pdfPages(const QString& path)
{
    const ToolResult r = run(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return 0;
}

// Sets or clears the immutable flag: as root the one dependable way to make
// a file or folder refuse writes.
inline bool setImmutable(const std::string& path, bool on)
{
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
}

// Clears the flag again however the test ends.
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

} // namespace reporttest
