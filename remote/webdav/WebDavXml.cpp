/*
 * Turns a multistatus answer, fed in pieces of whatever size, into resources handed one by one to
 * a callback, and builds the PROPFIND and PROPPATCH request bodies. Feed drives the XML reader
 * token by token; token() either collects text for the element being captured or passes the token
 * to startElement and endElement, which track where in the response it lies. Finish must follow
 * the last piece, since only it can tell a whole document from one cut short. ParseMultistatus
 * runs the same steps over an answer already in memory.
 */
#include "remote/webdav/WebDavXml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace WebDavXml {

namespace {

const QString Dav = QStringLiteral("DAV:");

// "HTTP/1.1 409 Conflict" -> 409
int statusOf(const QString& Line) {
    // A line without a second word, or whose second word is no number, gives 0, which the callers
    // treat as no status.
    const QStringList parts = Line.trimmed().split(u' ', Qt::SkipEmptyParts);
    return parts.size() > 1 ? parts[1].toInt() : 0;
}

// Compares namespace and local name, so the prefix a server picks does not matter: "D:href" and
// "a:href" both match.
bool is(const QXmlStreamReader& R, const char* Name) {
    return R.namespaceUri() == Dav && R.name() == QLatin1String(Name);
}

} // namespace

TMultistatusReader::TMultistatusReader(TOnResource OnResource, std::function<bool(const QString&)> Wanted)
    : onResource_(std::move(OnResource)), wanted_(std::move(Wanted)) {}

// An error text set earlier is kept; otherwise the reader's own message is used.
bool TMultistatusReader::fail() {
    failed_ = true;
    if (error_.isEmpty()) error_ = QStringLiteral("Bad WebDAV answer: ") + reader_.errorString();
    return false;
}

void TMultistatusReader::noteFailure(int Status) {
    if ((Status < 200 || Status > 299) && firstFailure_ == 0) firstFailure_ = Status;
}

bool TMultistatusReader::Feed(QByteArrayView Piece) {
    if (failed_) return false;
    if (!Piece.isEmpty()) {
        reader_.addData(Piece.toByteArray());
        pending_ += Piece.size();
    }
    while (!reader_.atEnd()) {
        reader_.readNext();
        if (reader_.tokenType() == QXmlStreamReader::Invalid) break;
        // Any token shows that the reader has moved on, so only bytes that produce none add up.
        // With pieces of 32768 bytes, the 129th in a row without a token brings 4227072, past
        // MaxText (4194304), and fails.
        pending_ = 0;
        token();
        if (failed_) return false;
        if (held() > MaxText) {
            reader_.raiseError(QStringLiteral("one resource holds more than %1 characters").arg(MaxText));
            return fail();
        }
    }
    // Running out of data is normal between pieces: the reader resumes once more is added. Every
    // other error is final.
    if (reader_.hasError() && reader_.error() != QXmlStreamReader::PrematureEndOfDocumentError) return fail();
    if (pending_ > MaxText) {
        reader_.raiseError(QStringLiteral("one element holds more than %1 bytes").arg(MaxText));
        return fail();
    }
    return true;
}

bool TMultistatusReader::Finish() {
    // The empty piece adds no data. Feed tolerates a premature end, so the error check after it is
    // what rejects a truncated answer.
    if (!Feed({})) return false;
    if (reader_.hasError() || !sawRoot_) {
        if (!reader_.hasError()) error_ = QStringLiteral("Bad WebDAV answer: no multistatus element");
        return fail();
    }
    return true;
}

void TMultistatusReader::token() {
    QXmlStreamReader& r = reader_;
    if (r.isStartElement() && ++depth_ > MaxDepth) {
        r.raiseError(QStringLiteral("elements nested deeper than %1").arg(MaxDepth));
        fail();
        return;
    }
    if (r.isEndElement()) --depth_;

    // Capturing comes before the structural checks, so that an element inside a property value,
    // such as an href in lockdiscovery, is not taken for one of the response's own.
    switch (capture_) {
    case TCapture::Href:
    case TCapture::PropstatStatus:
    case TCapture::ResponseStatus:
        // The text alone, as readElementText gives it.
        if (r.isCharacters() || r.isEntityReference()) {
            // One text may come as several tokens, for instance when a piece ends in the middle of
            // it, so it is appended and used only at the end tag.
            text_ += r.text();
        } else if (r.isStartElement()) {
            r.raiseError(QStringLiteral("Expected character data."));
            fail();
        } else if (r.isEndElement()) {
            if (capture_ == TCapture::Href) {
                current_.Href = text_.trimmed().toUtf8();
                heldResource_ += current_.Href.size();
            } else if (capture_ == TCapture::PropstatStatus) {
                propstatStatus_ = statusOf(text_);
            } else {
                responseStatus_ = statusOf(text_);
            }
            text_.clear();
            capture_ = TCapture::None;
        }
        return;
    case TCapture::Property:
        // The texts of the property and the names of the elements in it.
        if (r.isStartElement()) {
            // The property itself counts as 1. For a resourcetype holding an empty collection
            // element the depth goes 1, 2, 1, 0, and the value becomes "collection".
            ++captureDepth_;
            if (keepProperty_) text_ += r.name();
        } else if (r.isEndElement()) {
            if (--captureDepth_ > 0) return;
            if (keepProperty_) {
                property_.Value = text_.trimmed();
                // The flat 64 makes even empty properties count towards MaxText, so a resource
                // cannot gather them without end.
                heldPropstat_ += 64 + property_.Namespace.size() + property_.LocalName.size() +
                                 property_.QualifiedName.size() + property_.Value.size();
                propstatProps_.push_back(std::move(property_));
            }
            property_ = TProperty{};
            text_.clear();
            capture_ = TCapture::None;
        } else if (r.isCharacters() && keepProperty_) {
            text_ += r.text();
        }
        return;
    case TCapture::None:
        break;
    }

    if (inProp_) {
        if (r.isEndElement()) {
            // The end tags of the properties are consumed by the capture above, so one arriving
            // here can only close prop itself.
            inProp_ = false; // </prop>
        } else if (r.isStartElement()) {
            capture_ = TCapture::Property;
            captureDepth_ = 1;
            // The filter sees the name with the server's prefix. A property it declines is still
            // walked to its end, but no text is stored.
            keepProperty_ = !wanted_ || wanted_(r.qualifiedName().toString());
            if (keepProperty_) {
                property_.Namespace = r.namespaceUri().toString();
                property_.LocalName = r.name().toString();
                property_.QualifiedName = r.qualifiedName().toString();
            }
        }
        return;
    }

    if (r.isStartElement())
        startElement();
    else if (r.isEndElement())
        endElement();
}

