#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

// The hours of the day and the days of the week a number may be called, read on the callee's
// own clock. A window whose end is before its start spans midnight; the hours after midnight
// belong to the day the window opened on, so "mon-fri 22:00-06:00" is open early on Saturday
// but not early on Monday. Equal start and end mean the whole day.
struct CallingWindow
{
    QTime from {8, 0};
    QTime to {21, 0};
    quint8 days = 0x7f; // bit 0 Monday ... bit 6 Sunday

    // "HH:MM-HH:MM" ("24:00" ends at midnight) and days as "mon-fri" or "mon,wed,fri" (blank:
    // every day). None, with error set, when either cannot be read.
    static std::optional<CallingWindow> parse(const QString &hours, const QString &days, QString *error = nullptr);
    // The command line's form: "HH:MM-HH:MM[,DAYS]".
    static std::optional<CallingWindow> parseOption(const QString &text, QString *error = nullptr);

    bool dayAllowed(int dayOfWeek) const { return days & (1u << (dayOfWeek - 1)); }
    // local is the callee's time, in the callee's zone.
    bool contains(const QDateTime &local) const;
    // The first moment at or after local (in local's zone) the window is open; local itself when
    // it is open now. A start that falls into a daylight-saving gap opens when the clocks resume.
    QDateTime nextOpening(const QDateTime &local) const;

    QString hoursText() const;
    QString daysText() const; // "mon-fri", "mon,wed,fri", or "" for every day
};
