/*
 * Writes the XML of a call without parameters and reads the answer in one forward pass.
 * parseXmlRpcReply() goes down the nested elements step by step, using readInto() for each
 * expected name and readValue() for the scalar at the bottom; a fault branches off to readFault().
 * The helpers share one reader, and each relies on the tag where the one before left it. A missing
 * or wrong element on the way ends the parse as Malformed, with a text for the user.
 */
#include "xmlrpcreply.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>

namespace vostrel {

namespace {

XmlRpcReply malformed(const QString &what)
{
    return {XmlRpcReply::Kind::Malformed, {}, what};
}

struct Value
{
    QString type; // "string" for an untyped value
    QString text;
};

// Reads a <value> element whose start tag has just been read; ends after its end tag.
std::optional<Value> readValue(QXmlStreamReader &xml)
{
    Value value{QStringLiteral("string"), {}};
    bool typed = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            // Blanks before a typed child are gathered too but overwritten by the child's text,
            // and those after it are skipped here. Untyped text keeps its blanks.
            if (!typed)
                value.text += xml.text();
        } else if (xml.isStartElement()) {
            if (typed || xml.name() == QLatin1String("struct")
                || xml.name() == QLatin1String("array"))
                return std::nullopt; // only scalar values are expected here
            typed = true;
            value.type = xml.name().toString();
            value.text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (xml.hasError())
                return std::nullopt;
        } else if (xml.isEndElement()) {
            // readElementText() has already consumed the child's end tag, so this one closes the
            // value itself.
            return value; // </value>
        }
    }
    // The input ended before the closing tag, as in a reply that was cut off.
    return std::nullopt;
}

// Steps into the next child element and compares its name. On a mismatch the reader is already
// inside that child, so a caller with two acceptable names must read the start tag itself, as
// parseXmlRpcReply() does for fault and params.
bool readInto(QXmlStreamReader &xml, QLatin1String name)
{
    return xml.readNextStartElement() && xml.name() == name;
}

XmlRpcReply readFault(QXmlStreamReader &xml)
{
    if (!readInto(xml, QLatin1String("value")) || !readInto(xml, QLatin1String("struct")))
        return malformed(QStringLiteral("a fault without its details"));
    QString code;
    QString text;
    // Ends at the struct's end tag. Members with other names are read and ignored, and a struct
    // without members still gives a Fault, with "?" as its code.
    while (readInto(xml, QLatin1String("member"))) {
        if (!readInto(xml, QLatin1String("name")))
            return malformed(QStringLiteral("a fault without its details"));
        const QString name = xml.readElementText();
        if (!readInto(xml, QLatin1String("value")))
            return malformed(QStringLiteral("a fault without its details"));
        const std::optional<Value> value = readValue(xml);
        if (!value)
            return malformed(QStringLiteral("a fault without its details"));
        if (name == QLatin1String("faultCode"))
            code = value->text.trimmed();
        else if (name == QLatin1String("faultString"))
            text = value->text;
        xml.skipCurrentElement(); // </member>
    }
    return {XmlRpcReply::Kind::Fault,
            {},
            QStringLiteral("fault %1: %2").arg(code.isEmpty() ? QStringLiteral("?") : code, text)};
}

} // namespace

QByteArray xmlRpcRequest(const QString &method)
{
    // The end-to-end test finds the empty params element by its exact text to put parameters in,
    // so its spelling must stay. Escaping keeps an ampersand or angle bracket in the method name
    // from breaking the XML.
    return QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n<methodCall><methodName>")
           + method.toHtmlEscaped().toUtf8()
           + QByteArrayLiteral("</methodName><params></params></methodCall>\r\n");
}

XmlRpcReply parseXmlRpcReply(QByteArrayView body)
{
    // Bytes that are not UTF-8 become replacement characters rather than a parse error.
    QXmlStreamReader xml(QStringDecoder(QStringDecoder::Utf8).decode(body));
    if (!readInto(xml, QLatin1String("methodResponse")))
        return malformed(QStringLiteral("not an XML-RPC reply"));
    if (!xml.readNextStartElement())
        return malformed(QStringLiteral("an empty XML-RPC reply"));
    if (xml.name() == QLatin1String("fault"))
        return readFault(xml);
    if (xml.name() != QLatin1String("params") || !readInto(xml, QLatin1String("param"))
        || !readInto(xml, QLatin1String("value")))
        return malformed(QStringLiteral("an XML-RPC reply without a value"));
    const std::optional<Value> value = readValue(xml);
    if (!value || xml.hasError())
        return malformed(QStringLiteral("an unreadable XML-RPC value"));
    if (value->type == QLatin1String("string"))
        return {XmlRpcReply::Kind::Value, value->text.toUtf8(), {}};
    if (value->type != QLatin1String("base64"))
        return malformed(
            QStringLiteral("a value of type %1 where text was expected").arg(value->type));
    QByteArray base64 = value->text.toLatin1();
    // The strict decoding below refuses line breaks, so they go first: "Q1Eg", a line break and
    // "REU=" become "Q1EgREU=", which decodes to "CQ DE".
    base64.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return malformed(QStringLiteral("a base64 value that does not decode"));
    return {XmlRpcReply::Kind::Value, *decoded, {}};
}

} // namespace vostrel
