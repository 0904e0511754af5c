#pragma once

#include "lines/simulated/farendgenerator.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The far end of one dialled number, as the simulated line and the modem simulator play it:
// DIR/<number>.wav (what it sends from line-up) and DIR/<number>.ini (timings, a key), or the
// built-in far end chosen by the number's last digit when there is no recording.
struct FarEndScenario
{
    std::optional<FarEndGenerator> generator;
    std::vector<int16_t> recording;
    int connectMs = 0;
    char key = 0; // pressed keyAfterMs after the message starts; 0 for none
    int keyAfterMs = 1500;
    // Only the modem simulator acts on these: the far end hangs up, the modem reports busy,
    // or the dial ends with this result text instead of connecting.
    int hangUpAfterMs = -1;
    int busyAfterMs = -1;
    QString dialResult;
    // Why the recording or the timings could not be read (the far end then plays silence or
    // keeps the default timings); empty when all was read.
    QString error;

    static FarEndScenario load(const QString &scenariosDir, const QString &number, int defaultConnectMs);
    // Far-end audio from line-up; silence past the end of a recording.
    std::vector<int16_t> samples(qint64 start, int count) const;
};