void TMultistatusReader::startElement() {
    QXmlStreamReader& r = reader_;
    if (!sawRoot_) {
        if (!is(r, "multistatus")) {
            error_ = QStringLiteral("not a WebDAV multistatus answer");
            failed_ = true;
            return;
        }
        sawRoot_ = true;
    } else if (is(r, "response")) {
        inResponse_ = true;
        current_ = TResource{};
        heldResource_ = 0;
        responseStatus_ = 0;
    } else if (inResponse_ && !inPropstat_ && is(r, "href")) {
        capture_ = TCapture::Href;
    } else if (inResponse_ && is(r, "propstat")) {
        inPropstat_ = true;
        propstatProps_.clear();
        heldPropstat_ = 0;
        propstatStatus_ = 0;
    } else if (inPropstat_ && is(r, "status")) {
        capture_ = TCapture::PropstatStatus;
    } else if (inResponse_ && !inPropstat_ && is(r, "status")) {
        capture_ = TCapture::ResponseStatus;
    } else if (inPropstat_ && is(r, "prop")) {
        inProp_ = true;
    }
}

void TMultistatusReader::endElement() {
    QXmlStreamReader& r = reader_;
    if (is(r, "propstat")) {
        inPropstat_ = false;
        noteFailure(propstatStatus_);
        // The status may follow the properties, so they wait in propstatProps_ until the propstat
        // closes. Those of a 404 propstat never reach the resource.
        if (propstatStatus_ >= 200 && propstatStatus_ <= 299) {
            for (TProperty& p : propstatProps_)
                current_.Properties.push_back(std::move(p));
            heldResource_ += heldPropstat_;
            heldPropstat_ = 0;
        }
    } else if (is(r, "response")) {
        inResponse_ = false;
        // A response made of propstats normally has no status of its own; 0 means none was read.
        if (responseStatus_ != 0) noteFailure(responseStatus_);
        // The resource is handed on even when its status is a failure; the callback may then find
        // no properties in it.
        if (onResource_) onResource_(std::move(current_));
        current_ = TResource{};
        heldResource_ = 0;
    }
}

bool ParseMultistatus(const QByteArray& Xml, TMultistatus& Out, QString& Error) {
    Out = TMultistatus{};
    TMultistatusReader reader([&Out](TResource&& R) { Out.Resources.push_back(std::move(R)); });
    const bool ok = reader.Feed(Xml) && reader.Finish();
    Out.FirstFailure = reader.FirstFailure();
    if (ok) return true;
    Error = reader.Error();
    // Resources delivered before the error are dropped, so a failed parse leaves none;
    // FirstFailure stays set.
    Out.Resources.clear();
    return false;
}

QByteArray PropfindAllBody() {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>");
}

QByteArray ProppatchBody(const QString& Namespace, const QString& Element, bool Raw,
                         const QByteArray& Value) {
    QByteArray escaped = Value;
    // The ampersand must go first, or the "&lt;" made from "<" would be escaped again. "a<b&c"
    // becomes "a&lt;b&amp;c".
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    QByteArray prop;
    if (Raw) {
        // The end tag takes only the name before the first space, without the attributes:
        // `getlastmodified xmlns="DAV:"` is closed by "</getlastmodified>".
        const QByteArray name = Element.toUtf8().split(' ').value(0);
        prop = '<' + Element.toUtf8() + '>' + escaped + "</" + name + '>';
    } else if (Namespace == Dav) {
        prop = "<D:" + Element.toUtf8() + '>' + escaped + "</D:" + Element.toUtf8() + '>';
    } else {
        QByteArray ns = Namespace.toUtf8();
        // The namespace stands inside a double-quoted attribute, so quotes are escaped here as
        // well.
        ns.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;");
        prop =
            "<X:" + Element.toUtf8() + " xmlns:X=\"" + ns + "\">" + escaped + "</X:" + Element.toUtf8() + '>';
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop>" +
           prop + "</D:prop></D:set></D:propertyupdate>";
}

} // namespace WebDavXml
