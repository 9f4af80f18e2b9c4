#include "TakeLoading.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "BwfMetadataReader.h"
#include "ReportTexts.h"

namespace takeloading {
namespace {

// "ZVT0012" of "ZVT0012_S04_T02"; empty unless the base name starts with
// "ZVT" and holds a "_".
std::string fileIdOf(const QString& baseName)
{
    if (!baseName.startsWith(QStringLiteral("ZVT")))
        return {};
    const qsizetype underscore = baseName.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return {};
    return baseName.left(underscore).toStdString();
}

// Samples of a length at a rate, truncated; saturates for lengths that do not
// fit (only corrupt headers give those) and gives 0 for NaN.
uint64_t samplesOf(uint32_t rate, double seconds)
{
    const double n = static_cast<double>(rate) * seconds;
    if (!(n > 0.0))
        return 0;
    if (n >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(n);
}

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The most channels the player opens. A header may claim up to 65,535;
// substitute names stop here, so a corrupt header cannot make a report of
// thousands of names (the report does not link the player, so the limit is
// stated again).
constexpr uint16_t kMaxNamedChannels = 64;

std::vector<std::string> trackNamesOf(const BwfMetadata& record)
{
    std::vector<std::string> names;
    if (!record.tracks.empty()) {
        std::vector<std::pair<int32_t, std::string>> pairs;
        pairs.reserve(record.tracks.size());
        for (const BwfTrackInfo& track : record.tracks)
            pairs.emplace_back(track.channelIndex, track.name);
        std::sort(pairs.begin(), pairs.end());
        names.reserve(pairs.size());
        for (auto& pair : pairs)
            names.push_back(std::move(pair.second));
        return names;
    }
    if (record.channels > kMaxNamedChannels) {
        names.emplace_back("MIX");
        return names;
    }
    if (record.channels > 0) {
        names.reserve(record.channels);
        names.emplace_back("Mix");
        for (int i = 1; i < record.channels; ++i)
            names.push_back("Track" + std::to_string(i));
    }
    return names;
}

} // namespace

TakeInfo takeFromFile(const QFileInfo& file)
{
    const QString path = file.absoluteFilePath();
    BwfMetadata record = BwfMetadataReader::readMetadata(path.toStdString());

    TakeInfo take;
    take.filePath = path.toStdString();
    take.fileName = file.fileName().toStdString();
    take.fileDate = file.fileTime(QFileDevice::FileModificationTime);
    take.scene = std::move(record.scene);
    take.take = std::move(record.take);
    take.project = std::move(record.project);
    take.notes = std::move(record.notes);
    take.soundRoll = std::move(record.tape);
    take.duration = record.duration;
    take.frameRate = record.frameRate;
    take.sampleRate = record.sampleRate;
    take.bitDepth = record.bitsPerSample;
    take.isPoly = record.channels >= 2;
    take.fileId = fileIdOf(file.baseName());

    // The report counts the time reference in the timecode rate alone.
    if (record.timeReference != 0 && record.tcSampleRate != 0 && record.frameRate > 0.0) {
        const uint64_t end = saturatingAdd(record.timeReference, samplesOf(record.tcSampleRate, record.duration));
        take.timecodeIn = reporttext::timecode(record.timeReference, record.tcSampleRate, record.frameRate,
                                               record.dropFrame).toStdString();
        take.timecodeOut = reporttext::timecode(end, record.tcSampleRate, record.frameRate, record.dropFrame)
                               .toStdString();
    }
    take.trackNames = trackNamesOf(record);
    if (record.tracks.empty() && record.channels > kMaxNamedChannels)
        take.claimedChannels = record.channels;
    return take;
}

std::vector<TakeInfo> loadTakes(const QList<QFileInfo>& files)
{
    std::vector<TakeInfo> takes;
    takes.reserve(static_cast<size_t>(files.size()));
    for (const QFileInfo& file : files)
        takes.push_back(takeFromFile(file));
    // Takes that tie on every key (a family of files of one take) keep the
    // order they were given in, which for a roll folder is by name.
    std::stable_sort(takes.begin(), takes.end(), compareTakes);
    return takes;
}

QList<QFileInfo> wavFilesIn(const QString& folder)
{
    return QDir(folder).entryInfoList({QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files, QDir::Name);
}

} // namespace takeloading
