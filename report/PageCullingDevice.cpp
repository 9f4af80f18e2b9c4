/*
 * Forwards the drawing of one painter to another and drops rectangles, lines, paths, polygons and
 * ellipses whose bounds miss the current clip. A painter opened on PageCullingDevice gets
 * CullingEngine as its paint engine, so its state changes arrive in updateState() and its shapes
 * in the draw methods. updateState() copies the state to the target and notes the clip rectangle
 * that seen() compares with. Points, pixmaps, images and text items pass on untested.
 */
#include "PageCullingDevice.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

class CullingEngine : public QPaintEngine {
public:
    explicit CullingEngine(QPainter& target)
        : QPaintEngine(featuresOf(target)), target(target)
    {
    }

    // The target is begun and ended by its owner: begin() just checks that it is active, and end()
    // leaves it open.
    bool begin(QPaintDevice*) override { return target.isActive(); }
    bool end() override { return true; }
    Type type() const override { return User; }

    // The source painter's state goes over whole; the clip is kept as a
    // rectangle in logical coordinates to test shapes against.
    void updateState(const QPaintEngineState& state) override
    {
        QPainter* source = state.painter();
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & DirtyPen)
            target.setPen(source->pen());
        if (dirty & DirtyBrush)
            target.setBrush(source->brush());
        if (dirty & DirtyBrushOrigin)
            target.setBrushOrigin(source->brushOrigin());
        if (dirty & DirtyFont)
            target.setFont(source->font());
        if (dirty & DirtyBackground)
            target.setBackground(source->background());
        if (dirty & DirtyBackgroundMode)
            target.setBackgroundMode(source->backgroundMode());
        if (dirty & DirtyHints) {
            // setRenderHints() changes only the hints it is given, so those the source lacks are
            // switched off before its own are switched on.
            target.setRenderHints(~source->renderHints(), false);
            target.setRenderHints(source->renderHints(), true);
        }
        if (dirty & DirtyCompositionMode)
            target.setCompositionMode(source->compositionMode());
        if (dirty & DirtyOpacity)
            target.setOpacity(source->opacity());
        // The transform goes over before the clip, because the target maps the logical clip path
        // with the transform it has at that moment.
        if (dirty & DirtyTransform)
            target.setWorldTransform(source->worldTransform());
        // A new transform alone also changes where the clip lies in logical coordinates: after a
        // shift up by 864, a clip at y 0 to 864 reads as 864 to 1728. So the rectangle is fetched
        // again even when the clip itself is unchanged.
        if (dirty & (DirtyTransform | DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) {
            if (dirty & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) {
                if (source->hasClipping())
                    target.setClipPath(source->clipPath());
                else
                    target.setClipping(false);
            }
            clipped = source->hasClipping();
            // The bounding rectangle may be larger than the clip itself; that lets a hidden shape
            // through at worst and drops no visible one.
            visible = clipped ? source->clipBoundingRect() : QRectF();
        }
    }

