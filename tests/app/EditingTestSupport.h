#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MetadataManagerWindowTestPeer.h"
#include "TempDir.h"
#include "WavBuilder.h"

// Helpers of the editing tests: fixture files with production metadata,
// row selection, and a closer for every modal box a save or the timecode
// dialog opens.
namespace editing {

using Peer = MetadataManagerWindowTestPeer;

struct Track {
    int channelIndex;
    std::string name;
    std::string function;
};

// Production values written into a fixture's iXML chunk (and bext time).
struct Production {
    std::string scene = "12";
    std::string take = "3";
    std::string tape = "T01";
    std::string project = "Dune";
    std::string notes = "quiet";
    bool circled = false;
    bool wildTrack = false;
    uint64_t timeReference = 172800000;   // 01:00:00:00 at 48 kHz
    std::string timecodeRate = "25/1";
    std::string timecodeFlag = "NDF";
    std::vector<Track> tracks = {{1, "Boom", "BOOM"}, {2, "Lav", "LAV"}};
};

inline std::string ixmlText(const Production& p)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n";
    x += "  <PROJECT>" + p.project + "</PROJECT>\n";
    x += "  <SCENE>" + p.scene + "</SCENE>\n";
    x += "  <TAKE>" + p.take + "</TAKE>\n";
    x += "  <TAPE>" + p.tape + "</TAPE>\n";
    x += std::string("  <CIRCLED>") + (p.circled ? "TRUE" : "FALSE") + "</CIRCLED>\n";
    if (p.wildTrack)
        x += "  <WILD_TRACK>TRUE</WILD_TRACK>\n";
    x += "  <NOTE>" + p.notes + "</NOTE>\n";
    x += "  <SPEED>\n    <TIMECODE_RATE>" + p.timecodeRate + "</TIMECODE_RATE>\n"
         "    <TIMECODE_FLAG>" + p.timecodeFlag + "</TIMECODE_FLAG>\n"
         "    <TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>\n";
    x += "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>" + std::to_string(p.timeReference >> 32)
         + "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>\n";
    x += "    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>" + std::to_string(p.timeReference & 0xffffffffu)
         + "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>\n  </SPEED>\n";
    x += "  <TRACK_LIST>\n    <TRACK_COUNT>" + std::to_string(p.tracks.size()) + "</TRACK_COUNT>\n";
    for (const Track& t : p.tracks)
        x += "    <TRACK><CHANNEL_INDEX>" + std::to_string(t.channelIndex) + "</CHANNEL_INDEX><NAME>" + t.name
             + "</NAME><FUNCTION>" + t.function + "</FUNCTION></TRACK>\n";
    x += "  </TRACK_LIST>\n</BWFXML>\n";
    return x;
}

// A 48 kHz 24-bit file with a bext chunk and an iXML chunk with room to grow.
inline std::string fixtureBytes(const Production& p)
{
    BextFields bext;
    bext.originator = "Quillox test";
    bext.timeReference = p.timeReference;
    return WavBuilder{}
        .fmt(48000, 24, static_cast<uint16_t>(p.tracks.empty() ? 1 : p.tracks.size()))
        .bext(bext)
        .ixml(ixmlText(p), 4096, '\0')
        .frames(4800)
        .bytes();
}

inline QString writeFixture(const TempDir& dir, const std::string& name, const Production& p)
{
    const std::string path = dir.file(name);
    WavBuilder::writeFile(path, fixtureBytes(p));
    return QString::fromStdString(path);
}

// Data offset and size of the first chunk `id` of a RIFF/RF64 image, walked
// from byte 12; {0, 0} when absent.
inline std::pair<size_t, size_t> chunkData(const std::string& bytes, const char* id)
{
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        if (bytes.compare(pos, 4, id, 4) == 0)
            return {pos + 8, size};
        pos += 8 + size + (size & 1u);
    }
    return {0, 0};
}

// True when a and b have the same size and differ only inside the bext
// Description and TimeReference and the iXML data: the bytes that a
// metadata save may write.
inline ::testing::AssertionResult onlyMetadataBytesDiffer(const std::string& before, const std::string& after)
{
    if (before.size() != after.size())
        return ::testing::AssertionFailure() << "size changed from " << before.size() << " to " << after.size();
    const auto bext = chunkData(before, "bext");
    const auto ixml = chunkData(before, "iXML");
    auto allowed = [&](size_t i) {
        if (bext.first && i >= bext.first && i < bext.first + 256)
            return true;
        if (bext.first && i >= bext.first + 338 && i < bext.first + 346)
            return true;
        return ixml.first && i >= ixml.first && i < ixml.first + ixml.second;
    };
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && !allowed(i))
            return ::testing::AssertionFailure() << "byte " << i << " changed outside the metadata fields";
    return ::testing::AssertionSuccess();
}

// Selects exactly the given rows of the file table, as a user's clicks would
// (the selection signal runs the display).
inline void selectRows(MetadataManagerWindow& w, const std::vector<int>& rows)
{
    QTableWidget* table = Peer::fileTable(w);
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 1),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;   // button texts, sorted
};

// Closes every modal message box that appears while it lives, recording its
// title, text and buttons; any other modal dialog goes to onDialog (once
// each). A box without an OK button (a question) is answered by the button
// whose text `answer` returns for it, else its escape or discarding button.
// A deadline closes whatever is still modal, so no test can hang.
class ModalCloser {
public:
    explicit ModalCloser(std::function<void(QDialog*)> onDialog = {}, int timeoutMs = 10000)
        : onDialog(std::move(onDialog))
    {
        clock.start();
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, timeoutMs] { poll(timeoutMs); });
        timer.start();
    }

    std::vector<SeenBox> boxes;
    int dialogsSeen = 0;
    // Runs while the question is open, so a test may look at the window then.
    std::function<QString(QMessageBox*)> answer;

private:
    // A question nobody expected gets the answer that writes nothing.
    static void answerAnyway(QMessageBox* box)
    {
        if (QAbstractButton* escape = box->escapeButton()) {
            escape->click();
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QMessageBox::DestructiveRole) {
                b->click();
                return;
            }
        }
        if (!box->buttons().isEmpty())
            box->buttons().front()->click();
    }

    void poll(int timeoutMs)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (clock.elapsed() > timeoutMs) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                answerAnyway(box);
            modal->close();
            return;
        }
        for (const QPointer<QWidget>& done : handled)
            if (done == modal)
                return;
        handled.push_back(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QStringList buttons;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            buttons.sort();
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), buttons});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
                return;
            }
            const QString wanted = answer ? answer(box) : QString();
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == wanted) {
                    b->click();
                    return;
                }
            }
            answerAnyway(box);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            ++dialogsSeen;
            if (onDialog)
                onDialog(dialog);
            else
                dialog->reject();
        }
    }

    std::function<void(QDialog*)> onDialog;
    std::vector<QPointer<QWidget>> handled;
    QElapsedTimer clock;
    QTimer timer;
};

// An answer for ModalCloser: the same button for every question.
inline std::function<QString(QMessageBox*)> answerWith(const QString& button)
{
    return [button](QMessageBox*) { return button; };
}

} // namespace editing
