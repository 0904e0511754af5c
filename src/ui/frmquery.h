#pragma once

#include "ui/pagebar.h"

#include "storage/calllogquery.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class Database;
class NumberListModel;
class PagedListModel;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolBar;

// The call history window: the call log a page of 100 rows at a time, narrowed by an id
// range and a result word, exported, cleared, and copied back into the number list. Opened
// modally by the main window, which owns it; each opening starts afresh.
class frmQuery : public QDialog
{
    Q_OBJECT
public:
    struct Context
    {
        Database *database = nullptr;       // the shared connection
        NumberListModel *numbers = nullptr; // the main window's number list
        Prompter *prompter = nullptr;
        QString title;                                     // the application title, captions message boxes
        QString exportFolder;                              // where export files are written (the data folder)
        const Clock *clock = nullptr;                      // names the export file
        std::function<void(const QString &path)> openFile; // hands a file to the desktop's program
        std::function<void(const QString &text)> showMsg;  // the main window's status line
    };

    explicit frmQuery(Context context, QWidget *parent = nullptr);
    ~frmQuery() override;

    void LoadAllCalls();
    void ApplyFilter();
    void ShowPage();
    void ClearCallLog();
    void ExportCalls();
    // The Summary tool: the calls of each task by outcome, and one task's hour by hour.
    void OpenSummary();
    void AddToNumberList();
    void FillFilterList();
    // The painted caption and frame, when skins are switched on.
    void SelectNewSkin();
    void sizecontrols();

    // Tool bar keys are compared exactly, page bar keys in lower case.
    void toolBarClicked(const QString &key);
    void pageBarClicked(const QString &key);
    // A click on a column header: the same column flips the order, another sorts ascending.
    void columnClicked(int column);

    const CallLogQuery &query() const { return m_query; }
    PagedListModel *pageModel() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    QWidget *buildLeftPanel();
    void applySort();
    int twips(int value) const;

    Context m_context;
    CallLogQuery m_query;
    PagedListModel *m_model = nullptr;
    QToolBar *m_toolBar = nullptr;
    QWidget *m_pageArea = nullptr;
    QLabel *m_pageLabel = nullptr;
    QWidget *m_leftPanel = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QComboBox *m_result = nullptr;
    QPushButton *m_sendList = nullptr;
    QTableView *m_list = nullptr;
    PageSort m_sort;
    bool m_centred = false;
};
