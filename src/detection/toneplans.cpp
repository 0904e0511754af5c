/*
 * Loads the shipped tone plans once from a tab-separated resource file, gives the seven listed
 * networks their classic detector presets, and sorts the plans with those seven first. A shared
 * table keeps a mutex-guarded list of plan versions. install() merges the operator's plans over a
 * fresh copy of the shipped table and adds a new version only when the result differs from the
 * newest one. all(), find() and names() read the newest version, and no version is ever removed,
 * so references handed out earlier stay usable.
 */
#include "detection/toneplans.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

// The classic detector's presets for the networks it was always offered with. Order:
// BusySignalLower, BusySignalUpper, BusySilenceLower, BusySilenceUpper, RingBackSilenceLower,
// RingBackSilenceUpper, RingBackSignalLower, RingBackSignalUpper, SilenceSwing,
// SignalLowerFrequency, SignalUpperFrequency, WaitTime.
const QHash<QString, std::array<const char *, 12>> &classicPresets()
{
    // A function-local static, built once on first use; thread-safe since C++11.
    static const QHash<QString, std::array<const char *, 12>> presets = {
        {QStringLiteral("cn"), {"310", "800", "200", "800", "2800", "4160", "850", "1200", "530", "420", "480", "120"}},
        {QStringLiteral("us"),
            {"420", "650", "200", "600", "2380", "5200", "1700", "2300", "560", "360", "550", "120"}},
        {QStringLiteral("uk"),
            {"360", "390", "250", "500", "1350", "2600", "1000", "1080", "540", "360", "420", "120"}},
        {QStringLiteral("de"), {"420", "600", "300", "600", "2800", "5200", "850", "1200", "960", "360", "660", "120"}},
        {QStringLiteral("fr"),
            {"400", "620", "300", "650", "3000", "3820", "1100", "1800", "960", "360", "510", "120"}},
        {QStringLiteral("jp"), {"400", "740", "300", "650", "1360", "2210", "680", "1440", "960", "360", "600", "120"}},
        {QStringLiteral("in"),
            {"530", "900", "600", "900", "1200", "2600", "1000", "1200", "640", "360", "720", "120"}},
    };
    return presets;
}

// The seven networks first, in the order the program always listed them, then the rest by name.
const QStringList firstPlans = {QStringLiteral("cn"), QStringLiteral("us"), QStringLiteral("uk"), QStringLiteral("de"),
    QStringLiteral("fr"), QStringLiteral("jp"), QStringLiteral("in")};

void sortPlans(std::vector<TonePlan> &plans)
{
    // Listed codes come before all others, in list order, and the rest follow by label. For
    // example, "us" (index 1) against an unlisted plan (-1) gives true, so "us" goes first.
    // stable_sort keeps the file order of plans that compare equal.
    std::stable_sort(plans.begin(), plans.end(), [](const TonePlan &a, const TonePlan &b) {
        const int ia = int(firstPlans.indexOf(a.name)), ib = int(firstPlans.indexOf(b.name));
        if (ia >= 0 || ib >= 0)
            return ia >= 0 && (ib < 0 || ia < ib);
        return a.label.localeAwareCompare(b.label) < 0;
    });
}

std::vector<TonePlan> readShipped()
{
    std::vector<TonePlan> plans;
    QFile file(QStringLiteral(":/tones/tonetable.tsv"));
    // A table that cannot be opened aborts the program rather than running with no plans.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("the shipped tone table is missing from the program's resources");
    int lineNo = 0;
    while (!file.atEnd()) {
        // lineNo also counts blank and comment lines, so error messages give the real line of the
        // file.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        TonePlan plan;
        // value() gives an empty string for a missing field, so a short line reaches the
        // field-count check below instead of failing here.
        plan.name = f.value(0);
        plan.label = f.value(1);
        ToneSignal *parts[4] = {&plan.ring, &plan.busy, &plan.congestion, &plan.info};
        for (int i = 0; i < 4; ++i) {
            const QString text = f.value(2 + i);
            QString error;
            // A "-" leaves that signal empty. Any other text that fails to parse aborts with the
            // parser's message.
            if (text != QLatin1String("-") && !ToneNotation::parse(text, parts[i], &error))
                qFatal("tonetable.tsv line %d: %s", lineNo, qPrintable(error));
        }
        // A line needs exactly six fields, and ring and busy must not be empty.
        if (f.size() != 6 || plan.ring.isEmpty() || plan.busy.isEmpty())
            qFatal("tonetable.tsv line %d: code, name, ring, busy, congestion, info expected", lineNo);
        // A code with no classic preset keeps empty strings, so hasClassicPreset() is false for
        // it.
        const auto preset = classicPresets().constFind(plan.name);
        if (preset != classicPresets().cend()) {
            for (size_t i = 0; i < 12; ++i)
                plan.classicPreset[i] = QLatin1String((*preset)[i]);
        }
        plans.push_back(std::move(plan));
    }
    sortPlans(plans);
    return plans;
}

