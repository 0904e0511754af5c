// Keeps the source tree's directions: which folder may include which. The table is the one in
// the README's Layout section; a forbidden include fails with the file and line that has it.
#include "support/testsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The folder that owns a path under src/: the first part, or the first two for the folders
// split into subfolders.
QString domainOf(const QString &path)
{
    // Only a path with more than two parts is split twice, so "lines/sip/sipline.cpp" maps to
    // "lines/sip" while "lines/lineselector.cpp" stays "lines". A target with no folder, such as
    // "x.h", becomes its own domain.
    const QStringList parts = path.split(QLatin1Char('/'));
    // Only these three folders have subfolder domains; any other path keeps its first part alone.
    static const QSet<QString> split = {QStringLiteral("lines"), QStringLiteral("detection"), QStringLiteral("app")};
    if (parts.size() > 2 && split.contains(parts[0]))
        return parts[0] + QLatin1Char('/') + parts[1];
    return parts[0];
}

// Folder -> the folders its files may include (its own always allowed).
const QHash<QString, QStringList> &allowed()
{
    // The immediately invoked lambda fills the table once, on the first call, and the
    // function-local static keeps it for every later call.
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> t;
        t["common"] = {};
        t["audio"] = {"common"};
        t["config"] = {"common", "detection"};
        t["detection"] = {"common", "audio"};
        t["detection/classic"] = {"common", "audio", "detection"};
        t["detection/adaptive"] = {"common", "audio", "detection"};
        t["detection/replay"] = {"common", "audio", "detection", "detection/classic", "detection/adaptive"};
        // "lines" may include each of its subfolders, but each subfolder may include only "lines"
        // itself and not a sibling, which the "sibling lines" row checks.
        t["lines"] = {"common", "audio", "config", "lines/simulated", "lines/modem", "lines/sip"};
        t["lines/simulated"] = {"common", "audio", "lines"};
        t["lines/modem"] = {"common", "audio", "lines"};
        t["lines/sip"] = {"common", "audio", "config", "lines"};
        t["numbers"] = {"common"};
        t["storage"] = {"common", "config", "numbers"};
        t["meta"] = {"common", "config", "storage"};
        t["call"] = {"common", "audio", "config", "detection", "detection/classic", "detection/adaptive", "lines",
            "numbers", "storage"};
        t["app"] = {"common", "config", "storage"};
        // Every folder below ui and app, so ui and app/cli get all of it plus "app". Only app/gui
        // also gets "ui", which is why "cli into gui" fails and "gui main into ui" passes.
        const QStringList core
            = {"common", "audio", "config", "detection", "detection/classic", "detection/adaptive", "detection/replay",
                "lines", "lines/simulated", "lines/modem", "lines/sip", "numbers", "storage", "meta", "call"};
        t["ui"] = core + QStringList {"app"};
        t["app/cli"] = core + QStringList {"app"};
        t["app/gui"] = core + QStringList {"app", "ui"};
        return t;
    }();
    return table;
}

// One quoted include found in a source file: the file holding it, its 1-based line, and the path
// exactly as written between the quotes.
struct Include
{
    QString file; // relative to src/
    int line;
    QString target;
};

// Empty when the include is allowed, else why not.
QString verdict(const Include &inc)
{
    // Both paths go through domainOf, so include targets are read as paths relative to src/ too.
    // The equality check comes before any table lookup, so a folder missing from the table may
    // still include its own files. For example, "lines/sip/sipline.cpp" including
    // "lines/sip/sipstack.h" gives "lines/sip" on both sides and is allowed.
    const QString from = domainOf(inc.file);
    const QString to = domainOf(inc.target);
    if (from == to)
        return {};
    // An unknown folder, such as "engine" in the test rows, fails for any include outside itself.
    if (!allowed().contains(from))
        return QStringLiteral("folder %1 is not in the layout table").arg(from);
    // For example, "lines/modem" including "detection/toneplans.h" gives "detection", which is not
    // in {"common", "audio", "lines"}, so it is rejected.
    if (!allowed().value(from).contains(to))
        return QStringLiteral("%1 may not include %2").arg(from, to);
    return {};
}

