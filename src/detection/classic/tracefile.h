#pragma once

#include <QString>

class SegmentTable;
class DetectorSettings;

// The diagnostic trace of one call: the result text, the segment table and the detector
// settings as stored, one item per line. Overwrites path; false when it cannot be written.
bool writeTraceFile(
    const QString &path, const QString &result, const SegmentTable &table, const DetectorSettings &settings);

// The text of the trace file, for writing and for checking.
QString traceFileText(const QString &result, const SegmentTable &table, const DetectorSettings &settings);

// A frequency as the trace shows it: up to 15 significant digits, no trailing zeros, the
// system's decimal separator.
QString traceNumber(double value);