    void drawRects(const QRectF* rects, int count) override
    {
        // Each rectangle is tested and passed on singly, so one visible rectangle does not bring
        // the rest of its batch along.
        for (int i = 0; i < count; ++i)
            if (seen(rects[i]))
                target.drawRects(&rects[i], 1);
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            if (seen(QRectF(rects[i])))
                target.drawRects(&rects[i], 1);
    }
    void drawLines(const QLineF* lines, int count) override
    {
        // A line drawn leftwards or upwards would give a negative width or height, which
        // normalized() turns round. A horizontal or vertical line still has no area until seen()
        // adds its margin.
        for (int i = 0; i < count; ++i)
            if (seen(QRectF(lines[i].p1(), lines[i].p2()).normalized()))
                target.drawLines(&lines[i], 1);
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            if (seen(QRectF(QPointF(lines[i].p1()), QPointF(lines[i].p2())).normalized()))
                target.drawLines(&lines[i], 1);
    }
    void drawPath(const QPainterPath& path) override
    {
        // The box of the control points encloses the curve and is cheaper to get than its exact
        // bounds.
        if (seen(path.controlPointRect()))
            target.drawPath(path);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon(count);
        std::copy(points, points + count, polygon.begin());
        if (!seen(polygon.boundingRect()))
            return;
        // A polyline stays open and unfilled. For the closed shapes the fill rule is carried over,
        // with odd-even for every mode but WindingMode.
        if (mode == PolylineMode)
            target.drawPolyline(points, count);
        else
            target.drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon(count);
        for (int i = 0; i < count; ++i)
            polygon[i] = QPointF(points[i]);
        // Hands over to the floating-point overload, which holds the test and the choice of mode.
        drawPolygon(polygon.constData(), count, mode);
    }
    void drawEllipse(const QRectF& r) override
    {
        if (seen(r))
            target.drawEllipse(r);
    }
    void drawPoints(const QPointF* points, int count) override { target.drawPoints(points, count); }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override { target.drawPixmap(r, pm, sr); }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override
    {
        target.drawTiledPixmap(r, pm, s);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override
    {
        target.drawImage(r, image, sr, flags);
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override { target.drawTextItem(p, item); }

private:
    // QPainter emulates what an engine says it lacks, so copying the flags of the target's engine
    // makes it hand over drawings in the form that engine accepts. The target must be active by
    // now, as an inactive painter has no paint engine.
    static PaintEngineFeatures featuresOf(QPainter& target)
    {
        PaintEngineFeatures features;
        for (int bit = 0; bit < 32; ++bit) {
            const auto feature = static_cast<PaintEngineFeature>(1u << bit);
            if (target.paintEngine()->hasFeature(feature))
                features |= feature;
        }
        return features;
    }

    // A shape outside the clip, a pen's width around it included.
    bool seen(const QRectF& bounds) const
    {
        if (!clipped)
            return true;
        // With a pen 4 wide and a clip starting at y 864, a rectangle ending at 862 reaches 866
        // and is drawn. The minimum of 1 covers pens of width 0 and gives flat lines an area,
        // without which intersects() is always false.
        const qreal margin = std::max<qreal>(1.0, target.pen().widthF());
        return visible.intersects(bounds.adjusted(-margin, -margin, margin, margin));
    }

    QPainter& target;
    bool clipped = false;
    QRectF visible;
};

PageCullingDevice::PageCullingDevice(QPainter& target)
    : target(target), engine(std::make_unique<CullingEngine>(target))
{
}

// Defined here because the unique_ptr needs the complete CullingEngine to delete it, and the
// header only declares that class.
PageCullingDevice::~PageCullingDevice() = default;

QPaintEngine* PageCullingDevice::paintEngine() const
{
    return engine.get();
}

int PageCullingDevice::metric(PaintDeviceMetric which) const
{
    // metric() is protected: the device's public getters give the same values.
    const QPaintDevice* device = target.device();
    switch (which) {
    case PdmWidth: return device->width();
    case PdmHeight: return device->height();
    case PdmWidthMM: return device->widthMM();
    case PdmHeightMM: return device->heightMM();
    case PdmNumColors: return device->colorCount();
    case PdmDepth: return device->depth();
    case PdmDpiX: return device->logicalDpiX();
    case PdmDpiY: return device->logicalDpiY();
    case PdmPhysicalDpiX: return device->physicalDpiX();
    case PdmPhysicalDpiY: return device->physicalDpiY();
    case PdmDevicePixelRatio: return device->devicePixelRatio();
    // Metrics are integers, so Qt carries a fractional ratio such as 1.5 multiplied by a fixed
    // scale.
    case PdmDevicePixelRatioScaled: return static_cast<int>(device->devicePixelRatioF() * devicePixelRatioFScale());
    default: return 0;
    }
}
