// User defaults: typed settings per domain (an application's bundle identifier), kept across
// restarts.
//
// Each domain is a property list "<XDG config folder>/Tamarack/<domain>.plist" read and written
// through QSettings (file locking, merging with other processes' changes). Values keep their
// property-list types: a bool stays a bool, a number a number, a string a string, so a stored
// NO, the number 0 and the string "NO" stay three different values after a restart. Integers
// come back as qlonglong, reals as double, lists as QVariantList, dictionaries as QVariantMap,
// data as QByteArray and dates as QDateTime.
//
// Lookup order: the persistent domain, then the registration domain (registerDefaults; in
// memory only, never written). Every change is written to disk at once; changes made by other
// processes are picked up on the next read.
//
// A domain file that is not a readable property list is moved aside (its name gets
// ".broken-<date>") with a line in the system log, and the domain starts empty: no user data is
// overwritten.
//
// One shared object per domain and process; all members are thread-safe. valueChanged is
// emitted on the thread that made the change.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace tq {

class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The domain of the running program (set it at start-up with setStandardDomain; until then
    // it is QCoreApplication::applicationName()).
    static UserDefaults *standardUserDefaults();
    static void setStandardDomain(const QString &domain);
    static QString standardDomain();

    // The shared object of any domain. A name that cannot be a file name (empty, with "/",
    // beginning with ".") gives nullptr.
    static UserDefaults *forDomain(const QString &domain);

    // Where the domains live, and the file of one domain.
    static QString domainsFolder();
    static QString pathForDomain(const QString &domain);

    // Other applications' domains, read or replaced as a whole.
    static QVariantMap persistentDomainForName(const QString &domain);
    static bool persistentDomainExists(const QString &domain);
    static void setPersistentDomainForName(const QVariantMap &values, const QString &domain);
    static void removePersistentDomainForName(const QString &domain);

    QString domain() const;

    void registerDefaults(const QVariantMap &defaults); // merged over earlier registrations
    QVariantMap registeredDefaults() const;

    // The value, or an invalid QVariant when neither domain has the key.
    QVariant objectForKey(const QString &key) const;
    // An invalid value removes the key. A value that a property list cannot hold is refused
    // (logged) and changes nothing.
    void setObjectForKey(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);

    // Typed readers, as a program expects them:
    //  stringForKey: a string; a number as its text; otherwise a null QString.
    //  boolForKey:   a bool; a number != 0; a string "YES"/"true"/"Y"/"T" (any case) is true,
    //                "NO"/"false" false, otherwise the leading integer of the string != 0;
    //                anything else false.
    //  integerForKey/doubleForKey: a number; a bool as 1/0; a string's leading number; else 0.
    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qlonglong integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;          // empty unless data
    QVariantList arrayForKey(const QString &key) const;       // empty unless a list
    QStringList stringArrayForKey(const QString &key) const;  // empty unless a list of strings
    QVariantMap dictionaryForKey(const QString &key) const;   // empty unless a dictionary
    QDateTime dateForKey(const QString &key) const;           // invalid unless a date

    void setBoolForKey(bool value, const QString &key);
    void setIntegerForKey(qlonglong value, const QString &key);
    void setDoubleForKey(double value, const QString &key);

    // Persistent and registered values together (persistent ones win).
    QVariantMap dictionaryRepresentation() const;
    // Only what is stored for this domain.
    QVariantMap persistentDomain() const;

    // Writes pending changes and reads other processes' changes; false on a file error.
    bool synchronize();

    // Tests only: forgets every shared object, so that the next use reads the files afresh as
    // a new process would. Pointers obtained earlier become invalid.
    static void resetForTesting();

signals:
    void valueChanged(const QString &key);

private:
    explicit UserDefaults(const QString &domain);
    ~UserDefaults() override;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tq
