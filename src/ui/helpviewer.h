#pragma once

#include <QDialog>
#include <QUrl>

class QTextBrowser;

// The help pages inside the program, for a desktop that has no browser to open them with.
// Links between the pages are followed in place; links off the pages go to the desktop.
class HelpViewer : public QDialog
{
    Q_OBJECT
public:
    explicit HelpViewer(QWidget *parent = nullptr);

    // Shows the page (a local file) and brings the window up.
    void showPage(const QUrl &page);
    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser = nullptr;
};