struct Table
{
    // Guards versions and installed.
    std::mutex mutex;
    // Every table ever installed stays alive, so a plan pointer handed out earlier never dangles;
    // a new one is only made when the operator's plans change, which is rare.
    std::deque<std::vector<TonePlan>> versions;
    std::vector<TonePlan> installed; // what was last given to install()
};

Table &table()
{
    static Table t;
    return t;
}

} // namespace

namespace TonePlans {

const std::vector<TonePlan> &shipped()
{
    static const std::vector<TonePlan> plans = readShipped();
    return plans;
}

const std::vector<TonePlan> &all()
{
    Table &t = table();
    std::lock_guard lock(t.mutex);
    // On first use, the newest version is seeded with a copy of the shipped table.
    if (t.versions.empty())
        t.versions.push_back(shipped());
    // A reference into the deque stays valid after later push_back calls, so it may be used after
    // the lock is released.
    return t.versions.back();
}

void install(const std::vector<TonePlan> &operatorPlans)
{
    Table &t = table();
    // The merge works on a private copy, so the lock is held only for the comparison and the
    // append.
    std::vector<TonePlan> plans = shipped();
    for (const TonePlan &own : operatorPlans) {
        // Names match case-insensitively, so an operator's "US" overrides the shipped "us" and
        // keeps the shipped name.
        auto it = std::find_if(plans.begin(), plans.end(),
            [&](const TonePlan &p) { return p.name.compare(own.name, Qt::CaseInsensitive) == 0; });
        if (it == plans.end()) {
            // An unknown name is appended as given, with whatever classic preset it carries.
            plans.push_back(own);
            continue;
        }
        if (!own.label.isEmpty())
            it->label = own.label;
        for (auto member : {&TonePlan::ring, &TonePlan::busy, &TonePlan::congestion, &TonePlan::info}) {
            // An empty operator signal keeps the shipped one.
            if (!((own.*member).isEmpty()))
                (*it).*member = own.*member;
        }
    }
    sortPlans(plans);
    std::lock_guard lock(t.mutex);
    // The classic presets are left out of the comparison. When nothing else changed, no version is
    // added and installed keeps its earlier value.
    if (!t.versions.empty() && t.versions.back().size() == plans.size()) {
        bool same = true;
        for (size_t i = 0; i < plans.size() && same; ++i) {
            const TonePlan &a = plans[i], &b = t.versions.back()[i];
            same = a.name == b.name && a.label == b.label && a.ring == b.ring && a.busy == b.busy
                && a.congestion == b.congestion && a.info == b.info;
        }
        if (same)
            return;
    }
    t.versions.push_back(std::move(plans));
    t.installed = operatorPlans;
}

const TonePlan *find(const QString &name)
{
    // Returns a pointer into a version vector that is never erased, so the pointer stays valid.
    for (const TonePlan &plan : all()) {
        if (name.compare(plan.name, Qt::CaseInsensitive) == 0)
            return &plan;
    }
    return nullptr;
}

QStringList names()
{
    QStringList out;
    for (const TonePlan &plan : all())
        out << plan.name;
    // "auto" is listed after the plans, but find() does not return a plan for it.
    out << QString::fromLatin1(autoName);
    return out;
}

} // namespace TonePlans
