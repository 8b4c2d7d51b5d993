#pragma once

// A stand-in for fldigi's XML-RPC server: answers each HTTP POST with the next
// step of a script, as fldigi would (base64 wrapped with CR LF), or oddly.

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace vostrel::fixtures {

class FldigiStandIn : public QObject
{
public:
    // Steps: "b64:TEXT" (TEXT's UTF-8 as base64), "hex:HEX" (these bytes as
    // base64), "str:TEXT" (an untyped value), "string:TEXT" (a <string>),
    // "fault", "garbage", "drop" (closes without answering), "hold" (never
    // answers), "drip:TEXT" (the headers, then the reply a byte every 20 ms),
    // "flood" (the headers of a 64 MiB reply, then bytes as fast as they go),
    // "flood:unsized" (the same without saying its length).
    // When the script is done every call gets empty base64.
    explicit FldigiStandIn(QStringList script = {}) : m_script(std::move(script))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    ~FldigiStandIn() override
    {
        if (m_flood.joinable())
            m_flood.join();
    }

    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    void setScript(QStringList script) { m_script = std::move(script); }
    void add(const QString &step) { m_script << step; }

    int calls() const { return m_calls; }
    int mostOpenAtOnce() const { return m_mostOpen; }
    QByteArray lastRequest() const { return m_lastRequest; }
    // A call is held open: not answered, or answered slowly, on purpose.
    bool holding() const { return m_holding > 0; }
    // A flood's length: far more than any reply is allowed.
    static constexpr qint64 kFloodBytes = 64 << 20;
    // Bytes of a flood the connection took before it closed.
    qint64 floodBytes() const { return m_floodBytes; }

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
                if (m_held.remove(socket))
                    --m_holding;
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
        if (kind == QLatin1String("hold")) {
            hold(socket);
            return;
        }
        if (kind == QLatin1String("drip")) {
            hold(socket);
            const QByteArray reply = response("<base64>" + wrapped(text.toUtf8()) + "</base64>");
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                          + QByteArray::number(reply.size()) + "\r\n\r\n");
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, reply, sent = 0]() mutable {
                if (sent < reply.size())
                    socket->write(reply.mid(sent++, 1));
            });
            timer->start(20);
            return;
        }
        if (kind == QLatin1String("flood")) {
            // From a thread of its own, as fast as the connection takes bytes, as
            // a server in another process would send.
            finish(socket);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                          + (text == QLatin1String("unsized")
                                 ? QByteArray("Connection: close\r\n")
                                 : "Content-Length: " + QByteArray::number(kFloodBytes) + "\r\n")
                          + "\r\n");
            socket->flush();
            const int fd = ::dup(static_cast<int>(socket->socketDescriptor()));
            if (m_flood.joinable())
                m_flood.join();
            m_flood = std::thread([this, fd] {
                const QByteArray chunk(64 << 10, 'A');
                pollfd writable{fd, POLLOUT, 0};
                // Until the client closes, or neither reads nor closes for 2 s.
                while (m_floodBytes<kFloodBytes && ::poll(&writable, 1, 2000)> 0
                       && !(writable.revents & (POLLERR | POLLHUP))) {
                    const ssize_t sent
                        = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
                    if (sent < 0 && errno != EAGAIN)
                        break;
                    m_floodBytes += std::max<ssize_t>(sent, 0);
                }
                ::close(fd);
            });
            return;
        }
        if (kind == QLatin1String("b64") || kind == QLatin1String("hex")) {
            const QByteArray bytes = kind == QLatin1String("b64")
                                         ? text.toUtf8()
                                         : QByteArray::fromHex(text.toLatin1());
            body = response("<base64>" + wrapped(bytes) + "</base64>");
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

    void hold(QTcpSocket *socket)
    {
        if (!m_held.contains(socket)) {
            m_held.insert(socket);
            ++m_holding;
        }
    }

    QTcpServer m_server;
    QStringList m_script;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_pending;
    QSet<QTcpSocket *> m_held;
    int m_calls = 0;
    int m_open = 0;
    int m_mostOpen = 0;
    int m_holding = 0;
    std::thread m_flood;
    std::atomic<qint64> m_floodBytes = 0;
    QByteArray m_lastRequest;
};

} // namespace vostrel::fixtures
