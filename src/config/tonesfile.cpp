/*
 * Reads the operator's tone plans from a file in the data folder and hands them to
 * TonePlans::install. load checks that the file exists, its size and whether it opens. parse then
 * turns each section into a TonePlan named by its country code, checking labels, keys and tone
 * notation. Each rejected section or key becomes a problem line that names the file and line, and
 * load prints every problem as a warning.
 */
#include "config/tonesfile.h"

#include "config/inidocument.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

constexpr qint64 maxFileBytes = 1 << 20; // far more than every country of the world needs
constexpr int maxLabelLength = 80;

bool isCountryCode(const QString &name)
{
    // A lowercase letter and then 1 to 15 lowercase letters, digits, '_' or '-', so 2 to 16
    // characters in all: "de" passes, "d" does not.
    static const QRegularExpression code(QStringLiteral("^[a-z][a-z0-9_-]{1,15}$"));
    return code.match(name).hasMatch() && name != QLatin1String(TonePlans::autoName);
}

} // namespace

namespace TonesFile {

std::vector<TonePlan> parse(const QByteArray &bytes, QStringList *problems)
{
    const auto problem = [&](std::optional<int> line, const QString &text) {
        if (problems)
            *problems << QStringLiteral("%1 line %2: %3").arg(QLatin1String(fileName)).arg(line.value_or(0)).arg(text);
    };
    std::vector<TonePlan> plans;
    const IniDocument doc = IniDocument::parse(bytes);
    // sectionNames lists each section once, ignoring case, and every lookup below uses only its
    // first block, so a repeated section adds nothing.
    for (const QString &section : doc.sectionNames()) {
        const QString code = section.trimmed().toLower();
        if (!isCountryCode(code)) {
            problem(doc.sectionLineNumber(section),
                QStringLiteral("[%1] is not a country code (2 to 16 letters, digits, '-' or '_', not \"auto\")")
                    .arg(section.left(40)));
            continue;
        }
        TonePlan plan;
        plan.name = code;
        const TonePlan *known = nullptr;
        for (const TonePlan &p : TonePlans::shipped()) {
            if (p.name == code)
                known = &p;
        }
        for (const QString &key : doc.keyNames(section)) {
            // Both calls use the key's first line in the block, so a repeated key is read and
            // reported at its first occurrence.
            const QString value = doc.value(section, key).value_or(QString());
            const std::optional<int> line = doc.lineNumber(section, key);
            const QString k = key.toLower();
            if (k == QLatin1String("name")) {
                if (value.isEmpty() || value.size() > maxLabelLength)
                    problem(line, QStringLiteral("name must be 1 to %1 characters").arg(maxLabelLength));
                else
                    plan.label = value;
                continue;
            }
            ToneSignal *target = k == QLatin1String("ring") ? &plan.ring
                : k == QLatin1String("busy")                ? &plan.busy
                : k == QLatin1String("congestion")          ? &plan.congestion
                : k == QLatin1String("info")                ? &plan.info
                                                            : nullptr;
            if (!target) {
                problem(
                    line, QStringLiteral("unknown key \"%1\" (name, ring, busy, congestion, info)").arg(key.left(40)));
                continue;
            }
            QString error;
            // A bad notation is only reported, and the plan is still kept if the checks below
            // pass.
            if (!ToneNotation::parse(value, target, &error))
                problem(line, QStringLiteral("%1: %2").arg(k, error));
        }
        // A new country needs the tones a call always meets; a shipped one keeps what is not named.
        if (!known && (plan.ring.isEmpty() || plan.busy.isEmpty())) {
            problem(doc.sectionLineNumber(section),
                QStringLiteral("[%1] is a new country and needs both ring and busy").arg(code));
            continue;
        }
        if (!known && plan.label.isEmpty())
            plan.label = code.toUpper();
        plans.push_back(std::move(plan));
    }
    return plans;
}

QStringList load(const QString &dataDir)
{
    QStringList problems;
    QFile file(QDir(dataDir).filePath(QLatin1String(fileName)));
    // A missing file installs an empty list and gives no problems.
    if (!file.exists()) {
        TonePlans::install({});
        return problems;
    }
    // A file over 1 << 20 bytes, or one that cannot be opened, gives a problem, and install is not
    // called.
    if (file.size() > maxFileBytes) {
        problems << QStringLiteral("%1: larger than %2 bytes, not read").arg(file.fileName()).arg(maxFileBytes);
    } else if (!file.open(QIODevice::ReadOnly)) {
        problems << QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    } else {
        // The read is capped at the same limit in case the file grew after the size check.
        TonePlans::install(parse(file.read(maxFileBytes), &problems));
    }
    for (const QString &p : problems)
        qWarning("%s", qPrintable(p));
    return problems;
}

} // namespace TonesFile
