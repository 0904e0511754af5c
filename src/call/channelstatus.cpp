/*
 * Maps each channel activity to the word the live view shows.
 */
#include "call/channelstatus.h"

QString channelActivityText(ChannelActivity activity)
{
    switch (activity) {
    case ChannelActivity::Idle:
        return QStringLiteral("idle");
    case ChannelActivity::Dialling:
        return QStringLiteral("dialling");
    case ChannelActivity::Ringing:
        return QStringLiteral("ringing");
    case ChannelActivity::Answered:
        return QStringLiteral("answered");
    case ChannelActivity::Playing:
        return QStringLiteral("playing");
    case ChannelActivity::WaitingForKey:
        return QStringLiteral("waiting for a key");
    case ChannelActivity::Failed:
        return QStringLiteral("failed");
    }
    // Reached only for a value outside the enumerators, which gets an empty string.
    return {};
}
