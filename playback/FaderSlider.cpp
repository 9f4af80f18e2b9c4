/*
 * Lays a bitmap knob, held in a child label, over the spot where the style puts the slider's
 * handle. Two pixmaps carry the state: the image as loaded, and a copy scaled to the knob size and
 * pixel ratio, which stays null until an image has loaded. Loading and resizing the knob rebuild
 * the scaled copy, hand it to the label and then place it. Value changes, painting and resizing
 * just move the label, and showing the slider also retries a missing image.
 */
#include "FaderSlider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <cmath>

namespace {

const char* const kImageName = "fader.png";
constexpr int kWidgetMax = 16777215;   // QWIDGETSIZE_MAX

// A widget does not own the style it is given, and deleting a style while a
// widget still uses it is unsafe; one style for all faders lives as long as
// the application object.
QStyle* sharedFusionStyle()
{
    // The QPointer turns null when the application object deletes the style, so a later call
    // creates a new one instead of returning a dangling pointer.
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        if (style)
            style->setParent(QCoreApplication::instance());
    }
    return style;
}

} // namespace

FaderSlider::FaderSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    // Fusion draws the same groove and handle geometry on every platform, so
    // the knob image lands where the style sheet puts the handle.
    if (QStyle* fusion = sharedFusionStyle())
        setStyle(fusion);
    knobLabel = new QLabel(this);
    // Mouse events pass through the knob to the slider beneath, so dragging the image drags the
    // handle.
    knobLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    knobLabel->setScaledContents(false);
    knobLabel->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    reloadHandlePixmap();
    connect(this, &QAbstractSlider::valueChanged, this, &FaderSlider::syncKnobGeometry);
}

QString FaderSlider::findFaderImagePath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(kImageName);
    // The order decides which copy is used when several exist.
    const QString candidates[] = {
        dir + QStringLiteral("/") + name,
        dir + QStringLiteral("/../Resources/") + name,
        dir + QStringLiteral("/../../") + name,
        dir + QStringLiteral("/../../../assets/") + name,
        dir + QStringLiteral("/../../assets/") + name,
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return candidates[0];
}

void FaderSlider::reloadHandlePixmap()
{
    QPixmap loaded(findFaderImagePath());
    if (!loaded.isNull()) {
        sourcePixmap = loaded;
        scaledPixmap = QPixmap();
        updateScaledCache();
    }
    if (knobLabel) {
        if (!scaledPixmap.isNull()) {
            knobLabel->setPixmap(scaledPixmap);
            // The label needs logical pixels, not the pixmap's device pixels: at a ratio of 2 a 40
            // x 70 knob is an 80 x 140 pixmap, and this gives 40 x 70 again.
            knobLabel->resize(scaledPixmap.deviceIndependentSize().toSize());
            knobLabel->show();
        } else {
            knobLabel->hide();
        }
    }
    syncKnobGeometry();
    update();
}

void FaderSlider::setHandleDrawSize(int width, int height)
{
    handleDrawWidth = std::max(width, 1);
    handleDrawHeight = std::max(height, 1);
    // A vertical fader must be at least as wide as its knob, or the label would be cut off at the
    // slider's edge. A horizontal one gets no matching minimum height.
    if (orientation() == Qt::Vertical) {
        setMinimumWidth(handleDrawWidth);
        if (handleDrawWidth > maximumWidth())
            setMaximumWidth(kWidgetMax);
    }
    updateScaledCache();
    if (knobLabel && !scaledPixmap.isNull()) {
        knobLabel->setPixmap(scaledPixmap);
        knobLabel->resize(scaledPixmap.deviceIndependentSize().toSize());
        knobLabel->show();
    }
    syncKnobGeometry();
    update();
}

void FaderSlider::updateScaledCache()
{
    if (sourcePixmap.isNull() || handleDrawWidth < 1 || handleDrawHeight < 1) {
        scaledPixmap = QPixmap();
        return;
    }
    // Scaled once per size and pixel ratio, never per paint; the ratio makes
    // the pixmap cover exactly the knob's logical size at full resolution.
    const qreal ratio = devicePixelRatio();
    const QSize target(static_cast<int>(std::lround(handleDrawWidth * ratio)),
                       static_cast<int>(std::lround(handleDrawHeight * ratio)));
    scaledPixmap = sourcePixmap.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Without the ratio the extra device pixels would count as logical size: at 1.5 a 40 x 70 knob
    // is scaled to 60 x 105 and would be drawn that large.
    scaledPixmap.setDevicePixelRatio(ratio);
}

// Runs inside paintEvent too, so it only moves the label and never rescales the image.
void FaderSlider::syncKnobGeometry()
{
    if (!knobLabel || scaledPixmap.isNull())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    QPoint centre;
    if (handle.isValid()) {
        centre = handle.center();
    } else {
        // Without a valid handle rectangle the centre is worked out along the groove. A vertical
        // slider counts from the top: with a range of -600 to 60, value 0 and a span of 200, pos
        // is 18.
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const bool horizontal = orientation() == Qt::Horizontal;
        const int span = std::max(horizontal ? groove.width() : groove.height(), 1);
        const int pos = QStyle::sliderPositionFromValue(minimum(), maximum(), value(), span, option.upsideDown);
        centre = horizontal ? QPoint(groove.left() + pos, groove.center().y())
                            : QPoint(groove.center().x(), groove.top() + pos);
    }
    QRect geometry(0, 0, handleDrawWidth, handleDrawHeight);
    geometry.moveCenter(centre);
    knobLabel->setGeometry(geometry);
    knobLabel->raise();
    knobLabel->show();
}

void FaderSlider::mousePressEvent(QMouseEvent* event)
{
    // A right click is left to the parent (for a context menu); it must not
    // jump the fader.
    if (event->button() == Qt::RightButton) {
        event->ignore();
        return;
    }
    QSlider::mousePressEvent(event);
}

void FaderSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    // Catches changes of style or style sheet that move the handle without a new value or size.
    syncKnobGeometry();
}

void FaderSlider::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncKnobGeometry();
}

void FaderSlider::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (sourcePixmap.isNull())
        reloadHandlePixmap();
    syncKnobGeometry();
}

void FaderSlider::sliderChange(SliderChange change)
{
    // Covers range changes as well as the value: a new maximum moves the handle while the value
    // stays the same.
    QAbstractSlider::sliderChange(change);
    syncKnobGeometry();
}
