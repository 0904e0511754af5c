/*
 * Builds the diagnostic trace of one call and writes it out. The text is, line by line: the result
 * text, the segment count, one line per segment, then three labelled groups of setting texts
 * exactly as the record stores them. The file is overwritten and written as UTF-8.
 */
#include "detection/classic/tracefile.h"

#include "detection/classic/segmenter.h"
#include "detection/detectorsettings.h"

#include <QFile>
#include <QLocale>

QString traceNumber(double value)
{
    QString text = QString::number(value, 'g', 15);
    const QString point = QLocale().decimalPoint(); // the system's unless the program chose one
    // The replace runs only when the separator differs, so a system using a point leaves the text
    // untouched; with a comma, 123.5 becomes "123,5".
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString traceFileText(const QString &result, const SegmentTable &table, const DetectorSettings &settings)
{
    using K = DetectorSettings;
    QString out;
    // Only a size guess: about 32 characters per segment line plus the header.
    out.reserve(64 + table.count() * 32);
    const auto line = [&out](const QString &text) {
        out += text;
        out += QLatin1Char('\n');
    };
    line(result);
    line(QString::number(table.count()));
    // SegmentTable indexes from 1, so the loop runs 1..count inclusive.
    for (int i = 1; i <= table.count(); ++i) {
        const Segment &s = table.at(i);
        // A 440 Hz signal of 120 ms at index 1 gives "1---F440---D120---False".
        line(QString::number(i) + QStringLiteral("---F") + traceNumber(s.frequency) + QStringLiteral("---D")
            + QString::number(s.length) + QStringLiteral("---")
            + (s.silent ? QStringLiteral("True") : QStringLiteral("False")));
    }
    line(QStringLiteral("busy"));
    for (K::Key key : {K::BusySignalLowerDuration, K::BusySignalUpperDuration, K::BusySilenceLowerDuration,
             K::BusySilenceUpperDuration})
        line(settings.text(key));
    line(QStringLiteral("Ring"));
    // The groups keep their own key order, not the enum's: RingBackSilenceLowerDuration is written
    // in the Signal group, after SilenceSwing.
    for (K::Key key : {K::RingBackSignalLowerDuration, K::RingBackSignalUpperDuration, K::RingBackSilenceUpperDuration})
        line(settings.text(key));
    line(QStringLiteral("Signal"));
    for (K::Key key :
        {K::SilenceSwing, K::RingBackSilenceLowerDuration, K::SignalLowerFrequency, K::SignalUpperFrequency})
        line(settings.text(key));
    return out;
}

bool writeTraceFile(
    const QString &path, const QString &result, const SegmentTable &table, const DetectorSettings &settings)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = traceFileText(result, table, settings).toUtf8();
    // A short write counts as failure; QFile closes the file when it leaves scope.
    return file.write(bytes) == bytes.size();
}
