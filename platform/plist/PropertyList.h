// Property lists (XML and binary) as QVariant trees, through libplist.
//
// Type mapping, both ways:
//   <dict>    QVariantMap            <array>   QVariantList (QStringList is written as an array)
//   <string>  QString                <data>    QByteArray
//   <integer> qlonglong              <real>    double
//   <true/>/<false/>  bool           <date>    QDateTime (UTC; XML keeps whole seconds)
// A boolean stays a bool and a number stays a number: a stored NO is never read back as 0 or
// as the string "NO". Other QVariant types are refused when writing (an invalid QVariant, a
// pointer, ...) with an error instead of being turned into something else.
//
// Reading never changes the file. A file that is truncated or is not a property list gives a
// clear error message. Writing is atomic (a temporary file renamed over the old one) and keeps
// the old file's permissions.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace tq {

enum class PlistFormat { Xml, Binary };

class PropertyList
{
public:
    // Parses a property list in either format. On failure returns nothing and, when given,
    // sets *error to a message naming what was wrong. *format receives the format found.
    static std::optional<QVariant> fromData(const QByteArray &data, PlistFormat *format = nullptr,
                                            QString *error = nullptr);

    // Serialises a value; an empty array on failure (unsupported type), with *error set.
    static QByteArray toData(const QVariant &value, PlistFormat format, QString *error = nullptr);

    // Reads a property-list file. The error names the path.
    static std::optional<QVariant> readFile(const QString &path, PlistFormat *format = nullptr,
                                            QString *error = nullptr);

    // Writes a property-list file atomically.
    static bool writeFile(const QString &path, const QVariant &value, PlistFormat format,
                          QString *error = nullptr);
};

// A property-list file that is written back in the format it was read in.
//   PropertyListFile f(path);
//   if (!f.read(&error)) ...;
//   QVariantMap m = f.root().toMap(); m["key"] = 1; f.setRoot(m);
//   f.write(&error);
// A file that did not exist (or was never read) is written as XML unless setFormat() says
// otherwise.
class PropertyListFile
{
public:
    explicit PropertyListFile(const QString &path) : m_path(path) {}

    bool read(QString *error = nullptr);
    bool write(QString *error = nullptr) const;

    const QString &path() const { return m_path; }
    const QVariant &root() const { return m_root; }
    void setRoot(const QVariant &root) { m_root = root; }
    PlistFormat format() const { return m_format; }
    void setFormat(PlistFormat format) { m_format = format; }

private:
    QString m_path;
    QVariant m_root;
    PlistFormat m_format = PlistFormat::Xml;
};

} // namespace tq
