#pragma once

#include "storage/pagedquery.h"

#include <QSqlDatabase>

// The Do-Not-Call entries, oldest first (entries without a creation time before all
// others), a page of 100 at a time. Each page is read through the creation-time index, so a
// list of millions pages as fast as a short one.
class PersonListQuery : public PagedQuery
{
public:
    explicit PersonListQuery(QSqlDatabase db);

    // Forgets the list held, then counts the entries and reads the first page: a list that
    // cannot be read shows nothing rather than what it held before.
    bool load();

protected:
    bool countRows(int *count) override;
    bool fetchPage(int page, int rowCount, QList<QSqlRecord> *rows) override;
    QString failureText(Step step, const QSqlError &error) const override;
};
