/*
 * Starts the window program: the Qt application and the real prompter, clock and power-off go to
 * StartupSequence, whose callback runs Qt's event loop.
 */
#include "app/poweroff.h"
#include "common/clock.h"
#include "ui/qtprompter.h"
#include "ui/startupsequence.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("voralin"));
    QtPrompter prompter;
    RealClock clock;
    LogindPowerOff powerOff;
    StartupSequence start {prompter, clock, &powerOff, [](MainApplication &) { return QApplication::exec(); }};
    return start.run(app.arguments());
}
