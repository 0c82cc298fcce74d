// The CD helper's question for one installer volume: the volume's icon and name, what was found
// on it, the product application to install with (a pop-up, hidden when only one is installed),
// "Remember my choice" and the Install and Ignore buttons. Keeps itself alive until it closes.
#pragma once

#include "TQWindowController.h"

#include <QIcon>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class CDHelperController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(QString volumePath READ volumePath WRITE setVolumePath)
    Q_PROPERTY(QString packageKey READ packageKey WRITE setPackageKey)
    Q_PROPERTY(QString packageName READ packageName WRITE setPackageName)
    Q_PROPERTY(QString helperCaption READ helperCaption)
    Q_PROPERTY(QString CDLabel READ CDLabel)
    Q_PROPERTY(bool rememberSelection READ rememberSelection WRITE setRememberSelection)
    Q_PROPERTY(int selectedApp READ selectedApp WRITE setSelectedApp)
    Q_PROPERTY(bool isSupported READ isSupported)
public:
    CDHelperController();

    QString volumePath() const { return m_volumePath; }
    void setVolumePath(const QString &path);
    QString packageKey() const { return m_packageKey; }
    void setPackageKey(const QString &key);
    QString packageName() const { return m_packageName; }
    void setPackageName(const QString &name);
    QString helperCaption() const { return m_helperCaption; }
    QString CDLabel() const { return m_CDLabel; }
    QIcon CDImage() const { return m_CDImage; }
    bool rememberSelection() const { return m_rememberSelection; }
    void setRememberSelection(bool remember);
    int selectedApp() const { return m_selectedApp; }
    void setSelectedApp(int index);
    bool isSupported() const;

    // The install and ignore buttons.
    void openVolume();
    void ignoreVolume();
    void setAutoLaunchPref(bool open);

    // The captions for a key.
    static QString captionForPackageKey(const QString &key);

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;

private:
    void updateWindow();
    QVariantMap selectedRecord() const;

    QString m_volumePath, m_packageKey, m_packageName, m_helperCaption, m_CDLabel;
    QIcon m_CDImage;
    bool m_rememberSelection = false;
    int m_selectedApp = 0;
    QLabel *m_image = nullptr, *m_label = nullptr, *m_caption = nullptr, *m_name = nullptr;
    QLabel *m_appPopupLabel = nullptr;
    QComboBox *m_appPopup = nullptr;
    QCheckBox *m_remember = nullptr;
};
