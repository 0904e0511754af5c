#pragma once

#include <QStringList>

#include <functional>

class Clock;
class MainApplication;
class PowerOff;
class Prompter;

// The program's start, in its fixed order: data folder, single instance, settings, database,
// main window. Returns the process exit code; runWindow runs once the window is loaded and
// shown (the event loop in the program, a scripted check in tests).
struct StartupSequence
{
    Prompter &prompter;
    Clock &clock;
    PowerOff *powerOff = nullptr;
    std::function<int(MainApplication &)> runWindow;

    int run(const QStringList &arguments);
};
