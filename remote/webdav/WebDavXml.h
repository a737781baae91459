#pragma once
// The XML of WebDAV: the bodies of PROPFIND and PROPPATCH, and the reading
// of a 207 multistatus answer into resources with their properties.
#include <QByteArray>
#include <QString>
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

// PROPFIND asking for all properties.
QByteArray PropfindAllBody();

// PROPPATCH setting one property. Raw: Element is written into the request
// as it stands (a complete start tag content such as
// `getlastmodified xmlns="DAV:"`); otherwise it is the property's local
// name in Namespace.
QByteArray ProppatchBody(const QString& Namespace, const QString& Element, bool Raw, const QByteArray& Value);

} // namespace WebDavXml
