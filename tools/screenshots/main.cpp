// Saves pictures of the main window for a look at the layout by eye:
//   QT_QPA_PLATFORM=offscreen voralin-screenshots OUTDIR
// The window is put together as the program does, on a throw-away data folder with the demo
// list on the simulated line in virtual time: running.png while the demo task dials, then
// tab0.png, tab1.png, ... one per settings tab. Questions the window asks are answered "no".
#include "app/startup.h"
#include "common/clock.h"
#include "common/prompter.h"
#include "ui/diamain.h"
#include "ui/mainapplication.h"
#include "ui/tracewidget.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

class SilentPrompter : public Prompter
{
public:
    void message(const QString &, const QString &, Icon) override {}
    bool askYesNo(const QString &, const QString &, Icon) override { return false; }
    std::optional<QString> inputText(const QString &, const QString &, const QString &) override { return {}; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
};

bool save(QWidget &window, const QDir &out, const QString &name)
{
    const QString file = out.filePath(name);
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: voralin-screenshots OUTDIR\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }

    QTemporaryDir folder;
    CoreStartup core = startCore(folder.path());
    if (!core.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(core.error));
        return 1;
    }
    VirtualClock clock;
    SilentPrompter prompter;
    const auto simulatedLine = [](const DeviceChoice &) {
        return std::optional<DeviceChoice>(DeviceChoice {DeviceChoice::Simulated, {}, {}, {}});
    };
    MainApplication main {{folder.path(), *core.config, *core.database, prompter, clock, nullptr,
        [](const QUrl &) { return true; }, simulatedLine, [](const QString &) {}}};
    main.load();
    diaMain &window = main.window();
    diaMainUi &ui = window.ui();
    ui.cmdDevice->click();
    main.prepareDemo();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }

    ui.cmdStart->click();
    clock.advanceUntil([&] { return !ui.picSig->points().isEmpty(); }, 60000);
    clock.advance(40000);
    if (!save(window, out, QStringLiteral("running.png")))
        return 1;
    clock.advanceUntil([&] { return ui.cmdStart->isEnabled(); }, 3600 * 1000);

    for (int i = 0; i < ui.SSTab1->count(); ++i) {
        ui.SSTab1->setCurrentIndex(i);
        if (!save(window, out, QStringLiteral("tab%1.png").arg(i)))
            return 1;
    }
    return 0;
}
