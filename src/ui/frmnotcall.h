#pragma once

#include "ui/pagebar.h"

#include "storage/personlistquery.h"

#include <QDialog>
#include <QString>

class Clock;
class Database;
class PagedListModel;
class Prompter;
class QLabel;
class QTableView;
class QToolBar;
class diaResproperty;

// The Do-Not-Call window: the entries a page of 100 at a time, in columns the class
// metadata gives, with import from a text file, add and edit through the property editor,
// and delete. Modal over the main window, which owns it; each opening starts afresh.
class frmNotCall : public QDialog
{
    Q_OBJECT
public:
    struct Context
    {
        Database *database = nullptr; // the shared connection
        Prompter *prompter = nullptr;
        QString title;                // the application title, captions message boxes
        const Clock *clock = nullptr; // for the editor's creation times
    };

    explicit frmNotCall(Context context, QWidget *parent = nullptr);
    ~frmNotCall() override;

    void BuildColumns();
    void LoadList();
    void ShowPage();
    void ImportDoNotCall();
    void AddEntry();
    void EditEntry();
    void DeleteEntries();
    void SelectNewSkin();

    // Tool bar keys are compared exactly, page bar keys in lower case.
    void toolBarClicked(const QString &key);
    void pageBarClicked(const QString &key);
    // A click on a column header: the same column flips the order, another sorts ascending.
    void columnClicked(int column);

    const PersonListQuery &query() const { return m_query; }
    PagedListModel *pageModel() const { return m_model; }
    QTableView *list() const { return m_list; }
    QLabel *pageLabel() const { return m_pageLabel; }
    // The property editor open at the moment, or null.
    diaResproperty *mydia() const { return m_mydia; }

    static QString pageText(int rows, int pages, int current);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void openEditor(int operation, const QString &caption, const QString &id);
    QStringList selectedIds() const;
    void applySort();
    void sizeControls();
    int twips(int value) const;

    Context m_context;
    PersonListQuery m_query;
    PagedListModel *m_model = nullptr;
    QToolBar *m_toolBar = nullptr;
    QWidget *m_pageArea = nullptr;
    QLabel *m_pageLabel = nullptr;
    QTableView *m_list = nullptr;
    diaResproperty *m_mydia = nullptr; // set only while the editor is open
    PageSort m_sort;
    bool m_centred = false;
};
