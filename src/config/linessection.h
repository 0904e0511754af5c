#pragma once

#include <QString>
#include <QStringList>

// Section [Lines] of config.ini: how many calls a task makes at once and how fast it starts
// them. Written only when the operator changes a value, so a file without it keeps one line.
struct LinesSettings
{
    static constexpr const char *section = "Lines";
    static constexpr int maxChannels = 500;
    static constexpr double maxCallsPerSecond = 100;

    int channels = 1;
    double callsPerSecond = 2;
    QString rtpPorts = QStringLiteral("16384-32767"); // the SIP line reads the range
};

// Read without creating or changing the file. A value that is not a number, or is out of its
// range, gives the default and its key in *unreadable (for the operator to be told).
LinesSettings readLinesSettings(const QString &iniPath, QStringList *unreadable = nullptr);
// Writes the three keys; false (with error set) when the file could not be written.
bool writeLinesSettings(const LinesSettings &settings, const QString &iniPath, QString *error = nullptr);
