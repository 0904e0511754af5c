#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Tidying a number list as an action of its own (the import appends rows as they are): each
// number loses the separators people write into it, and rows that are not numbers, repeat an
// earlier number or are on the Do-Not-Call list are dropped.
namespace NumberTidy {

// The number without spaces, dashes, dots and brackets; a leading '+' stays as it is.
QString stripped(const QString &number);
// True when a stripped number is digits with at most one leading '+'.
bool isNumber(const QString &stripped);

// Why a row goes; Kept rows stay, in their order.
enum class Verdict { Kept, NotNumber, Duplicate, DoNotCall };

// The answer to "is this number on the Do-Not-Call list?"; nullopt when the list could not be
// read, which stops the tidy before anything changes.
using DoNotCallQuestion = std::function<std::optional<bool>(const QString &stripped)>;

struct Result
{
    QList<Verdict> verdicts; // one per row given, in order
    QStringList kept;        // the stripped numbers of the kept rows, in order
    int duplicates = 0;
    int notNumbers = 0;
    int onDoNotCall = 0;
    bool failed = false; // the Do-Not-Call list could not be read

    int removed() const { return duplicates + notNumbers + onDoNotCall; }
    // "N kept, M removed: K duplicates, J not numbers, L on Do-Not-Call"
    QString report() const;
};

// Judges each row in order: blank or not a number first, then a repeat of a number kept or
// judged before (so the second of two Do-Not-Call rows counts as a duplicate), then the
// Do-Not-Call list, asked once per distinct number.
Result tidy(const QStringList &numbers, const DoNotCallQuestion &onDoNotCall);

} // namespace NumberTidy
