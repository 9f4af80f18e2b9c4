#pragma once

#include <QPaintDevice>

#include <memory>

class QPainter;
class CullingEngine;

// A paint device that hands every drawing to a painter on another device
// (the PDF printer), except shapes that lie wholly outside the clip. A text
// document drawn page by page draws the borders of a long table on every
// page, once for each page the table spans; the PDF engine writes each of
// them, seen or not, so a report of n pages would hold n squared of them.
// The target painter must stay active while this device is painted on; the
// device takes its metrics from the target's device.
class PageCullingDevice : public QPaintDevice {
public:
    explicit PageCullingDevice(QPainter& target);
    ~PageCullingDevice() override;
    PageCullingDevice(const PageCullingDevice&) = delete;
    PageCullingDevice& operator=(const PageCullingDevice&) = delete;

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QPainter& target;
    std::unique_ptr<CullingEngine> engine;
};
