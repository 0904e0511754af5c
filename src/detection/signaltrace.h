#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>

// The coarse trace of the last audio block for the call status box: one point every 100
// samples, kept as (sample number, sample value). A block starts by clearing it; the view
// then draws its centre line and joins the points from the left end of that line.
class SignalTrace
{
public:
    void clear()
    {
        m_points.clear();
        ++m_clears;
    }
    void add(int sampleNumber, int value) { m_points.append(QPoint(sampleNumber, value)); }

    const QList<QPoint> &points() const { return m_points; }
    // Counts clears, so a view can tell a new block from more points of the same one.
    quint64 clearCount() const { return m_clears; }

    // Where a point lands in a box of width w whose height was h: x runs 0..w across 4000
    // samples, y runs from +h at the top to -h at the bottom, and a value of +250 reaches the
    // bottom edge (the box's scale is flipped, hence the minus).
    static QPointF toBox(const QPoint &point, double w, double h)
    {
        return QPointF(w * point.x() / 4000.0, (-2.0 * h) * point.y() / 500.0);
    }

private:
    QList<QPoint> m_points;
    quint64 m_clears = 0;
};
