#pragma once

#include "detection/toneplans.h"

#include <QString>
#include <QStringList>

#include <vector>

// tones.ini in the data folder: the operator's own countries, or changes to shipped ones,
// without a new build. One section per country code, keys in the tone notation:
//
//     [de]
//     name = Germany
//     ring = 425/1000,0/4000
//     busy = 425/480,0/480
//     congestion = 425/240,0/240
//     info = 950/330,1400/330,1800/330,0/1000
//
// The file is outside input: a bad line is reported, naming the line, and left out; the
// rest of the file still counts.
namespace TonesFile {

constexpr const char *fileName = "tones.ini";

// The plans the file's text describes; problems gets one message per line left out.
std::vector<TonePlan> parse(const QByteArray &bytes, QStringList *problems);
// Reads dataDir/tones.ini (when there is one) and installs its plans over the shipped table.
// Problems are returned, and logged as warnings.
QStringList load(const QString &dataDir);

} // namespace TonesFile
