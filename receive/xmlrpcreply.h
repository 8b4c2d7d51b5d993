#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vostrel {

// The outcome of one XML-RPC call, as far as a poller of text needs it.
struct XmlRpcReply
{
    enum class Kind {
        Value,     // a string or base64 value; `value` holds its bytes
        Fault,     // the server answered with a fault
        Malformed, // the answer is no XML-RPC reply with a string or base64 value
        NoReply,   // no answer: not reachable, dropped, timed out
    };
    Kind kind = Kind::NoReply;
    QByteArray value;
    QString message; // for everything but Value: what went wrong, for the user
};

// The body of an HTTP POST that calls `method` without parameters.
QByteArray xmlRpcRequest(const QString &method);

// Reads a methodResponse body. A string value (typed or untyped) comes back as
// UTF-8, a base64 value (line breaks allowed) as its bytes, whatever they are.
XmlRpcReply parseXmlRpcReply(QByteArrayView body);

} // namespace vostrel
