/*
 * Keeps up to maxPoints points and repaints them as a green polyline on black after each change.
 */
#include "ui/tracewidget.h"

#include <QPainter>

TraceWidget::TraceWidget(QWidget *parent)
    : QWidget(parent)
{
    setToolTip(QStringLiteral("Current Call Status"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

void TraceWidget::addPoint(int x, int y)
{
    // At the limit the oldest points go: with 20000 held, one is removed and the new point makes
    // 20000 again.
    if (m_points.size() >= maxPoints)
        m_points.remove(0, m_points.size() - maxPoints + 1);
    m_points.append(QPoint(x, y));
    update();
}

void TraceWidget::clear()
{
    m_points.clear();
    update();
}

void TraceWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QPen(Qt::green, 1));
    // A single point is drawn as a dot; with no points only the black fill shows.
    if (m_points.size() == 1)
        painter.drawPoint(m_points.first());
    else if (m_points.size() > 1)
        painter.drawPolyline(m_points.constData(), int(m_points.size()));
}
