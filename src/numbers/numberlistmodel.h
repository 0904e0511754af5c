#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// The phone number list of the current task: number, answer count and last result per row,
// plus the in-memory answered mark and an optional key "key"+number. Positions in the
// task-facing API are 1-based like the task position; the *At() accessors take 0-based
// model rows. Built to hold a million rows: counts are ints (-1 = blank), statuses are
// indexes into a table of distinct texts, and the key is a flag since it is derived.
class NumberListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NumberColumn = 0, CountColumn = 1, StatusColumn = 2, ColumnCount = 3 };
    // Shown only while retries are on (setRetryColumnsShown).
    enum RetryColumn { AttemptsColumn = 3, NextAttemptColumn = 4, ColumnCountWithRetries = 5 };
    enum Role { AnsweredRole = Qt::UserRole + 1, KeyRole };

    explicit NumberListModel(QObject *parent = nullptr);

    // "count" and "status" name their columns; anything else gives -1.
    static int columnForKey(const QString &key);
    static QString keyFor(const QString &number) { return QStringLiteral("key") + number; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // What answered rows show for Qt::ForegroundRole; the window sets a green colour here,
    // which keeps this model free of GUI types.
    void setAnsweredForeground(const QVariant &value) { m_answeredForeground = value; }
    // Adds (or takes away) the Attempts and Next attempt columns, for tasks that retry calls.
    void setRetryColumnsShown(bool shown);
    bool retryColumnsShown() const { return m_retryColumns; }

    // 1-based positions.
    QString number(int pos) const { return numberAt(pos - 1); }
    QString count(int pos) const { return countAt(pos - 1); }
    int countValue(int pos) const { return countValueAt(pos - 1); }
    QString status(int pos) const { return statusAt(pos - 1); }
    bool isAnswered(int pos) const { return isAnsweredAt(pos - 1); }
    QString key(int pos) const { return keyAt(pos - 1); }
    void SetRowStatus(int pos, const QString &text);
    // Answered mark, green colour, count plus one (a blank count counts as 0).
    void MarkAnswered(int pos);
    // Removes every answered row, from the last to the first.
    void RemoveAnsweredRows();
    // Calls made to the row in this task, and when it is to be called again (seconds since the
    // epoch, 0 for not); a task that retries calls keeps them.
    int attempts(int pos) const;
    void addAttempt(int pos);
    qint64 nextAttempt(int pos) const;
    void setNextAttempt(int pos, qint64 secondsSinceEpoch);
    // Every row back to no attempts and none pending, for a new task.
    void clearAttempts();

    // 0-based rows.
    QString numberAt(int row) const;
    QString countAt(int row) const;  // "" when blank
    int countValueAt(int row) const; // blank counts as 0
    QString statusAt(int row) const;
    bool isAnsweredAt(int row) const;
    QString keyAt(int row) const; // "" when the row has none

    // Appends in one insertion. count is the count text for every new row ("" = blank).
    // With keys, a number whose key is already in the list is skipped (keys are unique).
    // Returns the number of rows added.
    int appendRows(const QStringList &numbers, bool withKey, const QString &count);
    // Inserts one row before pos (1-based; rowCount()+1 appends). False when the key exists.
    bool insertRowAt(
        int pos, const QString &number, bool withKey, const QString &count, const QString &status = QString());
    // Removes the rows at the given 1-based positions, sorted ascending.
    void removeRowsAt(const QList<int> &sortedPositions);
    // Keeps the rows whose flag is set (one flag per row, in order) with their counts, status
    // and answered mark, giving them the numbers given (one per kept row, in order); the
    // other rows go. A kept row's key follows its new number.
    void keepRowsRenumbered(const QList<bool> &keep, const QStringList &numbers);
    bool hasKey(const QString &number) const { return m_keyed.contains(number); }
    // First 1-based position whose number equals the text exactly, 0 when none.
    int findNumber(const QString &number) const;
    void clear();

    // Bulk loading: rows are staged compactly without key and shown in one insertion by
    // commitStagedRows(), so a million loaded rows cost one model notification.
    void reserveStaged(int rows) { m_staged.reserve(rows); }
    void stageRow(const QString &number, const QString &count, const QString &status);
    void commitStagedRows();

private:
    struct Row
    {
        QString number;
        qint32 count = -1;  // -1: blank
        quint32 status = 0; // index into m_statusTexts; 0 is the blank text
        bool answered = false;
        bool hasKey = false;
        quint16 attempts = 0;    // fits beside the flags: the row stays 24 bytes
        quint32 nextAttempt = 0; // seconds since the epoch; 0: none pending
    };

    static qint32 parseCount(const QString &text);
    quint32 internStatus(const QString &text);
    bool validRow(int row) const { return row >= 0 && row < int(m_rows.size()); }
    void emitRowChanged(int row);
    void forgetKey(const Row &row);
    // Removes the rows whose flag is set, keeping the order of the rest.
    void removeMarked(const std::vector<char> &marked);

    std::vector<Row> m_rows;
    std::vector<Row> m_staged;
    QStringList m_statusTexts;
    QHash<QString, quint32> m_statusIndex;
    QSet<QString> m_keyed;
    QVariant m_answeredForeground;
    bool m_retryColumns = false;
};
