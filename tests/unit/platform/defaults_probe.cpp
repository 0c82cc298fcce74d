// tq_defaults_probe get <domain> <key>...   prints "<key>=<type>:<value>" per key
// tq_defaults_probe set <domain> <key> <type> <value>   type: bool, int, string
#include "defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    tq::UserDefaults *u = tq::UserDefaults::forDomain(args[2]);
    if (!u)
        return 3;
    if (args[1] == "get") {
        for (int i = 3; i < args.size(); ++i) {
            const QVariant v = u->objectForKey(args[i]);
            QString text = v.typeId() == QMetaType::QByteArray ? QString(v.toByteArray().toHex())
                           : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate)
                                                                : v.toString();
            std::printf("%s=%s:%s\n", qPrintable(args[i]), v.isValid() ? v.typeName() : "none",
                        qPrintable(text));
        }
        return 0;
    }
    if (args[1] == "set" && args.size() == 6) {
        const QString type = args[4], value = args[5];
        if (type == "bool")
            u->setBoolForKey(value == "true", args[3]);
        else if (type == "int")
            u->setIntegerForKey(value.toLongLong(), args[3]);
        else
            u->setObjectForKey(value, args[3]);
        return 0;
    }
    return 2;
}
