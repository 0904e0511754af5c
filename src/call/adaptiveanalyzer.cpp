/*
 * Wraps the adaptive detector for the call it reports to.
 */
#include "call/adaptiveanalyzer.h"

AdaptiveAnalyzer::AdaptiveAnalyzer(DetectorHost &call)
    : m_detector(&call)
{}
