/*
 * Reads a calling window from hours and days texts, tests whether a local moment falls inside it,
 * finds the next opening, and writes the window back as text. parse fills from and to through
 * clockTime, and the day bitmask through dayIndex. contains and nextOpening read only those three
 * fields. nextOpening steps forward day by day and places each opening with wallTime, so a start
 * inside a daylight-saving gap resolves to a real time.
 */
#include "common/callingwindow.h"

#include <QStringList>
#include <QTimeZone>

namespace {

const char *const dayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Index 0 is Monday, matching bit 0 of days. Case and surrounding blanks are ignored, and any
// other text gives -1.
int dayIndex(const QString &name)
{
    for (int i = 0; i < 7; ++i)
        if (name.trimmed().compare(QLatin1String(dayNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::optional<QTime> clockTime(const QString &text, bool end)
{
    const QString t = text.trimmed();
    // 24:00 is accepted only as an end and becomes 00:00. A window like 08:00-24:00 then takes the
    // midnight-spanning path in contains, whose morning part is empty.
    if (end && t == QLatin1String("24:00"))
        return QTime(0, 0);
    // A four-character text such as 8:30 is read with a one-digit hour; any other length needs
    // two-digit hours, and out-of-range hours or minutes are invalid.
    const QTime time = QTime::fromString(t, t.size() == 4 ? QStringLiteral("H:mm") : QStringLiteral("HH:mm"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A wall-clock time on a date in a zone; a time the clocks skip (spring forward) is taken as the
// first moment after the gap.
QDateTime wallTime(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    // Tries the wanted time and then each following minute for up to three hours. A skipped time
    // is either invalid or reads back as a different wall time, so the first minute that matches
    // is the first one after the gap.
    for (int minutes = 0; minutes <= 180; ++minutes) {
        const QTime wanted = time.addSecs(60 * minutes);
        const QDateTime at(date, wanted, zone);
        if (at.isValid() && at.time() == wanted)
            return at;
    }
    return QDateTime(date, time, zone);
}

} // namespace

std::optional<CallingWindow> CallingWindow::parse(const QString &hours, const QString &days, QString *error)
{
    CallingWindow window;
    const QStringList ends = hours.split(QLatin1Char('-'));
    // Anything but exactly one '-' in hours, or an unreadable end, fails the whole parse.
    const auto from = ends.size() == 2 ? clockTime(ends[0], false) : std::nullopt;
    const auto to = ends.size() == 2 ? clockTime(ends[1], true) : std::nullopt;
    if (!from || !to) {
        setError(
            error, QStringLiteral("calling hours are written HH:MM-HH:MM, such as 08:00-21:00, not \"%1\"").arg(hours));
        return std::nullopt;
    }
    window.from = *from;
    window.to = *to;
    // Blank days keep the default mask 0x7f, which means every day.
    if (days.trimmed().isEmpty())
        return window;
    window.days = 0;
    const QString badDays
        = QStringLiteral("days are written as a range such as mon-fri or a list such as mon,wed,fri, not \"%1\"")
              .arg(days);
    const QStringList parts = days.split(QLatin1Char(','));
    // A single part holding '-' is read as a range. A list cannot contain ranges: in
    // "mon-wed,fri", "mon-wed" is looked up as a day name and fails.
    if (parts.size() == 1 && parts[0].contains(QLatin1Char('-'))) {
        const QStringList range = parts[0].split(QLatin1Char('-'));
        const int first = range.size() == 2 ? dayIndex(range[0]) : -1;
        const int last = range.size() == 2 ? dayIndex(range[1]) : -1;
        if (first < 0 || last < 0) {
            setError(error, badDays);
            return std::nullopt;
        }
        // A range may wrap round the week: fri-mon.
        for (int day = first;; day = (day + 1) % 7) {
            window.days |= quint8(1u << day);
            if (day == last)
                break;
        }
        return window;
    }
    for (const QString &part : parts) {
        const int day = dayIndex(part);
        if (day < 0) {
            setError(error, badDays);
            return std::nullopt;
        }
        // A day repeated in a list only sets the same bit again.
        window.days |= quint8(1u << day);
    }
    return window;
}

std::optional<CallingWindow> CallingWindow::parseOption(const QString &text, QString *error)
{
    // Only the first comma separates hours from days, so in "22:00-06:00,mon,wed" the text
    // "mon,wed" goes on as the day list.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    return parse(comma < 0 ? text : text.left(comma), comma < 0 ? QString() : text.mid(comma + 1), error);
}

bool CallingWindow::contains(const QDateTime &local) const
{
    const QTime time = local.time();
    const QDate date = local.date();
    // Equal ends make the window open all day on allowed days.
    if (from == to)
        return dayAllowed(date.dayOfWeek());
    if (from < to)
        return dayAllowed(date.dayOfWeek()) && time >= from && time < to;
    // Spanning midnight: the evening part opens on an allowed day, the morning part belongs to
    // the day before.
    return (time >= from && dayAllowed(date.dayOfWeek())) || (time < to && dayAllowed(date.addDays(-1).dayOfWeek()));
}

QDateTime CallingWindow::nextOpening(const QDateTime &local) const
{
    if (contains(local))
        return local;
    const QTimeZone zone = local.timeZone();
    // A whole-day window opens at midnight.
    const QTime start = from == to ? QTime(0, 0) : from;
    // Nine days cover today plus a full week, so with at least one allowed day a later opening is
    // found even when today's is already past.
    for (int day = 0; day <= 8; ++day) {
        const QDate date = local.date().addDays(day);
        if (!dayAllowed(date.dayOfWeek()))
            continue;
        const QDateTime opening = wallTime(date, start, zone);
        if (opening > local)
            return opening;
    }
    return local.addDays(7); // no allowed day: cannot happen for a parsed window
}

QString CallingWindow::hoursText() const
{
    // A midnight end is written 24:00, except when from is also 00:00: equal ends mean the whole
    // day and stay 00:00-00:00.
    const QString end
        = to == QTime(0, 0) && from != to ? QStringLiteral("24:00") : to.toString(QStringLiteral("HH:mm"));
    return from.toString(QStringLiteral("HH:mm")) + QLatin1Char('-') + end;
}

QString CallingWindow::daysText() const
{
    // 0x7f gives an empty text, the form parse reads as every day.
    if (days == 0x7f)
        return {};
    QList<int> set;
    for (int day = 0; day < 7; ++day)
        if (days & (1u << day))
            set << day;
    // Only three or more days without a gap are written as a range. Two days stay a list such as
    // mon,tue, and the set fri-mon comes out as mon,fri,sat,sun.
    const bool consecutive = set.size() > 2 && set.last() - set.first() + 1 == set.size();
    if (consecutive)
        return QLatin1String(dayNames[set.first()]) + QLatin1Char('-') + QLatin1String(dayNames[set.last()]);
    QStringList names;
    for (int day : set)
        names << QLatin1String(dayNames[day]);
    return names.join(QLatin1Char(','));
}
