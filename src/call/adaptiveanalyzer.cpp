#include "call/adaptiveanalyzer.h"

AdaptiveAnalyzer::AdaptiveAnalyzer(CallControl &call)
    : m_call(call)
    , m_detector(this)
{
}
