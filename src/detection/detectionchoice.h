#pragma once

#include "detection/machinedetector.h"

#include <QString>

// Which call-progress detector listens to the line and which network's tones it expects:
// section [Detection] of config.ini. The section is optional: without it the classic detector
// and the China plan are in force, and nothing is written until the operator applies a change,
// so a first start leaves the settings file as it always was.
struct DetectionChoice
{
    static constexpr const char *section = "Detection";
    static constexpr const char *classic = "classic";
    static constexpr const char *adaptive = "adaptive";

    QString detector = QString::fromLatin1(classic);
    QString plan = QStringLiteral("cn"); // a plan of the table, or "auto"
    // OnMachine: "off", "message", "hangup" or "person"; empty means the detector's default.
    QString onMachine;

    // What to do with an answering machine, the detector's default where none was chosen.
    OnMachine machineAction() const
    {
        OnMachine action = OnMachineSetting::defaultFor(isAdaptive());
        OnMachineSetting::parse(onMachine, &action);
        return action;
    }

    bool isAdaptive() const { return detector == QLatin1String(adaptive); }

    // Known detector and plan names, for checking outside input.
    static bool isDetectorName(const QString &name);
    static bool isPlanName(const QString &name);

    bool operator==(const DetectionChoice &) const = default;
};
