// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AboutDialog.h"

#include "board/PinImages.h"
#include "kelvaro/Version.h"
#include "port/PortSession.h"
#include "res/ImageIds.h"
#include "ui_AboutDialog.h"

#include <utility>

// The session may be null, as the default argument allows; then no port line is written and the
// access text keeps what the form set.
AboutDialog::AboutDialog(const PortSession* session, QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::AboutDialog)
{
    m_ui->setupUi(this);
    connect(m_ui->okButton, &QPushButton::clicked, this, &AboutDialog::accept);
    // KELVARO_VERSION is read as Latin-1 text, so the line shows whatever the build defines after
    // the program name.
    m_ui->versionText->setText(tr("Kelvaro %1").arg(QLatin1String(KELVARO_VERSION)));

    // The pictures come from the one image cache; each shows at its own size.
    const std::pair<QLabel*, int> pictures[] = {
        {m_ui->statusLowPicture, IDB_STATUS_LOW},   {m_ui->controlHighPicture, IDB_CONTROL_HIGH},
        {m_ui->dataLowPicture, IDB_DATA_LOW},       {m_ui->logoPicture, IDB_LOGO},
        {m_ui->statusHighPicture, IDB_STATUS_HIGH}, {m_ui->controlLowPicture, IDB_CONTROL_LOW},
        {m_ui->groundPicture1, IDB_PIN_GROUND},     {m_ui->groundPicture2, IDB_PIN_GROUND},
        {m_ui->dataHighPicture, IDB_DATA_HIGH},
    };
    for (const auto& [label, imageId] : pictures) {
        const QPixmap& image = PinImages::get(imageId);
        label->setPixmap(image);
        // Sized to the device-independent size, so a pixmap with a device pixel ratio of 2 and 64
        // pixels wide takes 32 layout units.
        label->resize(image.deviceIndependentSize().toSize());
    }

    // Which way the current port is reached: through the kernel's driver or directly.
    const PortAddress port = session ? session->currentPort() : 0;
    // accessPath is asked only for a non-zero port, so a null session is never reached through. A
    // non-empty path shows the port in upper-case hexadecimal: base 0xd000 gives "Port D000 " and
    // the path.
    const std::string path = port != 0 ? session->backend().accessPath(port) : std::string();
    if (!path.empty())
        m_ui->accessText->setText(tr("Port %1 %2").arg(QString::number(port, 16).toUpper(), QString::fromStdString(path)));
}

AboutDialog::~AboutDialog()
{
    // m_ui is owned by the dialog alone and freed here.
    delete m_ui;
}
