#pragma once

#include "detection/detectionchoice.h"

#include <QMap>
#include <QString>

// The detector settings as config.ini keeps them, read here so that detection itself only ever
// sees plain values.

// Section [Detection]: read without creating or changing the file; unknown values fall back.
DetectionChoice readDetectionChoice(const QString &iniPath);
// Writes both keys of [Detection]; false when the file could not be written.
bool writeDetectionChoice(const DetectionChoice &choice, const QString &iniPath, QString *error = nullptr);

// The classic detector's twelve [Config] values that the file holds, by key name.
QMap<QString, QString> readClassicDetectorValues(const QString &iniPath);
