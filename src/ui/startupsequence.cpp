/*
 * Brings the program up in a fixed order and stops at the first failure with a critical message:
 * the data folder, a single running instance for that folder, the core settings and database, then
 * the main window. A failed folder or core gives exit code 1; a second instance, or a run with no
 * runWindow, gives 0.
 */
#include "ui/startupsequence.h"

#include "app/datafolder.h"
#include "app/singleinstance.h"
#include "app/startup.h"
#include "common/prompter.h"
#include "ui/databasepasswordstore.h"
#include "ui/diamain.h"
#include "ui/mainapplication.h"

namespace {

// With --demo every other argument is dropped and the folder is named outright: a normal folder F
// becomes F-demo.
QStringList argumentsForDataFolder(const QStringList &arguments)
{
    if (!arguments.contains(QStringLiteral("--demo")))
        return arguments;
    // The demo keeps its own data beside the normal folder, so it never touches real lists.
    return {
        arguments.value(0), QStringLiteral("--data-dir"), dataFolderFromArguments(arguments) + QStringLiteral("-demo")};
}

} // namespace

int StartupSequence::run(const QStringList &arguments)
{
    const DataFolderChoice folder = resolveDataFolder(argumentsForDataFolder(arguments));
    if (folder.path.isEmpty()) {
        prompter.message(folder.error, messageTitle, Prompter::Icon::Critical);
        return 1;
    }

    // The instance object lives until run returns, so whatever it holds stays held for as long as
    // runWindow runs.
    SingleInstance instance(folder.path);
    if (instance.tryAcquire() == SingleInstance::Result::HeldByOther) {
        prompter.message(QStringLiteral("Voralin is running!"), messageTitle, Prompter::Icon::Critical);
        return 0;
    }

    // With [Database] Driver=postgresql, the password comes from the desktop's secret store.
    DatabaseChoice database;
    database.password = [](const DatabaseAddress &address) { return DatabasePasswordStore::read(address); };
    CoreStartup core = startCore(folder.path, database);
    if (!core.ok()) {
        prompter.message(core.error, messageTitle, Prompter::Icon::Critical);
        return 1;
    }

    MainApplication main({folder.path, *core.config, *core.database, prompter, clock, powerOff, {}, {}, {}});
    main.load();
    if (arguments.contains(QStringLiteral("--demo")))
        main.prepareDemo();
    main.window().show();
    return runWindow ? runWindow(main) : 0;
}
