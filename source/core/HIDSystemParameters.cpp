#include "HIDSystemParameters.h"

#include "environment/Environment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <limits>

namespace {

QJsonObject readSettings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

HIDSystemParameters::HIDSystemParameters(QObject *parent) : TQObject(parent) {}

HIDSystemParameters *HIDSystemParameters::create(QObject *parent)
{
    auto *parameters = new HIDSystemParameters(parent);
    if (!parameters->connectToHIDSystem()) {
        delete parameters;
        return nullptr;
    }
    parameters->refresh();
    return parameters;
}

bool HIDSystemParameters::connectToHIDSystem()
{
    const QString path = tq::env::value(QStringLiteral("TQ_HID_PARAMETERS"));
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    m_hidSystemParametersConnection = path;
    return true;
}

void HIDSystemParameters::refresh()
{
    m_hasMouseScrollAcceleration = getScrollAccelerationForKey(&m_origMouseScrollAcceleration, QLatin1String(MouseKey));
    m_hasTrackpadScrollAcceleration =
        getScrollAccelerationForKey(&m_origTrackpadScrollAcceleration, QLatin1String(TrackpadKey));
}

bool HIDSystemParameters::getScrollAccelerationForKey(qint32 *value, const QString &key) const
{
    if (m_hidSystemParametersConnection.isEmpty())
        return false;
    const QJsonValue v = readSettings(m_hidSystemParametersConnection).value(key);
    if (!v.isDouble())
        return false;
    const double number = v.toDouble();
    if (number != double(qint64(number)) || number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<qint32>::max())
        return false;
    if (value)
        *value = qint32(number);
    return true;
}

void HIDSystemParameters::setScrollAccelerationForKey(qint32 value, const QString &key)
{
    if (m_hidSystemParametersConnection.isEmpty())
        return;
    QJsonObject settings = readSettings(m_hidSystemParametersConnection);
    settings.insert(key, value);
    QSaveFile file(m_hidSystemParametersConnection);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(settings).toJson());
        file.commit(); // a failed write leaves the settings as they were
    }
}

qint32 HIDSystemParameters::mouseScrollAcceleration() const
{
    qint32 value = 0;
    return getScrollAccelerationForKey(&value, QLatin1String(MouseKey)) ? value : 0;
}

qint32 HIDSystemParameters::trackpadScrollAcceleration() const
{
    qint32 value = 0;
    return getScrollAccelerationForKey(&value, QLatin1String(TrackpadKey)) ? value : 0;
}

void HIDSystemParameters::disableScrollAcceleration()
{
    if (m_hasMouseScrollAcceleration)
        setMouseScrollAcceleration(0);
    if (m_hasTrackpadScrollAcceleration)
        setTrackpadScrollAcceleration(0);
}

void HIDSystemParameters::restoreScrollAcceleration()
{
    if (m_hasMouseScrollAcceleration)
        setMouseScrollAcceleration(m_origMouseScrollAcceleration);
    if (m_hasTrackpadScrollAcceleration)
        setTrackpadScrollAcceleration(m_origTrackpadScrollAcceleration);
}
