/*
 * Lays out a sound report as a Qt text document and prints it to an A4 PDF. writePdf() condenses
 * the takes into a RollSummary, then the insert functions append the title, the production details
 * and the table of takes through one shared cursor, so their call order is the order on the page.
 * printPages() draws the finished document through PageCullingDevice. The output goes to a
 * temporary file that takes the target's place only after isCompletePdf() accepts it, so a failure
 * before that leaves an existing report as it was.
 */
#include "ReportWriters.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <cstdio>

#include "PageCullingDevice.h"
#include "ReportTexts.h"

namespace reportwriter {
namespace {

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QTextCharFormat charFormat(qreal pointSize, int weight)
{
    QFont font(QStringLiteral("Calibri"));
    font.setPointSizeF(pointSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    QTextCharFormat format;
    // FontPropertiesAll marks every property of the font as set, so text in this format takes none
    // of them from the document's default font.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

// Built once per report and passed by reference to the insert functions; sizes are in points.
struct Formats {
    QTextCharFormat title = charFormat(14, 700);
    QTextCharFormat info = charFormat(9, QFont::Normal);
    QTextCharFormat header = [] {
        QTextCharFormat f = charFormat(9, 700);
        f.setBackground(QBrush(QColor(0xf0, 0xf0, 0xf0)));
        return f;
    }();
    QTextCharFormat body = charFormat(8, QFont::Normal);
    QTextCharFormat notesLabel = charFormat(8, 700);
};

// One entry per column, from left to right. Each list passed here adds up to 100, such as 35 + 12
// + 8 + 12 + 10 + 23 for the takes.
QList<QTextLength> percentWidths(std::initializer_list<qreal> percents)
{
    QList<QTextLength> widths;
    for (const qreal p : percents)
        widths.append(QTextLength(QTextLength::PercentageLength, p));
    return widths;
}

// The values the header block states once for the whole roll.
struct RollSummary {
    QString frameRateText;
    QString sampleRateText;
    QString bitDepthText;
    QString fileType;
    QString date;
};

// Goes through the takes once. For frame rate, sample rate and bit depth the last take with a
// value wins: frame rates of 24, 25 and 0 give 25, since 0 counts as unknown.
RollSummary summarise(const std::vector<TakeInfo>& takes)
{
    double frameRate = 0.0;
    uint32_t sampleRate = 0;
    uint16_t bitDepth = 0;
    bool anyPoly = false;
    bool anyMono = false;
    QDateTime earliest;
    for (const TakeInfo& take : takes) {
        if (take.frameRate > 0.0)
            frameRate = take.frameRate;
        if (take.sampleRate != 0)
            sampleRate = take.sampleRate;
        if (take.bitDepth != 0)
            bitDepth = take.bitDepth;
        (take.isPoly ? anyPoly : anyMono) = true;
        // Invalid dates are passed over and the first valid one is taken as it comes, so the
        // result does not depend on the order of the takes.
        if (take.fileDate.isValid() && (!earliest.isValid() || take.fileDate < earliest))
            earliest = take.fileDate;
    }
    RollSummary summary;
    summary.frameRateText = reporttext::frameRate(frameRate);
    summary.sampleRateText = QStringLiteral("%1 Hz").arg(sampleRate);
    summary.bitDepthText = QStringLiteral("%1 bits").arg(bitDepth);
    // writePdf() refuses an empty list, so at least one flag is set and the last branch means that
    // all takes are mono.
    summary.fileType = anyPoly && anyMono ? QStringLiteral("Mono BWF / Poly BWF")
        : anyPoly                         ? QStringLiteral("Poly BWF")
                                          : QStringLiteral("Mono BWF");
    // Without a single valid file date the report carries today's date.
    summary.date = earliest.isValid() ? earliest.toString(QStringLiteral("yyyy-MM-dd"))
                                      : QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    return summary;
}

// Inserts text, starting a new paragraph at every line break.
void insertLines(QTextCursor& cursor, const QString& value, const QTextCharFormat& format)
{
    QString normalised = value;
    // The pair has to be replaced first: were the lone "\r" handled before it, a "\r\n" would
    // become two breaks and leave an empty paragraph between the lines.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first line continues the paragraph at the cursor, which lets notes follow their
        // label on the same line. An empty value splits into one empty line and so adds no
        // paragraph.
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(lines[i], format);
    }
}

// Without a logo the title is a centred paragraph; with one, title and logo share a borderless
// table of two cells. An image that cannot be loaded counts as no logo, so a wrong path does not
// stop the report.
void insertTitle(QTextDocument& document, QTextCursor& cursor, const Formats& formats, const QString& logoPath)
{
    QImage logo;
    if (!logoPath.isEmpty())
        logo = QImage(logoPath);
    // Only shrinks, keeping the proportions: 600 x 200 becomes 120 x 40, while 100 x 50 stays as
    // it is.
    if (!logo.isNull() && (logo.width() > 120 || logo.height() > 60))
        logo = logo.scaled(QSize(120, 60), Qt::KeepAspectRatio, Qt::SmoothTransformation);

    if (logo.isNull()) {
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        centred.setBottomMargin(10);
        cursor.setBlockFormat(centred);
        cursor.insertText(QStringLiteral("Sound Report"), formats.title);
        cursor.insertBlock();
        return;
    }

    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setCellPadding(0);
    tableFormat.setCellSpacing(0);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setColumnWidthConstraints(percentWidths({70, 30}));
    QTextTable* table = cursor.insertTable(1, 2, tableFormat);

    QTextCursor titleCell = table->cellAt(0, 0).firstCursorPosition();
    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    titleCell.setBlockFormat(left);
    titleCell.insertText(QStringLiteral("Sound Report"), formats.title);

    QTextCursor logoCell = table->cellAt(0, 1).firstCursorPosition();
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    logoCell.setBlockFormat(right);
    const QString name = QStringLiteral("companylogo");
    // The image format below refers to the picture by name alone, so the document has to hold it
    // under that same name for the layout to find it.
    document.addResource(QTextDocument::ImageResource, QUrl(name), logo);
    QTextImageFormat image;
    image.setName(name);
    image.setWidth(logo.width());
    image.setHeight(logo.height());
    logoCell.insertImage(image);

    // insertTable() leaves the cursor in the table's first cell; without this move the next
    // section would be inserted inside the title table.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
}

void insertProductionInfo(QTextCursor& cursor, const Formats& formats, const ProductionInfo& production,
                          const QString& soundRollName, const RollSummary& roll)
{
    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setCellPadding(2);
    tableFormat.setCellSpacing(5);
    tableFormat.setColumnWidthConstraints(percentWidths({33, 33, 34}));
    QTextTable* table = cursor.insertTable(4, 3, tableFormat);
    // An entry's place in this array is its place in the printed grid. The array's sizes, the
    // insertTable() call and the loop limits have to change together.
    const QString cells[4][3] = {
        {QStringLiteral("Project: ") + text(production.projectName), QStringLiteral("File Type: ") + roll.fileType,
         QStringLiteral("Date: ") + roll.date},
        {QStringLiteral("Sound Mixer: ") + text(production.soundMixer), QStringLiteral("Sound Roll: ") + soundRollName,
         QStringLiteral("Frame Rate: ") + roll.frameRateText},
        {QStringLiteral("Mixer Phone: ") + text(production.mixerPhone), QStringLiteral("Director: ") + text(production.director),
         QStringLiteral("Bit Depth: ") + roll.bitDepthText},
        {QStringLiteral("Mixer Email: ") + text(production.mixerEmail), QStringLiteral("Producer:"),
         QStringLiteral("Sample Rate: ") + roll.sampleRateText},
    };
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column)
            table->cellAt(row, column).firstCursorPosition().insertText(cells[row][column], formats.info);
    }
    // Leaves the table, as the cursor still stands in its first cell; the two paragraphs then put
    // a gap between this table and the takes.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertBlock();
}

// "HH:MM:SS" of an "HH:MM:SS:FF" duration.
QString withoutFrames(const QString& duration)
{
    // Three colons mark a text that ends in frames: "00:03:25:12" becomes "00:03:25". Any other
    // text is returned unchanged, so one that has no frames does not lose its seconds.
    if (duration.count(QLatin1Char(':')) != 3)
        return duration;
    return duration.left(duration.lastIndexOf(QLatin1Char(':')));
}

// Each take fills two rows: one with its values, and below it one cell across all six columns for
// the notes. The name cell holds a second paragraph that lists the tracks.
void insertTakes(QTextCursor& cursor, const Formats& formats, const std::vector<TakeInfo>& takes,
                 const QString& frameRateText)
{
    QTextTableFormat tableFormat;
    tableFormat.setBorder(1);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setCellPadding(4);
    tableFormat.setCellSpacing(0);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setAlignment(Qt::AlignLeft);
    // Three takes need 7 rows: the header is row 0, the takes start at rows 1, 3 and 5, and their
    // notes are in rows 2, 4 and 6.
    const int rows = static_cast<int>(2 * takes.size() + 1);
    // One edit for the whole table: every edit that ends rescans all frames
    // of the document, and a merge per take would make that once per take,
    // so the time would grow with the square of the takes.
    cursor.beginEditBlock();
    QTextTable* table = cursor.insertTable(rows, 6, tableFormat);
    tableFormat.setColumnWidthConstraints(percentWidths({35, 12, 8, 12, 10, 23}));
    table->setFormat(tableFormat);

    const QString headers[] = {QStringLiteral("File Name"), QStringLiteral("Scene"), QStringLiteral("Take"),
                               QStringLiteral("FPS"), QStringLiteral("Dur."), QStringLiteral("Start TC")};
    for (int column = 0; column < 6; ++column)
        table->cellAt(0, column).firstCursorPosition().insertText(headers[column], formats.header);

    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    int row = 1;
    for (const TakeInfo& take : takes) {
        QTextCursor nameCell = table->cellAt(row, 0).firstCursorPosition();
        nameCell.setBlockFormat(left);
        nameCell.insertText(reporttext::nameWithoutWav(text(take.fileName)), formats.body);
        nameCell.insertBlock(left);
        QStringList names;
        for (const std::string& name : take.trackNames)
            names.append(text(name));
        // A take without track names is listed as "MIX".
        nameCell.insertText(QStringLiteral("Tracks: ")
                                + (names.isEmpty() ? QStringLiteral("MIX") : names.join(QStringLiteral(", "))),
                            formats.body);

        // The FPS column shows the roll's one rate in every row, while the duration text is worked
        // out with the take's own rate.
        const QString values[] = {text(take.scene), text(take.take), frameRateText,
                                  withoutFrames(reporttext::duration(take.duration, take.frameRate)),
                                  text(take.timecodeIn)};
        // Column 0 is already filled, so the values are offset by one: column 1 shows values[0],
        // the scene.
        for (int column = 1; column < 6; ++column)
            table->cellAt(row, column).firstCursorPosition().insertText(values[column - 1], formats.body);

        QTextCursor notesCell = table->cellAt(row + 1, 0).firstCursorPosition();
        notesCell.setBlockFormat(left);
        // The six cells are still empty when they are merged, and the merged cell keeps the place
        // of the first one, where notesCell stands. The label and the notes are then written
        // across the full width.
        table->mergeCells(row + 1, 0, 1, 6);
        notesCell.insertText(QStringLiteral("Notes: "), formats.notesLabel);
        insertLines(notesCell, text(take.notes), formats.body);
        // Steps over the notes row to the next take's value row.
        row += 2;
    }
    cursor.endEditBlock();
}

// Prints a paginated document page by page as QTextDocument::print does
// (its scale from the layout's resolution to the printer's page, each page
// clipped, text black), through a device that drops the shapes a page does
// not show: a long table's borders are drawn on every page for every page it
// spans, which would make the PDF grow with the square of its pages.
void printPages(const QTextDocument& document, QPrinter& printer)
{
    QPainter target(&printer);
    if (!target.isActive())
        return;
    // The order of these declarations matters: they are destroyed in reverse, so `painter` ends
    // first, while the device and the target it draws through still exist. The target ends last.
    PageCullingDevice device(target);
    QPainter painter(&device);
    // The layout measures text at Qt's default resolution: that of the
    // primary screen, rounded.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const bool fixed96 = QCoreApplication::testAttribute(Qt::AA_Use96Dpi);
    // The 96 dpi setting takes precedence over the screen, and 100 is used when there is no
    // screen.
    const qreal sourceDpiX = fixed96 ? 96 : screen ? qRound(screen->logicalDotsPerInchX()) : 100;
    const qreal sourceDpiY = fixed96 ? 96 : screen ? qRound(screen->logicalDotsPerInchY()) : 100;
    const qreal dpiScaleX = qreal(printer.logicalDpiX()) / sourceDpiX;
    const qreal dpiScaleY = qreal(printer.logicalDpiY()) / sourceDpiY;
    painter.scale(dpiScaleX, dpiScaleY);
    const QSizeF pageSize = document.pageSize();
    // The resolution factors cancel out, leaving printer.width() / pageSize.width() across and the
    // same ratio for the height, so one document page fills the printable area whatever the
    // screen. At 300 dpi, A4 less its margins is about 2180 dots wide; over 648 units that is a
    // factor of roughly 3.4.
    painter.scale(printer.width() / (pageSize.width() * dpiScaleX), printer.height() / (pageSize.height() * dpiScaleY));

    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        // The printer starts with its first page open, so newPage() is called only between pages;
        // calling it for page 0 would put a blank page in front.
        if (page > 0 && !printer.newPage())
            return;
        // Saving and restoring around each page keeps the shifts from adding up and drops the
        // page's clip, while the scale set above stays.
        painter.save();
        // The document's pages lie one below the other. With a height of 864, page index 2 covers
        // y 1728 to 2592, and moving the origin up by 1728 brings it to the top of the sheet.
        painter.translate(0, -page * pageSize.height());
        const QRectF view(0, page * pageSize.height(), pageSize.width(), pageSize.height());
        // Set after the shift, so the rectangle is in document coordinates. It is also the clip
        // that the culling device tests shapes against.
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        // This clip lets the layout skip content that lies outside the page; the painter's own
        // clip cuts what crosses the page's edge.
        context.clip = view;
        // The context starts out with the application's palette, whose text colour may be a light
        // one that would hardly show on paper.
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

// A finished PDF file ends with its "%%EOF" marker; a file cut short by a
// full disk or a failed write does not.
bool isCompletePdf(const QString& path)
{
    QFile file(path);
    // The marker is five bytes long, so a shorter file cannot contain it.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 5)
        return false;
    // Reads the last 64 bytes at most, which leaves room for a line end after the marker; a file
    // of 40 bytes is read whole.
    const qint64 tail = std::min<qint64>(file.size(), 64);
    if (!file.seek(file.size() - tail))
        return false;
    return file.read(tail).contains("%%EOF");
}

} // namespace

// Returns false for an empty list, when the temporary file cannot be created, when the PDF is
// incomplete and when the final rename fails.
bool writePdf(const QString& path, const std::vector<TakeInfo>& takes, const ProductionInfo& production,
              const QString& soundRollName)
{
    if (takes.empty())
        return false;
    const RollSummary roll = summarise(takes);

    // The printer writes straight into its output file, so it prints into a
    // temporary file beside the target, which replaces the target only once
    // the PDF is complete.
    QFileInfo target(path);
    // Renaming onto a symbolic link would replace the link itself. Going on with the file it
    // points to keeps the link and updates that file.
    if (target.isSymLink())
        target = QFileInfo(target.symLinkTarget());
    // A rename can replace a file in one step only within one file system, which sharing the
    // directory provides for. For "report.pdf" the template is ".report.pdf.XXXXXX", whose X's are
    // replaced to make a unique name.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    // Closing leaves the file and its name in place for the printer to write to; the object still
    // deletes the file when it is destroyed.
    temporary.close();

    {
        // Printer and document live in this inner block so that both are gone before the file is
        // checked and moved.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(temporary.fileName());
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
        printer.setResolution(300);

        QTextDocument document;
        // A page height makes the layout paginate. Lines and pages break by this size in layout
        // units, and printPages() then scales it to the sheet, so changing it changes both the
        // breaks and the printed size of the text.
        document.setPageSize(QSizeF(648, 864));
        QFont defaultFont(QStringLiteral("Calibri"));
        defaultFont.setPointSize(10);
        defaultFont.setWeight(QFont::Normal);
        document.setDefaultFont(defaultFont);

        const Formats formats;
        QTextCursor cursor(&document);
        insertTitle(document, cursor, formats, text(production.companyLogoPath));
        insertProductionInfo(cursor, formats, production, soundRollName, roll);
        insertTakes(cursor, formats, takes, roll.frameRateText);
        printPages(document, printer);
    }

    if (!isCompletePdf(temporary.fileName()))
        return false;
    // QTemporaryFile creates its file for the owner alone, and the rename would carry that over to
    // the report. A replaced report therefore passes on its permissions, and a new one is writable
    // by its owner and readable by everyone.
    const QFile::Permissions permissions = target.exists()
        ? QFile::permissions(target.absoluteFilePath())
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(temporary.fileName(), permissions);
    // rename() replaces the target in one step; on failure the temporary
    // file goes with the QTemporaryFile.
    return std::rename(QFile::encodeName(temporary.fileName()).constData(),
                       QFile::encodeName(target.absoluteFilePath()).constData())
        == 0;
}

} // namespace reportwriter
