#pragma once

// Files and a stand-in image converter for the tests of the report and the snapshot.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vostrel::filesupport {

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts PATH back as it was when the test ends, whatever the test set it to.
class PathGuard
{
public:
    PathGuard() = default;
    PathGuard(const PathGuard &) = delete;
    PathGuard &operator=(const PathGuard &) = delete;
    ~PathGuard() { qputenv("PATH", m_saved); }

    void putFirst(const QString &folder)
    {
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_saved);
    }
    void setOnly(const QString &folder) { qputenv("PATH", QFile::encodeName(folder)); }

private:
    QByteArray m_saved = qgetenv("PATH");
};

// A stand-in converter: writes its arguments, one a line, to args.txt beside itself, then
// runs action ("exit 3", ...).
inline bool writeStandIn(const QString &folder, const QByteArray &action)
{
    const QString script = folder + QStringLiteral("/nconvert");
    return writeFile(script, "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/args.txt\"\n"
                             ": > \"$out.part\"\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                             "mv \"$out.part\" \"$out\"\n"
                                 + action + "\n")
           && QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

inline QStringList recordedArguments(const QString &folder)
{
    QString text = QString::fromUtf8(readFile(folder + QStringLiteral("/args.txt")));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

inline QStringList expectedArguments(const QString &bmpPath)
{
    return {QStringLiteral("-out"),
            QStringLiteral("png"),
            QStringLiteral("-transpcolor"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("-colors"),
            QStringLiteral("256"),
            QStringLiteral("-quiet"),
            QStringLiteral("-D"),
            bmpPath};
}

} // namespace vostrel::filesupport
