#pragma once

#include <QPoint>
#include <QVector>
#include <QWidget>

// The strip above the number list that draws the audio of the call in progress: a green
// line on black through the points appended so far, in widget coordinates.
class TraceWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TraceWidget(QWidget *parent = nullptr);

    void addPoint(int x, int y);
    void clear();
    const QVector<QPoint> &points() const { return m_points; }

    // Old points are dropped beyond this many, so a long call cannot grow the trace forever.
    static constexpr int maxPoints = 20000;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<QPoint> m_points;
};
