#include "audio/audioblock.h"

#include <QList>

QList<qint16> readAudioBlock(QStringView text, int maxSamples)
{
    QList<qint16> samples;
    AudioBlockReader reader(text);
    int previous = 0;
    int value = 0;
    bool ok = false;
    while (samples.size() < maxSamples && reader.next(value, ok)) {
        if (ok)
            previous = value;
        samples.append(qint16(previous));
    }
    return samples;
}
