/*
 * Wraps a Detector so the call lifecycle can drive it through the AudioAnalyzer interface; each
 * override forwards to the detector.
 */
#include "call/lineanalyzer.h"

LineAnalyzer::LineAnalyzer(DetectorSettings::Lookup settings, DetectorHost &call)
    : m_detector(std::move(settings), &call)
{}

void LineAnalyzer::setUnreadableNote(std::function<void(const QString &key)> note)
{
    m_detector.settings().onUnreadable = std::move(note);
}

void LineAnalyzer::handleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples)
{
    m_detector.HandleAudioBlock(reply, text, samples);
}

bool LineAnalyzer::writeTraceFile(const QString &baseName, const QString &result)
{
    return m_detector.WriteTraceFile(baseName, result);
}
