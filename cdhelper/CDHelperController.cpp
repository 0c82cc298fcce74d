#include "CDHelperController.h"

#include "CDHelper.h"
#include "CDHelperDelegate.h"
#include "CDTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDHelperController::CDHelperController()
{
    setObjectName(QStringLiteral("CDHelper"));
}

void CDHelperController::setVolumePath(const QString &path)
{
    m_volumePath = path;
    m_CDImage = QFileIconProvider().icon(QFileInfo(path));
    m_CDLabel = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    updateWindow();
}

QString CDHelperController::captionForPackageKey(const QString &key)
{
    if (key.isNull())
        return tr("Tamarack cannot identify this installer. Click \"Install\" to select the appropriate application "
                  "from a list of known applications.");
    if (key.compare(QLatin1String(CDHelperDelegate::UnknownPackageKey), Qt::CaseInsensitive) == 0)
        return tr("Tamarack cannot identify this installer. To install it as an unsupported application, press "
                  "\"Install\".");
    return tr("Tamarack has detected that this disk contains an installer for the application:");
}

void CDHelperController::setPackageKey(const QString &key)
{
    m_packageKey = key;
    m_helperCaption = captionForPackageKey(key);
    updateWindow();
}

void CDHelperController::setPackageName(const QString &name)
{
    m_packageName = name;
    updateWindow();
}

void CDHelperController::setRememberSelection(bool remember)
{
    m_rememberSelection = remember;
    if (m_remember)
        m_remember->setChecked(remember);
}

void CDHelperController::setSelectedApp(int index)
{
    m_selectedApp = index;
    if (m_appPopup && m_appPopup->currentIndex() != index)
        m_appPopup->setCurrentIndex(index);
}

bool CDHelperController::isSupported() const
{
    return !m_packageKey.isNull() &&
           m_packageKey.compare(QLatin1String(CDHelperDelegate::UnknownPackageKey), Qt::CaseInsensitive) != 0;
}

QVariantMap CDHelperController::selectedRecord() const
{
    const QVariantList apps = CDHelper::instance() ? CDHelper::instance()->tamarackAppList() : QVariantList();
    return apps.value(m_selectedApp).toMap();
}

QWidget *CDHelperController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("CDHelper"));
    dialog->setWindowTitle(tr("Tamarack CD Helper"));
    auto *layout = new QVBoxLayout(dialog);
    auto *top = new QHBoxLayout;
    m_image = new QLabel(dialog);
    m_image->setObjectName(QStringLiteral("CDImage"));
    auto *texts = new QVBoxLayout;
    m_label = new QLabel(dialog);
    m_label->setObjectName(QStringLiteral("CDLabel"));
    m_label->setTextFormat(Qt::PlainText);
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
    m_caption = new QLabel(dialog);
    m_caption->setObjectName(QStringLiteral("helperCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_caption->setMinimumWidth(360);
    m_name = new QLabel(dialog);
    m_name->setObjectName(QStringLiteral("packageName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(bold);
    texts->addWidget(m_label);
    texts->addWidget(m_caption);
    texts->addWidget(m_name);
    top->addWidget(m_image, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    layout->addLayout(top);

    auto *appRow = new QHBoxLayout;
    m_appPopupLabel = new QLabel(tr("Open with:"), dialog);
    m_appPopupLabel->setObjectName(QStringLiteral("appPopupLabel"));
    m_appPopup = new QComboBox(dialog);
    m_appPopup->setObjectName(QStringLiteral("appPopup"));
    const QVariantList apps = CDHelper::instance() ? CDHelper::instance()->tamarackAppList() : QVariantList();
    for (const QVariant &app : apps)
        m_appPopup->addItem(app.toMap().value(QStringLiteral("displayname")).toString());
    connect(m_appPopup, &QComboBox::currentIndexChanged, this, [this](int index) { m_selectedApp = index; });
    appRow->addWidget(m_appPopupLabel);
    appRow->addWidget(m_appPopup, 1);
    layout->addLayout(appRow);

    m_remember = new QCheckBox(tr("&Remember my choice"), dialog);
    m_remember->setObjectName(QStringLiteral("rememberSelection"));
    connect(m_remember, &QCheckBox::toggled, this, [this](bool on) { m_rememberSelection = on; });
    layout->addWidget(m_remember);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ignore = new QPushButton(tr("I&gnore"), dialog);
    ignore->setObjectName(QStringLiteral("ignoreVolume"));
    auto *install = new QPushButton(tr("&Install"), dialog);
    install->setObjectName(QStringLiteral("openVolume"));
    install->setDefault(true);
    connect(ignore, &QPushButton::clicked, this, &CDHelperController::ignoreVolume);
    connect(install, &QPushButton::clicked, this, &CDHelperController::openVolume);
    buttons->addWidget(ignore);
    buttons->addWidget(install);
    layout->addLayout(buttons);
    return dialog;
}

void CDHelperController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    // With one product there is nothing to choose.
    if (m_appPopup->count() == 1) {
        m_appPopup->hide();
        m_appPopupLabel->hide();
    }
    updateWindow();
}

void CDHelperController::updateWindow()
{
    if (!isWindowLoaded() || !m_image)
        return;
    m_image->setPixmap(m_CDImage.pixmap(64, 64));
    m_label->setText(m_CDLabel);
    m_caption->setText(m_helperCaption);
    m_name->setText(m_packageName);
    m_name->setVisible(isSupported());
    if (m_appPopup->currentIndex() != m_selectedApp && m_selectedApp < m_appPopup->count())
        m_appPopup->setCurrentIndex(m_selectedApp);
    m_remember->setChecked(m_rememberSelection);
}

void CDHelperController::openVolume()
{
    close();
    setAutoLaunchPref(true);
    const QVariantMap app = selectedRecord();
    if (CDHelper *helper = CDHelper::instance(); helper && !app.isEmpty())
        helper->helperDelegate()->launchAndInstallWithIDOrIdentifyingURLScheme(
            m_volumePath, app.value(QStringLiteral("ID")).toString(),
            app.value(QStringLiteral("IdentifyingURLScheme")).toString());
}

void CDHelperController::ignoreVolume()
{
    close();
    setAutoLaunchPref(false);
}

void CDHelperController::setAutoLaunchPref(bool open)
{
    if (!m_rememberSelection)
        return;
    const QVariantMap app = selectedRecord();
    CDTools::updateHelperPrefForAllInstallsWithAppIDAndIdentifyingURLScheme(
        open ? 1 : 2, app.value(QStringLiteral("ID")).toString(), app.value(QStringLiteral("IdentifyingURLScheme")).toString());
}
