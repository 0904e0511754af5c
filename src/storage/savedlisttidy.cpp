/*
 * Rewrites the saved number list without the numbers NumberTidy drops, inside one Transaction on
 * the shared connection. It loads the saved list and its next index, reads the message path stored
 * with it, runs the tidy with a Do-Not-Call check per number, stages the kept rows with their
 * counts and statuses, and saves them with the shifted index before committing.
 */
#include "storage/savedlisttidy.h"

#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "storage/donotcalllookup.h"
#include "storage/numberliststore.h"
#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Every failure returns through here: an empty result marked failed, with the reason copied to
// error when error is given.
NumberTidy::Result failedWith(const QString &why, QString *error)
{
    if (error)
        *error = why;
    NumberTidy::Result result;
    result.failed = true;
    return result;
}

} // namespace

NumberTidy::Result tidySavedNumberList(Database &db, QString *error)
{
    QSqlDatabase conn = db.sharedConnection();
    Transaction transaction(conn);
    // Work also goes on inside an enclosing transaction; only when neither kind is open does the
    // tidy stop before reading anything.
    if (!transaction.isActive() && !transaction.isNested())
        return failedWith(transaction.lastError(), error);

    NumberListModel saved;
    const qint16 nextIndex = LoadNumberList(db, saved).nextIndex;
    QSqlQuery content(conn);
    if (!content.exec(QStringLiteral("select sendcontent from content where id='1'")))
        return failedWith(failureText(content.lastError()), error);
    // A missing content row leaves the message path empty rather than failing.
    const QString messagePath = content.next() ? content.value(0).toString() : QString();

    QStringList numbers;
    numbers.reserve(saved.rowCount());
    for (int row = 0; row < saved.rowCount(); ++row)
        numbers.append(saved.numberAt(row));
    const DoNotCallLookup lookup(db);
    QString lookupError;
    NumberTidy::Result result = NumberTidy::tidy(numbers, [&](const QString &number) -> std::optional<bool> {
        const DoNotCallCheck check = lookup.check(number);
        if (check.failed()) {
            // A lookup failure ends the tidy through nullopt; its text is kept here because the
            // result itself only carries the failed flag.
            lookupError = check.error;
            return std::nullopt;
        }
        return check.listed;
    });
    if (result.failed)
        return failedWith(lookupError, error);

    NumberListModel tidied;
    tidied.reserveStaged(int(result.kept.size()));
    // The position is the next row to dial (1-based); it moves up by the rows dropped before it.
    int newNextIndex = 1;
    // Example: nextIndex 4 makes row index 3 next. With rows 0 and 2 kept and row 1 dropped,
    // newNextIndex becomes 3, which is where old row 3 lands.
    for (int row = 0, keptIndex = 0; row < saved.rowCount(); ++row) {
        if (result.verdicts.at(row) != NumberTidy::Verdict::Kept)
            continue;
        tidied.stageRow(result.kept.at(keptIndex++), saved.countAt(row), saved.statusAt(row));
        if (row + 1 < nextIndex)
            ++newNextIndex;
    }
    tidied.commitStagedRows();

    QString saveError;
    if (!SaveNumberList(db, tidied, messagePath, qint16(newNextIndex), &saveError) || !transaction.commit()) {
        // A failed save reports its own message; otherwise the failure is the commit's.
        return failedWith(saveError.isEmpty() ? transaction.lastError() : saveError, error);
    }
    return result;
}
