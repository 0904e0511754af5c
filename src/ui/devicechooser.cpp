/*
 * Dialog that turns a list row plus two text fields into a DeviceChoice. Each row carries its kind
 * under kindRole and, for modems, its device path under pathRole. The last two rows are always the
 * simulated line and the typed path, which several methods address by position from the end.
 * setDevices rebuilds the list and reselects the choice the dialog was opened with; choice reads
 * the current row, and updateOk enables OK only when that row gives a kind other than None.
 */
#include "ui/devicechooser.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kindRole = Qt::UserRole;
constexpr int pathRole = Qt::UserRole + 1;
// Lies outside the DeviceChoice::Kind values, so choice falls through to reading the typed path
// for this row.
constexpr int typedKind = 100; // the row that stands for the typed path
} // namespace

DeviceChooser::DeviceChooser(const DeviceChoice &current, QWidget *parent)
    : QDialog(parent)
    , m_current(current)
{
    setWindowTitle(tr("Select Device"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lvDevices"));

    m_scenarios = new QLineEdit(current.scenariosDir, this);
    m_scenarios->setObjectName(QStringLiteral("txtScenarios"));
    m_scenarios->setPlaceholderText(tr("built-in far ends"));
    auto *browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(tr("Select Scenario Folder"));
    auto *scenarioRow = new QHBoxLayout;
    scenarioRow->addWidget(m_scenarios);
    scenarioRow->addWidget(browse);

    m_typedPath = new QLineEdit(this);
    m_typedPath->setObjectName(QStringLiteral("txtDevicePath"));
    m_typedPath->setPlaceholderText(QStringLiteral("/dev/pts/3"));

    auto *form = new QFormLayout;
    form->addRow(tr("Scenario folder:"), scenarioRow);
    form->addRow(tr("Device path:"), m_typedPath);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // m_ok must exist before setDevices below, because selectCurrent calls updateOk.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    auto *refresh = buttons->addButton(tr("Refresh"), QDialogButtonBox::ActionRole);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Voice modems and the simulated line:"), this));
    layout->addWidget(m_list);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(refresh, &QPushButton::clicked, this, &DeviceChooser::refreshRequested);
    connect(browse, &QToolButton::clicked, this, &DeviceChooser::browseScenarios);
    connect(m_list, &QListWidget::currentItemChanged, this, &DeviceChooser::updateOk);
    // A double-click accepts only what OK would accept, so disabled rows and empty choices are
    // ignored.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        if (m_ok->isEnabled())
            accept();
    });
    connect(m_typedPath, &QLineEdit::textEdited, this, [this] {
        // Typing a path means that path is the choice.
        m_list->setCurrentRow(m_list->count() - 1);
        updateOk();
    });

    if (current.kind == DeviceChoice::Modem)
        m_typedPath->setText(current.path);
    // Until the caller supplies probed devices, the list holds only the two fixed rows.
    setDevices({});
}

void DeviceChooser::setDevices(const QList<ModemDeviceInfo> &devices)
{
    m_list->clear();
    for (const ModemDeviceInfo &d : devices) {
        QString text = d.path;
        if (!d.model.isEmpty())
            text += QStringLiteral(" - ") + d.model;
        else if (!d.description.isEmpty())
            text += QStringLiteral(" - ") + d.description;
        auto *item = new QListWidgetItem(text, m_list);
        item->setData(kindRole, int(DeviceChoice::Modem));
        item->setData(pathRole, d.path);
        if (!d.voice) {
            // Shown, not offered: the reason (e.g. the dialout group) is what the operator needs.
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            item->setText(text + QStringLiteral("  (") + (d.error.isEmpty() ? tr("no voice modem") : d.error)
                          + QLatin1Char(')'));
        }
    }
    addFixedRows();
    selectCurrent();
}

void DeviceChooser::addFixedRows()
{
    // Added after the modems so they stay the last two rows: simulated at count - 2 and typed at
    // count - 1.
    auto *simulated = new QListWidgetItem(tr("Simulated line"), m_list);
    simulated->setData(kindRole, int(DeviceChoice::Simulated));
    auto *typed = new QListWidgetItem(tr("Device path typed below"), m_list);
    typed->setData(kindRole, typedKind);
}

void DeviceChooser::selectCurrent()
{
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        const int kind = item->data(kindRole).toInt();
        // A simulated current matches the simulated row; a modem current matches only an enabled
        // row with the same path.
        const bool match = (kind == m_current.kind && m_current.kind == DeviceChoice::Simulated)
            || (kind == DeviceChoice::Modem && item->data(pathRole).toString() == m_current.path
                && (item->flags() & Qt::ItemIsEnabled));
        if (match) {
            m_list->setCurrentRow(row);
            updateOk();
            return;
        }
    }
    // A modem that is not listed, or is listed but disabled, selects the typed row, which the
    // constructor filled with its path.
    if (m_current.kind == DeviceChoice::Modem)
        m_list->setCurrentRow(m_list->count() - 1);
    updateOk();
}

void DeviceChooser::browseScenarios()
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Select Scenario Folder"), m_scenarios->text());
    if (dir.isEmpty())
        return;
    m_scenarios->setText(dir);
    // Picking a folder also selects the simulated row (second from the end), since the folder only
    // matters there.
    m_list->setCurrentRow(m_list->count() - 2);
}

void DeviceChooser::updateOk()
{
    m_ok->setEnabled(choice().kind != DeviceChoice::None);
}

DeviceChoice DeviceChooser::choice() const
{
    DeviceChoice c;
    const QListWidgetItem *item = m_list->currentItem();
    // No row or a disabled row yields the default kind None, which disables OK.
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return c;
    const int kind = item->data(kindRole).toInt();
    if (kind == DeviceChoice::Simulated) {
        c.kind = DeviceChoice::Simulated;
        c.scenariosDir = m_scenarios->text().trimmed();
    } else if (kind == DeviceChoice::Modem) {
        c.kind = DeviceChoice::Modem;
        c.path = item->data(pathRole).toString();
    } else if (!m_typedPath->text().trimmed().isEmpty()) {
        c.kind = DeviceChoice::Modem;
        c.path = m_typedPath->text().trimmed();
    }
    return c;
}
