// WAV (and anything else libsndfile opens) decoded to line audio: the bytes go to a file,
// since the decoder reads by path, then through every reader the program uses.
#include "audio/waveaudio.h"
#include "support/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeFile(FuzzInput::bytes(data, size), QStringLiteral(".wav"));
    (void)WaveAudio::readAsLineAudio(path);
    QString error;
    (void)WaveAudio::durationMs(path, &error);
    (void)WaveAudio::loadMessage(path, &error);
    return 0;
}
