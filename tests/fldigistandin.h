#pragma once

// A stand-in for fldigi's XML-RPC server: answers each HTTP POST with the next
// step of a script, as fldigi would (base64 wrapped with CR LF), or oddly.

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vostrel::fixtures {

class FldigiStandIn : public QObject
{
public:
    // Steps: "b64:TEXT" (TEXT's UTF-8 as base64), "hex:HEX" (these bytes as
    // base64), "str:TEXT" (an untyped value), "string:TEXT" (a <string>),
    // "fault", "garbage", "drop" (closes without answering), "late:TEXT" (answers
    // after 5 s). When the script is done every call gets empty base64.
    explicit FldigiStandIn(QStringList script = {}) : m_script(std::move(script))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    void setScript(QStringList script) { m_script = std::move(script); }
    void add(const QString &step) { m_script << step; }

    int calls() const { return m_calls; }
    int mostOpenAtOnce() const { return m_mostOpen; }
    QByteArray lastRequest() const { return m_lastRequest; }
    // When the stand-in last handed out text (ms on its own clock, -1 for never).
    qint64 lastTextAt() const { return m_lastTextAt; }
    QElapsedTimer clock;

    static QByteArray wrapped(const QByteArray &bytes)
    {
        const QByteArray b64 = bytes.toBase64();
        QByteArray out;
        for (qsizetype i = 0; i < b64.size(); i += 76)
            out += b64.mid(i, 76) + "\r\n"; // xmlrpc-c wraps its base64 so
        return out;
    }

    static QByteArray response(const QByteArray &value)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodResponse>\r\n<params>\r\n"
               "<param><value>"
               + value + "</value></param>\r\n</params>\r\n</methodResponse>\r\n";
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (m_pending.remove(socket))
                    --m_open;
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        m_lastRequest = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        ++m_calls;
        m_pending.insert(socket);
        m_mostOpen = std::max(m_mostOpen, ++m_open);
        answer(socket, m_script.isEmpty() ? QStringLiteral("b64:") : m_script.takeFirst());
    }

    void answer(QTcpSocket *socket, const QString &step)
    {
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString text = step.section(QLatin1Char(':'), 1);
        QByteArray body;
        if (kind == QLatin1String("drop")) {
            finish(socket);
            socket->abort();
            return;
        }
        if (kind == QLatin1String("late")) {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(5000, this, [this, guard, text] {
                if (guard)
                    answer(guard, QStringLiteral("b64:") + text);
            });
            return;
        }
        if (kind == QLatin1String("b64") || kind == QLatin1String("hex")) {
            const QByteArray bytes = kind == QLatin1String("b64")
                                         ? text.toUtf8()
                                         : QByteArray::fromHex(text.toLatin1());
            body = response("<base64>" + wrapped(bytes) + "</base64>");
            if (!bytes.isEmpty())
                m_lastTextAt = clock.isValid() ? clock.elapsed() : -1;
        } else if (kind == QLatin1String("str")) {
            body = response(text.toHtmlEscaped().toUtf8());
        } else if (kind == QLatin1String("string")) {
            body = response("<string>" + text.toHtmlEscaped().toUtf8() + "</string>");
        } else if (kind == QLatin1String("fault")) {
            body = "<?xml version=\"1.0\"?>\r\n<methodResponse><fault><value><struct>"
                   "<member><name>faultCode</name><value><int>-501</int></value></member>"
                   "<member><name>faultString</name><value>Unknown method</value></member>"
                   "</struct></value></fault></methodResponse>\r\n";
        } else {
            body = "Not XML at all";
        }
        socket->write("HTTP/1.1 200 OK\r\nServer: stand-in\r\nContent-Type: text/xml\r\n"
                      "Content-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        finish(socket);
    }

    void finish(QTcpSocket *socket)
    {
        if (m_pending.remove(socket))
            --m_open;
    }

    QTcpServer m_server;
    QStringList m_script;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_pending;
    int m_calls = 0;
    int m_open = 0;
    int m_mostOpen = 0;
    qint64 m_lastTextAt = -1;
    QByteArray m_lastRequest;
};

} // namespace vostrel::fixtures
