#include "app/poweroff.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>

namespace {

// SD_LOGIND_ROOT_CHECK_INHIBITORS: make inhibitor locks count even for root.
constexpr quint64 rootChecksInhibitors = 1;

bool succeeded(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool LogindPowerOff::powerOff(bool force)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid())
        return false;

    // logind has no plain "ignore inhibitors" switch for ordinary users: with block
    // inhibitors present it checks the polkit right power-off-ignore-inhibit itself, which
    // is the closest match to a forced shutdown. So force means "do not opt in to the
    // inhibitor check for root", and without force root honours inhibitors too.
    const quint64 flags = force ? 0 : rootChecksInhibitors;
    QDBusMessage reply = manager.call(QStringLiteral("PowerOffWithFlags"), QVariant::fromValue(flags));
    if (succeeded(reply))
        return true;
    // Older logind (before v246) knows only PowerOff(interactive).
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        reply = manager.call(QStringLiteral("PowerOff"), false);
    return succeeded(reply);
}