QList<Include> includesUnder(const QString &srcRoot)
{
    // Matches only the quoted form, indented or with spaces after '#', and captures the path
    // between the quotes. Angle-bracket includes are never collected.
    static const QRegularExpression rx(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    QList<Include> found;
    QDirIterator it(
        srcRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened is skipped without any report.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Drops srcRoot and the '/' after it to give a path like "audio/waveaudio.cpp"; this
        // relies on each iterated path starting with srcRoot exactly as it was passed in.
        const QString rel = path.mid(srcRoot.size() + 1);
        int lineNo = 0;
        while (!f.atEnd()) {
            // Counting from 1 makes the line numbers in the failure message match an editor's.
            ++lineNo;
            // The pattern is anchored only at the start, so the newline readLine keeps and any
            // trailing comment do not matter.
            const auto m = rx.match(QString::fromUtf8(f.readLine()));
            if (m.hasMatch())
                found.append({rel, lineNo, m.captured(1)});
        }
    }
    return found;
}

} // namespace

class tst_Layout : public QObject
{
    Q_OBJECT
private slots:
    void verdictOnKnownCases_data()
    {
        // Each row gives an including file, its target, and whether verdict should accept the
        // pair.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("ok");
        QTest::newRow("same folder") << "lines/sip/sipline.cpp"
                                     << "lines/sip/sipstack.h" << true;
        QTest::newRow("down to common") << "audio/waveaudio.cpp"
                                        << "common/filechecks.h" << true;
        QTest::newRow("detection up to lines") << "detection/classic/detector.cpp"
                                               << "lines/telephonyline.h" << false;
        QTest::newRow("detection up to config") << "detection/detectionchoice.cpp"
                                                << "config/clsini.h" << false;
        QTest::newRow("detection up to call") << "detection/adaptive/adaptivedetector.cpp"
                                              << "call/calllifecycle.h" << false;
        QTest::newRow("lines up to detection") << "lines/modem/modemline.cpp"
                                               << "detection/toneplans.h" << false;
        QTest::newRow("lines up to storage") << "lines/lineselector.cpp"
                                             << "storage/database.h" << false;
        QTest::newRow("sibling lines") << "lines/sip/sipline.cpp"
                                       << "lines/simulated/simulatedline.h" << false;
        QTest::newRow("core up to ui") << "call/calltask.cpp"
                                       << "ui/taskpanel.h" << false;
        QTest::newRow("core up to app") << "meta/colproperties.cpp"
                                        << "app/startup.h" << false;
        QTest::newRow("storage up to meta") << "storage/donotcallimport.cpp"
                                            << "meta/jami.h" << false;
        QTest::newRow("cli into gui") << "app/cli/cmdrun.cpp"
                                      << "ui/diamain.h" << false;
        QTest::newRow("gui main into ui") << "app/gui/main.cpp"
                                          << "ui/diamain.h" << true;
        QTest::newRow("unknown folder") << "engine/x.cpp"
                                        << "common/clock.h" << false;
    }
    void verdictOnKnownCases()
    {
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(bool, ok);
        // verdict never looks at the line number, so 1 is enough here.
        QCOMPARE(verdict({file, 1, target}).isEmpty(), ok);
    }

    void everyIncludeFollowsTheTable()
    {
        const QString srcRoot = sourcePath(QStringLiteral("src"));
        const QList<Include> includes = includesUnder(srcRoot);
        // Keeps a wrong or empty source root from passing trivially with no includes to check.
        QVERIFY(includes.size() > 100);
        QStringList wrong;
        for (const Include &inc : includes) {
            const QString why = verdict(inc);
            if (!why.isEmpty())
                wrong << QStringLiteral("src/%1:%2: #include \"%3\": %4")
                             .arg(inc.file)
                             .arg(inc.line)
                             .arg(inc.target, why);
        }
        // Every violation is collected first and reported together, one "src/file:line" entry per
        // line.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    void noTwoFilesIncludeEachOther()
    {
        const QString srcRoot = sourcePath(QStringLiteral("src"));
        QSet<QPair<QString, QString>> edges;
        // Dropping the extension merges a .h and its .cpp into one node, so a .cpp including its
        // own header is skipped by the inequality below.
        auto stem = [](const QString &p) { return p.left(p.lastIndexOf(QLatin1Char('.'))); };
        for (const Include &inc : includesUnder(srcRoot))
            if (stem(inc.file) != stem(inc.target))
                edges.insert({stem(inc.file), stem(inc.target)});
        QStringList pairs;
        // The e.first < e.second test lists each two-way pair once rather than in both orders.
        for (const auto &e : edges)
            if (e.first < e.second && edges.contains({e.second, e.first}))
                pairs << e.first + QStringLiteral(" <-> ") + e.second;
        QVERIFY2(pairs.isEmpty(), qPrintable(pairs.join(QLatin1Char('\n'))));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The moc include that follows is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_Layout)
#include "tst_layout.moc"
