/*
 * Checks outside names: detector names against the two constants, plan names against
 * TonePlans::names().
 */
#include "detection/detectionchoice.h"

#include "detection/toneplans.h"

bool DetectionChoice::isDetectorName(const QString &name)
{
    return name == QLatin1String(classic) || name == QLatin1String(adaptive);
}

bool DetectionChoice::isPlanName(const QString &name)
{
    return TonePlans::names().contains(name);
}
