#pragma once
// The XML of WebDAV: the bodies of PROPFIND and PROPPATCH, and the reading
// of a 207 multistatus answer into resources with their properties.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QXmlStreamReader>
#include <functional>
#include <vector>

namespace WebDavXml {

struct TProperty {
    QString Namespace;     // "DAV:" for the standard ones
    QString LocalName;     // "getlastmodified"
    QString QualifiedName; // as delivered: "lp1:getlastmodified", or the local name alone
    // The text; for a property holding elements (resourcetype), the names
    // of those elements and their texts ("collection").
    QString Value;
};

struct TResource {
    QByteArray Href;                   // as sent, entities resolved
    std::vector<TProperty> Properties; // those of successful propstats only
};

struct TMultistatus {
    std::vector<TResource> Resources;
    // The first status of a propstat or response that was not 2xx (0: all
    // were), e.g. 409 for a protected property that PROPPATCH may not set.
    int FirstFailure = 0;
};

// False with Error when the text is not a multistatus document.
bool ParseMultistatus(const QByteArray& Xml, TMultistatus& Out, QString& Error);

// Reads a multistatus answer piece by piece as it arrives, whatever the
// pieces' sizes: each resource is handed on as soon as its response element
// ends, and of the answer only the resource being read is held, so that the
// memory an answer takes follows what the caller keeps of it, not the
// answer's length. Neither one text (a name, a value, a comment) nor the
// properties of one resource may grow past MaxText, and elements may nest
// at most MaxDepth deep: an answer without end inside one element fails
// instead of filling the memory.
class TMultistatusReader {
public:
    using TOnResource = std::function<void(TResource&& Resource)>;
    // Wanted: which properties to keep, by their qualified name; none: all.
    // The values of the others are never held.
    explicit TMultistatusReader(TOnResource OnResource,
                                std::function<bool(const QString& QualifiedName)> Wanted = {});

    // False once the text cannot become a multistatus document (Error says
    // why); later pieces are ignored.
    bool Feed(QByteArrayView Piece);
    // After the last piece: false when the answer was not a whole
    // multistatus document.
    bool Finish();
    const QString& Error() const { return error_; }
    // The first status of a propstat or response that was not 2xx (0: none).
    int FirstFailure() const { return firstFailure_; }

    static constexpr qsizetype MaxText = qsizetype(4) << 20;
    static constexpr int MaxDepth = 1024;

private:
    enum class TCapture { None, Href, PropstatStatus, ResponseStatus, Property };
    void token();
    void startElement();
    void endElement();
    void noteFailure(int Status);
    bool fail();
    qsizetype held() const { return heldResource_ + heldPropstat_ + text_.size(); }

    TOnResource onResource_;
    std::function<bool(const QString&)> wanted_;
    QXmlStreamReader reader_;
    bool sawRoot_ = false;
    bool inResponse_ = false, inPropstat_ = false, inProp_ = false;
    TResource current_;
    std::vector<TProperty> propstatProps_;
    int propstatStatus_ = 0, responseStatus_ = 0;
    // The element whose text is being collected, and how deep inside it
    // the reader is (a property's own elements count).
    TCapture capture_ = TCapture::None;
    int captureDepth_ = 0;
    bool keepProperty_ = true;
    QString text_;
    TProperty property_;
    // Characters held for the current resource and its open propstat.
    qsizetype heldResource_ = 0, heldPropstat_ = 0;
    // Bytes fed since the reader last gave a token: what it holds of an
    // unfinished one.
    qint64 pending_ = 0;
    int depth_ = 0;
    int firstFailure_ = 0;
    bool failed_ = false;
    QString error_;
};

// PROPFIND asking for all properties.
QByteArray PropfindAllBody();

// PROPPATCH setting one property. Raw: Element is written into the request
// as it stands (a complete start tag content such as
// `getlastmodified xmlns="DAV:"`); otherwise it is the property's local
// name in Namespace.
QByteArray ProppatchBody(const QString& Namespace, const QString& Element, bool Raw, const QByteArray& Value);

} // namespace WebDavXml
