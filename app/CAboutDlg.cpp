/*
 * Builds the About box from its designer form: the OK button accepts, nine labels take pin and
 * logo pictures from the shared image cache, each sized to its image, and one line tells how the
 * port in g_portBase is reached. That line is written only when the base is non-zero and the
 * backend names a path; otherwise the form's text stays. The destructor frees the form it owns.
 */
#include "app/CAboutDlg.h"

#include "pins/PinImages.h"
#include "port/PortBackend.h"
#include "port/PortDiscovery.h"
#include "res/ResourceIds.h"
#include "ui_CAboutDlg.h"

#include <utility>

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialog(parent)
    , m_ui(new Ui::CAboutDlg)
{
    m_ui->setupUi(this);
    connect(m_ui->okButton, &QPushButton::clicked, this, &CAboutDlg::accept);

    // The pictures come from the one image cache; each shows at its own size.
    const std::pair<QLabel*, int> pictures[] = {
        {m_ui->statusLowPicture, IDB_STATUS_LOW},   {m_ui->controlHighPicture, IDB_CONTROL_HIGH},
        {m_ui->dataLowPicture, IDB_DATA_LOW},       {m_ui->logoPicture, IDB_LOGO},
        {m_ui->statusHighPicture, IDB_STATUS_HIGH}, {m_ui->controlLowPicture, IDB_CONTROL_LOW},
        {m_ui->groundPicture1, IDB_PIN_GROUND},     {m_ui->groundPicture2, IDB_PIN_GROUND},
        {m_ui->dataHighPicture, IDB_DATA_HIGH},
    };
    for (const auto& [label, imageId] : pictures) {
        const QPixmap& image = PinImages::Get(imageId);
        label->setPixmap(image);
        label->resize(image.deviceIndependentSize().toSize());
    }

    // Which way the current port is reached: through the kernel's driver or directly.
    const std::string path = CurrentPortBackend().AccessPath(g_portBase);
    // A zero base or an empty path leaves the access text as the form set it.
    if (g_portBase != 0 && !path.empty())
        m_ui->accessText->setText(QStringLiteral("Port %1 %2")
                                      .arg(QString::number(g_portBase, 16).toUpper(), QString::fromStdString(path)));
}

CAboutDlg::~CAboutDlg()
{
    delete m_ui;
}
