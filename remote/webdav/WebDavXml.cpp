#include "remote/webdav/WebDavXml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace WebDavXml {

namespace {

const QString Dav = QStringLiteral("DAV:");

// "HTTP/1.1 409 Conflict" -> 409
int statusOf(const QString& Line) {
    const QStringList parts = Line.trimmed().split(u' ', Qt::SkipEmptyParts);
    return parts.size() > 1 ? parts[1].toInt() : 0;
}

bool is(const QXmlStreamReader& R, const char* Name) {
    return R.namespaceUri() == Dav && R.name() == QLatin1String(Name);
}

// The text of the current element, with the names of child elements.
QString elementValue(QXmlStreamReader& R) {
    QString value;
    int depth = 1;
    while (depth > 0 && !R.atEnd()) {
        R.readNext();
        if (R.isStartElement()) {
            ++depth;
            value += R.name().toString();
        } else if (R.isEndElement()) {
            --depth;
        } else if (R.isCharacters()) {
            value += R.text().toString();
        }
    }
    return value.trimmed();
}

} // namespace

bool ParseMultistatus(const QByteArray& Xml, TMultistatus& Out, QString& Error) {
    Out = TMultistatus{};
    QXmlStreamReader r(Xml);
    bool sawRoot = false;
    TResource current;
    std::vector<TProperty> propstatProps;
    int propstatStatus = 0;
    int responseStatus = 0;
    bool inResponse = false, inPropstat = false;
    const auto noteFailure = [&](int Status) {
        if ((Status < 200 || Status > 299) && Out.FirstFailure == 0) Out.FirstFailure = Status;
    };
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (!sawRoot) {
                if (!is(r, "multistatus")) {
                    Error = QStringLiteral("not a WebDAV multistatus answer");
                    return false;
                }
                sawRoot = true;
            } else if (is(r, "response")) {
                inResponse = true;
                current = TResource{};
                responseStatus = 0;
            } else if (inResponse && !inPropstat && is(r, "href")) {
                current.Href = r.readElementText().trimmed().toUtf8();
            } else if (inResponse && is(r, "propstat")) {
                inPropstat = true;
                propstatProps.clear();
                propstatStatus = 0;
            } else if (inPropstat && is(r, "status")) {
                propstatStatus = statusOf(r.readElementText());
            } else if (inResponse && !inPropstat && is(r, "status")) {
                responseStatus = statusOf(r.readElementText());
            } else if (inPropstat && is(r, "prop")) {
                while (!r.atEnd()) {
                    r.readNext();
                    if (r.isEndElement()) break; // </prop>
                    if (!r.isStartElement()) continue;
                    TProperty p;
                    p.Namespace = r.namespaceUri().toString();
                    p.LocalName = r.name().toString();
                    p.QualifiedName = r.qualifiedName().toString();
                    p.Value = elementValue(r);
                    propstatProps.push_back(std::move(p));
                }
            }
        } else if (r.isEndElement()) {
            if (is(r, "propstat")) {
                inPropstat = false;
                noteFailure(propstatStatus);
                if (propstatStatus >= 200 && propstatStatus <= 299)
                    for (TProperty& p : propstatProps)
                        current.Properties.push_back(std::move(p));
            } else if (is(r, "response")) {
                inResponse = false;
                if (responseStatus != 0) noteFailure(responseStatus);
                Out.Resources.push_back(std::move(current));
            }
        }
    }
    if (r.hasError() || !sawRoot) {
        Error = QStringLiteral("Bad WebDAV answer: ") +
                (r.hasError() ? r.errorString() : QStringLiteral("no multistatus element"));
        Out.Resources.clear();
        return false;
    }
    return true;
}

QByteArray PropfindAllBody() {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>");
}

QByteArray ProppatchBody(const QString& Namespace, const QString& Element, bool Raw,
                         const QByteArray& Value) {
    QByteArray escaped = Value;
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    QByteArray prop;
    if (Raw) {
        const QByteArray name = Element.toUtf8().split(' ').value(0);
        prop = '<' + Element.toUtf8() + '>' + escaped + "</" + name + '>';
    } else if (Namespace == Dav) {
        prop = "<D:" + Element.toUtf8() + '>' + escaped + "</D:" + Element.toUtf8() + '>';
    } else {
        QByteArray ns = Namespace.toUtf8();
        ns.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;");
        prop =
            "<X:" + Element.toUtf8() + " xmlns:X=\"" + ns + "\">" + escaped + "</X:" + Element.toUtf8() + '>';
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop>" +
           prop + "</D:prop></D:set></D:propertyupdate>";
}

} // namespace WebDavXml
